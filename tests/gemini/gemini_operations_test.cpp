/*
 * Runs the Gemini operations against a fake HTTP endpoint and a real store in a temporary
 * directory, checking what is sent, what is saved and what is reported. The tests share one
 * fixture that opens the store, points the client at the fake and supplies a clock moved by hand;
 * the group label check needs none of it. The first half covers calls made on request, which fail
 * with a fixed message unless a verified, non-blank key is stored. The second half covers the
 * triage pass, which picks issues, takes a daily slot before each request, saves verdicts,
 * summarises groups and reports progress through a callback. Where timing matters, a held reply
 * freezes a request in flight while the test changes the store from another thread.
 */
#include "core/json.hpp"
#include "gemini/operations.hpp"
#include "models/paths.hpp"
#include "support/fake_gemini.hpp"
#include "support/log_capture.hpp"
#include "support/sql_probe.hpp"
#include "support/store_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace quorvex_lib::gemini {
namespace {

using quorvex_test::FakeGemini;
using quorvex_test::FakeReply;
using quorvex_test::LogCapture;

constexpr std::string_view kKey = "AIzaSy-SENTINEL-KEY-7f3a9c";
constexpr std::string_view kNotReady = "Add and test a Gemini API key in Settings before using Ask Gemini";
// Sixteen bullet characters, each three bytes in UTF-8, so 48 bytes in all. A key of this form
// must be taken as "use the stored key" and must never be sent or saved itself.
const std::string kMask = [] {
  std::string mask;
  for (int i = 0; i < 16; ++i) mask += "\xE2\x80\xA2";
  return mask;
}();

// Members are destroyed in reverse order, so the store goes before the fake endpoint, the clock
// and the directory that holds its database. Keep store_ declared after dir_ and clock_.
class GeminiOpsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The endpoint is set through the environment of the whole process, which is why TearDown
    // unsets the variable; otherwise a later test would inherit the address of a fake that is
    // gone.
    fake_.use_as_endpoint();
    auto opened = store::Store::open(dir_.path() / "quorvex.db", clock_);
    // A fatal failure in SetUp makes the framework skip the test body, so store() never
    // dereferences a null pointer.
    ASSERT_TRUE(opened) << opened.error().chain();
    store_ = std::move(*opened);
  }
  void TearDown() override { ::unsetenv("QUORVEX_GEMINI_BASE_URL"); }

  store::Store& store() { return *store_; }

  // Edits the settings in place through the store, so fields the callback doesn't touch keep their
  // saved values. ASSERT_TRUE leaves only this helper: after a failed save the calling test goes
  // on, already marked as failed.
  void change_settings(const std::function<void(models::AppSettings&)>& change) {
    const auto saved = store_->modify_settings([&](models::AppSettings& settings) -> Result<bool> {
      change(settings);
      return true;
    });
    ASSERT_TRUE(saved) << saved.error().chain();
  }

  // A verified key with automatic triage on.
  void enable_gemini() {
    change_settings([](models::AppSettings& settings) {
      settings.gemini_api_key = std::string(kKey);
      settings.gemini_key_verified = true;
      settings.gemini_auto_triage = true;
    });
  }

  // Reads the store afresh on each call, so a test sees what was saved and not a copy it holds.
  // ASSERT macros need a void function, so a failed read is recorded with EXPECT and default
  // settings are returned.
  models::AppSettings settings() {
    auto read = store_->get_settings();
    EXPECT_TRUE(read) << read.error().chain();
    return read ? *read : models::AppSettings{};
  }

  // Returns the id of the stored issue, or an empty string after a recorded failure. Calling it
  // again with the same fingerprint records a new sighting of the same issue, which the cooldown
  // tests rely on.
  std::string add_issue(const std::string& fingerprint, const std::string& source = "threshold") {
    auto upsert = quorvex_test::finding(fingerprint, source);
    const auto stored = store_->upsert_issue(upsert);
    EXPECT_TRUE(stored) << stored.error().chain();
    return stored ? stored->issue.id : "";
  }

  // The read can fail, or succeed and find nothing, hence the two checks and the double
  // dereference.
  models::Issue issue(const std::string& id) {
    auto read = store_->get_issue(id);
    EXPECT_TRUE(read && *read);
    return read && *read ? **read : models::Issue{};
  }

  // Passes started here share state_, which is how a second one notices that the first is still
  // running. The day used for the budget and the time stamps come from clock_.
  Result<std::uint32_t> run_pass(const std::vector<std::string>& candidates, const TriageProgress& progress = {}) {
    return process_auto_triage_with(state_, *store_, candidates, progress, clock_);
  }

  quorvex_test::TempDir dir_;
  quorvex_test::ManualClock clock_;
  FakeGemini fake_;
  std::unique_ptr<store::Store> store_;
  TriageState state_;
};

// ---------------------------------------------------------------------------
// On request

TEST_F(GeminiOpsTest, ReadinessFailsWithoutAVerifiedKeyAndSendsNothing) {
  struct Case {
    const char* name;
    bool verified;
    std::string key;
  };
  // The last two rows have the flag set and still fail: the flag alone is not enough, and a key of
  // blanks counts as empty.
  const Case cases[] = {
      {"no key", false, ""},
      {"key not verified", false, std::string(kKey)},
      {"verified but empty", true, ""},
      {"verified but blank", true, "   "},
  };
  // The issue has to exist, so that the lookup's error can only come from the key check and not
  // from an unknown id.
  const std::string id = add_issue("test:one");
  for (const auto& c : cases) {
    change_settings([&](models::AppSettings& settings) {
      settings.gemini_key_verified = c.verified;
      settings.gemini_api_key = c.key;
    });
    EXPECT_EQ(gemini_settings_ready(store()).error().to_string(), kNotReady) << c.name;
    EXPECT_EQ(gemini_system_eval(store(), [] { return Result<models::HealthSummary>(models::HealthSummary{}); })
                  .error()
                  .to_string(),
              kNotReady)
        << c.name;
    EXPECT_EQ(gemini_issue_lookup(store(), id).error().to_string(), kNotReady) << c.name;
    EXPECT_EQ(list_gemini_models(store()).error().to_string(), kNotReady) << c.name;
  }
  // Counted once after the loop, so it covers the four entry points in each of the four cases.
  EXPECT_EQ(fake_.request_count(), 0u);
}

// Replacing an outdated model name is a write of its own that happens before the key check
// decides. The call may therefore fail and still change the store, and an unrelated setting has to
// survive that write.
TEST_F(GeminiOpsTest, ReadinessSavesAReplacedModelEvenWhenNotReady) {
  change_settings([](models::AppSettings& settings) {
    settings.gemini_model = "gemini-1.5-flash";
    settings.notify_warning = true;
  });
  EXPECT_FALSE(gemini_settings_ready(store()));
  EXPECT_EQ(settings().gemini_model, "gemini-3.5-flash");
  EXPECT_TRUE(settings().notify_warning);

  enable_gemini();
  change_settings([](models::AppSettings& settings) { settings.gemini_model = "gemini-2.0-flash"; });
  const auto ready = gemini_settings_ready(store());
  ASSERT_TRUE(ready);
  // With a usable key the returned settings must already carry the new model, since callers build
  // their request from them; the stored copy has to agree.
  EXPECT_EQ(ready->gemini_model, "gemini-3.5-flash");
  EXPECT_EQ(ready->gemini_api_key, kKey);
  EXPECT_EQ(settings().gemini_model, "gemini-3.5-flash");
}

TEST_F(GeminiOpsTest, KeyTestChoosesTheTypedOrTheStoredKey) {
  struct Case {
    const char* name;
    std::optional<std::string> typed;
    std::string stored;
    std::string sent;  // "" when nothing may be sent
  };
  // No reply is queued for these rows, so the successful ones rest on the fake's default answer.
  // Any mix of stars, bullets and blanks is treated as a mask, not just the exact sixteen bullets.
  const Case cases[] = {
      {"mask tests the stored key", kMask, "stored-key", "stored-key"},
      {"no argument tests the stored key", std::nullopt, "stored-key", "stored-key"},
      {"stars and bullets test the stored key", "  *\xE2\x80\xA2**  ", "stored-key", "stored-key"},
      {"empty text tests the stored key", "", "stored-key", "stored-key"},
      {"typed key with blanks", "  typed-key \t", "stored-key", "typed-key"},
      {"mask without a stored key", kMask, "", ""},
      {"nothing at all", std::nullopt, "  ", ""},
  };
  for (const auto& c : cases) {
    change_settings([&](models::AppSettings& settings) {
      settings.gemini_api_key = c.stored;
      // Reset for each row, so that a true flag afterwards can only come from this row's key test.
      settings.gemini_key_verified = false;
    });
    // Requests pile up over the loop, so each row compares with the count taken just before its
    // own call.
    const std::size_t before = fake_.request_count();
    const auto tested = test_gemini_key(store(), c.typed);
    if (c.sent.empty()) {
      ASSERT_FALSE(tested) << c.name;
      EXPECT_EQ(tested.error().to_string(), "Enter a Gemini API key to test") << c.name;
      EXPECT_EQ(fake_.request_count(), before) << c.name;
      EXPECT_FALSE(settings().gemini_key_verified) << c.name;
      continue;
    }
    ASSERT_TRUE(tested) << c.name << ": " << tested.error().chain();
    ASSERT_EQ(fake_.request_count(), before + 1) << c.name;
    EXPECT_EQ(fake_.requests().back().header("x-goog-api-key"), c.sent) << c.name;
    // What was sent is also what is saved: the typed key is stored without its surrounding blanks,
    // and a mask leaves the stored key in place instead of overwriting it.
    EXPECT_EQ(settings().gemini_api_key, c.sent) << c.name;
    EXPECT_TRUE(settings().gemini_key_verified) << c.name;
  }
}

// A rejected key is not saved, yet the stored key loses its verified flag too. After a failed test
// Gemini therefore stays unavailable until a test succeeds, even though the old key is still
// there.
TEST_F(GeminiOpsTest, FailedKeyTestKeepsTheOldKeyButNotItsVerification) {
  change_settings([](models::AppSettings& settings) {
    settings.gemini_api_key = "old-good-key";
    settings.gemini_key_verified = true;
    settings.gemini_model = "gemini-1.5-flash";
  });
  fake_.push(FakeReply::json(401, {{"error", {{"message", "API key not valid"}}}}));
  LogCapture capture;
  const auto tested = test_gemini_key(store(), "new-bad-key");
  ASSERT_FALSE(tested);
  EXPECT_EQ(tested.error().to_string(), "Gemini API key invalid or blocked (401): API key not valid");
  EXPECT_EQ(fake_.requests().back().header("x-goog-api-key"), "new-bad-key");
  // The settings held an older model, so this target shows that the replacement takes place before
  // the request is built.
  EXPECT_EQ(fake_.requests().back().target, "/v1beta/models/gemini-3.5-flash:generateContent");
  const auto stored = settings();
  EXPECT_EQ(stored.gemini_api_key, "old-good-key");
  EXPECT_FALSE(stored.gemini_key_verified);
  EXPECT_EQ(stored.gemini_model, "gemini-3.5-flash");  // the migration stays saved
  const auto* warning = capture.find("Gemini key verification failed");
  ASSERT_NE(warning, nullptr);
  EXPECT_EQ(warning->text("error"), "Gemini API key invalid or blocked (401): API key not valid");
}

// The key test must merge its result into the settings as they are when the reply arrives. Writing
// back a copy read before the request would undo the change to retention_days made in between.
TEST_F(GeminiOpsTest, KeyTestKeepsSettingsSavedWhileItsRequestRan) {
  change_settings([](models::AppSettings& settings) { settings.gemini_api_key = "stored-key"; });
  FakeReply held = FakeReply::text("OK");
  held.hold = true;
  fake_.push(held);
  std::thread tester([&] { EXPECT_TRUE(test_gemini_key(store(), "fresh-key")); });
  // Waiting for the request to arrive proves that the key test has passed its first read of the
  // settings, so the following change falls inside the window under test.
  ASSERT_TRUE(fake_.wait_for_requests(1));
  change_settings([](models::AppSettings& settings) { settings.retention_days = 3; });
  fake_.release();
  tester.join();
  const auto stored = settings();
  EXPECT_EQ(stored.retention_days, 3u);
  EXPECT_EQ(stored.gemini_api_key, "fresh-key");
  EXPECT_TRUE(stored.gemini_key_verified);
  EXPECT_EQ(stored.gemini_model, "gemini-3.5-flash");
}

TEST_F(GeminiOpsTest, IssueLookupAnswersAnyIssueAndRefusesUnknownIds) {
  enable_gemini();
  const std::string id = add_issue("test:lookup");
  // Acknowledged issues are left out of the triage pass and the system evaluation, but a lookup on
  // request must still answer for them.
  ASSERT_TRUE(store().acknowledge_issue(id));
  fake_.push(FakeReply::text("## Worth looking into?\n**No**"));
  LogCapture capture;
  const auto reply = gemini_issue_lookup(store(), id);
  ASSERT_TRUE(reply) << reply.error().chain();
  EXPECT_EQ(reply->text, "## Worth looking into?\n**No**");
  EXPECT_TRUE(fake_.requests().back().system_text().starts_with("You are Quorvex's log-issue assistant"));
  EXPECT_NE(fake_.requests().back().user_text().find("Title: Title of test:lookup\n"), std::string::npos);
  const auto* logged = capture.find("Gemini issue lookup");
  ASSERT_NE(logged, nullptr);
  EXPECT_EQ(logged->text("id"), id);
  EXPECT_EQ(logged->text("model"), "gemini-3.5-flash");

  EXPECT_EQ(gemini_issue_lookup(store(), "no-such-id").error().to_string(), "Issue not found");
  // The count is still one from the first lookup, so an unknown id is refused before anything is
  // sent.
  EXPECT_EQ(fake_.request_count(), 1u);
  EXPECT_EQ(issue(id).triage_status, "none");  // the reply is not stored
}

TEST_F(GeminiOpsTest, SystemEvaluationAsksForTheSummaryAndTheOpenIssues) {
  enable_gemini();
  add_issue("test:open");
  const std::string seen = add_issue("test:seen");
  ASSERT_TRUE(store().acknowledge_issue(seen));
  // The summary comes from a callback supplied by the caller; the counter shows that one
  // evaluation runs it exactly once.
  int summaries = 0;
  const HealthSummarySource summary = [&]() -> Result<models::HealthSummary> {
    ++summaries;
    models::HealthSummary health;
    health.score = 88;
    return health;
  };
  LogCapture capture;
  const auto reply = gemini_system_eval(store(), summary);
  ASSERT_TRUE(reply) << reply.error().chain();
  EXPECT_EQ(summaries, 1);
  const std::string user = fake_.requests().back().user_text();
  EXPECT_TRUE(user.starts_with("## Current metrics\nScore: 88\n"));
  EXPECT_NE(user.find("**Title of test:open**"), std::string::npos);
  // The acknowledged issue must appear neither in the prompt nor in the logged number of issues,
  // which is 1 although two are stored.
  EXPECT_EQ(user.find("test:seen"), std::string::npos);
  const auto* logged = capture.find("Gemini system eval");
  ASSERT_NE(logged, nullptr);
  EXPECT_EQ(logged->integer("issues"), 1);

  // An error from the summary source is passed on unchanged, and it ends the evaluation before a
  // request is made.
  const HealthSummarySource broken = []() -> Result<models::HealthSummary> { return fail("scan failed"); };
  EXPECT_EQ(gemini_system_eval(store(), broken).error().to_string(), "scan failed");
  EXPECT_EQ(fake_.request_count(), 1u);
}

TEST_F(GeminiOpsTest, ModelListUsesTheStoredKey) {
  enable_gemini();
  fake_.push(FakeReply::json(
      200, {{"models", {{{"name", "models/gemini-2.5-pro"}, {"supportedGenerationMethods", {"generateContent"}}}}}}));
  const auto models = list_gemini_models(store());
  ASSERT_TRUE(models) << models.error().chain();
  ASSERT_EQ(models->size(), 1u);
  // The service returns names with a "models/" prefix; the id drops it, giving the same form as
  // the model name kept in the settings.
  EXPECT_EQ(models->front().id, "gemini-2.5-pro");
  EXPECT_EQ(fake_.requests().back().header("x-goog-api-key"), kKey);
}

// ---------------------------------------------------------------------------
// The triage pass

const std::string kYesReply = "## Decision\n**Yes** \xE2\x80\x94 It keeps failing.\n\n## What this is\nAn error.";

// The six reports are: pass started, issue begun, issue finished, group summary begun, group
// summary finished, pass ended. Whoever shows progress depends on this order and on fields being
// cleared between the steps.
TEST_F(GeminiOpsTest, OneIssueReportsSixStepsInOrder) {
  enable_gemini();
  const std::string id = add_issue("test:six");
  fake_.push(FakeReply::text(kYesReply, 1000, 200));
  fake_.push(FakeReply::text("  All calm.  ", 500, 50));
  std::vector<GeminiActivity> seen;
  const auto assessed = run_pass({id}, [&](const GeminiActivity& activity) { seen.push_back(activity); });
  ASSERT_TRUE(assessed) << assessed.error().chain();
  EXPECT_EQ(*assessed, 1u);
  ASSERT_EQ(seen.size(), 6u);

  const std::string now = clock_.text();
  // Tokens are priced per million, input at 1.5 and output at 9.0: 1000 in gives 0.0015 and 200
  // out gives 0.0018, so 0.0033 in total.
  const double cost = 1000 / 1e6 * 1.5 + 200 / 1e6 * 9.0;
  EXPECT_TRUE(seen[0].running);
  EXPECT_FALSE(seen[0].current_issue_id);
  EXPECT_EQ(seen[0].processed_today, 0u);

  EXPECT_EQ(seen[1].current_issue_id, id);
  EXPECT_EQ(seen[1].current_issue_title, "Title of test:six");
  EXPECT_EQ(seen[1].started_at, now);
  // Already 1 while the request is still to come, because the slot is taken first. The group
  // summary below takes the second slot in the same way.
  EXPECT_EQ(seen[1].processed_today, 1u);

  EXPECT_FALSE(seen[2].current_issue_id);
  EXPECT_FALSE(seen[2].started_at);
  EXPECT_EQ(seen[2].last_finished_at, now);
  EXPECT_EQ(seen[2].last_title, "Title of test:six");
  // A "Yes" in the reply's decision section means the issue is real and is stored as "keep"; "No"
  // becomes "dismiss".
  EXPECT_EQ(seen[2].last_decision, "keep");
  EXPECT_EQ(seen[2].last_cost_usd, cost);
  EXPECT_EQ(seen[2].cost_today_usd, cost);

  // A group summary belongs to no single issue, so the id stays empty and only the title tells
  // what is in progress.
  EXPECT_FALSE(seen[3].current_issue_id);
  EXPECT_EQ(seen[3].current_issue_title, "Service summary \xC2\xB7 Live device checks");
  EXPECT_EQ(seen[3].started_at, now);
  EXPECT_EQ(seen[3].processed_today, 2u);

  // The title and start time are cleared as soon as the summary is done, while running stays true
  // until the final report.
  EXPECT_FALSE(seen[4].current_issue_title);
  EXPECT_FALSE(seen[4].started_at);
  EXPECT_TRUE(seen[4].running);

  EXPECT_FALSE(seen[5].running);
  // The last decision outlives the step that made it, so it can still be shown when the pass is
  // idle.
  EXPECT_EQ(seen[5].last_decision, "keep");
  EXPECT_EQ(seen[5].daily_cap, 200u);
  EXPECT_TRUE(seen[5].auto_triage_enabled);
  EXPECT_TRUE(seen[5].key_verified);

  const auto summaries = store().list_group_summaries();
  ASSERT_TRUE(summaries);
  ASSERT_EQ(summaries->size(), 1u);
  EXPECT_EQ(summaries->front().group_key, "live");
  EXPECT_EQ(summaries->front().label, "Live device checks");
  EXPECT_EQ(summaries->front().summary, "All calm.");
}

TEST_F(GeminiOpsTest, EndToEndDismissal) {
  enable_gemini();
  const std::string log = (dir_.path() / "Logs" / "install.log").string();
  // An output file stream doesn't create missing folders, so the directory has to exist before the
  // log is written.
  std::filesystem::create_directories(dir_.path() / "Logs");
  { std::ofstream(log) << "INFO retrying download\n"; }
  // The source carries the path of the log after its "filelog:" prefix. The pass reads the file
  // from there and also derives the group key and label from it.
  auto upsert = quorvex_test::finding("filelog:install", "filelog:" + log);
  upsert.title = "Possible issue in Install log \xC2\xB7 install.log";
  upsert.category = models::Category::updates;
  const auto stored = store().upsert_issue(upsert);
  ASSERT_TRUE(stored);
  const std::string id = stored->issue.id;
  // The text after the dash on the decision line becomes the short summary and is quoted in the
  // recommendation, while the whole reply is kept as the detail.
  const std::string reply = "## Decision\n**No** \xE2\x80\x94 routine installer chatter\n\n## What this is\nRetries.";
  fake_.push(FakeReply::text(reply, 1000, 200));
  fake_.push(FakeReply::text("\n The installer looks fine. \n", 400, 40));

  const auto assessed = run_pass({id});
  ASSERT_TRUE(assessed) << assessed.error().chain();
  EXPECT_EQ(*assessed, 1u);
  EXPECT_NE(fake_.requests()[0].user_text().find("## Recent log tail\n```\nINFO retrying download\n"),
            std::string::npos);

  const auto dismissed = issue(id);
  EXPECT_EQ(dismissed.triage_status, "dismiss");
  // Dismissal swaps the "Possible issue in " opening for "Non-issue" and keeps the rest of the
  // title. It also lowers the severity to info and puts a recommendation first in the list.
  EXPECT_EQ(dismissed.title, "Non-issue \xC2\xB7 Install log \xC2\xB7 install.log");
  EXPECT_EQ(dismissed.severity, models::Severity::info);
  ASSERT_FALSE(dismissed.recommendations.empty());
  EXPECT_EQ(dismissed.recommendations.front(),
            "Gemini: non-issue \xE2\x80\x94 routine installer chatter. You can Mark seen if you agree.");
  EXPECT_EQ(dismissed.triage_summary, "routine installer chatter");
  EXPECT_EQ(dismissed.triage_detail, reply);
  EXPECT_EQ(dismissed.triaged_at, clock_.text());

  const auto summaries = store().list_group_summaries();
  ASSERT_TRUE(summaries);
  ASSERT_EQ(summaries->size(), 1u);
  EXPECT_EQ(summaries->front().group_key, models::issue_group_key("filelog:" + log));
  // The file lies in a folder named Logs and the label is the file name without its extension. For
  // /var/log/app/server.log the label test at the end expects the folder name, app.
  EXPECT_EQ(summaries->front().label, "install");
  EXPECT_EQ(summaries->front().summary, "The installer looks fine.");
  // The first 24 characters cover the heading, the label, a blank line and the start of the next
  // heading: 11 + 7 + 2 + 4.
  EXPECT_EQ(fake_.requests()[1].user_text().substr(0, 24), "## Service\ninstall\n\n## O");

  const auto activity = gemini_activity(state_, store(), clock_);
  EXPECT_EQ(activity.processed_today, 2u);
  // Two slots were used, but the cost is that of the triage reply alone, 0.0033; the tokens of the
  // group summary are not added.
  EXPECT_DOUBLE_EQ(activity.cost_today_usd, 1000 / 1e6 * 1.5 + 200 / 1e6 * 9.0);
  EXPECT_EQ(activity.last_decision, "dismiss");
  EXPECT_FALSE(activity.running);
}

TEST_F(GeminiOpsTest, SelectionTakesScanCandidatesFirstWithinTheLimit) {
  enable_gemini();
  change_settings([](models::AppSettings& settings) { settings.gemini_scan_limit = 3; });
  const std::string seen = add_issue("test:acknowledged");
  ASSERT_TRUE(store().acknowledge_issue(seen));
  std::vector<std::string> ids;
  for (const char* name : {"test:a", "test:b", "test:c", "test:d"}) ids.push_back(add_issue(name));
  const std::string queued = add_issue("test:queued");
  ASSERT_TRUE(store().mark_issue_pending_triage(queued));

  LogCapture capture;
  // Traced with a limit of 3: the unknown id and the acknowledged issue are passed over, ids[0]
  // and ids[1] are taken, the repeat of ids[0] is dropped and ids[2] fills the last place. Skipped
  // entries use up none of the limit. ids[3] and the queued issue stay as they were.
  const auto assessed = run_pass({"no-such-id", seen, ids[0], ids[1], ids[0], ids[2], ids[3]});
  ASSERT_TRUE(assessed) << assessed.error().chain();
  EXPECT_EQ(*assessed, 3u);
  const auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 4u);  // three issues, one group summary
  // Requests follow the order of the candidates, so the first three belong to ids[0], ids[1] and
  // ids[2].
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NE(requests[i].user_text().find(issue(ids[i]).title), std::string::npos) << i;
  }
  EXPECT_EQ(issue(ids[3]).triage_status, "none");
  EXPECT_EQ(issue(queued).triage_status, "pending");
  EXPECT_EQ(issue(seen).triage_status, "none");
  EXPECT_EQ(capture.find("auto-assess pass starting")->integer("candidates"), 3);
}

TEST_F(GeminiOpsTest, SelectionAddsPendingIssuesOnceAndDefaultsTheLimitToEight) {
  enable_gemini();
  // A limit of 0 doesn't switch the pass off; it falls back to 8. Ten issues are pending, so the
  // limit is what stops the pass.
  change_settings([](models::AppSettings& settings) { settings.gemini_scan_limit = 0; });
  std::vector<std::string> ids;
  for (int i = 0; i < 10; ++i) {
    ids.push_back(add_issue("test:" + std::to_string(i)));
    ASSERT_TRUE(store().mark_issue_pending_triage(ids.back()));
  }
  // The last issue is both a scan candidate and pending. It has to come first, ahead of the older
  // pending ones, and must not be picked a second time from the queue.
  const auto assessed = run_pass({ids[9]});
  ASSERT_TRUE(assessed) << assessed.error().chain();
  EXPECT_EQ(*assessed, 8u);
  EXPECT_NE(fake_.requests()[0].user_text().find("Title of test:9"), std::string::npos);
  std::size_t mentions_of_nine = 0;
  for (const auto& request : fake_.requests()) {
    // Matching the start of the prompt counts only requests about this issue; a group summary may
    // mention its title further down.
    if (request.user_text().starts_with("## Issue\nTitle: Title of test:9\n")) ++mentions_of_nine;
  }
  EXPECT_EQ(mentions_of_nine, 1u);
}

TEST_F(GeminiOpsTest, RetriageWaitsForTheCooldown) {
  enable_gemini();
  const std::string id = add_issue("test:cooldown");
  // Writes a verdict directly, without a request, so the clock's current time becomes the moment
  // of triage. The clock then moves before the issue is seen again, making the sighting later than
  // the verdict.
  ASSERT_TRUE(store().apply_gemini_triage(id, "keep", "real", std::nullopt, std::nullopt));
  clock_.advance(3600);
  add_issue("test:cooldown");  // seen again an hour after its verdict
  struct Case {
    std::uint32_t cooldown_hours;
    std::uint32_t assessed;
  };
  // One hour has passed: within 24 hours the issue is skipped, and with 0 hours it is assessed.
  // The order matters, since the second case stores a new verdict.
  for (const auto& c : {Case{24, 0}, Case{0, 1}}) {
    change_settings([&](models::AppSettings& settings) { settings.gemini_retriage_cooldown_hours = c.cooldown_hours; });
    const auto assessed = run_pass({id});
    ASSERT_TRUE(assessed) << assessed.error().chain();
    EXPECT_EQ(*assessed, c.assessed) << c.cooldown_hours;
  }
}

TEST_F(GeminiOpsTest, NoCandidatesStillReportsStartAndEnd) {
  enable_gemini();
  LogCapture capture;
  std::vector<GeminiActivity> seen;
  const auto assessed = run_pass({}, [&](const GeminiActivity& activity) { seen.push_back(activity); });
  ASSERT_TRUE(assessed);
  EXPECT_EQ(*assessed, 0u);
  // An empty pass still reports its start and its end, so a display that was told "running" is
  // also told to stop.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].running);
  EXPECT_FALSE(seen[1].running);
  EXPECT_EQ(fake_.request_count(), 0u);
  EXPECT_EQ(capture.find("auto-assess pass starting")->integer("candidates"), 0);
}

TEST_F(GeminiOpsTest, BudgetSlotsAreTakenBeforeEachCall) {
  enable_gemini();
  const std::string first = add_issue("test:first");
  const std::string second = add_issue("test:second");
  // One of two slots is already used on the clock's current day. The first issue takes the other,
  // so the second issue and the group summary both find the cap reached.
  change_settings([&](models::AppSettings& settings) {
    settings.gemini_daily_cap = 2;
    settings.gemini_auto_triage_day = "2026-03-01";
    settings.gemini_auto_triage_count = 1;
  });
  LogCapture capture;
  const auto assessed = run_pass({first, second});
  ASSERT_TRUE(assessed);
  // Running out of slots is a normal end, not an error: the pass succeeds and returns the number
  // assessed so far.
  EXPECT_EQ(*assessed, 1u);
  EXPECT_EQ(fake_.request_count(), 1u);
  EXPECT_TRUE(capture.contains("auto-assess daily cap reached"));
  EXPECT_TRUE(capture.contains("auto-assess daily cap reached before service summaries"));
  ASSERT_TRUE(store().list_group_summaries());
  EXPECT_TRUE(store().list_group_summaries()->empty());
  EXPECT_EQ(issue(second).triage_status, "none");
}

// Slots count requests sent, not verdicts gained, so repeated failures can't exceed the daily cap.
// One failed request is logged and does not turn the pass into an error.
TEST_F(GeminiOpsTest, AFailedRequestStillUsesItsSlot) {
  enable_gemini();
  const std::string id = add_issue("test:fails");
  fake_.push(FakeReply::json(500, nlohmann::json::object()));
  LogCapture capture;
  std::vector<GeminiActivity> seen;
  const auto assessed = run_pass({id}, [&](const GeminiActivity& activity) { seen.push_back(activity); });
  ASSERT_TRUE(assessed);
  EXPECT_EQ(*assessed, 0u);
  EXPECT_EQ(settings().gemini_auto_triage_count, 1u);
  EXPECT_EQ(issue(id).triage_status, "none");
  EXPECT_TRUE(capture.contains("auto-assess failed for " + id + ": Gemini error (500): request failed"));
  ASSERT_EQ(seen.size(), 4u);  // start, before, after the failure, end
  EXPECT_FALSE(seen[2].current_issue_id);
  EXPECT_FALSE(seen[2].last_decision);
  EXPECT_EQ(fake_.request_count(), 1u);  // nothing assessed, so no group summary
}

TEST_F(GeminiOpsTest, ACapOfZeroMeansFive) {
  enable_gemini();
  change_settings([](models::AppSettings& settings) { settings.gemini_daily_cap = 0; });
  std::vector<std::string> ids;
  for (int i = 0; i < 6; ++i) ids.push_back(add_issue("test:cap" + std::to_string(i)));
  const auto assessed = run_pass(ids);
  ASSERT_TRUE(assessed);
  // Six issues meet a cap of 5, so the sixth is left out. No slot remains for the group summary
  // either, which is why the request count is also exactly 5.
  EXPECT_EQ(*assessed, 5u);
  EXPECT_EQ(fake_.request_count(), 5u);
  const auto activity = gemini_activity(state_, store(), clock_);
  EXPECT_EQ(activity.daily_cap, 5u);
  EXPECT_EQ(activity.processed_today, 5u);
}

// Open issues of a group are looked up again after the assessments. If none is left, the summary
// is dropped before a slot is taken, so the day's count stays at 1.
TEST_F(GeminiOpsTest, GroupWithoutOpenIssuesTakesNoSlot) {
  enable_gemini();
  const std::string id = add_issue("test:closing");
  FakeReply held = FakeReply::text(kYesReply);
  held.hold = true;
  fake_.push(held);
  // 99 is a count this pass can't reach, so a failed result shows up as a mismatch instead of
  // passing for a real number.
  std::thread pass([&] { EXPECT_EQ(run_pass({id}).value_or(99), 1u); });
  ASSERT_TRUE(fake_.wait_for_requests(1));
  ASSERT_TRUE(store().acknowledge_issue(id));  // the group has no open issue left
  fake_.release();
  pass.join();
  EXPECT_EQ(fake_.request_count(), 1u);
  EXPECT_EQ(settings().gemini_auto_triage_count, 1u);
}

TEST_F(GeminiOpsTest, AnIssueDeletedDuringItsRequestIsNotCounted) {
  enable_gemini();
  const std::string id = add_issue("test:vanishing");
  FakeReply held = FakeReply::text(kYesReply);
  held.hold = true;
  fake_.push(held);
  // Filled on the pass thread and read here only after join, so the vector needs no lock.
  std::vector<GeminiActivity> seen;
  std::thread pass([&] {
    const auto assessed = run_pass({id}, [&](const GeminiActivity& activity) { seen.push_back(activity); });
    EXPECT_EQ(assessed.value_or(99), 0u);
  });
  ASSERT_TRUE(fake_.wait_for_requests(1));
  // Deletes the row through a separate connection, so the pass finds out only when it tries to
  // save the verdict.
  quorvex_test::SqlProbe(dir_.path() / "quorvex.db").exec("DELETE FROM issues WHERE id = '" + id + "'");
  fake_.release();
  pass.join();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_FALSE(seen[2].current_issue_id);
  // Without a stored verdict, the step is cleared but no title or decision is recorded as the last
  // one.
  EXPECT_FALSE(seen[2].last_title);
  EXPECT_FALSE(seen[3].last_decision);
  EXPECT_EQ(seen[3].processed_today, 1u);  // the request was sent
  EXPECT_EQ(fake_.request_count(), 1u);
}

// The busy mark lives in the shared TriageState. The second pass returns success with 0, sends
// nothing and makes no progress reports, so it can't disturb what the first one is showing.
TEST_F(GeminiOpsTest, ASecondPassWhileOneRunsReturnsAtOnce) {
  enable_gemini();
  const std::string id = add_issue("test:busy");
  FakeReply held = FakeReply::text(kYesReply);
  held.hold = true;
  fake_.push(held);
  std::thread first([&] { EXPECT_EQ(run_pass({id}).value_or(99), 1u); });
  ASSERT_TRUE(fake_.wait_for_requests(1));

  int second_calls = 0;
  const auto second = run_pass({id}, [&](const GeminiActivity&) { ++second_calls; });
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, 0u);
  EXPECT_EQ(second_calls, 0);
  EXPECT_EQ(fake_.request_count(), 1u);
  EXPECT_TRUE(gemini_activity(state_, store(), clock_).running);

  fake_.release();
  first.join();
  EXPECT_FALSE(gemini_activity(state_, store(), clock_).running);
}

TEST_F(GeminiOpsTest, AStoreFailureEndsThePassButNotTheNextOne) {
  enable_gemini();
  const std::string id = add_issue("test:refused");
  quorvex_test::SqlProbe probe(dir_.path() / "quorvex.db");
  // SQLite fires this trigger for an UPDATE that sets triage_status, so saving the verdict fails
  // while the other reads and writes of the pass still work.
  probe.exec(
      "CREATE TRIGGER refuse_verdicts BEFORE UPDATE OF triage_status ON issues "
      "BEGIN SELECT RAISE(ABORT, 'verdicts refused'); END;");
  std::vector<GeminiActivity> seen;
  const auto failed = run_pass({id}, [&](const GeminiActivity& activity) { seen.push_back(activity); });
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().chain().find("verdicts refused"), std::string::npos) << failed.error().chain();
  ASSERT_FALSE(seen.empty());
  // Even when the pass ends with an error, its last report must clear the current step and the
  // running flag.
  EXPECT_FALSE(seen.back().running);
  EXPECT_FALSE(seen.back().current_issue_id);
  EXPECT_FALSE(seen.back().started_at);

  probe.exec("DROP TRIGGER refuse_verdicts;");
  // Works only if the failed pass released its busy mark and left no verdict behind; otherwise the
  // result would be 0.
  EXPECT_EQ(run_pass({id}).value_or(99), 1u);
}

// Unlike the calls made on request, a pass that isn't allowed to run is no error: it returns 0 at
// once, without even a start report.
TEST_F(GeminiOpsTest, PassRunsOnlyWithTriageOnAndAUsableKey) {
  struct Case {
    const char* name;
    bool auto_triage;
    bool verified;
    std::string key;
  };
  const Case cases[] = {
      {"triage off", false, true, std::string(kKey)},
      {"not verified", true, false, std::string(kKey)},
      {"blank key", true, true, " \t"},
  };
  const std::string id = add_issue("test:guard");
  for (const auto& c : cases) {
    change_settings([&](models::AppSettings& settings) {
      settings.gemini_auto_triage = c.auto_triage;
      settings.gemini_key_verified = c.verified;
      settings.gemini_api_key = c.key;
    });
    int calls = 0;
    const auto assessed = run_pass({id}, [&](const GeminiActivity&) { ++calls; });
    ASSERT_TRUE(assessed) << c.name;
    EXPECT_EQ(*assessed, 0u) << c.name;
    EXPECT_EQ(calls, 0) << c.name;
  }
  EXPECT_EQ(fake_.request_count(), 0u);
}

TEST_F(GeminiOpsTest, AThrowingCallbackNeitherStopsThePassNorLeavesItBusy) {
  enable_gemini();
  const std::string id = add_issue("test:throwing");
  // Throws on each report, from the first to the last, so an exception has to be contained at each
  // place where progress is reported.
  const TriageProgress throwing = [](const GeminiActivity&) { throw std::runtime_error("window gone"); };
  const auto assessed = run_pass({id}, throwing);
  ASSERT_TRUE(assessed);
  EXPECT_EQ(*assessed, 1u);
  EXPECT_FALSE(gemini_activity(state_, store(), clock_).running);
  // The second run needs an issue that is due again: no cooldown, and a sighting later than the
  // first verdict. Without these steps it would return 0 even if the pass were not busy.
  change_settings([](models::AppSettings& settings) { settings.gemini_retriage_cooldown_hours = 0; });
  clock_.advance(60);
  add_issue("test:throwing");
  EXPECT_EQ(run_pass({id}, throwing).value_or(99), 1u);
}

TEST_F(GeminiOpsTest, ActivityShowsTodaysFiguresOnly) {
  change_settings([](models::AppSettings& settings) {
    settings.gemini_daily_cap = 0;
    // The clock's day is 2026-03-01, so these figures belong to the day before and must read as
    // zero.
    settings.gemini_auto_triage_day = "2026-02-28";
    settings.gemini_auto_triage_count = 7;
    settings.gemini_auto_triage_cost_usd = 0.5;
    settings.gemini_auto_triage = false;
  });
  auto activity = gemini_activity(state_, store(), clock_);
  EXPECT_EQ(activity.processed_today, 0u);
  EXPECT_EQ(activity.cost_today_usd, 0.0);
  EXPECT_EQ(activity.daily_cap, 5u);
  EXPECT_FALSE(activity.auto_triage_enabled);

  // Only the day changes here, and the 7 and 0.5 saved earlier appear. Reading the activity
  // therefore hides old figures without wiping them from the store.
  change_settings([](models::AppSettings& settings) { settings.gemini_auto_triage_day = "2026-03-01"; });
  activity = gemini_activity(state_, store(), clock_);
  EXPECT_EQ(activity.processed_today, 7u);
  EXPECT_EQ(activity.cost_today_usd, 0.5);
}

TEST(GeminiGroupLabels, FollowTheSourceOfTheFirstIssue) {
  struct Case {
    std::string source;
    std::string label;
  };
  // The threshold source is matched with its exact case, so "Threshold" falls through to "Other",
  // as does a source of no known kind.
  const Case cases[] = {
      {"filelog:/var/log/app/server.log", "app"},
      {"eventlog:System", "Windows Event Viewer \xC2\xB7 System"},
      {"threshold", "Live device checks"},
      {"Threshold", "Other"},
      {"test", "Other"},
  };
  for (const auto& c : cases) EXPECT_EQ(group_label_for_source(c.source), c.label) << c.source;
}

}  // namespace
}  // namespace quorvex_lib::gemini
