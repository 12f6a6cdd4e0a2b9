// groups: list, star, unstar, ignore and unignore.
#include "agent/agent.hpp"
#include "cli/commands.hpp"
#include "cli/output.hpp"
#include "core/text.hpp"
#include "models/paths.hpp"

#include <algorithm>
#include <memory>

namespace quorvex_lib::cli {
namespace {

constexpr const char* kEmptyGroupKey = "Group key must not be empty.";

struct JsonArgs {
  bool json = false;
};

struct KeyArgs {
  std::string key;
};

// One output row: the key as first met, its star, and the number of open issues counted so far.
struct ListedGroup {
  std::string key;
  bool favorite = false;
  std::uint64_t open_issues = 0;
};

// Keys match without regard to ASCII case, so a favorite stored as "Mail" also stars the key
// "mail". The key is not trimmed here; callers with typed input do that first.
bool is_favorite(const models::AppSettings& settings, std::string_view key) {
  return std::ranges::any_of(settings.favorite_group_keys,
                             [&](const std::string& entry) { return text::equals_ignore_ascii_case(entry, key); });
}

// Groups in the order their keys first occur in the store's issue order.
std::vector<ListedGroup> open_groups(const std::vector<models::Issue>& issues, const models::AppSettings& settings) {
  std::vector<ListedGroup> groups;
  for (const auto& issue : issues) {
    std::string key = models::issue_group_key(issue.source);
    // Group keys are compared exactly here, unlike favorites. Issues with keys A, B, A give two
    // rows, A with 2 and B with 1.
    auto found = std::ranges::find(groups, key, &ListedGroup::key);
    if (found == groups.end()) {
      groups.push_back({key, is_favorite(settings, key), 0});
      // push_back may move the elements, so the iterator is taken afresh from the end.
      found = std::prev(groups.end());
    }
    // New rows start at 0, so this line counts the first issue of a group as well as later ones.
    ++found->open_issues;
  }
  return groups;
}

// The `false` leaves acknowledged issues out, which is what makes the counts "open" ones.
Result<void> list_groups(const JsonArgs& args) {
  auto agent = TRY(agent::AgentState::init());
  const auto issues = TRY(agent->store().list_issues(false));
  const auto settings = TRY(agent->get_settings());
  const auto groups = open_groups(issues, settings);
  // This branch comes before the empty check so that JSON readers get an empty array, not a
  // sentence.
  if (args.json) {
    json::Json list = json::Json::array();
    for (const auto& group : groups) {
      list.push_back({{"favorite", group.favorite}, {"key", group.key}, {"open_issues", group.open_issues}});
    }
    return print_json(list);
  }
  if (groups.empty()) {
    say("No open issue groups.\n");
    return {};
  }
  // The star and the two spaces have the same width, which keeps the keys aligned.
  for (const auto& group : groups) say("{}{}  ({} open)\n", group.favorite ? "* " : "  ", group.key, group.open_issues);
  return {};
}

// star (want = true) and unstar (want = false).
Result<void> set_star(const KeyArgs& args, bool want) {
  // A blank key would be dropped by the store's toggle and reported as done.
  if (text::is_blank(args.key)) return fail(kEmptyGroupKey);
  auto agent = TRY(agent::AgentState::init());
  const auto settings = TRY(agent->get_settings());
  const bool starred = is_favorite(settings, text::trim(args.key));
  // The store call below is a toggle, so the current state must be compared with the wanted one
  // first. Without this, `star` on a starred group would remove the star.
  if (starred == want) {
    if (want) say("Group {} is already starred.\n", args.key);
    if (!want) say("Group {} was not starred.\n", args.key);
    return {};
  }
  TRY(agent->store().toggle_favorite_group(args.key));
  if (want) say("Starred group {}.\n", args.key);
  if (!want) say("Unstarred group {}.\n", args.key);
  return {};
}

// Serves both directions, and the blank check applies to ignoring alone. The earlier state is not
// looked up, so the message confirms the request and not that anything changed.
Result<void> ignore_group(const KeyArgs& args, bool ignore) {
  // Ignoring a blank key would store nothing and still report it.
  if (ignore && text::is_blank(args.key)) return fail(kEmptyGroupKey);
  auto agent = TRY(agent::AgentState::init());
  if (ignore) {
    TRY(agent->store().ignore_group(args.key));
    say("Ignoring group {}.\n", args.key);
    return {};
  }
  TRY(agent->store().unignore_group(args.key));
  say("No longer ignoring group {}.\n", args.key);
  return {};
}

// The parser writes into args->key through a reference, and the body reads it later. The lambda's
// shared pointer keeps that object alive after this function returns.
void add_key_command(Grammar& grammar, CLI::App& groups, const std::string& name, const std::string& about,
                     std::function<Result<void>(const KeyArgs&)> body) {
  auto args = std::make_shared<KeyArgs>();
  CLI::App& command = grammar.command(groups, name, about);
  grammar.text_positional(command, "KEY", args->key);
  grammar.on_run(command, [args, body] { return body(*args); });
}

}  // namespace

// Registers the commands and runs nothing; the order here is the order in the help text.
// star/unstar and ignore/unignore share one body each, with the boolean choosing the direction.
void add_groups_command(Grammar& grammar) {
  CLI::App& groups = grammar.command(grammar.root(), "groups", "Manage grouped issue sections (app / location)");
  auto list_args = std::make_shared<JsonArgs>();
  CLI::App& list = grammar.command(groups, "list", "List open issue groups and their keys");
  grammar.json_flag(list, list_args->json, "Emit machine-readable JSON");
  grammar.on_run(list, [list_args] { return list_groups(*list_args); });
  add_key_command(grammar, groups, "star", "Pin a group to the top",
                  [](const KeyArgs& a) { return set_star(a, true); });
  add_key_command(grammar, groups, "unstar", "Unpin a group", [](const KeyArgs& a) { return set_star(a, false); });
  add_key_command(grammar, groups, "ignore", "Hide a group from Issues",
                  [](const KeyArgs& a) { return ignore_group(a, true); });
  add_key_command(grammar, groups, "unignore", "Un-hide a group",
                  [](const KeyArgs& a) { return ignore_group(a, false); });
}

}  // namespace quorvex_lib::cli
