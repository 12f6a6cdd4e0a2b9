// issues: list, show, dismiss, explain and mark-seen.
#include "agent/agent.hpp"
#include "cli/commands.hpp"
#include "cli/output.hpp"
#include "core/text.hpp"
#include "models/paths.hpp"

#include <algorithm>
#include <memory>

namespace quorvex_lib::cli {
namespace {

constexpr const char* kMarkSeenNeedsTarget = "Provide --group <key> or --log <path>.";

// An empty optional means that no filter was asked for, which differs from a filter with an empty
// value.
struct ListArgs {
  bool all = false;
  std::optional<std::string> group;
  std::optional<std::string> severity;
  bool json = false;
};

// Shared by show, dismiss and explain. `json` stays false for commands registered without the
// flag.
struct IdArgs {
  std::string id;
  bool json = false;
};

// The grammar refuses both options together, but it lets neither through; mark_seen handles that
// case.
struct MarkSeenArgs {
  std::optional<std::string> group;
  std::optional<std::string> log;
};

// The --group and --severity filters, in that order.
class IssueFilter {
 public:
  // The severity text is converted once here, so keeps() compares plain enum values for each
  // issue.
  explicit IssueFilter(const ListArgs& args)
      : group_(args.group),
        severity_(args.severity ? std::optional(models::severity_from_str(*args.severity)) : std::nullopt) {}

  // An issue must pass both filters, and an absent filter passes everything. With group "mail" and
  // severity "warning", a warning whose key is "Mail" is kept and an info issue of the same group
  // is dropped.
  bool keeps(std::string_view source, models::Severity severity) const {
    if (group_ && !text::equals_ignore_ascii_case(models::issue_group_key(source), *group_)) return false;
    return !severity_ || severity == *severity_;
  }

 private:
  // A reference into the ListArgs given to the constructor, so those arguments must outlive the
  // filter.
  const std::optional<std::string>& group_;
  std::optional<models::Severity> severity_;
};

// Each kept issue is written out as the store reads it, in listing order.
// No list of records or of their text is ever held, however many issues
// there are.
Result<void> print_issues_json(store::Store& store, const ListArgs& args) {
  const IssueFilter filter(args);
  JsonArrayStream stream;
  // The first callback decides from source and severity alone; the second writes the full record
  // of an issue that was kept. Both run during the visit, so the references they capture remain
  // valid.
  TRY(store.visit_issues(
      args.all, [&](std::string_view source, models::Severity severity) { return filter.keeps(source, severity); },
      [&](const models::Issue& issue) { models::write_json(stream.next_element(), issue); }));
  // Reached only when the visit succeeded; a store error returns at the TRY above, possibly after
  // some elements were written.
  stream.finish();
  return {};
}

// JSON output leaves early and streams from the store. The text form loads the list first, because
// it needs to know whether anything is left and how many issues to report at the end.
Result<void> list_issues(const ListArgs& args) {
  auto agent = TRY(agent::AgentState::init());
  if (args.json) return print_issues_json(agent->store(), args);
  auto issues = TRY(agent->store().list_issues(args.all));
  const IssueFilter filter(args);
  // Uses the same filter as the JSON path, so both forms select the same issues. The order of the
  // remaining ones does not change.
  std::erase_if(issues, [&](const models::Issue& issue) { return !filter.keeps(issue.source, issue.severity); });
  if (issues.empty()) {
    say("No matching issues.\n");
    return {};
  }
  for (const auto& issue : issues) {
    say("[{}] {} ({}x)  {}\n", models::as_str(issue.severity), issue.title, issue.occurrence_count, issue.id);
    say("    group: {}\n", models::issue_group_key(issue.source));
  }
  // Counts after filtering, so the number matches the rows printed above.
  say("\n{} issue(s).\n", issues.size());
  return {};
}

void print_issue(const models::Issue& issue) {
  say("{} [{}]\n", issue.title, models::as_str(issue.severity));
  say("Category: {}\n", models::as_str(issue.category));
  say("Summary:  {}\n", issue.summary);
  say("Seen:     {}x\n", issue.occurrence_count);
  say("First:    {}\n", issue.first_seen);
  say("Last:     {}\n", issue.last_seen);
  say("Source:   {}\n", issue.source);
  if (!issue.recommendations.empty()) {
    say("What to try:\n");
    for (const auto& step : issue.recommendations) say("  - {}\n", step);
  }
  // Evidence is optional and is wrapped in Lines, as the reply text in explain_issue is; the other
  // fields go to say directly.
  if (issue.evidence) say("Evidence:\n{}\n", Lines{*issue.evidence});
}

// An unknown id is a failure here, in JSON mode too, so a caller never receives an empty record in
// place of an issue.
Result<void> show_issue(const IdArgs& args) {
  auto agent = TRY(agent::AgentState::init());
  const auto issue = TRY(agent->store().get_issue(args.id));
  if (!issue) return fail(fmt::format("Issue '{}' not found", args.id));
  if (args.json) return print_json(models::to_json(*issue));
  print_issue(*issue);
  return {};
}

Result<void> dismiss_issue(const IdArgs& args) {
  auto agent = TRY(agent::AgentState::init());
  // The store's boolean tells whether an open issue was acknowledged. False is reported as plain
  // text and the command still succeeds, unlike show_issue with an unknown id.
  if (TRY(agent->store().acknowledge_issue(args.id))) {
    say("Dismissed issue {}.\n", args.id);
  } else {
    say("No open issue with id {}.\n", args.id);
  }
  return {};
}

// The lookup goes through the agent and not directly to the store. A failure is passed up by TRY,
// so nothing is printed without a reply.
Result<void> explain_issue(const IdArgs& args) {
  auto agent = TRY(agent::AgentState::init());
  const auto reply = TRY(agent->gemini_issue_lookup(args.id));
  say("{}\n", Lines{reply.text});
  return {};
}

// Each branch returns, so one call marks by group or by log path, never by both. The count comes
// from the store, and a count of 0 is still a success.
Result<void> mark_seen(const MarkSeenArgs& args) {
  auto agent = TRY(agent::AgentState::init());
  if (args.group) {
    const auto count = TRY(agent->store().acknowledge_issues_by_group(*args.group));
    say("Marked {} issue(s) seen in group {}.\n", count, *args.group);
    return {};
  }
  if (args.log) {
    const auto count = TRY(agent->store().acknowledge_issues_by_log_path(*args.log));
    say("Marked {} issue(s) seen for {}.\n", count, *args.log);
    return {};
  }
  // The agent has already been opened at this point, so a start-up error is reported ahead of the
  // missing target.
  return fail(kMarkSeenNeedsTarget);
}

// The parser fills `args` through references and the lambda shares ownership, so the same object
// is still there when list_issues reads it.
void add_list(Grammar& grammar, CLI::App& issues) {
  auto args = std::make_shared<ListArgs>();
  CLI::App& command = grammar.command(issues, "list", "List issues");
  command.add_flag("--all", args->all, "Include acknowledged issues");
  grammar.text_option(command, "--group", "GROUP", args->group, "Filter by group key (see `groups list`)");
  grammar.text_option(command, "--severity", "SEVERITY", args->severity,
                      "Filter by severity: critical | warning | info");
  grammar.json_flag(command, args->json);
  grammar.on_run(command, [args] { return list_issues(*args); });
}

// `body` is a plain function pointer, which suffices because the handlers share one signature and
// take all their input from IdArgs. `with_json` decides whether the flag exists at all; without
// it, --json is a usage error.
void add_id_command(Grammar& grammar, CLI::App& issues, const std::string& name, const std::string& about,
                    bool with_json, Result<void> (*body)(const IdArgs&)) {
  auto args = std::make_shared<IdArgs>();
  CLI::App& command = grammar.command(issues, name, about);
  grammar.text_positional(command, "ID", args->id);
  if (with_json) grammar.json_flag(command, args->json);
  grammar.on_run(command, [args, body] { return body(*args); });
}

void add_mark_seen(Grammar& grammar, CLI::App& issues) {
  auto args = std::make_shared<MarkSeenArgs>();
  CLI::App& command = grammar.command(issues, "mark-seen", "Mark issues in a group or log as seen");
  auto* group = grammar.text_option(command, "--group", "GROUP", args->group, "Group key to mark seen");
  auto* log = grammar.text_option(command, "--log", "LOG", args->log, "Log file path to mark seen");
  // Giving both options makes CLI11 raise a parse error, which the grammar turns into a usage
  // message before mark_seen runs.
  group->excludes(log);
  log->excludes(group);
  grammar.on_run(command, [args] { return mark_seen(*args); });
}

}  // namespace

void add_issues_command(Grammar& grammar) {
  CLI::App& issues = grammar.command(grammar.root(), "issues", "Inspect and manage detected issues");
  add_list(grammar, issues);
  // show is the one id command with JSON output; the bodies of dismiss and explain do not read the
  // flag.
  add_id_command(grammar, issues, "show", "Show one issue by id", true, show_issue);
  add_id_command(grammar, issues, "dismiss", "Dismiss (acknowledge) an issue", false, dismiss_issue);
  add_id_command(grammar, issues, "explain", "Ask Gemini to explain an issue", false, explain_issue);
  add_mark_seen(grammar, issues);
}

}  // namespace quorvex_lib::cli
