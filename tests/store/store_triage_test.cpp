// Triage bookkeeping: the pending queue with its cool-down, recent verdicts,
// the daily budget, verdicts written into issues, cost booking, summaries.
#include "models/settings.hpp"
#include "store/store.hpp"
#include "support/sql_probe.hpp"
#include "support/store_fixture.hpp"

#include <gtest/gtest.h>

#include "core/text.hpp"

#include <algorithm>
#include <cmath>

namespace quorvex_lib::store {
namespace {

using models::Severity;
using quorvex_test::finding;
using quorvex_test::SqlProbe;

// Fixture that seeds issues and settings through the store itself, and uses raw SQL for row states
// a test needs to set directly, such as a chosen triaged_at or a broken settings row.
class TriageStoreTest : public quorvex_test::StoreTest {
 protected:
  // Returns the id the store gave the issue, which the triage calls take; the pending list is
  // checked by fingerprint instead.
  std::string add(const std::string& fingerprint, Severity severity = Severity::warning,
                  const std::string& source = "threshold") {
    auto issue = finding(fingerprint, source);
    issue.severity = severity;
    return upsert(issue).issue.id;
  }
  // Opens its own probe on the database file for each statement. The UPDATEs passed here have no
  // WHERE clause and touch every row, so their tests keep to a single issue.
  void sql(const std::string& statement) { SqlProbe(db_path()).exec(statement); }
  // A failed ASSERT inside this helper leaves only the helper, not the calling test, which then
  // runs on with the old settings.
  void change(const std::function<void(models::AppSettings&)>& edit) {
    ASSERT_TRUE(store().modify_settings([&](models::AppSettings& settings) -> Result<bool> {
      edit(settings);
      return true;
    }));
  }
  // Parses the stored settings text afresh, so it shows what was really saved. It needs a readable
  // row and cannot be used once a test has broken the JSON.
  models::AppSettings row() { return models::settings_from_text(*store().get_settings_raw().value()).value(); }
  std::vector<std::string> pending_fingerprints(std::size_t limit) {
    std::vector<std::string> fingerprints;
    // The list is held in a local because a range-for directly over value() of a temporary result
    // could outlive that result. The store's order is kept, so callers can check sorting as well
    // as membership.
    const auto pending = store().list_pending_triage_issues(limit).value();
    for (const auto& issue : pending) {
      fingerprints.push_back(issue.fingerprint);
    }
    return fingerprints;
  }
};

TEST_F(TriageStoreTest, MarkPendingLeavesVerdictsAlone) {
  const auto fresh = add("fresh");
  const auto judged = add("judged");
  ASSERT_TRUE(store().apply_gemini_triage(judged, "keep", "real", std::nullopt, std::nullopt));
  // Marking an unknown id must also succeed: it is a no-op, not an error.
  for (const auto& id : {fresh, judged, std::string("unknown")}) ASSERT_TRUE(store().mark_issue_pending_triage(id));
  EXPECT_EQ(store().get_issue(fresh).value()->triage_status, "pending");
  EXPECT_EQ(store().get_issue(judged).value()->triage_status, "keep");
}

// An issue with a verdict becomes a candidate again when it was last seen later than triaged_at
// plus the cool-down. The clock stays put, so last_seen alone decides, not the time of the query.
TEST_F(TriageStoreTest, VerdictReturnsAfterTheCooldownOnly) {
  struct Case {
    const char* last_seen;
    std::uint32_t cooldown;
    bool candidate;
  };
  // With a verdict at 10:00 on 1 March and 24 hours, the bound is 10:00 on 2 March: 11:00 passes
  // and 09:00 does not. With 0 hours, 10:30 passes but 10:00 itself does not, so the comparison is
  // strict.
  const Case cases[] = {
      {"2024-03-02T11:00:00+00:00", 24, true},
      {"2024-03-02T09:00:00+00:00", 24, false},
      {"2024-03-01T10:30:00+00:00", 0, true},
      {"2024-03-01T10:00:00+00:00", 0, false},
  };
  const auto id = add("judged");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.last_seen);
    change([&](models::AppSettings& settings) { settings.gemini_retriage_cooldown_hours = c.cooldown; });
    sql(std::string("UPDATE issues SET triage_status = 'dismiss', triaged_at = '2024-03-01T10:00:00+00:00', "
                    "last_seen = '") +
        c.last_seen + "'");
    EXPECT_EQ(pending_fingerprints(5).size(), c.candidate ? 1u : 0u);
  }
  // A verdict without a time has no cool-down to wait for and is a candidate at once, while a time
  // that cannot be parsed keeps the issue out.
  sql("UPDATE issues SET triaged_at = NULL");
  EXPECT_EQ(pending_fingerprints(5).size(), 1u);
  sql("UPDATE issues SET triaged_at = 'not a time', triage_status = 'keep'");
  EXPECT_EQ(pending_fingerprints(5).size(), 0u);
  // Acknowledging takes the issue out of the queue, and resetting its status to 'none' does not
  // bring it back.
  ASSERT_TRUE(store().acknowledge_issue(id));
  sql("UPDATE issues SET triage_status = 'none'");
  EXPECT_EQ(pending_fingerprints(5).size(), 0u);
}

TEST_F(TriageStoreTest, PendingListSkipsSuppressedAndStopsAtTheLimit) {
  // Critical severity would put this issue first if it were listed, so its absence below can only
  // come from the ignored path.
  add("hidden", Severity::critical, "filelog:/hidden/a.log");
  add("warn-old");
  clock_.advance(60);
  add("warn-new");
  add("info", Severity::info);
  // The path is ignored after the issue was stored, so suppression has to be applied when the list
  // is read.
  change([](models::AppSettings& settings) { settings.ignored_log_paths = {"/hidden/a.log"}; });
  // A limit of 2 still gives two issues, so the suppressed one uses up no place. Severity sorts
  // before age: "info" is newer than "warn-old" yet comes last.
  EXPECT_EQ(pending_fingerprints(2), (std::vector<std::string>{"warn-new", "warn-old"}));
  EXPECT_EQ(pending_fingerprints(10), (std::vector<std::string>{"warn-new", "warn-old", "info"}));
}

TEST_F(TriageStoreTest, RecentVerdictsNewestFirstAcknowledgedIncluded) {
  const auto a = add("a");
  const auto b = add("b");
  // Never judged, so it must not appear among the recent verdicts.
  add("c");
  ASSERT_TRUE(store().apply_gemini_triage(a, "keep", "x", std::nullopt, std::nullopt));
  // Separates the two verdict times; with equal times the newest-first order would not be
  // determined.
  clock_.advance(5);
  ASSERT_TRUE(store().apply_gemini_triage(b, "maybe", "y", std::nullopt, std::nullopt));
  ASSERT_TRUE(store().acknowledge_issue(b));
  const auto recent = store().list_recent_triaged_issues(15).value();
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0].id, b);
  EXPECT_EQ(recent[1].id, a);
  EXPECT_EQ(store().list_recent_triaged_issues(1).value().size(), 1u);
}

TEST_F(TriageStoreTest, DailySlotsStopAtTheCapAndRollOverAtMidnight) {
  struct Case {
    std::uint32_t cap;
    std::uint32_t allowed;
  };
  // A cap of 0 means neither "none" nor "no limit": it allows five slots. The other caps are taken
  // as they stand.
  for (const auto& c : {Case{0, 5}, Case{200, 200}, Case{1, 1}}) {
    SCOPED_TRACE(c.cap);
    change([&](models::AppSettings& settings) {
      settings.gemini_daily_cap = c.cap;
      settings.gemini_auto_triage_day = "";
      // Without this reset, slots used by the previous case would count against the next cap.
      settings.gemini_auto_triage_count = 0;
    });
    for (std::uint32_t i = 0; i < c.allowed; ++i) ASSERT_TRUE(store().consume_gemini_auto_triage_slot().value()) << i;
    const std::string before = *store().get_settings_raw().value();
    EXPECT_FALSE(store().consume_gemini_auto_triage_slot().value());
    EXPECT_EQ(*store().get_settings_raw().value(), before);  // a refused slot saves nothing
  }

  // The day's budget is used up, 200 of 200, on the day the fixture's clock still shows, so the
  // next slot is refused.
  change([](models::AppSettings& settings) {
    settings.gemini_daily_cap = 200;
    settings.gemini_auto_triage_day = "2026-03-01";
    settings.gemini_auto_triage_count = 200;
    settings.gemini_auto_triage_cost_usd = 1.5;
  });
  EXPECT_FALSE(store().consume_gemini_auto_triage_slot().value());
  // One second past midnight is enough. The first slot of the new day restarts the count, which
  // becomes 1 for that slot itself, and drops the earlier cost of 1.5 to 0.
  clock_.set("2026-03-02T00:00:01+00:00");
  EXPECT_TRUE(store().consume_gemini_auto_triage_slot().value());
  const auto settings = row();
  EXPECT_EQ(settings.gemini_auto_triage_day, "2026-03-02");
  EXPECT_EQ(settings.gemini_auto_triage_count, 1u);
  EXPECT_EQ(settings.gemini_auto_triage_cost_usd, 0.0);
}

TEST_F(TriageStoreTest, VerdictsRewriteStatusSeverityTitleAndTheGeminiLine) {
  struct Case {
    const char* name;
    Severity severity;
    const char* title;
    const char* decision;
    const char* summary;
    const char* status;
    Severity new_severity;
    const char* new_title;
    const char* first_step;
  };
  // Dismissing lowers severity to info and swaps a "Possible issue in" or "Confirmed issue in"
  // prefix for the non-issue one, without doubling it on a repeat. Keeping raises info to warning,
  // leaves critical alone and turns only the exact "Possible issue in" into "Confirmed issue in".
  // Any other decision, even "Keep", becomes "uncertain" and changes neither severity nor title.
  const Case cases[] = {
      {"dismiss without reason", Severity::warning, "Possible issue in Install log \xC2\xB7 install.log", "dismiss",
       "  ", "dismiss", Severity::info, "Non-issue \xC2\xB7 Install log \xC2\xB7 install.log",
       "Gemini: non-issue \xE2\x80\x94 looks like routine noise. You can Mark seen if you agree."},
      {"dismiss confirmed", Severity::critical, "Confirmed issue in X", "dismiss", "harmless", "dismiss",
       Severity::info, "Non-issue \xC2\xB7 X",
       "Gemini: non-issue \xE2\x80\x94 harmless. You can Mark seen if you agree."},
      {"dismiss again", Severity::info, "Non-issue \xC2\xB7 X", "dismiss", "r", "dismiss", Severity::info,
       "Non-issue \xC2\xB7 X", "Gemini: non-issue \xE2\x80\x94 r. You can Mark seen if you agree."},
      {"dismiss other title", Severity::warning, "Disk nearly full", "dismiss", "r", "dismiss", Severity::info,
       "Non-issue \xC2\xB7 Disk nearly full", "Gemini: non-issue \xE2\x80\x94 r. You can Mark seen if you agree."},
      {"keep possible", Severity::info, "Possible issue in X", "keep", " real ", "keep", Severity::warning,
       "Confirmed issue in X", "Gemini: real"},
      {"keep never lowers critical", Severity::critical, "Possible issue in X", "keep", "", "keep", Severity::critical,
       "Confirmed issue in X", "Step one"},
      {"keep other case leaves title", Severity::warning, "possible issue in X", "keep", "r", "keep", Severity::warning,
       "possible issue in X", "Gemini: r"},
      {"uncertain", Severity::critical, "Possible issue in X", "maybe", "", "uncertain", Severity::critical,
       "Possible issue in X", "Step one"},
      {"decision is case-sensitive", Severity::warning, "T", "Keep", "r", "uncertain", Severity::warning, "T",
       "Gemini: r"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fingerprint per case gives each its own issue, so no earlier verdict carries over.
    auto issue = finding("v" + std::to_string(n++));
    issue.severity = c.severity;
    issue.title = c.title;
    // Old verdict lines stand both before and after the ordinary step, so the rewrite must remove
    // them wherever they are, even when a blank summary adds no new one.
    issue.recommendations = {"Gemini: earlier verdict", "Step one", "Gemini: another"};
    const auto id = upsert(issue).issue.id;
    // Acknowledged beforehand to show that a dismissal clears the flag while the other verdicts
    // leave it set.
    ASSERT_TRUE(store().acknowledge_issue(id));
    const auto judged = store().apply_gemini_triage(id, c.decision, c.summary, std::string("detail"), 0.0);
    // There are two layers to check: the call can fail, or succeed with no issue when the id is
    // unknown.
    ASSERT_TRUE(judged && *judged) << (judged ? "absent" : judged.error().chain());
    const auto& result = **judged;
    EXPECT_EQ(result.triage_status, c.status);
    EXPECT_EQ(result.severity, c.new_severity);
    EXPECT_EQ(result.title, c.new_title);
    ASSERT_FALSE(result.recommendations.empty());
    EXPECT_EQ(result.recommendations.front(), c.first_step);
    EXPECT_EQ(std::count_if(result.recommendations.begin(), result.recommendations.end(),
                            [](const std::string& step) { return step.starts_with("Gemini:"); }),
              result.recommendations.front().starts_with("Gemini:") ? 1 : 0);
    EXPECT_EQ(result.acknowledged, std::string(c.status) != "dismiss");
    // The stored summary is the trimmed input. For a blank dismissal it stays empty, although the
    // recommendation shows a default reason.
    EXPECT_EQ(result.triage_summary, std::string(text::trim(c.summary)));
    EXPECT_EQ(result.triaged_at, clock_.text());
    EXPECT_EQ(result.triage_detail, "detail");
    // A cost of zero is kept as a value, distinct from the absent cost of a verdict given without
    // one.
    EXPECT_EQ(result.triage_cost_usd, 0.0);
  }
}

TEST_F(TriageStoreTest, SecondVerdictReplacesTheFirstAndClearsItsExtras) {
  const auto id = add("x");
  ASSERT_TRUE(store().apply_gemini_triage(id, "keep", "first", std::string("d"), 0.25));
  const auto second = store().apply_gemini_triage(id, "dismiss", "second", std::nullopt, std::nullopt).value().value();
  // The first verdict's line is replaced, not stacked, and the ordinary step survives behind the
  // new one.
  EXPECT_EQ(
      second.recommendations,
      (std::vector<std::string>{"Gemini: non-issue \xE2\x80\x94 second. You can Mark seen if you agree.", "Step one"}));
  // Passing no detail or cost erases the earlier values instead of leaving them beside a verdict
  // they do not belong to.
  EXPECT_FALSE(second.triage_detail);
  EXPECT_FALSE(second.triage_cost_usd);
}

TEST_F(TriageStoreTest, UnknownIssueGetsNoVerdictAndNoCost) {
  const std::string before = *store().get_settings_raw().value();
  // The real cost of 1.0 is passed on purpose: without an issue to judge, it must not reach the
  // daily total.
  const auto judged = store().apply_gemini_triage("missing", "keep", "r", std::nullopt, 1.0);
  ASSERT_TRUE(judged);
  EXPECT_FALSE(*judged);
  EXPECT_EQ(*store().get_settings_raw().value(), before);
}

TEST_F(TriageStoreTest, CostIsBookedOnTheDayItWasSpent) {
  const auto id = add("x");
  const std::string untouched = *store().get_settings_raw().value();
  // Absent, zero, negative and NaN costs must leave the settings text unchanged. NaN needs its own
  // case because it compares false with everything, so a plain "cost <= 0" test would let it
  // through.
  for (const std::optional<double> nothing : {std::optional<double>(), std::optional<double>(0.0),
                                              std::optional<double>(-1.0), std::optional<double>(std::nan(""))}) {
    ASSERT_TRUE(store().apply_gemini_triage(id, "keep", "r", std::nullopt, nothing));
    EXPECT_EQ(*store().get_settings_raw().value(), untouched);
  }

  change([](models::AppSettings& settings) {
    settings.gemini_auto_triage_day = "2026-03-01";
    settings.gemini_auto_triage_count = 7;
    settings.gemini_auto_triage_cost_usd = 0.5;
  });
  ASSERT_TRUE(store().apply_gemini_triage(id, "keep", "r", std::nullopt, 0.002));
  // 0.5 + 0.002 is added to the same day's total. The count stays at 7, since booking a cost takes
  // no slot.
  EXPECT_DOUBLE_EQ(row().gemini_auto_triage_cost_usd, 0.502);
  EXPECT_EQ(row().gemini_auto_triage_count, 7u);

  // On a new day the total restarts at this cost alone, 0.25 rather than 0.752, and the count
  // falls to 0 because no slot was consumed.
  clock_.set("2026-03-02T08:00:00+00:00");
  ASSERT_TRUE(store().apply_gemini_triage(id, "keep", "r", std::nullopt, 0.25));
  const auto settings = row();
  EXPECT_EQ(settings.gemini_auto_triage_day, "2026-03-02");
  EXPECT_EQ(settings.gemini_auto_triage_count, 0u);
  EXPECT_EQ(settings.gemini_auto_triage_cost_usd, 0.25);
}

TEST_F(TriageStoreTest, FailedCostBookingKeepsTheVerdict) {
  const auto id = add("x");
  sql("UPDATE settings SET json = 'broken'");
  // The call reports the booking error, yet the verdict is already stored and is not rolled back,
  // so a failed result does not mean the issue is unchanged.
  EXPECT_FALSE(store().apply_gemini_triage(id, "keep", "r", std::nullopt, 0.1));
  EXPECT_EQ(SqlProbe(db_path()).text("SELECT triage_status FROM issues"), "keep");
  // The unreadable text is left as it was, not overwritten with defaults.
  EXPECT_EQ(*store().get_settings_raw().value(), "broken");
  // This is a failed result, unlike the successful false that a used-up budget gives.
  EXPECT_FALSE(store().consume_gemini_auto_triage_slot());
  EXPECT_EQ(pending_fingerprints(5).size(), 0u);  // the defaults serve: 24 h cool-down
}

TEST_F(TriageStoreTest, GroupSummariesNewestFirstAndReplacedWhole) {
  ASSERT_TRUE(store().upsert_group_summary("live", "Live", "first", 0.01));
  clock_.advance(10);
  ASSERT_TRUE(store().upsert_group_summary("log:/var/log", "System logs", "second", std::nullopt));
  clock_.advance(10);
  // The same key replaces the whole row: title, text and time are new, and the earlier cost of
  // 0.01 becomes absent. The new time also moves it ahead of the log group.
  ASSERT_TRUE(store().upsert_group_summary("live", "Live checks", "third", std::nullopt));
  const auto summaries = store().list_group_summaries().value();
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_EQ(summaries[0], (models::GroupSummary{"live", "Live checks", "third", clock_.text(), std::nullopt}));
  EXPECT_EQ(summaries[1].group_key, "log:/var/log");
}

}  // namespace
}  // namespace quorvex_lib::store
