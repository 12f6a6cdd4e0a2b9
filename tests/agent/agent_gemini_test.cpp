// The agent's Gemini operations as the front ends call them: records handed
// out with the key masked, the evaluation of a fresh agent scanning first,
// and a triage pass over what the agent stored.
#include "agent/agent.hpp"
#include "core/json.hpp"
#include "core/time.hpp"
#include "support/fake_gemini.hpp"
#include "support/scan_fixture.hpp"
#include "support/sql_probe.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quorvex_test {
namespace {

using quorvex_lib::agent::kKeyMask;

// Runs a real agent against a fake Gemini endpoint and checks both what the agent returns and what
// the fake received. Each test first stores this key through test_gemini_key, since the later
// calls need one. Replies are queued with push before the call that should receive them, and calls
// with nothing queued still get a usable answer. The key text is distinctive so that a search of
// any output shows whether it got out.
constexpr std::string_view kSentinel = "AIzaSy-AGENT-SENTINEL-51c0";

class AgentGeminiTest : public ScanTest {
 protected:
  void SetUp() override { fake_.use_as_endpoint(); }
  // The environment belongs to the whole process, so the address is removed before the fake goes
  // away and cannot reach a later test.
  void TearDown() override { ::unsetenv("QUORVEX_GEMINI_BASE_URL"); }

  // A scan adds one row to samples, so the difference between two counts is the number of scans
  // run in between.
  std::int64_t samples() { return SqlProbe(db_path()).integer("SELECT count(*) FROM samples"); }

  FakeGemini fake_;
  ScanSeams seams_;
};

bool leaks(std::string_view text) { return text.find(kSentinel) != std::string_view::npos; }

TEST_F(AgentGeminiTest, KeyTestHandsOutTheSettingsMasked) {
  auto agent = make_agent(seams_);
  ASSERT_TRUE(agent);
  // The blanks around the key must be gone both in the request header and in the stored settings,
  // while the returned record shows just the mask.
  const auto tested = agent->test_gemini_key("  " + std::string(kSentinel) + "  ");
  ASSERT_TRUE(tested) << tested.error().chain();
  EXPECT_EQ(tested->gemini_api_key, kKeyMask);
  EXPECT_TRUE(tested->gemini_key_verified);
  EXPECT_EQ(fake_.requests().back().header("x-goog-api-key"), kSentinel);
  EXPECT_EQ(agent->gemini_settings_ready()->gemini_api_key, kSentinel);

  const auto shown = agent->get_settings();
  ASSERT_TRUE(shown);
  // The whole serialised record is searched, so the key would be found in whatever field it turned
  // up.
  EXPECT_FALSE(leaks(quorvex_lib::models::to_json_text(*shown)));
  const auto bundle = agent->export_bundle();
  ASSERT_TRUE(bundle) << bundle.error().chain();
  EXPECT_FALSE(leaks(quorvex_lib::json::dump(quorvex_lib::models::to_json(*bundle))));

  fake_.push(FakeReply::json(403, {{"error", {{"message", "blocked"}}}}));
  // Without an argument the stored key is tested. The refusal must also clear the verified flag
  // that the first test had set.
  const auto refused = agent->test_gemini_key(std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "Gemini API key invalid or blocked (403): blocked");
  EXPECT_FALSE(leaks(refused.error().chain()));
  EXPECT_FALSE(agent->get_settings()->gemini_key_verified);
}

TEST_F(AgentGeminiTest, EvaluationOfAFreshAgentScansOnce) {
  {
    // This agent only stores the key and is destroyed at the end of the block. The next one finds
    // the key in the data directory but has no summary cached, which forces its first evaluation
    // to scan.
    auto setup = make_agent(seams_);
    ASSERT_TRUE(setup);
    ASSERT_TRUE(setup->test_gemini_key(std::string(kSentinel)));
  }
  auto agent = make_agent(seams_);
  ASSERT_TRUE(agent);
  const auto before = samples();
  const auto reply = agent->gemini_system_eval();
  ASSERT_TRUE(reply) << reply.error().chain();
  EXPECT_EQ(samples(), before + 1);
  // The second evaluation uses the summary of the first, so the count stays at before + 1.
  ASSERT_TRUE(agent->gemini_system_eval());
  EXPECT_EQ(samples(), before + 1);
  EXPECT_TRUE(fake_.requests().back().user_text().starts_with("## Current metrics\nScore: "));
}

TEST_F(AgentGeminiTest, TriagePassAssessesStoredIssues) {
  auto agent = make_agent(seams_);
  ASSERT_TRUE(agent);
  ASSERT_TRUE(agent->test_gemini_key(std::string(kSentinel)));
  ASSERT_TRUE(agent->insert_test_critical_issue());
  // A "No" under the Decision heading must end up as the decision "dismiss", checked below.
  fake_.push(FakeReply::text("## Decision\n**No** \xE2\x80\x94 only a drill"));
  std::vector<quorvex_lib::gemini::GeminiActivity> seen;
  // The list of candidates is empty, yet the stored test issue must still be assessed.
  const auto assessed = agent->process_auto_triage_with(
      {}, [&](const quorvex_lib::gemini::GeminiActivity& activity) { seen.push_back(activity); });
  ASSERT_TRUE(assessed) << assessed.error().chain();
  EXPECT_GE(*assessed, 1u);
  ASSERT_FALSE(seen.empty());
  EXPECT_FALSE(seen.back().running);
  const auto activity = agent->gemini_activity();
  EXPECT_EQ(activity.last_title, "Simulated critical issue");
  EXPECT_EQ(activity.last_decision, "dismiss");
  EXPECT_GE(activity.processed_today, 1u);
  for (const auto& entry : seen) EXPECT_FALSE(leaks(quorvex_lib::json::dump(to_json(entry))));
}

// Two lines of one kind dated far after the clock: the issue is seen at the
// scan, the evidence keeps the lines' own time, and once assessed it is not
// stale at the next pass.
TEST_F(AgentGeminiTest, LinesFromTheFutureAreSeenAtTheScanAndAssessedOnce) {
  auto agent = make_agent(seams_);
  ASSERT_TRUE(agent);
  ASSERT_TRUE(agent->test_gemini_key(std::string(kSentinel)));
  ASSERT_TRUE(agent->change_settings([](quorvex_lib::models::AppSettings& settings) -> quorvex_lib::Result<bool> {
    settings.gemini_auto_triage = true;
    return true;
  }));
  append_log("future.log", "start\n");
  scan(*agent);
  // The first scan saw only "start", so these two lines are new to the second one.
  const std::string line = "2099-06-01T12:00:00Z ERROR backup job qfuture could not reach its peer";
  append_log("future.log", line + "\n" + line + "\n");
  const auto scanned = scan(*agent);
  // Taken after the scan, this is an upper bound for both times. Timestamps of one format compare
  // as text in order of time.
  const std::string after_scan = quorvex_lib::time::format_timestamp(quorvex_lib::time::system_clock().now());
  ASSERT_EQ(scanned.triage_candidates.size(), 1u);
  const auto issue = agent->store().get_issue(scanned.triage_candidates.front()).value();
  ASSERT_TRUE(issue && issue->evidence);
  // Two equal lines read in one scan count as one occurrence.
  EXPECT_EQ(issue->occurrence_count, 1u);
  EXPECT_LE(issue->first_seen, after_scan);
  EXPECT_LE(issue->last_seen, after_scan);
  EXPECT_NE(issue->evidence->find("\nLogTime: 2099-06-01T12:00:00+00:00\n"), std::string::npos) << *issue->evidence;
  EXPECT_TRUE(issue->evidence->ends_with("\n\n" + line)) << *issue->evidence;

  const std::size_t before = fake_.request_count();
  ASSERT_EQ(agent->process_auto_triage_with(scanned.triage_candidates, {}).value(), 1u);
  EXPECT_EQ(fake_.request_count(), before + 2) << "a verdict and the group's summary";
  // Had last_seen been taken from the line, 2099 would lie beyond any verdict plus its cool-down,
  // and the issue would be assessed again on every pass.
  ASSERT_EQ(agent->process_auto_triage_with(scanned.triage_candidates, {}).value(), 0u);
  EXPECT_EQ(fake_.request_count(), before + 2);
}

}  // namespace
}  // namespace quorvex_test
