// The automatic-triage worker as the shell starts it: the settings gate, the
// progress events of a pass and what follows a pass that assessed something.
#include "agent/agent.hpp"
#include "logbook/bus.hpp"
#include "support/fake_gemini.hpp"
#include "support/shell_fixture.hpp"
#include "support/sql_probe.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace quorvex_test {
namespace {

using quorvex_lib::models::AppSettings;
using quorvex_lib::shell::ThreadKind;

class ShellTriageTest : public GeminiShellTest {
 protected:
  // Returns the ids in the order of creation. Every issue gets a fingerprint of its own, because
  // the upsert would otherwise update one issue instead of adding several.
  std::vector<std::string> add_pending_issues(int count) {
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i) {
      quorvex_lib::store::IssueUpsert upsert;
      upsert.fingerprint = "test:triage:" + std::to_string(i);
      upsert.title = "Issue " + std::to_string(i);
      upsert.summary = "Something failed";
      upsert.severity = quorvex_lib::models::Severity::warning;
      upsert.source = "test";
      auto stored = agent().store().upsert_issue(upsert);
      EXPECT_TRUE(stored);
      ids.push_back(stored->issue.id);
      // Storing an issue is not enough for these tests: the mark is what puts it in line for
      // triage, and the last test checks that this line is empty after the pass.
      EXPECT_TRUE(agent().store().mark_issue_pending_triage(ids.back()));
    }
    return ids;
  }
};

TEST_F(ShellTriageTest, WorkerStartsOnlyWhenTriageIsOnAndTheKeyVerified) {
  // readable says whether the settings row can be parsed, and started whether a worker thread is
  // expected. The last case has both switches on and differs from the one before it only in the
  // broken row.
  struct GateCase {
    bool auto_triage;
    bool verified;
    bool readable;
    bool started;
  };
  const std::vector<GateCase> cases = {{false, false, true, false},
                                       {true, false, true, false},
                                       {false, true, true, false},
                                       {true, true, true, true},
                                       {true, true, false, false}};
  for (const auto& test : cases) {
    SCOPED_TRACE(testing::Message() << test.auto_triage << test.verified << test.readable);
    change_settings([&](AppSettings& settings) {
      settings.gemini_auto_triage = test.auto_triage;
      settings.gemini_key_verified = test.verified;
      settings.gemini_api_key = "";  // a started pass answers 0 at once
    });
    SqlProbe probe(db_path());
    // Read after the switches are set, so the row put back below is the one of this case.
    const std::string saved = probe.text("SELECT json FROM settings");
    if (!test.readable) probe.exec("UPDATE settings SET json = 'not json'");
    // The recorder keeps its list across the cases, so each one counts only its own addition: 1
    // for the case with everything in order, 0 for the others.
    const auto before = threads_.starts().size();
    core().spawn_auto_triage({});
    EXPECT_EQ(threads_.starts().size() - before, test.started ? 1u : 0u);
    // change_settings() of a following case needs a readable row, so the broken one is replaced
    // before the loop goes on.
    if (!test.readable) {
      probe.exec("DELETE FROM settings");
      probe.exec("INSERT INTO settings (id, json) VALUES (1, '" + saved + "')");
    }
  }
  // The started worker may still be running; its events can be ruled out only once it has ended.
  threads_.join_workers();
  EXPECT_TRUE(shell().events("gemini://activity").empty()) << "a pass without a key sends nothing";
}

TEST_F(ShellTriageTest, WorkerThatCannotStartIsSkippedWithAWarning) {
  change_settings([](AppSettings& settings) {
    settings.gemini_auto_triage = true;
    settings.gemini_key_verified = true;
  });
  // Both switches are already on at this point. With either one off the gate would stop first, no
  // thread would be asked for and no warning written.
  threads_.refuse(ThreadKind::triage_worker);
  core().spawn_auto_triage({"a"});
  EXPECT_THAT(shell_rows(), testing::Contains("WARN auto-triage worker: failed to spawn thread"));
}

TEST_F(ShellTriageTest, PassOfThreeVerdictsSignalsOnceAfterItsLastProgressEvent) {
  change_settings([](AppSettings& settings) {
    settings.gemini_api_key = "AIzaSy-triage";
    settings.gemini_auto_triage = true;
    settings.gemini_key_verified = true;
    // Leaves room for all three issues, so the cap cannot cut the pass short.
    settings.gemini_daily_cap = 10;
  });
  on_main([&] { ASSERT_TRUE(agent().health_summary()); });
  const auto ids = add_pending_issues(3);
  fake_.set_default(FakeReply::text("## Decision\nkeep\nReason: worth a look"));
  // Called directly and not through spawn_auto_triage(), so the pass is over when this returns.
  // The drain after it lets the loop work through what the pass has posted.
  core().run_triage_worker(ids);
  ASSERT_TRUE(shell().drain());

  // Reduces the log to the two kinds of event whose order matters here.
  std::vector<std::string> events;
  for (const auto& line : shell().log()) {
    if (line.starts_with("emit_event gemini://activity")) events.emplace_back("activity");
    if (line.starts_with("emit_event health://changed")) events.emplace_back("changed");
  }
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.back(), "changed");
  // Together with the check above this allows one signal, at the very end. The order activity,
  // changed, activity fails the first check; changed, activity, changed fails this one.
  EXPECT_EQ(std::ranges::count(events, "changed"), 1);
  const auto rows = shell_rows();
  // One row carries the total for the pass; there is no row for each issue.
  EXPECT_EQ(std::ranges::count(rows, "INFO auto-triaged 3 issue(s)"), 1);
  EXPECT_THAT(shell().log(), testing::Contains(testing::StartsWith("set_tray_tooltip")))
      << "the badge is refreshed after the pass";
  const auto queue = call("gemini_queue");
  EXPECT_THAT(queue.json, testing::StartsWith(R"({"pending":[],"recent":[{"id":)"));
}

}  // namespace
}  // namespace quorvex_test
