// sources and channels: the lists that steer log collection.
#include "agent/agent.hpp"
#include "cli/commands.hpp"
#include "cli/output.hpp"
#include "cli/settings_edit.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <memory>

namespace quorvex_lib::cli {
namespace {

// A blank entry would be kept as an empty line, or dropped by the store's
// list edit while the command still reported it done.
constexpr const char* kEmptyPath = "Path must not be empty.";
constexpr const char* kEmptyChannel = "Channel name must not be empty.";

// Option values outlive the grammar: parsing fills them in, the grammar is then destroyed, and the
// command's body runs after that. Each command therefore holds its values in a shared_ptr that the
// body's closure copies.
struct JsonArgs {
  bool json = false;
};

struct TextArgs {
  std::string value;
};

// The one equality rule for these lists: ASCII letter case is ignored, nothing else is. "/Var/Log"
// matches "/var/log", but "/var/log/" does not, because of its extra slash.
bool matches(std::string_view entry, std::string_view wanted) { return text::equals_ignore_ascii_case(entry, wanted); }

// An empty list contains nothing, so the first entry added to a list is never taken for a
// duplicate.
bool contains(const std::vector<std::string>& list, std::string_view wanted) {
  return std::ranges::any_of(list, [&](const std::string& entry) { return matches(entry, wanted); });
}

// Removes every matching entry; false when there was none.
bool remove_matching(std::vector<std::string>& list, std::string_view wanted) {
  // Entries that differ only in case go together: removing "/a" from {"/A", "/a", "/b"} erases
  // two, leaves {"/b"} and returns true.
  return std::erase_if(list, [&](const std::string& entry) { return matches(entry, wanted); }) > 0;
}

// An empty list still gets its heading, followed by "(none)", so the reader can tell it from a
// section that was not printed.
void print_section(std::string_view heading, const std::vector<std::string>& entries) {
  say("{}:\n", heading);
  if (entries.empty()) say("  (none)\n");
  for (const auto& entry : entries) say("  {}\n", entry);
}

Result<void> list_sources(const JsonArgs& args) {
  auto agent = TRY(agent::AgentState::init());
  const auto settings = TRY(agent->get_settings());
  if (args.json) {
    // These keys are what scripts read, and they differ from the record's field names: `watched`
    // carries file_log_paths, for instance. Renaming a field must leave them alone.
    json::Json object = json::Json::object();
    object["excluded"] = settings.excluded_log_paths;
    object["ignored_groups"] = settings.ignored_group_keys;
    object["ignored_logs"] = settings.ignored_log_paths;
    object["watched"] = settings.file_log_paths;
    // Returning here keeps the text sections out of the output, which would otherwise follow the
    // JSON document and make it unparsable.
    return print_json(object);
  }
  print_section("Watched locations", settings.file_log_paths);
  print_section("Excluded paths", settings.excluded_log_paths);
  print_section("Ignored logs", settings.ignored_log_paths);
  print_section("Ignored groups", settings.ignored_group_keys);
  return {};
}

Result<void> discover(const JsonArgs& args) {
  auto agent = TRY(agent::AgentState::init());
  const auto locations = TRY(agent->discover_log_locations());
  if (args.json) {
    // JSON mode leaves before the empty test below, so a search that finds nothing still goes
    // through print_json and never prints the English sentence.
    return print_json(json::array_of(locations));
  }
  if (locations.empty()) {
    say("No log locations discovered.\n");
    return {};
  }
  for (const auto& location : locations) {
    // Width 7 fits "folder" plus one blank, so paths line up after "file" too. The two markers are
    // independent: a location both watched and excluded ends in "(3 log file(s), watched,
    // excluded)".
    say("{} {}  ({} log file(s){}{})\n", pad_right(shown_text(location.kind), 7), location.display_path,
        location.log_file_count, location.already_watched ? ", watched" : "", location.excluded ? ", excluded" : "");
  }
  return {};
}

// Adds `value` to one list of the record unless a matching entry is there.
Result<bool> add_to_list(std::vector<std::string> models::AppSettings::*list, const std::string& value) {
  auto agent = TRY(agent::AgentState::init());
  // The duplicate test belongs inside the edit, where it sees the entries stored at that moment.
  // Tested beforehand on a separate copy, it could miss an entry another program had just added,
  // and the list would hold it twice.
  return edit_settings(*agent, [&](models::AppSettings& settings) -> Result<bool> {
    auto& entries = settings.*list;
    // False leaves the record unwritten and travels back through edit_settings, which is how the
    // caller knows to report the entry as already there.
    if (contains(entries, value)) return false;
    entries.push_back(value);
    return true;
  });
}

// The member pointer picks the list, so watched paths and event channels share this code. When
// nothing matches, the edit returns false and no write takes place.
Result<bool> remove_from_list(std::vector<std::string> models::AppSettings::*list, const std::string& value) {
  auto agent = TRY(agent::AgentState::init());
  return edit_settings(
      *agent, [&](models::AppSettings& settings) -> Result<bool> { return remove_matching(settings.*list, value); });
}

using StoreEdit = Result<models::AppSettings> (store::Store::*)(std::string_view);

// `edit` selects one of the store's own list functions, called on the agent's store. The settings
// record it returns is dropped, so callers learn of success or failure but not whether the list
// changed; their messages are the same in both cases.
Result<void> store_edit(StoreEdit edit, const std::string& path) {
  auto agent = TRY(agent::AgentState::init());
  TRY((agent->store().*edit)(path));
  return {};
}

// Shared shape of the path subcommands: one PATH argument, passed to `body` when the command runs.
// The body does its own checking, since adding refuses blank text and removing does not.
void add_path_command(Grammar& grammar, CLI::App& parent, const std::string& name,
                      std::function<Result<void>(const std::string&)> body) {
  auto args = std::make_shared<TextArgs>();
  CLI::App& command = grammar.command(parent, name, "");
  grammar.text_positional(command, "PATH", args->value);
  // Both captures are copies because this closure runs after the present function has returned; a
  // reference to `body` or `args` would dangle by then.
  grammar.on_run(command, [args, body] { return body(args->value); });
}

void add_watch(Grammar& grammar, CLI::App& sources) {
  CLI::App& watch = grammar.command(sources, "watch", "Add or remove a watched folder/file");
  add_path_command(grammar, watch, "add", [](const std::string& path) -> Result<void> {
    // Tested before add_to_list, so a blank argument fails without an agent being set up.
    if (text::is_blank(path)) return fail(kEmptyPath);
    // Finding the path already listed is not an error: both branches return success, so a script
    // can repeat the command. The entry keeps the spelling it was first added with.
    if (TRY(add_to_list(&models::AppSettings::file_log_paths, path))) {
      say("Now watching {}.\n", path);
    } else {
      say("Already watching {}.\n", path);
    }
    return {};
  });
  add_path_command(grammar, watch, "remove", [](const std::string& path) -> Result<void> {
    // There is no blank test here: blank text is compared like any other and at worst matches
    // nothing.
    if (TRY(remove_from_list(&models::AppSettings::file_log_paths, path))) {
      say("Stopped watching {}.\n", path);
    } else {
      say("{} was not in the watch list.\n", path);
    }
    return {};
  });
}

// These two lists are changed through the store's own functions, unlike the watch list, which goes
// through edit_settings.
void add_store_lists(Grammar& grammar, CLI::App& sources) {
  CLI::App& exclude = grammar.command(sources, "exclude", "Add or remove an excluded path (never scanned)");
  add_path_command(grammar, exclude, "add", [](const std::string& path) -> Result<void> {
    if (text::is_blank(path)) return fail(kEmptyPath);
    // TRY leaves the body on failure, so the confirmation below is printed after a successful
    // store call and not before it.
    TRY(store_edit(&store::Store::exclude_log_path, path));
    say("Excluded {} from scans.\n", path);
    return {};
  });
  add_path_command(grammar, exclude, "remove", [](const std::string& path) -> Result<void> {
    TRY(store_edit(&store::Store::unexclude_log_path, path));
    say("Removed {} from excludes.\n", path);
    return {};
  });
  CLI::App& ignore = grammar.command(sources, "ignore", "Add or remove an ignored log path (hidden but still scanned)");
  add_path_command(grammar, ignore, "add", [](const std::string& path) -> Result<void> {
    if (text::is_blank(path)) return fail(kEmptyPath);
    TRY(store_edit(&store::Store::ignore_log_path, path));
    say("Ignoring log {}.\n", path);
    return {};
  });
  add_path_command(grammar, ignore, "remove", [](const std::string& path) -> Result<void> {
    TRY(store_edit(&store::Store::unignore_log_path, path));
    say("No longer ignoring log {}.\n", path);
    return {};
  });
}

// The channel counterpart of add_path_command; it differs in showing the argument as NAME in the
// grammar.
void add_channel_command(Grammar& grammar, CLI::App& channels, const std::string& name,
                         std::function<Result<void>(const std::string&)> body) {
  auto args = std::make_shared<TextArgs>();
  CLI::App& command = grammar.command(channels, name, "");
  grammar.text_positional(command, "NAME", args->value);
  grammar.on_run(command, [args, body] { return body(args->value); });
}

}  // namespace

void add_sources_command(Grammar& grammar) {
  CLI::App& sources = grammar.command(grammar.root(), "sources", "Manage watched / excluded / ignored log sources");
  auto list_args = std::make_shared<JsonArgs>();
  CLI::App& list = grammar.command(sources, "list", "Show watched, excluded, and ignored sources");
  grammar.json_flag(list, list_args->json, "Emit machine-readable JSON");
  grammar.on_run(list, [list_args] { return list_sources(*list_args); });
  auto discover_args = std::make_shared<JsonArgs>();
  // Named apart from the function `discover`, which the closure below calls: a local variable of
  // that name would hide it.
  CLI::App& discover_command = grammar.command(sources, "discover", "Suggest watchable log locations on this machine");
  grammar.json_flag(discover_command, discover_args->json, "Emit machine-readable JSON");
  grammar.on_run(discover_command, [discover_args] { return discover(*discover_args); });
  add_watch(grammar, sources);
  add_store_lists(grammar, sources);
}

// No platform test guards this, so the command is registered on every system and edits the stored
// channel list there too.
void add_channels_command(Grammar& grammar) {
  CLI::App& channels = grammar.command(grammar.root(), "channels", "Manage Windows Event Viewer channels");
  auto list_args = std::make_shared<JsonArgs>();
  CLI::App& list = grammar.command(channels, "list", "");
  grammar.json_flag(list, list_args->json, "Emit machine-readable JSON");
  grammar.on_run(list, [list_args]() -> Result<void> {
    auto agent = TRY(agent::AgentState::init());
    const auto settings = TRY(agent->get_settings());
    // The list is printed by itself, without the enclosing object that the JSON form of `sources
    // list` has.
    if (list_args->json) return print_json(settings.event_channels);
    print_section("Event channels", settings.event_channels);
    return {};
  });
  add_channel_command(grammar, channels, "add", [](const std::string& name) -> Result<void> {
    if (text::is_blank(name)) return fail(kEmptyChannel);
    // Channel names follow the same case rule as paths: with "System" stored, adding "system"
    // changes nothing and reports it as already configured.
    if (TRY(add_to_list(&models::AppSettings::event_channels, name))) {
      say("Added channel {}.\n", name);
    } else {
      say("Channel {} already configured.\n", name);
    }
    return {};
  });
  add_channel_command(grammar, channels, "remove", [](const std::string& name) -> Result<void> {
    if (TRY(remove_from_list(&models::AppSettings::event_channels, name))) {
      say("Removed channel {}.\n", name);
    } else {
      say("Channel {} was not configured.\n", name);
    }
    return {};
  });
}

}  // namespace quorvex_lib::cli
