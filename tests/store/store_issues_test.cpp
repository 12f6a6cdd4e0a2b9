// Issues: the deduplicating upsert and its offset rule, queries, order,
// suppression, acknowledgements, counts; samples, timeline, cursors, prune.
#include "store/store.hpp"
#include "support/log_capture.hpp"
#include "support/sql_probe.hpp"
#include "support/store_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <utility>

namespace quorvex_lib::store {
namespace {

using models::Severity;
using quorvex_test::finding;
using quorvex_test::LogCapture;
using quorvex_test::SqlProbe;

// Where a cursor stands, without the version of the write that put it there.
using Position = std::pair<std::int64_t, std::optional<std::string>>;
// Dropping the version lets tests compare places in a file without counting how many writes the
// cursor has had before.
Position position(const FileCursor& cursor) { return {cursor.offset, cursor.fingerprint}; }

// Tests act through the store and look at the rows through a separate SqlProbe, since the issue an
// upsert returns can differ from the row it leaves. The probe also plants damaged or odd rows that
// the store's own methods would not write.
class IssueStoreTest : public quorvex_test::StoreTest {
 protected:
  SqlProbe probe() { return SqlProbe(db_path()); }
  // A cursor row that must exist.
  FileCursor read_cursor(std::string_view key) {
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. A missing
    // cursor therefore marks the test as failed and the caller goes on with an empty one.
    const auto found = store().get_file_cursor(key);
    EXPECT_TRUE(found && *found);
    return found && *found ? **found : FileCursor{};
  }
  // The first argument is pasted in as an SQL expression, so one call can join several columns.
  // The fingerprint is not escaped and must hold no single quote.
  std::string column(const std::string& column, const std::string& fingerprint) {
    return SqlProbe(db_path()).text("SELECT " + column + " FROM issues WHERE fingerprint = '" + fingerprint + "'");
  }
  // A failed ASSERT in here ends only this helper; the calling test is marked as failed but
  // carries on.
  void save(const std::function<void(models::AppSettings&)>& change) {
    ASSERT_TRUE(store().modify_settings([&](models::AppSettings& settings) -> Result<bool> {
      change(settings);
      return true;
    }));
  }
};

TEST_F(IssueStoreTest, SecondUpsertRaisesTheCountAndKeepsTheId) {
  const auto first = upsert(finding("threshold:cpu"));
  const std::string first_time = clock_.text();
  // Without this step first_seen and last_seen would be equal, and the checks could not tell which
  // of them the second upsert moved.
  clock_.advance(60);
  const auto second = upsert(finding("threshold:cpu"));

  EXPECT_TRUE(first.is_new);
  EXPECT_FALSE(second.is_new);
  EXPECT_EQ(second.issue.id, first.issue.id);
  EXPECT_EQ(first.issue.id.size(), 36u);
  EXPECT_EQ(second.issue.occurrence_count, 2u);
  EXPECT_EQ(second.issue.first_seen, first_time);
  EXPECT_EQ(second.issue.last_seen, clock_.text());
  // Reads the row as well, so the test covers what was stored and not just what the call returned.
  EXPECT_EQ(column("occurrence_count || ' ' || first_seen || ' ' || last_seen", "threshold:cpu"),
            "2 " + first_time + " " + clock_.text());
}

TEST_F(IssueStoreTest, ObservedTimeWidensTheSeenRange) {
  upsert(finding("log:a"));
  const std::string now = clock_.text();
  auto older = finding("log:a");
  // Earlier than the clock, so it pulls first_seen back while last_seen stays. The surrounding
  // blanks must be gone from the stored value.
  older.observed_at = "  2020-01-01T00:00:00+00:00 ";
  const auto moved = upsert(older);
  EXPECT_EQ(moved.issue.first_seen, "2020-01-01T00:00:00+00:00");
  EXPECT_EQ(moved.issue.last_seen, now);

  auto blank = finding("log:b");
  // A time of blanks only counts as no time at all, and the clock's time is used.
  blank.observed_at = "   ";
  EXPECT_EQ(upsert(blank).issue.first_seen, now);
}

// A line dated after the clock is seen now, when new and when it recurs.
TEST_F(IssueStoreTest, ObservedTimeAfterTheClockCountsAsTheClock) {
  auto future = finding("log:future");
  future.observed_at = "2099-06-01T12:00:00+00:00";
  const auto first = upsert(future);
  EXPECT_EQ(first.issue.first_seen, clock_.text());
  EXPECT_EQ(first.issue.last_seen, clock_.text());
  const std::string first_time = clock_.text();
  clock_.advance(60);
  const auto again = upsert(future);
  // The recurrence moves last_seen to the advanced clock but leaves first_seen at the first
  // upsert, so the future date reaches neither column.
  EXPECT_EQ(again.issue.first_seen, first_time);
  EXPECT_EQ(again.issue.last_seen, clock_.text());
  EXPECT_EQ(column("first_seen || ' ' || last_seen", "log:future"), first_time + " " + clock_.text());
}

// The ingest-offset rule: bytes of one log file stored already do not count
// again; any other upsert updates and re-opens the issue.
TEST_F(IssueStoreTest, IngestOffsetDecidesWhetherAWindowCounts) {
  // The offset_after field is text because it is compared with what the probe reads.
  struct Case {
    const char* name;
    std::optional<std::uint64_t> stored;
    std::optional<std::uint64_t> given;
    const char* given_source;
    bool counts;
    const char* offset_after;
  };
  // A window counts when its offset is above the stored one, when either offset is absent, or when
  // the source is another file. Stored 200 and given 100 is skipped for the same file, but from
  // /logs/b it counts and the stored offset drops to 100, since offsets of two files cannot be
  // compared. With no offset given, the stored 200 stays.
  const Case cases[] = {
      {"same offset", 100, 100, "filelog:/logs/a/app.log", false, "100"},
      {"smaller offset", 200, 100, "filelog:/logs/a/app.log", false, "200"},
      {"larger offset", 200, 300, "filelog:/logs/a/app.log", true, "300"},
      {"no offset given", 200, std::nullopt, "filelog:/logs/a/app.log", true, "200"},
      {"none stored", std::nullopt, 100, "filelog:/logs/a/app.log", true, "100"},
      {"same name in another folder", 200, 100, "filelog:/logs/b/app.log", true, "100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fingerprint per case gives each its own row, so no case sees the offset left by the one
    // before.
    const std::string fingerprint = std::string("log:file:app.log:") + c.name;
    auto stored = finding(fingerprint, "filelog:/logs/a/app.log");
    stored.ingest_offset = c.stored;
    const auto first = upsert(stored);
    // Acknowledged up front so that re-opening shows: a window that counts clears the flag, one
    // that is skipped keeps it.
    ASSERT_TRUE(store().acknowledge_issue(first.issue.id).value());

    auto again = finding(fingerprint, c.given_source);
    again.ingest_offset = c.given;
    again.title = "New title";
    clock_.advance(10);
    const auto second = upsert(again);

    EXPECT_FALSE(second.is_new);
    EXPECT_EQ(second.issue.id, first.issue.id);
    EXPECT_EQ(second.issue.occurrence_count, c.counts ? 2u : 1u);
    EXPECT_EQ(second.issue.acknowledged, !c.counts);
    EXPECT_EQ(second.issue.last_seen, c.counts ? clock_.text() : first.issue.last_seen);
    // The returned issue carries the new title in every case, even when the window was skipped.
    // The row checked next takes it only when the window counted.
    EXPECT_EQ(second.issue.title, "New title");
    EXPECT_EQ(column("occurrence_count || ' ' || acknowledged || ' ' || title", fingerprint),
              c.counts ? "2 0 New title" : "1 1 Title of " + fingerprint);
    EXPECT_EQ(column("COALESCE(last_ingest_offset, 'NULL')", fingerprint), c.offset_after);
  }
}

TEST_F(IssueStoreTest, TwoFilesOfOneNameBothCountAndAReReadDoesNot) {
  // The first pass inserts the issue with count 1. The second has the same source and offset 0
  // again, so it is skipped. The third has the same file name in another folder and counts, which
  // gives 2.
  for (const char* source : {"filelog:/srv/one/app.log", "filelog:/srv/one/app.log", "filelog:/srv/two/app.log"}) {
    auto line = finding("log:file:app.log:1234", source);
    line.ingest_offset = 0;
    upsert(line);
  }
  EXPECT_EQ(column("occurrence_count", "log:file:app.log:1234"), "2");
}

TEST_F(IssueStoreTest, AbsentEvidenceKeepsTheStoredOneAndTriageSurvives) {
  auto first = finding("log:x", "filelog:/x.log");
  first.evidence = "Path: /x.log";
  const auto inserted = upsert(first);
  ASSERT_TRUE(store().apply_gemini_triage(inserted.issue.id, "keep", "real", std::nullopt, std::nullopt));

  // This finding carries no evidence. The returned issue mirrors the finding, with no evidence and
  // triage "none", while the row keeps both the old evidence and the "keep" verdict.
  const auto second = upsert(finding("log:x", "filelog:/x.log"));
  EXPECT_FALSE(second.issue.evidence);
  EXPECT_EQ(second.issue.triage_status, "none");
  EXPECT_EQ(column("evidence || ' ' || triage_status", "log:x"), "Path: /x.log keep");
}

// Severity outranks count: "c" leads with one occurrence and "i" comes last. Among the warnings,
// "w-busy" wins with 6 against 5, and the two with 5 are split by last_seen, which the clock step
// sets 60 apart.
TEST_F(IssueStoreTest, ListsInSeverityOrderWithCountAndRecencyTieBreaks) {
  auto critical = finding("c");
  critical.severity = Severity::critical;
  upsert(critical);
  auto earlier = finding("w-earlier");
  auto later = finding("w-later");
  auto info = finding("i");
  info.severity = Severity::info;
  upsert(info);
  for (int i = 0; i < 5; ++i) upsert(earlier);
  // The step has to come between the two loops, or the warnings with equal counts would also have
  // equal last_seen and no defined order.
  clock_.advance(60);
  for (int i = 0; i < 5; ++i) upsert(later);
  auto busy_warning = finding("w-busy");
  for (int i = 0; i < 6; ++i) upsert(busy_warning);

  const auto issues = store().list_issues(false).value();
  std::vector<std::string> order;
  for (const auto& issue : issues) order.push_back(issue.fingerprint);
  EXPECT_EQ(order, (std::vector<std::string>{"c", "w-busy", "w-later", "w-earlier", "i"}));
}

// Two issues leave the open list for different reasons: "log:var" through the ignored group key,
// which matches despite its upper case prefix, and "threshold:cpu" through its acknowledgement.
// The full list applies neither filter.
TEST_F(IssueStoreTest, SuppressedAndAcknowledgedIssuesOnlyInTheFullList) {
  upsert(finding("log:var", "filelog:/var/log/system.log"));
  const auto seen = upsert(finding("threshold:cpu"));
  upsert(finding("other", "test"));
  ASSERT_TRUE(store().acknowledge_issue(seen.issue.id).value());
  save([](models::AppSettings& settings) { settings.ignored_group_keys = {"LOG:/var/log"}; });

  const auto open = store().list_issues(false).value();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].fingerprint, "other");
  EXPECT_EQ(store().list_issues(true).value().size(), 3u);
}

// A settings row that cannot be parsed must not fail the issue queries or hide the issue; both the
// list and the counts still answer.
TEST_F(IssueStoreTest, UnreadableSettingsFilterWithTheDefaults) {
  upsert(finding("log:var", "filelog:/var/log/system.log"));
  probe().exec("UPDATE settings SET json = 'garbage'");
  EXPECT_EQ(store().list_issues(false).value().size(), 1u);
  EXPECT_EQ(store().count_open_by_severity().value().warning, 1u);
}

TEST_F(IssueStoreTest, RecommendationsReadBackLocalisedOrEmptyWhenDamaged) {
  auto step = finding("steps");
  step.recommendations = {"Open Task Manager (Ctrl+Shift+Esc) and sort by CPU"};
  const auto written = upsert(step);
  EXPECT_EQ(written.issue.recommendations, step.recommendations);  // as given, not localised
  // Localising happens on reading, not on writing, so this fresh read must differ from the text
  // the upsert returned.
  const auto read = store().get_issue(written.issue.id).value().value();
  ASSERT_EQ(read.recommendations.size(), 1u);
  EXPECT_EQ(read.recommendations[0].find("Task Manager"), std::string::npos) << read.recommendations[0];

  struct Case {
    const char* stored;
    std::vector<std::string> read;
  };
  const Case cases[] = {
      {" [ \"a\" , \"b\\n\\\"c\\\"\" ] ", {"a", "b\n\"c\""}},
      {"[]", {}},
      {"[\"\\u00e9t\\u00e9\"]", {"\xC3\xA9t\xC3\xA9"}},
      {"[\"\xC3\xA9t\xC3\xA9\"]", {"\xC3\xA9t\xC3\xA9"}},
      {"[\"a\",]", {}},
      {"[\"a\"] x", {}},
      {"[\"a\tb\"]", {}},
      {"[\"\xFF\"]", {}},
      {"not json", {}},
      {"{\"a\":1}", {}},
      {"[1, \"x\"]", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // %Q adds the surrounding quotes and doubles single quotes inside, so the stored text reaches
    // the row unchanged. The string belongs to the caller and is released with sqlite3_free.
    auto* statement = sqlite3_mprintf("UPDATE issues SET recommendations_json = %Q", c.stored);
    probe().exec(statement);
    sqlite3_free(statement);
    EXPECT_EQ(store().get_issue(written.issue.id).value().value().recommendations, c.read);
  }
}

// The list's order must be exactly the one SQLite gives for the documented
// ORDER BY, odd severity texts included.
TEST_F(IssueStoreTest, ListOrderMatchesTheSeverityOrderBy) {
  // SQLite compares these texts with case, so "CRITICAL" and "Warning" fall into the ELSE branch
  // and rank with "info" and "bogus", not with their lower case forms.
  const char* severities[] = {"critical", "warning", "info", "CRITICAL", "bogus", "Warning"};
  int n = 0;
  for (const char* severity : severities) {
    for (int count = 1; count <= 3; ++count) {
      // The counts 1, 2 and 3 become 2, 4 and 1 occurrences, so insertion order is not the sorted
      // order. The four texts of lowest rank share these values, which leaves last_seen to decide
      // between them. The day runs 1, 12, 23, 6 and so on; 11 and 28 have no common factor, so the
      // 18 rows get 18 different days and no tie is left open.
      auto* statement = sqlite3_mprintf(
          "INSERT INTO issues (id, fingerprint, title, summary, severity, category, occurrence_count, first_seen, "
          "last_seen, recommendations_json, source) VALUES ('id%d', 'fp%d', 't', 's', %Q, 'other', %d, 'x', "
          "'2026-01-%02dT00:00:00+00:00', '[]', 'threshold')",
          n, n, severity, count * 7 % 5, 1 + (n * 11) % 28);
      probe().exec(statement);
      sqlite3_free(statement);
      ++n;
    }
  }
  const std::string expected = probe().text(
      "SELECT group_concat(id) FROM (SELECT id FROM issues ORDER BY CASE severity WHEN 'critical' THEN 3 "
      "WHEN 'warning' THEN 2 ELSE 1 END DESC, occurrence_count DESC, last_seen DESC)");
  std::string listed;
  const auto issues = store().list_issues(true).value();
  // Joined with commas because that is group_concat's default separator.
  for (const auto& issue : issues) listed += (listed.empty() ? "" : ",") + issue.id;
  EXPECT_EQ(listed, expected);
}

TEST_F(IssueStoreTest, RowWithUnreadableTextFailsTheQuery) {
  upsert(finding("bad"));
  // X'00FF' stores a blob where text belongs. One such row fails the whole query instead of being
  // left out, and the error has to name the column.
  probe().exec("UPDATE issues SET title = X'00FF'");
  auto listed = store().list_issues(true);
  ASSERT_FALSE(listed);
  EXPECT_NE(listed.error().to_string().find("title"), std::string::npos) << listed.error().to_string();
}

// Five rows are counted: c1, c2, w1, odd and odd2. The acknowledged w2 and the issue under the
// excluded /hidden folder drop out. Rows whose severity text is not one of the usual spellings are
// still counted.
TEST_F(IssueStoreTest, CountsOpenUnsuppressedIssuesWithDismissedAsInfo) {
  auto critical = finding("c1");
  critical.severity = Severity::critical;
  const auto dismissed = upsert(critical);
  // There is no WHERE clause, so this must run while c1 is the only issue; after the next upsert
  // it would dismiss c2 as well.
  probe().exec("UPDATE issues SET triage_status = 'dismiss'");
  critical.fingerprint = "c2";
  upsert(critical);
  upsert(finding("w1"));
  const auto acknowledged = upsert(finding("w2"));
  ASSERT_TRUE(store().acknowledge_issue(acknowledged.issue.id).value());
  upsert(finding("hidden", "filelog:/hidden/x.log"));
  // Written with SQL because a finding holds a Severity value and could not carry these texts.
  probe().exec(
      "INSERT INTO issues (id, fingerprint, title, summary, severity, category, occurrence_count, "
      "first_seen, last_seen, recommendations_json, source) VALUES ('odd', 'odd', 't', 's', 'CRITICAL', "
      "'other', 1, 'x', 'x', '[]', 'threshold'), ('odd2', 'odd2', 't', 's', 'bogus', 'other', 1, 'x', "
      "'x', '[]', 'threshold')");
  save([](models::AppSettings& settings) { settings.excluded_log_paths = {"/hidden"}; });

  EXPECT_EQ(store().count_open_by_severity().value(), (OpenCounts{2, 2, 1}));
  (void)dismissed;
}

// The result tells whether the id exists, not whether anything changed: acknowledging twice gives
// true and a log event both times, while an unknown id gives false and no event.
TEST_F(IssueStoreTest, AcknowledgeById) {
  const auto issue = upsert(finding("a"));
  LogCapture capture;
  EXPECT_FALSE(store().acknowledge_issue("no-such-id").value());
  EXPECT_FALSE(capture.contains("issue acknowledged in store"));
  EXPECT_TRUE(store().acknowledge_issue(issue.issue.id).value());
  EXPECT_TRUE(store().acknowledge_issue(issue.issue.id).value());
  const auto events = capture.with_message("issue acknowledged in store");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].text("id"), issue.issue.id);
  EXPECT_EQ(events[0].level, logbook::Level::debug);
}

// The group of a log issue comes from the folder its file lies in, so "1" and "2" share a group
// once case is ignored, while "3" in the asl subfolder has its own. An issue from "threshold"
// belongs to the group "live".
TEST_F(IssueStoreTest, AcknowledgeByGroupComparesKeysIgnoringCase) {
  upsert(finding("1", "filelog:/var/log/system.log"));
  upsert(finding("2", "filelog:/VAR/LOG/install.log"));
  upsert(finding("3", "filelog:/var/log/asl/x.log"));
  upsert(finding("4", "threshold"));
  EXPECT_EQ(store().acknowledge_issues_by_group("LOG:/var/log").value(), 2u);
  // The leading blank makes the key match nothing, so "3" stays open; callers have to trim before
  // calling.
  EXPECT_EQ(store().acknowledge_issues_by_group(" log:/var/log/asl").value(), 0u);  // not trimmed
  EXPECT_EQ(store().acknowledge_issues_by_group("live").value(), 1u);
  EXPECT_EQ(probe().text("SELECT group_concat(fingerprint) FROM issues WHERE acknowledged = 0"), "3");
}

// The path matches whole folder names: "a.log" two levels down is covered, but "LogsOther" is not,
// although its text begins the same way. Case is ignored, and a source stored with "~" matches as
// well as one with the home folder written out.
TEST_F(IssueStoreTest, AcknowledgeByLogPathExpandsHomeAndMatchesFolders) {
  const std::string home = (dir_.path() / "home").string();
  ::setenv("HOME", home.c_str(), 1);
  upsert(finding("1", "filelog:" + home + "/Library/Logs/App/a.log"));
  upsert(finding("2", "filelog:" + home + "/library/logs/b.log"));
  upsert(finding("3", "filelog:~/Library/Logs/c.log"));
  upsert(finding("4", "filelog:" + home + "/Library/LogsOther/d.log"));
  upsert(finding("5", "threshold"));
  EXPECT_EQ(store().acknowledge_issues_by_log_path("~/Library/Logs").value(), 3u);
  EXPECT_EQ(probe().text("SELECT group_concat(fingerprint) FROM (SELECT fingerprint FROM issues "
                         "WHERE acknowledged = 0 ORDER BY fingerprint)"),
            "4,5");
}

// The fourth upsert repeats a fingerprint, so there are three rows, two of them for wifi. The
// second call returns 0 because issues acknowledged already are not counted again.
TEST_F(IssueStoreTest, WifiIssuesAcknowledgedByTheScan) {
  upsert(finding("threshold:wifi"));
  upsert(finding("threshold:wifi_disconnect"));
  upsert(finding("threshold:cpu"));
  upsert(finding("threshold:wifi", "threshold"));
  EXPECT_EQ(store().acknowledge_wifi_threshold_issues().value(), 2u);
  EXPECT_EQ(store().acknowledge_wifi_threshold_issues().value(), 0u);
}

TEST_F(IssueStoreTest, SamplesFeedTheTimelineAndPruneRespectsOpenIssues) {
  models::HealthMetrics metrics;
  metrics.cpu_percent = 12.5f;
  metrics.memory_percent = 40;
  metrics.disk_free_percent = 70;
  // The last two arguments are the critical and warning counts, which the timeline points must
  // give back in their own fields.
  ASSERT_TRUE(store().insert_sample(90, metrics, 1, 2));
  clock_.advance(3600);
  metrics.wifi_signal_percent = 55;
  ASSERT_TRUE(store().insert_sample(80, metrics, 0, 1));
  // A metric that was not measured is stored as NULL and not as 0, so it cannot be taken for a
  // reading.
  EXPECT_EQ(probe().rows("SELECT cpu, wifi FROM samples ORDER BY id"),
            (std::vector<std::vector<std::string>>{{"12.5", "NULL"}, {"12.5", "55.0"}}));

  const auto points = store().timeline(24).value();
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].score, 90);
  EXPECT_EQ(points[0].critical_count, 1u);
  EXPECT_EQ(points[1].warning_count, 1u);
  // A period of 0 starts at the present moment and includes it; the clock has not moved since the
  // second sample, so that one is returned. A negative period starts in the future and finds
  // nothing.
  EXPECT_EQ(store().timeline(0).value().size(), 1u);
  EXPECT_TRUE(store().timeline(-5).value().empty());

  const auto old_open = upsert(finding("old-open"));
  const auto old_seen = upsert(finding("old-seen"));
  ASSERT_TRUE(store().acknowledge_issue(old_seen.issue.id).value());
  (void)old_open;
  // Moves the clock past the second sample and both issues, so that a retention of 0 days covers
  // them all. The open issue must survive whatever its age.
  clock_.advance(1);
  LogCapture capture;
  ASSERT_TRUE(store().prune(0));
  EXPECT_TRUE(store().timeline(24).value().empty());
  EXPECT_EQ(probe().text("SELECT group_concat(fingerprint) FROM issues"), "old-open");
  const auto* pruned = capture.find("pruned old records");
  ASSERT_NE(pruned, nullptr);
  EXPECT_EQ(pruned->integer("samples"), 2);
  EXPECT_EQ(pruned->integer("issues"), 1);
  EXPECT_EQ(pruned->integer("retention_days"), 0);

  // With nothing left to delete, prune must succeed without writing a log event.
  capture.clear();
  ASSERT_TRUE(store().prune(0));
  EXPECT_FALSE(capture.contains("pruned old records"));
}

// Huge periods must neither overflow nor wrap round: the largest still reaches back to the sample,
// and the most negative ones start after it. The value -2,400,000,000 is also below the range of a
// 32-bit integer.
TEST_F(IssueStoreTest, ExtremePeriodsAreClampedToTheWrittenRange) {
  ASSERT_TRUE(store().insert_sample(50, {}, 0, 0));
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(store().timeline(kMax).value().size(), 1u);
  EXPECT_TRUE(store().timeline(kMin).value().empty());
  EXPECT_TRUE(store().timeline(-2'400'000'000).value().empty());
  // The longest retention must delete nothing; a wrapped cutoff in the future would take the
  // sample with it.
  ASSERT_TRUE(store().prune(std::numeric_limits<std::uint32_t>::max()));
  EXPECT_EQ(store().timeline(kMax).value().size(), 1u);
}

// Two programs read one file at once: one stores a short window and reads on
// from its end, while the other still holds a window from the old start that
// covers the same line. Only the window the cursor waits for is stored, so
// the line counts once, whichever is stored first.
TEST_F(IssueStoreTest, AWindowIsStoredOnlyWhileTheCursorStandsAtItsStart) {
  for (const bool stale_first : {true, false}) {
    SCOPED_TRACE(stale_first ? "the stale window first" : "the next window first");
    // Clears the count of the earlier pass. The cursor row is not deleted but set back to 100, so
    // its version keeps rising from pass to pass.
    probe().exec("DELETE FROM issues");
    ASSERT_TRUE(store().set_file_cursor("/a.log", 100, std::string("fp")));
    const FileCursor old_start = read_cursor("/a.log");
    // A window without findings still moves the cursor, here from 100 to 150, and clears its
    // fingerprint.
    ASSERT_TRUE(store().store_log_window("/a.log", old_start, 150, {}));
    const FileCursor next_start = read_cursor("/a.log");
    EXPECT_EQ(position(next_start), (Position{150, std::nullopt}));

    auto stale = finding("log:a", "filelog:/a.log");
    stale.ingest_offset = 100;
    // Both findings share a fingerprint, and 150 is above 100, so the offset rule alone would
    // count the line twice when the stale window is stored first. The cursor check is what keeps
    // the count at 1.
    auto next = finding("log:a", "filelog:/a.log");
    next.ingest_offset = 150;
    // A window refused for its cursor is a success with an empty list, not an error, so the caller
    // has to look at the result to learn that nothing was stored.
    const auto store_stale = [&] {
      const auto stored = store().store_log_window("/a.log", old_start, 300, {stale});
      ASSERT_TRUE(stored);
      EXPECT_TRUE(stored->empty());
    };
    if (stale_first) store_stale();
    const auto stored = store().store_log_window("/a.log", next_start, 300, {next});
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 1u);
    if (!stale_first) store_stale();

    EXPECT_EQ(read_cursor("/a.log").offset, 300);
    const auto issues = store().list_issues(true).value();
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].occurrence_count, 1u);
  }
}

// A window is stored whole or not at all: when one of its findings cannot
// be written, the findings before it go too and the cursor stays.
TEST_F(IssueStoreTest, AWindowThatCannotBeStoredLeavesItsCursorAndNoFinding) {
  ASSERT_TRUE(store().set_file_cursor("/a.log", 100, std::nullopt));
  const FileCursor seen = read_cursor("/a.log");
  auto first = finding("log:a", "filelog:/a.log");
  first.ingest_offset = 100;
  auto second = finding("log:b", "filelog:/a.log");
  second.ingest_offset = 100;
  // The trigger refuses only the second finding, so "log:a" has been written by the time the
  // window fails and its insert must be undone.
  probe().exec(
      "CREATE TRIGGER refuse_b BEFORE INSERT ON issues WHEN NEW.fingerprint = 'log:b' "
      "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");

  const auto refused = store().store_log_window("/a.log", seen, 300, {first, second});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "refused by the test");
  // Compares the version too, so the failed attempt has not rewritten the cursor even with equal
  // values.
  EXPECT_EQ(read_cursor("/a.log"), seen);
  EXPECT_TRUE(store().list_issues(true).value().empty());

  probe().exec("DROP TRIGGER refuse_b");
  // The cursor read before the failure is still valid because nothing was written. Both findings
  // being new confirms that no trace of the first attempt remained.
  const auto stored = store().store_log_window("/a.log", seen, 300, {first, second});
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 2u);
  EXPECT_TRUE((*stored)[0].is_new && (*stored)[1].is_new);
  EXPECT_EQ(read_cursor("/a.log").offset, 300);
}

// A file's restart at its end moves the cursor and clears the ingest
// offsets only while the cursor holds what the read found: its absence, or
// the row as it was, not merely its offset and fingerprint. Otherwise
// another program wrote it since, and nothing is written.
TEST_F(IssueStoreTest, ARestartWritesOnlyWhileTheCursorHoldsWhatWasRead) {
  // What another program does to the row after the read.
  enum class Then { nothing, written, deleted };
  struct Case {
    const char* name;
    std::optional<Position> read;  // the row as the read found it
    Then then;
    Position written{};
    bool restarts;
  };
  // In the case moved back to the same place, offset and fingerprint equal what was read and only
  // the version differs, so this case fails if the version is left out of the comparison.
  const Case cases[] = {
      {"first sight", std::nullopt, Then::nothing, {}, true},
      {"first sight, another program's cursor meanwhile", std::nullopt, Then::written, {40, std::nullopt}, false},
      {"shrunk", Position{400, std::nullopt}, Then::nothing, {}, true},
      {"shrunk, moved meanwhile", Position{400, std::nullopt}, Then::written, {20, std::nullopt}, false},
      {"shrunk, fingerprint cleared meanwhile", Position{400, "fp"}, Then::written, {400, std::nullopt}, false},
      {"shrunk, moved back to the same place meanwhile",
       Position{400, std::nullopt},
       Then::written,
       {400, std::nullopt},
       false},
      {"the cursor gone meanwhile", Position{400, std::nullopt}, Then::deleted, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the cursors are cleared between cases. The issue row stays, and the upsert below leaves
    // its offset at 30 whether the last case cleared it or not.
    probe().exec("DELETE FROM file_log_cursors");
    if (c.read) {
      ASSERT_TRUE(store().set_file_cursor("/a.log", c.read->first, c.read->second));
    }
    const auto seen = store().get_file_cursor("/a.log").value();
    if (c.then == Then::written) {
      ASSERT_TRUE(store().set_file_cursor("/a.log", c.written.first, c.written.second));
    }
    if (c.then == Then::deleted) probe().exec("DELETE FROM file_log_cursors");
    // Taken after the other program's step, because a refused restart must keep that program's
    // row, or its absence, and not the state first read.
    const auto before = store().get_file_cursor("/a.log").value();
    auto line = finding("log:a", "filelog:/a.log");
    line.ingest_offset = 30;
    upsert(line);

    const auto restarted = store().restart_file_cursor("/a.log", seen, 10, std::string("filelog:/a.log"));
    ASSERT_TRUE(restarted) << restarted.error().chain();
    // A restart that finds a changed cursor returns false inside a successful result; the error
    // path is kept for real failures.
    EXPECT_EQ(*restarted, c.restarts);
    if (c.restarts) {
      EXPECT_EQ(position(read_cursor("/a.log")), (Position{10, std::nullopt}));
    } else {
      EXPECT_EQ(store().get_file_cursor("/a.log").value(), before);
    }
    EXPECT_EQ(column("COALESCE(last_ingest_offset, 'NULL')", "log:a"), c.restarts ? "NULL" : "30");
  }
}

// Every write of a cursor raises its version, whatever it writes.
TEST_F(IssueStoreTest, FileCursorsAndOffsetReset) {
  EXPECT_FALSE(store().get_file_cursor("/a.log").value());
  ASSERT_TRUE(store().set_file_cursor("/a.log", 120, std::string("fp")));
  EXPECT_EQ(read_cursor("/a.log"), (FileCursor{120, "fp", 1}));
  ASSERT_TRUE(store().set_file_cursor("/a.log", 7, std::nullopt));
  EXPECT_EQ(read_cursor("/a.log"), (FileCursor{7, std::nullopt, 2}));
  // Writes the same values again, yet the version goes from 2 to 3. This lets another reader
  // notice a write that changed nothing else.
  ASSERT_TRUE(store().set_file_cursor("/a.log", 7, std::nullopt));
  EXPECT_EQ(read_cursor("/a.log"), (FileCursor{7, std::nullopt, 3}));

  auto line = finding("log:a", "filelog:/a.log");
  line.ingest_offset = 500;
  upsert(line);
  // Clears the stored offset of 500 for this source. Without that, the upsert at offset 0 below
  // would be taken for bytes stored already and the count would stay at 1.
  ASSERT_TRUE(store().restart_file_cursor("/a.log", read_cursor("/a.log"), 0, "filelog:/a.log").value());
  EXPECT_EQ(read_cursor("/a.log"), (FileCursor{0, std::nullopt, 4}));
  EXPECT_EQ(column("COALESCE(last_ingest_offset, 'NULL')", "log:a"), "NULL");
  line.ingest_offset = 0;
  EXPECT_EQ(upsert(line).issue.occurrence_count, 2u);
  // The window is empty and ends where the cursor stands, and still the version rises to 5.
  ASSERT_TRUE(store().store_log_window("/a.log", read_cursor("/a.log"), 0, {}));
  EXPECT_EQ(read_cursor("/a.log"), (FileCursor{0, std::nullopt, 5}));
}

}  // namespace
}  // namespace quorvex_lib::store
