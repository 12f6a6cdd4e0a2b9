/*
 * Turns the argument vector into one outcome: a command body to run, or an exit status once help,
 * version or usage text has been printed. Commands are registered first, and each registration
 * keys its body, console choice and data-folder mark by the address of the CLI11 command object.
 * The option helpers bind caller-owned variables and also record option names, which parse() uses
 * to check and rewrite words before CLI11 sees them. After CLI11 has filled the variables, parse()
 * finds the deepest chosen command and looks up its body. Registration therefore has to be
 * complete before parse(), and the bound variables must live until the body has run.
 */
#include "cli/grammar.hpp"

#include "cli/numbers.hpp"
#include "cli/output.hpp"
#include "core/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sstream>

namespace quorvex_lib::cli {
namespace {

constexpr const char* kProgramName = "quorvex-cli";
// QUORVEX_VERSION must expand to a string literal, since the two parts are joined by literal
// concatenation.
constexpr const char* kVersionText = "quorvex-cli " QUORVEX_VERSION;
constexpr const char* kAbout = "Command-line control for the Quorvex device-health agent";
constexpr const char* kDataDirHelp = "Use an alternate Quorvex data directory (SQLite store + settings)";
constexpr const char* kHelpAbout = "Print this message or the help of the given subcommand(s)";
constexpr const char* kMoreInformation = "Run with --help for more information.";

// Takes the part after the last slash, so "/usr/bin/tool" gives "tool". A null or empty argv[0],
// or one ending in a slash such as "/opt/", falls back to kProgramName. The name comes from
// outside the program, so it goes through shown_text before it reaches usage text.
std::string usage_name(const char* argv0) {
  if (argv0 == nullptr || *argv0 == '\0') return kProgramName;
  const std::string_view path(argv0);
  const auto slash = path.find_last_of('/');
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return base.empty() ? std::string(kProgramName) : shown_text(base);
}

std::string bracketed(const std::string& value_name) { return "<" + value_name + ">"; }

// CLI11 reads an empty string from a validator as acceptance and other text as the error message.
// `max` bounds unsigned numbers; the signed branch does not use it.
CLI::Validator number_validator(bool is_signed, std::uint64_t max = UINT64_MAX) {
  return CLI::Validator(
      [is_signed, max](std::string& value) -> std::string {
        if (is_signed) {
          const auto number = parse_signed(value);
          return number ? "" : std::string(number_error_text(number.error()));
        }
        const auto number = parse_unsigned(value, max);
        return number ? "" : std::string(number_error_text(number.error()));
      },
      "");
}

// The deepest command that was chosen on the command line.
const CLI::App* chosen_leaf(const CLI::App& root) {
  // get_subcommands() without a filter yields the subcommands met during parsing, so for `issues
  // list` the walk goes from the root to `issues` to `list`. If no command was recognised, the
  // root itself is returned. It also works after a failed parse, which the error handling in
  // parse() relies on.
  const CLI::App* current = &root;
  while (true) {
    const auto parsed = current->get_subcommands();
    if (parsed.empty()) return current;
    current = parsed.front();
  }
}

}  // namespace

Grammar::Grammar() : root_(kAbout, kProgramName) {
  root_.set_version_flag("-V,--version", kVersionText, "Print version");
  root_.set_help_flag("-h,--help", "Print help");
  root_.require_subcommand(1);
  add_data_dir(root_);
}

// Every command gets its own --data-dir option, but all of them write the one data_dir_ member, so
// the option may stand before or after a subcommand name.
void Grammar::add_data_dir(CLI::App& command) {
  command
      .add_option_function<std::string>(
          "--data-dir", [this](const std::string& value) { data_dir_ = value; }, kDataDirHelp)
      ->type_name(bracketed("DIR"));
  value_options_.insert("--data-dir");
}

// The parent owns the new command, so the returned reference, and the address used as a map key,
// stay valid as long as the Grammar. The parent's rule is set here because a parent does not know
// at its own creation that it will get subcommands.
CLI::App& Grammar::command(CLI::App& parent, const std::string& name, const std::string& about) {
  CLI::App& command = *parent.add_subcommand(name, about);
  command.set_help_flag("-h,--help", "Print help");
  add_data_dir(command);
  // A parent that gets subcommands requires exactly one of them.
  parent.require_subcommand(1);
  return command;
}

// A command that never passes through here has no entry in actions_, and choosing it ends as a
// usage error.
void Grammar::on_run(CLI::App& command, Action action, DataDirUse data_dir_use) {
  actions_[&command] = std::move(action);
  if (data_dir_use == DataDirUse::unused) data_dir_free_.insert(&command);
}

// `decide` is stored, not called: parse() calls it after the bound variables are filled, so it may
// read them. Commands without an entry log to standard error.
void Grammar::console_for(CLI::App& command, std::function<logbook::Console()> decide) {
  consoles_[&command] = std::move(decide);
}

void Grammar::json_flag(CLI::App& command, bool& target, const std::string& help) {
  command.add_flag("--json", target, help);
}

// The target is captured by reference and must outlive parsing. It stays empty when the option is
// absent, so a caller can tell "not given" from an empty value. Recording the name lets
// check_words and the "--name=" rewrite in parse() recognise the option.
CLI::Option* Grammar::text_option(CLI::App& command, const std::string& name, const std::string& value_name,
                                  std::optional<std::string>& target, const std::string& help) {
  value_options_.insert(name);
  return command
      .add_option_function<std::string>(
          name, [&target](const std::string& value) { target = value; }, help)
      ->type_name(bracketed(value_name));
}

// The check runs before the callback, so text the number reader refuses ends as a usage error and
// is not stored as the fallback 0.
CLI::Option* Grammar::unsigned_option(CLI::App& command, const std::string& name, const std::string& value_name,
                                      std::optional<std::uint64_t>& target, const std::string& help) {
  value_options_.insert(name);
  return command
      .add_option_function<std::string>(
          name, [&target](const std::string& value) { target = parse_unsigned(value).value_or(0); }, help)
      ->type_name(bracketed(value_name))
      ->check(number_validator(false));
}

// The target is a plain integer, so the caller's initial value serves as the default when the
// option is absent. A negative value has to be attached, as in NAME=-5, because check_words
// refuses a separate word beginning with a dash.
CLI::Option* Grammar::signed_option(CLI::App& command, const std::string& name, const std::string& value_name,
                                    std::int64_t& target, const std::string& help) {
  value_options_.insert(name);
  return command
      .add_option_function<std::string>(
          name, [&target](const std::string& value) { target = parse_signed(value).value_or(0); }, help)
      ->type_name(bracketed(value_name))
      ->check(number_validator(true));
}

// Positionals are not entered in value_options_, as they have no option word for check_words to
// look for. The empty type name keeps a type label out of the help text.
CLI::Option* Grammar::unsigned_positional(CLI::App& command, const std::string& value_name, std::uint64_t& target) {
  return command
      .add_option_function<std::string>(
          value_name, [&target](const std::string& value) { target = parse_unsigned(value).value_or(0); })
      ->type_name("")
      ->required()
      ->check(number_validator(false));
}

CLI::Option* Grammar::text_positional(CLI::App& command, const std::string& value_name, std::string& target,
                                      const std::string& help) {
  return command.add_option(value_name, target, help)->type_name("")->required();
}

// Not marked required: a missing word leaves the target empty instead of raising an error.
CLI::Option* Grammar::optional_positional(CLI::App& command, const std::string& value_name,
                                          std::optional<std::string>& target, const std::string& help) {
  return command
      .add_option_function<std::string>(
          value_name, [&target](const std::string& value) { target = value; }, help)
      ->type_name("");
}

CLI::Option* Grammar::choice_positional(CLI::App& command, const std::string& value_name, std::string& target,
                                        const std::vector<std::string>& choices) {
  return command.add_option(value_name, target)->type_name("")->required()->check(CLI::IsMember(choices));
}

// parse() calls this after all other commands exist, which puts `help` at the end of the list. The
// vector target accepts several words, so `help issues list` collects both names for help_for.
void Grammar::add_help_command() {
  help_command_ = root_.add_subcommand("help", kHelpAbout);
  help_command_->set_help_flag("-h,--help", "Print help");
  help_command_->add_option("COMMAND", help_names_)->type_name("");
  add_data_dir(*help_command_);
}

// Usage messages quote the words as typed, so the message is shown as
// outside text: one line that cannot act on the terminal.
ParseOutcome Grammar::usage_error(const std::string& message) {
  std::fprintf(stderr, "%s\n%s\n", shown_text(message).c_str(), kMoreInformation);
  return {nullptr, 2};
}

// What CLI11 would read differently from the grammar: arguments that are not
// UTF-8, and a value-taking option followed by an option-like word (the
// value must then be attached with "=").
std::optional<ParseOutcome> Grammar::check_words(const std::vector<std::string>& words) {
  for (std::size_t index = 0; index < words.size(); ++index) {
    // The value is not echoed: it may be a secret.
    if (!text::is_valid_utf8(words[index])) {
      return usage_error(fmt::format("Argument {} is not valid UTF-8.", index + 1));
    }
  }
  // The loop stops before the last word: an option there has no following word to judge, and CLI11
  // reports the missing value.
  for (std::size_t index = 0; index + 1 < words.size(); ++index) {
    // Words after "--" are positionals, so an option name there takes no value.
    if (words[index] == "--") break;
    if (!value_options_.contains(words[index])) continue;
    const std::string& next = words[index + 1];
    // A lone "-" is accepted as a value. `--label -x` is refused, while `--label=-x` is a single
    // word that is not in value_options_ and passes.
    if (next.size() > 1 && next.front() == '-') {
      return usage_error(
          fmt::format("{0} needs a value; a value beginning with '-' must be attached as {0}=VALUE.", words[index]));
    }
    ++index;
  }
  return std::nullopt;
}

// Follows the names down from the root one level at a time, and an unknown name at any level is a
// usage error. `help help` is refused in the same way.
ParseOutcome Grammar::help_for(const std::vector<std::string>& names) {
  const CLI::App* current = &root_;
  std::string prefix = root_.get_name();
  for (std::size_t index = 0; index < names.size(); ++index) {
    const CLI::App* next = nullptr;
    // The empty filter lists all registered subcommands; the call without an argument would list
    // only those parsed.
    for (const CLI::App* sub : current->get_subcommands({})) {
      if (sub->get_name() == names[index]) next = sub;
    }
    if (next == nullptr || next == help_command_) {
      return usage_error(fmt::format("Unknown command '{}' for help.", names[index]));
    }
    // The last name is left out because CLI11's help() appends the command's own name: `help
    // issues list` passes the program name plus "issues", and "list" is added there.
    if (index + 1 < names.size()) prefix += " " + names[index];
    current = next;
  }
  // The root's own help() would hand over to the subcommand just parsed, which is `help`, so the
  // formatter is called directly for the root.
  const std::string text = current == &root_
                               ? root_.get_formatter()->make_help(&root_, root_.get_name(), CLI::AppFormatMode::Normal)
                               : current->help(prefix);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return {nullptr, 0};
}

// Call once per Grammar, as it adds the `help` command itself. The order matters: raw words are
// checked first, then rewritten, then given to CLI11, and the lookups at the end depend on what
// CLI11 recorded.
ParseOutcome Grammar::parse(int argc, char** argv) {
  add_help_command();
  root_.name(usage_name(argc > 0 ? argv[0] : nullptr));
  std::vector<std::string> words;
  for (int index = 1; index < argc; ++index) words.emplace_back(argv[index]);
  // Running without arguments counts as a usage error, so the help goes to stderr with status 2.
  if (words.empty()) {
    const std::string text = root_.help();
    std::fwrite(text.data(), 1, text.size(), stderr);
    return {nullptr, 2};
  }
  if (auto refused = check_words(words)) return *refused;

  // CLI11 would take the next word as the value of "--name=".
  std::vector<std::string> reversed;
  // CLI11 consumes a vector from its back, so the words go in last to first. `--label=` becomes
  // the name followed by an empty value, which in this order means pushing the empty string before
  // the name.
  for (auto word = words.rbegin(); word != words.rend(); ++word) {
    if (word->size() > 3 && word->ends_with('=') && value_options_.contains(word->substr(0, word->size() - 1))) {
      reversed.emplace_back();
      reversed.push_back(word->substr(0, word->size() - 1));
      continue;
    }
    reversed.push_back(*word);
  }
  try {
    // CLI11's Success and RequiredError both derive from ParseError, so their handlers must come
    // before the general one.
    root_.parse(reversed);
  } catch (const CLI::Success& request) {
    std::ostringstream out;
    std::ostringstream err;
    root_.exit(request, out, err);
    std::fputs(out.str().c_str(), stdout);
    return {nullptr, 0};
  } catch (const CLI::RequiredError& error) {
    // A missing command next to a word nobody took: name the word.
    const auto left = chosen_leaf(root_)->remaining();
    // For `issues lst` the chosen command is `issues` and `lst` is left over, so the message names
    // `lst`. With nothing left over, as when a required option is missing, CLI11's own text is
    // used.
    if (!left.empty()) return usage_error(fmt::format("The following argument was not expected: {}", left.front()));
    return usage_error(error.what());
  } catch (const CLI::ParseError& error) {
    return usage_error(error.what());
  }

  const CLI::App* leaf = chosen_leaf(root_);
  // The `help` command has no entry in actions_, so it must be handled before the lookup.
  if (leaf == help_command_) return help_for(help_names_);
  const auto found = actions_.find(leaf);
  if (found == actions_.end()) return usage_error("A subcommand is required");
  const auto console = consoles_.find(leaf);
  return {found->second, 0, data_dir_free_.contains(leaf) ? DataDirUse::unused : DataDirUse::used,
          console == consoles_.end() ? logbook::Console::standard_error : console->second()};
}

}  // namespace quorvex_lib::cli
