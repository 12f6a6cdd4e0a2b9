// The command router as the page meets it: names, arguments and their
// failure texts, answers as compact JSON, and the one log line of each
// command, read back from the activity log.
#include "agent/agent.hpp"
#include "core/json.hpp"
#include "logbook/bus.hpp"
#include "shell/gemini_pool.hpp"
#include "shell/replies.hpp"
#include "support/fake_gemini.hpp"
#include "support/log_capture.hpp"
#include "support/shell_fixture.hpp"
#include "support/sql_probe.hpp"
#include "support/temp_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <stdexcept>

namespace quorvex_test {
namespace {

using quorvex_lib::shell::CommandReply;

// Sends commands to the router as the page does and checks the JSON answers together with what
// they leave in the settings, the database and the logs. Where an answer has to stay open, the
// test dispatches on the main thread and waits on a condition variable. The fake Gemini server
// stands in for the service: a test queues its replies, and can hold them back until it releases
// them. The key below is a recognisable value that tests store as the Gemini key and then search
// for in answers and logs.
constexpr std::string_view kSentinel = "AIzaSy-SHELL-SENTINEL-7f3e";

// Builds the answer of a failed command: a bare JSON string, not an object. The text goes through
// the JSON writer, so boom becomes "boom" with its quotes, and quotes inside a text are escaped.
std::string failure(std::string_view text) {
  return quorvex_lib::json::dump(quorvex_lib::json::Json(std::string(text)));
}

// One command and its expected outcome. The log rows are compared in each case, so an empty list
// is a check too: the command must then leave no row of the shell's.
struct RouterCase {
  std::string name;
  std::string args;
  bool ok;
  std::string answer;                 // exact JSON text; empty: not compared
  std::vector<std::string> log_rows;  // the shell's rows, in order
};

class ShellCommandsTest : public GeminiShellTest {
 protected:
  // Writes the key and its verified flag straight into the settings, so no key test has to go
  // through the fake server first.
  void verify_key(std::string_view key) {
    change_settings([&](quorvex_lib::models::AppSettings& settings) {
      settings.gemini_api_key = std::string(key);
      settings.gemini_key_verified = true;
    });
  }
};

// The rows run in order against one core, so each sees the state left by those before it. The
// numbers sit at the edges of their types: hours takes both ends of the signed 64-bit range, and
// 9223372036854775808, one above it, is an invalid value. -9223372036854775809 fits no 64-bit
// integer, so it is read as floating point and fails on its type instead.
TEST_F(ShellCommandsTest, RouterTable) {
  const std::string invalid_get_issue = "invalid args `id` for command `get_issue`: ";
  // Command names match byte for byte, so another case or a trailing space is not found. Arguments
  // the command does not know are ignored, and null for an optional one counts as absent: hours
  // null logs 24. Refused arguments leave no log row, while a failure in the command's own work,
  // such as a missing Gemini key, comes after its row. A null and an empty apiKey fail with the
  // same text but log key_provided as false and true.
  const std::vector<RouterCase> cases = {
      {"nonexistent", "{}", false, failure("Command nonexistent not found"), {}},
      {"Get_Settings", "{}", false, failure("Command Get_Settings not found"), {}},
      {"list_issues ", "{}", false, failure("Command list_issues  not found"), {}},
      {"list_issues", "{}", true, "[]", {R"(DEBUG command list_issues {"include_acknowledged":false})"}},
      {"list_issues",
       R"({"includeAcknowledged":null})",
       true,
       "[]",
       {R"(DEBUG command list_issues {"include_acknowledged":false})"}},
      {"list_issues",
       R"({"includeAcknowledged":true,"extra":[1,2]})",
       true,
       "[]",
       {R"(DEBUG command list_issues {"include_acknowledged":true})"}},
      {"list_issues",
       R"({"includeAcknowledged":"yes"})",
       false,
       failure(
           "invalid args `includeAcknowledged` for command `list_issues`: invalid type: string, expected a boolean"),
       {}},
      {"get_issue", "{}", false, failure(invalid_get_issue + "command get_issue missing required key id"), {}},
      {"get_issue", R"({"id":null})", false, failure(invalid_get_issue + "invalid type: null, expected a string"), {}},
      {"get_issue",
       R"({"id":5})",
       false,
       failure(invalid_get_issue + "invalid type: integer `5`, expected a string"),
       {}},
      {"get_issue", R"({"id":"a","id":"b"})", false, failure(invalid_get_issue + "duplicate field `id`"), {}},
      {"get_issue",
       "[\"x\"]",
       false,
       failure(invalid_get_issue +
               "command get_issue expected a value for key id but the IPC call used a bytes payload"),
       {}},
      {"get_issue", R"({"id":"no such id"})", true, "null", {R"(DEBUG command get_issue {"id":"no such id"})"}},
      {"acknowledge_issue",
       R"({"id":"missing","other":1})",
       true,
       "false",
       {R"(INFO acknowledging issue {"id":"missing"})"}},
      {"mark_group_seen",
       R"({"key":"log:/nowhere"})",
       true,
       "0",
       {R"(INFO marking group seen {"key":"log:/nowhere"})"}},
      {"mark_log_seen", R"({"path":" /nowhere "})", true, "0", {R"(INFO marking log seen {"path":" /nowhere "})"}},
      {"get_timeline", R"({"hours":null})", true, "[]", {R"(DEBUG command get_timeline {"hours":24})"}},
      {"get_timeline",
       R"({"hours":-9223372036854775808})",
       true,
       "[]",
       {R"(DEBUG command get_timeline {"hours":-9223372036854775808})"}},
      {"get_timeline",
       R"({"hours":9223372036854775807})",
       true,
       "",
       {R"(DEBUG command get_timeline {"hours":9223372036854775807})"}},
      {"get_timeline",
       R"({"hours":9223372036854775808})",
       false,
       failure("invalid args `hours` for command `get_timeline`: invalid value: integer `9223372036854775808`, "
               "expected i64"),
       {}},
      {"get_timeline",
       R"({"hours":1.5})",
       false,
       failure("invalid args `hours` for command `get_timeline`: invalid type: floating point `1.5`, expected i64"),
       {}},
      {"get_logs",
       R"({"limit":-1})",
       false,
       failure("invalid args `limit` for command `get_logs`: invalid value: integer `-1`, expected u64"),
       {}},
      {"get_logs", R"({"limit":18446744073709551615,"sinceId":9223372036854775807,"level":null})", true, "[]", {}},
      {"get_logs",
       R"({"sinceId":-9223372036854775809})",
       false,
       failure("invalid args `sinceId` for command `get_logs`: invalid type: floating point `-9.223372036854776e+18`, "
               "expected i64"),
       {}},
      {"update_settings",
       "{}",
       false,
       failure("invalid args `settings` for command `update_settings`: command update_settings missing required key "
               "settings"),
       {}},
      {"update_settings",
       R"({"settings":{"start_with_windows":true}})",
       false,
       failure("invalid args `settings` for command `update_settings`: missing field `notify_critical`"),
       {}},
      {"group_summaries", "{}", true, "[]", {"DEBUG command group_summaries"}},
      {"gemini_queue", "{}", true, R"({"pending":[],"recent":[]})", {"DEBUG command gemini_queue"}},
      {"get_platform", R"({"x":1})", true, R"("linux")", {}},
      {"clear_gemini_key", "{}", true, "", {"INFO clearing stored Gemini API key"}},
      {"test_gemini_key",
       R"({"apiKey":5})",
       false,
       failure("invalid args `apiKey` for command `test_gemini_key`: invalid type: integer `5`, expected a string"),
       {}},
      {"gemini_issue_lookup",
       "{}",
       false,
       failure("invalid args `id` for command `gemini_issue_lookup`: command gemini_issue_lookup missing required key "
               "id"),
       {}},
      {"list_gemini_models",
       "{}",
       false,
       failure("Add and test a Gemini API key in Settings before using Ask Gemini"),
       {"INFO listing available Gemini models"}},
      {"gemini_system_eval",
       "{}",
       false,
       failure("Add and test a Gemini API key in Settings before using Ask Gemini"),
       {"INFO running Gemini full-system evaluation"}},
      {"test_gemini_key",
       R"({"apiKey":null})",
       false,
       failure("Enter a Gemini API key to test"),
       {R"(INFO testing Gemini API key {"key_provided":false})"}},
      {"test_gemini_key",
       R"({"apiKey":""})",
       false,
       failure("Enter a Gemini API key to test"),
       {R"(INFO testing Gemini API key {"key_provided":true})"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name + " " + test.args);
    // Taken before the call, so that rows from earlier cases are not counted for this one.
    const auto before = newest_log_id();
    const CommandReply reply = call(test.name, test.args);
    EXPECT_EQ(reply.ok, test.ok) << reply.json;
    if (!test.answer.empty()) {
      EXPECT_EQ(reply.json, test.answer);
    }
    EXPECT_EQ(shell_rows(before, true), test.log_rows);
  }
}

// 9007199254740991 is 2^53 - 1, the largest integer up to which a JavaScript number holds each
// whole number exactly. That value is stored; one more, and the largest unsigned 64-bit value,
// fail on the bound. The exponent form is read as floating point and fails earlier, on its type.
TEST_F(ShellCommandsTest, UpdateSettingsRefusesAPollThePageCannotHold) {
  const auto settings = nlohmann::json::parse(call("get_settings").json);
  struct PollCase {
    std::string poll;  // as the page's JSON carries it
    std::string answer;
  };
  const std::vector<PollCase> cases = {
      {"9007199254740991", "null"},
      {"9007199254740992", failure("poll_seconds must be at most 9007199254740991")},
      {"18446744073709551615", failure("poll_seconds must be at most 9007199254740991")},
      {"1.8446744073709552e19", failure("invalid args `settings` for command `update_settings`: invalid type: floating "
                                        "point `1.8446744073709552e+19`, expected u64")},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.poll);
    auto record = settings;
    // Puts in a known value that the text search below can find. The case's number is then spliced
    // in as text, because storing it in the JSON object first could change how it is spelled.
    record["poll_seconds"] = 0;
    std::string text = record.dump();
    // 16 is the length of "poll_seconds":0 with its quotes; another length would leave a stray
    // character or cut into the record. If the text were not found, replace would throw.
    text.replace(text.find(R"("poll_seconds":0)"), 16, R"("poll_seconds":)" + test.poll);
    EXPECT_EQ(call("update_settings", R"({"settings":)" + text + "}").json, test.answer);
  }
  // Only the first case is accepted, so its value still standing shows that the refused ones after
  // it changed nothing. That case must stay first.
  EXPECT_EQ(agent().get_settings().value().poll_seconds, quorvex_lib::models::kMaxPollSeconds)
      << "a refused record stores nothing";
}

// The page gets the same refusal as the tool, and nothing reaches the row.
TEST_F(ShellCommandsTest, PageCallsOverASettingsBoundAreRefusedAndStoreNothing) {
  namespace models = quorvex_lib::models;
  // Fills the list to exactly its limit of 2000, so the exclude_log_path case goes over it with a
  // single new path.
  change_settings([](models::AppSettings& settings) {
    settings.excluded_log_paths.assign(models::kMaxSettingsListEntries, "/var/log/app.log");
  });
  // Read after the list is filled. A full list is still within its bound, so the records built
  // from this one fail only on the key that record_with changes.
  const auto shown = nlohmann::ordered_json::parse(call("get_settings").json);
  // Works on a copy of the shown record, so no case carries the oversized value of another.
  const auto record_with = [&](const char* key, nlohmann::ordered_json value) {
    auto record = shown;
    record[key] = std::move(value);
    return R"({"settings":)" + record.dump() + "}";
  };
  struct Case {
    std::string name;
    std::string args;
    std::string answer;
  };
  // Each case goes one past its bound: 2001 entries for 2000, or 4097 bytes for 4096. The first
  // two send a whole record, the third makes the stored list grow through a list edit.
  const Case cases[] = {
      {"update_settings",
       record_with("ignored_log_paths", std::vector<std::string>(models::kMaxSettingsListEntries + 1, "/var/log/a")),
       "`ignored_log_paths` holds 2001 entries, more than the 2000 allowed"},
      {"update_settings", record_with("gemini_model", std::string(models::kMaxSettingsTextBytes + 1, 'm')),
       "`gemini_model` is 4097 bytes long, more than the 4096 allowed"},
      {"exclude_log_path", R"({"path":"/var/log/new.log"})",
       "`excluded_log_paths` holds 2001 entries, more than the 2000 allowed"},
  };
  for (const auto& test : cases) {
    // The arguments can hold thousands of paths, so the trace shows only their start.
    SCOPED_TRACE(test.name + " " + test.args.substr(0, 80));
    // The raw text of the row is kept, not the parsed settings, so a rewrite that parses to the
    // same values would show up as well.
    const std::string before = *agent().store().get_settings_raw().value();
    const auto reply = call(test.name, test.args);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, failure(test.answer));
    EXPECT_EQ(*agent().store().get_settings_raw().value(), before);
  }
}

// A row an older version stored over a bound shows whole in the page's
// Settings view; a save that keeps that list or shrinks it while changing
// other settings is stored, one that grows it is refused.
TEST_F(ShellCommandsTest, PageSavesBesideAStoredListOverItsBound) {
  namespace models = quorvex_lib::models;
  auto over = agent().store().get_settings_row().value();
  over.ignored_log_paths.clear();
  // The loop includes its upper end and so writes app0.log to app2000.log: 2001 different paths,
  // one over the bound.
  for (std::size_t i = 0; i <= models::kMaxSettingsListEntries; ++i) {
    over.ignored_log_paths.push_back("/var/log/app" + std::to_string(i) + ".log");
  }
  // Written by SQL because a save that grows a list past its bound is refused. The JSON stands
  // inside a quoted SQL literal, so the record must contain no single quote.
  quorvex_test::SqlProbe(agent().store().path())
      .exec("UPDATE settings SET json = '" + models::to_json_text(over) + "' WHERE id = 1");
  auto shown = nlohmann::ordered_json::parse(call("get_settings").json);
  ASSERT_EQ(shown["ignored_log_paths"].size(), models::kMaxSettingsListEntries + 1);

  // Sends all 2001 stored entries back and changes only the poll interval. The list is still over
  // 2000, but it is no longer than the stored one, so the save goes through.
  shown["poll_seconds"] = 60;
  EXPECT_TRUE(call("update_settings", R"({"settings":)" + shown.dump() + "}").ok);
  EXPECT_EQ(agent().get_settings().value().poll_seconds, 60u);
  EXPECT_EQ(agent().get_settings().value().ignored_log_paths, over.ignored_log_paths);

  // One more path makes 2002, longer than the stored list, and the save is refused.
  shown["ignored_log_paths"].push_back("/var/log/new.log");
  const auto grown = call("update_settings", R"({"settings":)" + shown.dump() + "}");
  EXPECT_EQ(grown.json, failure("`ignored_log_paths` holds 2002 entries, more than the 2000 allowed"));

  // The refused path is still in the local record, so it is dropped first; taking out the first
  // stored path as well brings 2002 down to 2000.
  shown["ignored_log_paths"].erase(shown["ignored_log_paths"].size() - 1);
  shown["ignored_log_paths"].erase(0);
  EXPECT_TRUE(call("update_settings", R"({"settings":)" + shown.dump() + "}").ok);
  EXPECT_EQ(agent().get_settings().value().ignored_log_paths.size(), models::kMaxSettingsListEntries);
}

TEST_F(ShellCommandsTest, CommandsWithoutAResultAnswerNull) {
  EXPECT_EQ(call("clear_logs").json, "null");
  const auto settings = call("get_settings");
  ASSERT_TRUE(settings.ok) << settings.json;
  // Taken after clear_logs and get_settings, so the single row expected below can only come from
  // update_settings.
  const auto before = newest_log_id();
  // The answer of get_settings goes back as it came, which shows that the page can save the very
  // record it was given.
  const auto saved = call("update_settings", R"({"settings":)" + settings.json + "}");
  EXPECT_TRUE(saved.ok) << saved.json;
  EXPECT_EQ(saved.json, "null");
  const auto rows = shell_rows(before, true);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_THAT(rows[0], testing::StartsWith(
                           R"(INFO updating settings {"poll_seconds":15,"retention_days":30,"watched_paths":1})"));
}

TEST_F(ShellCommandsTest, ClearLogsLeavesItsOwnLineFirst) {
  call("get_settings");
  ASSERT_EQ(call("clear_logs").json, "null");
  const auto logs = call("get_logs", R"({"limit":2000,"sinceId":null,"level":null})");
  ASSERT_TRUE(logs.ok);
  const auto entries = nlohmann::json::parse(logs.json);
  // The count can be exact because get_logs leaves no shell row of its own, as RouterTable checks.
  // The remaining row must be written after the clearing, or it would be gone with the rest.
  ASSERT_EQ(entries.size(), 1u) << logs.json;
  EXPECT_EQ(entries[0]["level"], "INFO");
  EXPECT_EQ(entries[0]["target"], "quorvex_lib");
  EXPECT_EQ(entries[0]["message"], "activity log cleared from the UI");
  // Answers keep the record's key order.
  EXPECT_THAT(logs.json, testing::StartsWith(R"([{"id":)"));
  EXPECT_THAT(logs.json, testing::HasSubstr(R"(,"ts":")"));
}

TEST_F(ShellCommandsTest, ListEditsMaskOnlyTheKey) {
  verify_key(kSentinel);
  // The group key comes in with blanks around it and is stored without them, as "Live".
  const auto edited = call("toggle_favorite_group", R"({"key":" Live "})");
  ASSERT_TRUE(edited.ok) << edited.json;
  const auto answered = nlohmann::ordered_json::parse(edited.json);
  EXPECT_EQ(answered["gemini_api_key"], std::string(quorvex_lib::agent::kKeyMask));
  EXPECT_EQ(answered["favorite_group_keys"], nlohmann::json::array({"Live"}));

  auto stored = agent().store().get_settings();
  ASSERT_TRUE(stored);
  // The mask is put into the answer only; the stored record keeps the real key.
  EXPECT_EQ(stored->gemini_api_key, kSentinel);
  auto expected = *stored;
  expected.gemini_api_key = std::string(quorvex_lib::agent::kKeyMask);
  // Compares whole texts, so a change in another field or in the order of the keys would fail here
  // too.
  EXPECT_EQ(edited.json, quorvex_lib::models::to_json_text(expected))
      << "nothing but the key differs from the record as saved";

  // With no key stored, the list edit answers an empty string and not the mask, so the page can
  // tell a missing key from a hidden one.
  change_settings([](quorvex_lib::models::AppSettings& settings) {
    settings.gemini_api_key.clear();
    settings.gemini_model.clear();
  });
  const auto unkeyed = nlohmann::ordered_json::parse(call("ignore_group", R"({"key":"live"})").json);
  EXPECT_EQ(unkeyed["gemini_api_key"], "");
  EXPECT_EQ(unkeyed["gemini_model"], "") << "the list edits answer the record as saved";
  // Unlike the list edits, get_settings fills an empty model with the default name.
  EXPECT_EQ(nlohmann::json::parse(call("get_settings").json)["gemini_model"], "gemini-3.5-flash");
}

TEST_F(ShellCommandsTest, SettingsAnswerAtOnceWhileGeminiHoldsAnEvaluation) {
  verify_key("AIzaSy-held");
  on_main([&] { ASSERT_TRUE(agent().health_summary()); });
  FakeReply held = FakeReply::text("## Summary\nAll good");
  // A held reply keeps the evaluation's request open until release(), so the test decides when the
  // evaluation may end.
  held.hold = true;
  fake_.push(held);

  std::mutex mutex;
  std::condition_variable answered;
  std::optional<CommandReply> evaluation;
  // dispatch returns before the evaluation is done, so on_main comes back while the request is
  // still open. The answer reaches the callback later.
  on_main([&] {
    core().dispatch("gemini_system_eval", "{}", [&](CommandReply reply) {
      EXPECT_EQ(std::this_thread::get_id(), shell().main_thread()) << "replies arrive on the main thread";
      std::lock_guard lock(mutex);
      evaluation = std::move(reply);
      answered.notify_all();
    });
  });
  // Without this wait, get_settings might answer before the evaluation had begun, and the test
  // would prove nothing.
  ASSERT_TRUE(fake_.wait_for_requests(1));
  const auto settings = call("get_settings");
  EXPECT_TRUE(settings.ok);
  {
    // The lock lasts only for this check. The reply callback takes the same mutex, so holding it
    // any longer could keep the main thread waiting.
    std::lock_guard lock(mutex);
    EXPECT_FALSE(evaluation.has_value()) << "the evaluation is still held";
  }
  fake_.release();
  std::unique_lock lock(mutex);
  // The condition is tested before waiting, so an answer that came in before this line is not
  // missed. The limit of 30 seconds turns a lost answer into a failure instead of a hang.
  ASSERT_TRUE(answered.wait_for(lock, std::chrono::seconds(30), [&] { return evaluation.has_value(); }));
  EXPECT_TRUE(evaluation->ok) << evaluation->json;
  EXPECT_THAT(evaluation->json, testing::StartsWith(R"({"text":"## Summary\nAll good","usage":{"prompt_tokens":)"));
}

TEST_F(ShellCommandsTest, KeyTestAnswersWhileTwelveEvaluationsWait) {
  verify_key("AIzaSy-many");
  on_main([&] { ASSERT_TRUE(agent().health_summary()); });
  // One held reply is queued for each evaluation. If the evaluations had to take turns on fewer
  // threads, the wait for all twelve requests would fail, because none can finish before the
  // release.
  constexpr int kEvaluations = 12;
  FakeReply held = FakeReply::text("## Summary\nAll good");
  held.hold = true;
  for (int i = 0; i < kEvaluations; ++i) fake_.push(held);

  std::mutex mutex;
  std::condition_variable answered;
  std::vector<CommandReply> evaluations;
  on_main([&] {
    for (int i = 0; i < kEvaluations; ++i) {
      core().dispatch("gemini_system_eval", "{}", [&](CommandReply reply) {
        std::lock_guard lock(mutex);
        evaluations.push_back(std::move(reply));
        answered.notify_all();
      });
    }
  });
  // All twelve requests must be in before the key test is sent, so that they, and not the key
  // test, meet the held replies.
  ASSERT_TRUE(fake_.wait_for_requests(kEvaluations)) << "every evaluation is under way at once";
  const auto key_test = call("test_gemini_key", R"({"apiKey":"AIzaSy-another"})");
  EXPECT_TRUE(key_test.ok) << key_test.json;
  {
    std::lock_guard lock(mutex);
    // Empty, not merely incomplete: not one of the twelve had answered when the key test did.
    EXPECT_TRUE(evaluations.empty()) << "the key test did not wait for the evaluations";
  }
  for (int i = 0; i < kEvaluations; ++i) fake_.release();
  std::unique_lock lock(mutex);
  ASSERT_TRUE(answered.wait_for(lock, std::chrono::seconds(30), [&] { return evaluations.size() == kEvaluations; }));
  for (const auto& evaluation : evaluations) EXPECT_TRUE(evaluation.ok) << evaluation.json;
}

TEST_F(ShellCommandsTest, GeminiCommandsAnswerThroughTheMainThread) {
  verify_key("AIzaSy-models");
  // Two models are listed, but only the first supports generateContent, so the embedding model is
  // left out of the answer. The id loses its prefix, "models/gemini-b" becoming "gemini-b", and
  // the absent description becomes an empty string.
  fake_.push(FakeReply::json(
      200, {{"models",
             {{{"name", "models/gemini-b"}, {"displayName", "B"}, {"supportedGenerationMethods", {"generateContent"}}},
              {{"name", "models/embed"}, {"supportedGenerationMethods", {"embedContent"}}}}}}));
  const auto models = call("list_gemini_models");
  EXPECT_TRUE(models.ok) << models.json;
  EXPECT_EQ(models.json, R"([{"id":"gemini-b","display_name":"B","description":""}])");

  // An id that names no issue is a failure here, whereas get_issue answers null for it.
  const auto lookup = call("gemini_issue_lookup", R"({"id":"missing"})");
  EXPECT_FALSE(lookup.ok);
  EXPECT_EQ(lookup.json, failure("Issue not found"));
}

TEST(ShellGeminiPool, WorkThatThrowsAnswersTaskFailedOnTheMainThread) {
  // This test needs no core, only a shell and a pool. The loop must be running, because the answer
  // is delivered on its thread.
  auto shell = std::make_shared<FakeWindowShell>();
  shell->start_loop();
  auto pool = quorvex_lib::shell::GeminiPool::create();
  // Carries the reply together with the id of the thread it came on, so both can be checked from
  // the test's thread. A promise takes one value; a second answer would throw.
  std::promise<std::pair<CommandReply, std::thread::id>> answered;
  quorvex_lib::shell::answer_on_pool(
      *pool, shell, []() -> quorvex_lib::Result<quorvex_lib::json::Json> { throw std::runtime_error("boom"); },
      [&](CommandReply reply) {
        answered.set_value({std::move(reply), std::this_thread::get_id()});
      });
  // The work may have answered already by now; the promise keeps its value until the future asks
  // for it.
  auto future = answered.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto [reply, thread] = future.get();
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.json, failure("Gemini task failed: boom"));
  EXPECT_EQ(thread, shell->main_thread());
  shell->stop_loop();
}

// A program that records its arguments, first on PATH as one of the
// monitors the command looks for.
TEST_F(ShellCommandsTest, OpenSystemMonitorStartsTheFirstMonitorOnPath) {
  const TempDir bin;
  const auto marker = bin / "started";
  // The script writes its own name without the folder, then the number of its arguments, which
  // gives "plasma-systemmonitor 0" when it is started with none. It names /bin/sh in full and echo
  // is built into the shell, so it runs even with PATH cut down to this one folder.
  const auto script = bin.write("plasma-systemmonitor", "#!/bin/sh\necho \"${0##*/} $#\" > " + marker.string() + "\n");
  ::chmod(script.c_str(), 0755);
  // Copied into a string, because the pointer from getenv may not outlast the setenv that follows.
  // PATH belongs to the whole process, so the last line of the test puts it back for the tests
  // after it.
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", bin.path().c_str(), 1);
  const auto opened = call("open_system_monitor");
  EXPECT_TRUE(opened.ok) << opened.json;
  EXPECT_EQ(opened.json, "null");
  // The program may still be starting when the command has answered, so the marker is looked for
  // up to 200 times, 10 ms apart: about two seconds in all.
  for (int i = 0; i < 200 && read_text(marker).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(read_text(marker), "plasma-systemmonitor 0\n");

  ::setenv("PATH", (bin / "empty").c_str(), 1);
  // PATH now names a folder that was never created, so no monitor can be found. The answer is the
  // system's text for error 2, ENOENT.
  const auto missing = call("open_system_monitor");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.json, failure("No such file or directory (os error 2)"));
  ::setenv("PATH", old_path.c_str(), 1);
}

TEST_F(ShellCommandsTest, StoredKeyAppearsInNoAnswerLogRowOrEvent) {
  on_main([&] { ASSERT_TRUE(core().setup(0, nullptr)); });
  verify_key(kSentinel);
  // No replies are queued in this test, so the Gemini requests of the commands below get this
  // default one.
  fake_.set_default(FakeReply::text("## Decision\nkeep\nReason: fine"));
  // Asked for while the key is stored, so update_settings below sends back what the page would
  // have been shown.
  const auto settings = call("get_settings");
  // clear_gemini_key has to stay last: once the key is gone, a later command would have nothing to
  // give away. The entry before it passes the key in as an argument, so an answer that echoed its
  // input would be caught as well.
  const std::vector<std::pair<std::string, std::string>> commands = {
      {"get_health_summary", "{}"},
      {"list_issues", R"({"includeAcknowledged":true})"},
      {"get_issue", R"({"id":"x"})"},
      {"acknowledge_issue", R"({"id":"x"})"},
      {"mark_group_seen", R"({"key":"live"})"},
      {"mark_log_seen", R"({"path":"/tmp"})"},
      {"toggle_favorite_group", R"({"key":"live"})"},
      {"ignore_group", R"({"key":"a"})"},
      {"unignore_group", R"({"key":"a"})"},
      {"ignore_log_path", R"({"path":"/tmp/a.log"})"},
      {"unignore_log_path", R"({"path":"/tmp/a.log"})"},
      {"exclude_log_path", R"({"path":"/tmp/b"})"},
      {"unexclude_log_path", R"({"path":"/tmp/b"})"},
      {"discover_log_locations", "{}"},
      {"get_timeline", "{}"},
      {"run_scan_now", "{}"},
      {"insert_test_critical_issue", "{}"},
      {"get_settings", "{}"},
      {"update_settings", R"({"settings":)" + settings.json + "}"},
      {"test_gemini_key", "{}"},
      {"gemini_system_eval", "{}"},
      {"gemini_issue_lookup", R"({"id":"x"})"},
      {"list_gemini_models", "{}"},
      {"gemini_activity", "{}"},
      {"gemini_queue", "{}"},
      {"group_summaries", "{}"},
      {"export_for_it", "{}"},
      {"get_platform", "{}"},
      {"get_logs", "{}"},
      {"test_gemini_key", R"({"apiKey":")" + std::string(kSentinel) + R"("})"},
      {"clear_gemini_key", "{}"},
  };
  for (const auto& [name, args] : commands) {
    // Success is not checked, because some commands may fail on these arguments; a failure text
    // must be free of the key just as a result must.
    const auto reply = call(name, args);
    EXPECT_EQ(reply.json.find(kSentinel), std::string::npos) << name;
  }
  // The worker threads finish first, then the work queued for the main thread, so that what they
  // log late is already there for the searches below.
  threads_.join_workers();
  ASSERT_TRUE(shell().drain());
  for (const auto& entry : quorvex_lib::logbook::bus().query(100000, std::nullopt, std::nullopt)) {
    EXPECT_EQ(entry.message.find(kSentinel), std::string::npos) << entry.message;
    EXPECT_EQ(entry.fields.value_or("").find(kSentinel), std::string::npos) << entry.message;
  }
  for (const auto& line : shell().log()) EXPECT_EQ(line.find(kSentinel), std::string::npos) << line;
  EXPECT_EQ(read_text(data_dir() / "quorvex.log").find(kSentinel), std::string::npos);
}

// A refusal of a key test that quotes the stored key and the one tried
// reaches the page with the mask in their places; neither key reaches a log
// row, a line of the shell's log or the text log.
TEST_F(ShellCommandsTest, AKeyTestRefusalThatQuotesTheKeysShowsTheMask) {
  on_main([&] { ASSERT_TRUE(core().setup(0, nullptr)); });
  const std::string tried = "AIzaSy-SHELL-TRIED-KEY-2b9e";
  verify_key(kSentinel);
  const std::string mask(quorvex_lib::agent::kKeyMask);
  fake_.push(
      FakeReply::json(401, {{"error", {{"message", "API key not valid: " + tried + " / " + std::string(kSentinel)}}}}));
  const auto reply = call("test_gemini_key", R"({"apiKey":")" + tried + R"("})");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.json, failure("Gemini API key invalid or blocked (401): API key not valid: " + mask + " / " + mask));
  // The key that was tried did go out in the request header, unmasked: the mask is for what is
  // shown and logged, not for what is sent.
  ASSERT_EQ(fake_.requests().back().header("x-goog-api-key"), tried);
  ASSERT_TRUE(shell().drain());
  // Gathers the rows of the log bus, the shell's log and the text log into one string, so a single
  // search for each key covers all three.
  std::string seen;
  for (const auto& entry : quorvex_lib::logbook::bus().query(100000, std::nullopt, std::nullopt)) {
    seen += entry.message + entry.fields.value_or("") + "\n";
  }
  for (const auto& line : shell().log()) seen += line + "\n";
  seen += read_text(data_dir() / "quorvex.log");
  // Without this check the two searches after it would also pass on an empty log.
  EXPECT_NE(seen.find("Gemini key verification failed"), std::string::npos) << seen;
  EXPECT_EQ(seen.find(kSentinel), std::string::npos) << seen;
  EXPECT_EQ(seen.find(tried), std::string::npos) << seen;
}

// A key test whose refusal nests beyond any stack answers the page with the
// refusal's usual error text.
TEST_F(ShellCommandsTest, AKeyTestRefusedWithADeeplyNestedBodyAnswersItsErrorText) {
  FakeReply deep;
  deep.status = 500;
  // Builds valid JSON with 100,000 objects inside one another, 600,001 bytes in all. Code that
  // called itself once for each level, to parse the value or to free it, could run out of stack.
  for (int i = 0; i < 100'000; ++i) deep.body += "{\"a\":";
  deep.body += "1";
  deep.body.append(100'000, '}');
  fake_.push(deep);
  const auto reply = call("test_gemini_key", R"({"apiKey":"AIzaSy-deep"})");
  EXPECT_FALSE(reply.ok);
  // The body holds no error message to quote, so the answer gives the status and the general text
  // "request failed".
  EXPECT_EQ(reply.json, failure("Gemini error (500): request failed"));
}

TEST(ShellCallSize, ACallOverTheLimitIsRefusedAndLoggedByItsSizeAlone) {
  using quorvex_lib::shell::kMaxCallBytes;
  using quorvex_lib::shell::refuse_oversized_call;
  // Set up before the first call, so that the check for an empty log covers the accepted size too.
  LogCapture capture;
  // The limit itself is still allowed, and passes without a log line; one byte more is refused.
  EXPECT_FALSE(refuse_oversized_call(kMaxCallBytes).has_value());
  EXPECT_TRUE(capture.events().empty());

  const auto refusal = refuse_oversized_call(kMaxCallBytes + 1);
  ASSERT_TRUE(refusal.has_value());
  EXPECT_FALSE(refusal->ok);
  EXPECT_EQ(refusal->json, failure("Command arguments are too large"));
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "refused a command over the size limit");
  // 16777217 is 16 MiB plus one byte, the size passed in above. The function is given only a size,
  // so no argument text can get into the log from here.
  EXPECT_EQ(events[0].fields_json(), R"({"bytes":16777217})");
}

}  // namespace
}  // namespace quorvex_test
