// The command router: the page's 32 commands by exact name. Each reads its
// arguments, writes its log line, calls one operation and answers its
// record as compact JSON with keys in field order.
#include "agent/agent.hpp"
#include "core/json.hpp"
#include "logbook/bus.hpp"
#include "logbook/log.hpp"
#include "platform/launch_at_login.hpp"
#include "platform/profile.hpp"
#include "platform/system_monitor.hpp"
#include "shell/command_args.hpp"
#include "shell/gemini_pool.hpp"
#include "shell/replies.hpp"
#include "shell/shell_core.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <exception>

namespace quorvex_lib::shell {
namespace {

constexpr std::size_t kQueuePending = 20;
constexpr std::size_t kQueueRecent = 15;
constexpr std::int64_t kDefaultTimelineHours = 24;

using Answer = Result<json::Json>;
using Handler = Answer (*)(ShellCore& core, const CommandArgs& args);

// An answer without a record.
const json::Json kNull = nullptr;

// The call is unqualified, so a to_json in the namespace of T is found when the template is
// instantiated. The overload below is more specialized and therefore wins for vectors.
template <typename T>
json::Json to_answer(const T& value) {
  return to_json(value);
}
template <typename T>
json::Json to_answer(const std::vector<T>& values) {
  return json::array_of(values);
}

// Turns an operation's outcome into the command's answer: an error becomes its text, a void
// success becomes null, and a value goes through to_answer. The branch has to be "if constexpr",
// since a void result has no value that to_answer could take.
template <typename T>
Answer answer(const Result<T>& result) {
  if (!result) return fail(result.error().to_string());
  if constexpr (std::is_void_v<T>) {
    return kNull;
  } else {
    return to_answer(*result);
  }
}

// Takes the record by value, so masking changes this copy alone. A list edit returned through
// plain answer() would skip the masking.
Answer masked(Result<models::AppSettings> settings) {
  if (!settings) return fail(settings.error().to_string());
  // Only the key changes: the record is answered as saved.
  agent::mask_api_key(*settings);
  return models::to_json(*settings);
}

// ---- Issues, groups and log lists ----

Answer get_health_summary(ShellCore& core, const CommandArgs&) {
  LOG_DEBUG(kLogTarget, "command get_health_summary");
  return answer(core.agent().health_summary());
}

Answer list_issues(ShellCore& core, const CommandArgs& args) {
  // A malformed flag leaves the handler here, before the log line and the store call. A missing or
  // null flag gives none, which becomes false.
  const bool include_acknowledged = TRY(args.optional_bool("includeAcknowledged")).value_or(false);
  LOG_DEBUG(kLogTarget, "command list_issues", {"include_acknowledged", include_acknowledged});
  return answer(core.agent().store().list_issues(include_acknowledged));
}

Answer get_issue(ShellCore& core, const CommandArgs& args) {
  const auto id = TRY(args.required_string("id"));
  LOG_DEBUG(kLogTarget, "command get_issue", {"id", id});
  auto issue = core.agent().store().get_issue(id);
  if (!issue) return fail(issue.error().to_string());
  // Two layers are told apart: a failed read has already failed the command above, while a
  // successful read that found no issue answers null.
  return *issue ? models::to_json(**issue) : kNull;
}

Answer acknowledge_issue(ShellCore& core, const CommandArgs& args) {
  const auto id = TRY(args.required_string("id"));
  LOG_INFO(kLogTarget, "acknowledging issue", {"id", id});
  auto acknowledged = core.agent().store().acknowledge_issue(id);
  if (!acknowledged) return fail(acknowledged.error().to_string());
  return json::Json(*acknowledged);
}

// Shared by the two mark-seen commands. The page gets the store's count as a bare JSON number, for
// example 3, and not a record.
Answer count_answer(Result<std::size_t> count) {
  if (!count) return fail(count.error().to_string());
  return json::Json(*count);
}

Answer mark_group_seen(ShellCore& core, const CommandArgs& args) {
  const auto key = TRY(args.required_string("key"));
  LOG_INFO(kLogTarget, "marking group seen", {"key", key});
  return count_answer(core.agent().store().acknowledge_issues_by_group(key));
}

Answer mark_log_seen(ShellCore& core, const CommandArgs& args) {
  const auto path = TRY(args.required_string("path"));
  LOG_INFO(kLogTarget, "marking log seen", {"path", path});
  return count_answer(core.agent().store().acknowledge_issues_by_log_path(path));
}

// The seven list edits: one argument, one store operation, the saved record
// answered with its key masked.
using ListEdit = Result<models::AppSettings> (store::Store::*)(std::string_view);

// One body for all the edits, specialized at compile time. Key is both the argument read from the
// page and the field name in the log line, so the two cannot drift apart. Each instantiation has
// the plain Handler signature and fits into kCommands like a handwritten handler.
template <const char* Key, const char* Message, ListEdit Edit>
Answer list_edit(ShellCore& core, const CommandArgs& args) {
  const auto value = TRY(args.required_string(Key));
  LOG_INFO(kLogTarget, Message, {Key, value});
  // Edit is a pointer to a member function; the inner parentheses are needed because a call binds
  // tighter than the .* operator.
  return masked((core.agent().store().*Edit)(value));
}

// These are named arrays because a string literal cannot be a template argument, while the address
// of an array with static storage can.
constexpr char kKey[] = "key";
constexpr char kPath[] = "path";
constexpr char kToggleFavorite[] = "toggling favorite group";
constexpr char kIgnoreGroup[] = "ignoring group";
constexpr char kUnignoreGroup[] = "un-ignoring group";
constexpr char kIgnoreLog[] = "ignoring log path";
constexpr char kUnignoreLog[] = "un-ignoring log path";
constexpr char kExcludeLog[] = "excluding log path from scans";
constexpr char kUnexcludeLog[] = "removing log path exclusion";

Answer discover_log_locations(ShellCore& core, const CommandArgs&) {
  LOG_INFO(kLogTarget, "discovering log locations");
  return answer(core.agent().discover_log_locations());
}

Answer get_timeline(ShellCore& core, const CommandArgs& args) {
  // Missing or null hours mean 24; a given number, such as 48, is passed to the store as it came.
  const std::int64_t hours = TRY(args.optional_i64("hours")).value_or(kDefaultTimelineHours);
  LOG_DEBUG(kLogTarget, "command get_timeline", {"hours", hours});
  return answer(core.agent().store().timeline(hours));
}

Answer group_summaries(ShellCore& core, const CommandArgs&) {
  LOG_DEBUG(kLogTarget, "command group_summaries");
  return answer(core.agent().store().list_group_summaries());
}

// ---- Scans ----

Answer run_scan_now(ShellCore& core, const CommandArgs&) {
  LOG_INFO(kLogTarget, "manual scan requested from UI");
  return answer(core.scan_and_apply());
}

Answer insert_test_critical_issue(ShellCore& core, const CommandArgs&) {
  LOG_INFO(kLogTarget, "test hook: insert critical issue requested from UI");
  return answer(core.simulate_critical_issue());
}

// ---- Settings, export and system ----

Answer get_settings(ShellCore& core, const CommandArgs&) {
  LOG_DEBUG(kLogTarget, "command get_settings");
  return answer(core.agent().get_settings());
}

Answer update_settings(ShellCore& core, const CommandArgs& args) {
  // The whole record has to be read successfully before anything is logged or saved. The log line
  // carries two numbers and the count of watched paths, never the paths themselves or the rest of
  // the record.
  const auto settings = TRY(args.required_settings("settings"));
  LOG_INFO(kLogTarget, "updating settings", {"poll_seconds", settings.poll_seconds},
           {"retention_days", settings.retention_days}, {"watched_paths", settings.file_log_paths.size()});
  // A failed update ends the command here, so the launch-at-login setting below is applied only
  // after the update succeeded. The outcome of that later step does not change the reply, which is
  // null.
  TRY(answer(core.agent().update_settings(settings)));
  (void)platform::set_launch_at_login(settings.start_with_windows);
  return kNull;
}

Answer clear_gemini_key(ShellCore& core, const CommandArgs&) {
  LOG_INFO(kLogTarget, "clearing stored Gemini API key");
  return answer(core.agent().clear_gemini_key());
}

Answer export_for_it(ShellCore& core, const CommandArgs&) {
  LOG_INFO(kLogTarget, "exporting local bundle for IT");
  return answer(core.agent().export_bundle());
}

Answer get_platform(ShellCore&, const CommandArgs&) { return json::Json(platform::current_profile().platform_name); }

Answer open_system_monitor(ShellCore&, const CommandArgs&) {
  LOG_INFO(kLogTarget, "opening native system monitor");
  return answer(platform::open_system_monitor());
}

Answer get_logs(ShellCore&, const CommandArgs& args) {
  const auto limit = TRY(args.optional_u64("limit"));
  const auto since_id = TRY(args.optional_i64("sinceId"));
  const auto level = TRY(args.optional_string("level"));
  // The level is passed as a view into the local string, so that string has to stay alive until
  // the query returns. A missing or null level becomes nullopt, not an empty text.
  const auto entries =
      logbook::bus().query(limit, since_id, level ? std::optional<std::string_view>(*level) : std::nullopt);
  // Starting from an explicit array makes a query without matches answer [] and not null.
  json::Json out = json::Json::array();
  for (const auto& entry : entries) out.push_back(logbook::to_json(entry));
  return out;
}

Answer clear_logs(ShellCore&, const CommandArgs&) {
  // Clearing comes first, so it cannot remove the log line that records it.
  logbook::bus().clear();
  LOG_INFO(kLogTarget, "activity log cleared from the UI");
  return kNull;
}

// ---- Automatic triage ----

Answer gemini_activity(ShellCore& core, const CommandArgs&) {
  LOG_DEBUG(kLogTarget, "command gemini_activity");
  return gemini::to_json(core.agent().gemini_activity());
}

Answer gemini_queue(ShellCore& core, const CommandArgs&) {
  LOG_DEBUG(kLogTarget, "command gemini_queue");
  auto& store = core.agent().store();
  // The two lists are read one after the other, and a failure of either fails the command, so the
  // page never receives half a queue.
  auto pending = store.list_pending_triage_issues(kQueuePending);
  if (!pending) return fail(pending.error().to_string());
  auto recent = store.list_recent_triaged_issues(kQueueRecent);
  if (!recent) return fail(recent.error().to_string());
  return models::to_json(models::GeminiQueue{std::move(*pending), std::move(*recent)});
}

struct Command {
  std::string_view name;
  Handler handler;
};

// The size has to match the number of rows. Too small does not compile, but too large leaves
// trailing entries with an empty name and a null handler, and dispatch would call that null for an
// empty command name. Order does not matter for the result, since names are compared whole and no
// two rows share one.
constexpr std::array<Command, 28> kCommands{{
    {"get_health_summary", get_health_summary},
    {"list_issues", list_issues},
    {"get_issue", get_issue},
    {"acknowledge_issue", acknowledge_issue},
    {"mark_group_seen", mark_group_seen},
    {"mark_log_seen", mark_log_seen},
    {"toggle_favorite_group", list_edit<kKey, kToggleFavorite, &store::Store::toggle_favorite_group>},
    {"ignore_group", list_edit<kKey, kIgnoreGroup, &store::Store::ignore_group>},
    {"unignore_group", list_edit<kKey, kUnignoreGroup, &store::Store::unignore_group>},
    {"ignore_log_path", list_edit<kPath, kIgnoreLog, &store::Store::ignore_log_path>},
    {"unignore_log_path", list_edit<kPath, kUnignoreLog, &store::Store::unignore_log_path>},
    {"exclude_log_path", list_edit<kPath, kExcludeLog, &store::Store::exclude_log_path>},
    {"unexclude_log_path", list_edit<kPath, kUnexcludeLog, &store::Store::unexclude_log_path>},
    {"discover_log_locations", discover_log_locations},
    {"get_timeline", get_timeline},
    {"run_scan_now", run_scan_now},
    {"insert_test_critical_issue", insert_test_critical_issue},
    {"get_settings", get_settings},
    {"update_settings", update_settings},
    {"clear_gemini_key", clear_gemini_key},
    {"gemini_activity", gemini_activity},
    {"gemini_queue", gemini_queue},
    {"group_summaries", group_summaries},
    {"export_for_it", export_for_it},
    {"get_platform", get_platform},
    {"open_system_monitor", open_system_monitor},
    {"get_logs", get_logs},
    {"clear_logs", clear_logs},
}};

// ---- The four Gemini commands: read on the main thread, run on the pool ----

// The arguments read and the log line written; the work to run on the pool.
Result<GeminiWork> gemini_command(std::string_view name, const std::shared_ptr<agent::AgentState>& agent,
                                  const CommandArgs& args) {
  // Only the reading of arguments and the log line happen in this call. The agent is called inside
  // the returned closure, and so is answer(), which turns the agent's result into JSON.
  if (name == "test_gemini_key") {
    auto api_key = TRY(args.optional_string("apiKey"));
    LOG_INFO(kLogTarget, "testing Gemini API key", {"key_provided", api_key.has_value()});
    // The closure runs when the caller's CommandArgs may be gone, so it owns the key and shares
    // ownership of the agent. The log line above records only whether a key was given, not the
    // key.
    return GeminiWork([agent, api_key = std::move(api_key)] { return answer(agent->test_gemini_key(api_key)); });
  }
  if (name == "gemini_system_eval") {
    LOG_INFO(kLogTarget, "running Gemini full-system evaluation");
    return GeminiWork([agent] { return answer(agent->gemini_system_eval()); });
  }
  if (name == "gemini_issue_lookup") {
    // A missing id fails here, so nothing is queued for it.
    auto id = TRY(args.required_string("id"));
    LOG_INFO(kLogTarget, "asking Gemini about issue", {"id", id});
    return GeminiWork([agent, id = std::move(id)] { return answer(agent->gemini_issue_lookup(id)); });
  }
  // This is the fallback for whatever name is left, not a check for list_gemini_models. The caller
  // must have matched the name against kGeminiCommands first.
  LOG_INFO(kLogTarget, "listing available Gemini models");
  return GeminiWork([agent] { return answer(agent->list_gemini_models()); });
}

// Keep this list in step with gemini_command: a name added here without a branch there would list
// the models instead of doing its own work.
constexpr std::array<std::string_view, 4> kGeminiCommands{"test_gemini_key", "gemini_system_eval",
                                                          "gemini_issue_lookup", "list_gemini_models"};

}  // namespace

// Looks the name up in kCommands first and among the Gemini names second. A table command is run
// and answered inside the callback, whereas a Gemini command only has its work queued there and is
// answered later.
void ShellCore::dispatch(std::string_view name, std::string_view args_json, Reply reply) {
  answer_guarded(name, reply, [&](const Reply& answer) {
    const auto found = std::ranges::find(kCommands, name, &Command::name);
    if (found != kCommands.end()) {
      // Arguments are parsed only once the name is known, so an unknown command with broken
      // arguments is reported as not found.
      const CommandArgs args(name, args_json);
      answer(reply_from(found->handler(*this, args)));
      return;
    }
    if (std::ranges::find(kGeminiCommands, name) != kGeminiCommands.end()) {
      run_gemini_command(name, args_json, answer);
      return;
    }
    answer(failure_reply(fmt::format("Command {} not found", name)));
  });
}

void ShellCore::run_gemini_command(std::string_view name, std::string_view args_json, Reply reply) {
  const CommandArgs args(name, args_json);
  // A failure here concerns the arguments and is answered at once, without using the pool.
  // Otherwise the work owns all it needs, because args ends with this function.
  auto work = gemini_command(name, agent_, args);
  if (!work) {
    reply(failure_reply(work.error().to_string()));
    return;
  }
  answer_on_pool(*gemini_pool_, shell_, std::move(*work), std::move(reply));
}

}  // namespace quorvex_lib::shell
