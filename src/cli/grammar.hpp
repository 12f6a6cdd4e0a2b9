// The command-line grammar on top of CLI11: each command registers its
// options and its body; parsing yields the body to run or the exit status of
// a help, version or usage outcome.
#pragma once

#include "core/error.hpp"
#include "logbook/install.hpp"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorvex_lib::cli {

using Action = std::function<Result<void>()>;

// Whether a command's body reads or writes the data folder. The folder is
// checked before every body that does.
enum class DataDirUse { used, unused };

// What parsing decided: run `action`, or end at once with `exit_status`
// (0 after help or version, 2 after a usage error; the text is printed).
struct ParseOutcome {
  Action action;
  int exit_status = 0;
  DataDirUse data_dir_use = DataDirUse::used;
  logbook::Console console = logbook::Console::standard_error;
};

class Grammar {
 public:
  Grammar();
  Grammar(const Grammar&) = delete;
  Grammar& operator=(const Grammar&) = delete;

  CLI::App& root() { return root_; }

  // A command below `parent`, with -h/--help and --data-dir. A command with
  // subcommands requires one of them.
  CLI::App& command(CLI::App& parent, const std::string& name, const std::string& about);
  // The body of a leaf command.
  void on_run(CLI::App& command, Action action, DataDirUse data_dir_use = DataDirUse::used);
  // Where the console log of a leaf command's run goes, decided from its
  // arguments once they are read, before the log is installed.
  void console_for(CLI::App& command, std::function<logbook::Console()> decide);

  void json_flag(CLI::App& command, bool& target, const std::string& help = "");
  // A value-taking long option ("--view"), shown as "--view <VIEW>".
  CLI::Option* text_option(CLI::App& command, const std::string& name, const std::string& value_name,
                           std::optional<std::string>& target, const std::string& help = "");
  // Decimal numbers as read by parse_unsigned / parse_signed; anything else
  // is a usage error.
  CLI::Option* unsigned_option(CLI::App& command, const std::string& name, const std::string& value_name,
                               std::optional<std::uint64_t>& target, const std::string& help = "");
  CLI::Option* signed_option(CLI::App& command, const std::string& name, const std::string& value_name,
                             std::int64_t& target, const std::string& help = "");
  CLI::Option* unsigned_positional(CLI::App& command, const std::string& value_name, std::uint64_t& target);
  CLI::Option* text_positional(CLI::App& command, const std::string& value_name, std::string& target,
                               const std::string& help = "");
  CLI::Option* optional_positional(CLI::App& command, const std::string& value_name, std::optional<std::string>& target,
                                   const std::string& help = "");
  // One of `choices`, compared exactly.
  CLI::Option* choice_positional(CLI::App& command, const std::string& value_name, std::string& target,
                                 const std::vector<std::string>& choices);

  // Adds the `help` command (listed last), then parses the arguments.
  ParseOutcome parse(int argc, char** argv);

  // --data-dir as given at any level, the last one winning.
  const std::optional<std::string>& data_dir() const { return data_dir_; }

 private:
  void add_data_dir(CLI::App& command);
  void add_help_command();
  std::optional<ParseOutcome> check_words(const std::vector<std::string>& words);
  ParseOutcome help_for(const std::vector<std::string>& names);
  ParseOutcome usage_error(const std::string& message);

  CLI::App root_;
  std::map<const CLI::App*, Action> actions_;
  std::set<const CLI::App*> data_dir_free_;
  std::map<const CLI::App*, std::function<logbook::Console()>> consoles_;
  std::set<std::string> value_options_;
  std::optional<std::string> data_dir_;
  std::vector<std::string> help_names_;
  CLI::App* help_command_ = nullptr;
};

}  // namespace quorvex_lib::cli
