// The scan pass end to end: fake machine readings, a real store, loopback
// reachability targets and real log files in a fixture folder.
#include "collectors/filelog/filelog.hpp"
#include "logbook/bus.hpp"
#include "support/holding_server.hpp"
#include "support/scan_fixture.hpp"
#include "support/sql_probe.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <stop_token>
#include <thread>

namespace quorvex_test {
namespace {

using quorvex_lib::models::AppSettings;
using quorvex_lib::models::Severity;
using quorvex_lib::platform::DiskReading;

// A finding without a playbook is reported once its line repeats in a window.
constexpr std::string_view kGenericLines =
    "2026-03-01T10:00:00Z ERROR sync worker failed to commit batch\n"
    "2026-03-01T10:00:05Z ERROR sync worker failed to commit batch\n";
// One copy of this line in CBS.log is enough for a notification in the tests below, and its
// finding is not queued for triage. The generic lines above differ on both counts: they need a
// repeat, and they are queued.
constexpr std::string_view kCbsLine =
    "2026-03-01 10:00:00, Error CBS Failed to resolve package [HRESULT = 0x800f0831]\n";

// 100 GiB in total with 2 GiB free, so 2 percent, which the disk threshold treats as a breach.
DiskReading nearly_full_root() { return {"/", false, 100ull << 30, 2ull << 30}; }

// The edit runs inside the store's modify_settings callback, on the settings as they are saved.
// ASSERT_TRUE returns from this helper alone: a failed save marks the test as failed, yet the
// caller carries on with its next line.
void change_settings(quorvex_lib::agent::AgentState& agent, const std::function<void(AppSettings&)>& change) {
  auto saved = agent.store().modify_settings([&](AppSettings& settings) {
    change(settings);
    return quorvex_lib::Result<bool>(true);
  });
  ASSERT_TRUE(saved) << saved.error().chain();
}

// The condition is pasted into the SQL as it stands, so quotes belong to the caller, and "1"
// counts the whole table.
std::int64_t count_rows(const std::filesystem::path& db, const std::string& where) {
  return SqlProbe(db).integer("SELECT count(*) FROM issues WHERE " + where);
}

// The appended lines are the ones that give a queued finding in the next test, so the empty result
// here comes from ignored_log_paths. The row count shows that suppression also keeps the finding
// out of the store, not just out of the result.
TEST_F(ScanTest, SuppressedFindingLeavesNoTrace) {
  const ScanSeams seams;
  auto agent = make_agent(seams);
  const auto log = append_log("app.log", "start\n");
  change_settings(*agent, [&](AppSettings& settings) { settings.ignored_log_paths = {log.string()}; });
  scan(*agent);  // first sight: the cursor goes to the end

  append_log("app.log", kGenericLines);
  const auto result = scan(*agent);
  EXPECT_TRUE(result.notifications.empty());
  EXPECT_TRUE(result.triage_candidates.empty());
  EXPECT_EQ(count_rows(db_path(), "source LIKE 'filelog:%'"), 0);
}

// Each round appends the repeated pair, which makes one finding per scan. The three findings share
// one row, whose occurrence count goes 1, 2, 3, while the queue gets 1, 1 and then 0 entries.
TEST_F(ScanTest, GenericFindingsAreQueuedAtTheirFirstTwoOccurrencesOnly) {
  const ScanSeams seams;
  auto agent = make_agent(seams);
  append_log("app.log", "start\n");
  scan(*agent);

  std::vector<std::size_t> queued;
  for (int round = 0; round < 3; ++round) {
    append_log("app.log", kGenericLines);
    queued.push_back(scan(*agent).triage_candidates.size());
  }
  EXPECT_EQ(queued, (std::vector<std::size_t>{1, 1, 0}));
  EXPECT_EQ(SqlProbe(db_path()).text("SELECT triage_status FROM issues WHERE source LIKE 'filelog:%'"), "pending");
  EXPECT_EQ(SqlProbe(db_path()).integer("SELECT occurrence_count FROM issues WHERE source LIKE 'filelog:%'"), 3);
}

TEST_F(ScanTest, FindingWithPlaybookIsNeverQueuedAndThresholdNotifiesFirst) {
  ScanSeams seams;
  seams.sampler->disk_list = {nearly_full_root()};
  auto agent = make_agent(seams);
  change_settings(*agent, [](AppSettings& settings) { settings.notify_warning = true; });
  append_log("CBS.log", "start\n");
  scan(*agent);  // raises the disk issue; the log is seen for the first time

  // 60 of 100 GiB free ends the breach and releases its latch. Without this scan the second breach
  // would count as the same one still going on, and the occurrence count checked at the end would
  // stay at 1.
  seams.sampler->disk_list = {{"/", false, 100ull << 30, 60ull << 30}};
  scan(*agent);  // the disk recovers, so the next breach raises again
  seams.sampler->disk_list = {nearly_full_root()};
  append_log("CBS.log", kCbsLine);
  const auto result = scan(*agent);

  ASSERT_EQ(result.notifications.size(), 1u) << "the disk issue notified at its first occurrence only";
  EXPECT_THAT(result.notifications[0].first, testing::EndsWith("Component store repair may be needed"));
  EXPECT_TRUE(result.triage_candidates.empty());
  // A count of 2 proves that the last scan did raise the disk issue again. Its missing
  // notification is therefore due to the repeat, not to a latch that was still set.
  EXPECT_EQ(count_rows(db_path(), "fingerprint = 'threshold:disk' AND occurrence_count = 2"), 1);
}

TEST_F(ScanTest, NotificationsListThresholdIssuesBeforeFileLogIssues) {
  ScanSeams seams;
  auto agent = make_agent(seams);
  change_settings(*agent, [](AppSettings& settings) { settings.notify_warning = true; });
  append_log("CBS.log", "start\n");
  // Puts the log cursor behind "start" while the disk is not yet low, so that both issues first
  // appear in the same later scan and their order can be compared.
  scan(*agent);

  seams.sampler->disk_list = {nearly_full_root()};
  append_log("CBS.log", kCbsLine);
  const auto result = scan(*agent);
  ASSERT_EQ(result.notifications.size(), 2u);
  EXPECT_EQ(result.notifications[0].first, "Storage is running low");
  EXPECT_THAT(result.notifications[1].first, testing::EndsWith("Component store repair may be needed"));
}

TEST_F(ScanTest, WifiIssuesAreAcknowledgedWhileWifiIsUnavailable) {
  const ScanSeams seams;
  auto agent = make_agent(seams);
  // The issue is planted through the store, because a scan without Wi-Fi has no signal reading to
  // raise it from. The scan must then acknowledge a row it did not write itself.
  auto stored = agent->store().upsert_issue({.fingerprint = "threshold:wifi",
                                             .title = "Weak Wi-Fi",
                                             .summary = "Signal is weak",
                                             .severity = Severity::warning,
                                             .category = quorvex_lib::models::Category::network,
                                             .recommendations = {},
                                             .evidence = std::nullopt,
                                             .source = "threshold",
                                             .observed_at = std::nullopt,
                                             .ingest_offset = std::nullopt});
  ASSERT_TRUE(stored);

  const auto result = scan(*agent);
  EXPECT_FALSE(result.summary.metrics.wifi_available);
  EXPECT_EQ(count_rows(db_path(), "fingerprint = 'threshold:wifi' AND acknowledged = 1"), 1);
}

TEST_F(ScanTest, RetentionPrunesTheStoreAndTheActivityLog) {
  const ScanSeams seams;
  auto agent = make_agent(seams);
  change_settings(*agent, [](AppSettings& settings) { settings.retention_days = 1; });
  quorvex_lib::logbook::bus();  // creates the activity_log table
  {
    // The inner block ends this probe's life before the scan starts to write to the same database.
    SqlProbe probe(db_path());
    probe.exec(
        "INSERT INTO samples (timestamp, score, cpu, memory, disk_free, wifi, critical_count, warning_count) "
        "VALUES ('2001-01-01T00:00:00+00:00', 90, 1, 1, 50, NULL, 0, 0)");
    probe.exec(
        "INSERT INTO activity_log (ts, level, target, message, fields) "
        "VALUES ('2001-01-01T00:00:00+00:00', 'INFO', 'quorvex_lib::agent', 'old entry', NULL)");
  }
  scan(*agent);

  SqlProbe probe(db_path());
  // Timestamps are compared as text. ISO dates start with the year, so '2001-01-01T00:00:00+00:00'
  // sorts before '2002' and the current sample sorts after it.
  EXPECT_EQ(probe.integer("SELECT count(*) FROM samples WHERE timestamp < '2002'"), 0);
  EXPECT_EQ(probe.integer("SELECT count(*) FROM samples"), 1) << "this scan's own sample stays";
  EXPECT_EQ(probe.integer("SELECT count(*) FROM activity_log WHERE message = 'old entry'"), 0);
}

TEST_F(ScanTest, FailedSampleWriteKeepsTheIssuesWrittenAndTheirLatches) {
  ScanSeams seams;
  seams.sampler->disk_list = {nearly_full_root()};
  auto agent = make_agent(seams);
  // RAISE(ABORT) makes just the insert into samples fail. Writes to issues still work, which
  // splits the scan at the point between the two.
  SqlProbe(db_path()).exec(
      "CREATE TRIGGER no_samples BEFORE INSERT ON samples BEGIN SELECT RAISE(ABORT, 'samples refused'); END");

  // run_scan is called directly where a failure is expected, since it returns the Result with its
  // error, while the scan helper hands back the bare ScanResult.
  const auto failed = agent->run_scan();
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().chain().find("samples refused"), std::string::npos) << failed.error().chain();
  EXPECT_EQ(count_rows(db_path(), "fingerprint = 'threshold:disk'"), 1);

  SqlProbe(db_path()).exec("DROP TRIGGER no_samples");
  const auto result = scan(*agent);
  EXPECT_TRUE(result.notifications.empty());
  EXPECT_EQ(count_rows(db_path(), "fingerprint = 'threshold:disk' AND occurrence_count = 1"), 1)
      << "the latch stayed set, so the disk issue was not raised again";
}

// The counterpart of the test above: here the issue itself could not be stored, so its latch must
// not stay set. If it did, the disk would remain low and the next scan would report nothing.
TEST_F(ScanTest, FailedThresholdWriteIsRaisedAgainByTheNextScan) {
  ScanSeams seams;
  seams.sampler->disk_list = {nearly_full_root()};
  auto agent = make_agent(seams);
  // The WHEN clause limits the refusal to threshold fingerprints.
  SqlProbe(db_path()).exec(
      "CREATE TRIGGER no_threshold BEFORE INSERT ON issues WHEN NEW.fingerprint LIKE 'threshold:%' "
      "BEGIN SELECT RAISE(ABORT, 'threshold refused'); END");

  ASSERT_FALSE(agent->run_scan());
  EXPECT_EQ(count_rows(db_path(), "fingerprint = 'threshold:disk'"), 0);

  SqlProbe(db_path()).exec("DROP TRIGGER no_threshold");
  const auto result = scan(*agent);
  EXPECT_EQ(count_rows(db_path(), "fingerprint = 'threshold:disk'"), 1);
  ASSERT_EQ(result.notifications.size(), 1u);
}

TEST_F(ScanTest, FailedFileLogWriteStoresNothingOfTheWindowAndRereadsIt) {
  const ScanSeams seams;
  auto agent = make_agent(seams);
  append_log("app.log", "start\n");
  scan(*agent);

  // Two different failures, each written twice so that it counts as repeated, give two findings in
  // one window.
  append_log("app.log",
             "2026-03-01T10:00:00Z ERROR first failure in the uploader\n"
             "2026-03-01T10:00:01Z ERROR first failure in the uploader\n"
             "2026-03-01T10:00:02Z ERROR second failure, disk quota exceeded\n"
             "2026-03-01T10:00:03Z ERROR second failure, disk quota exceeded\n");
  // The trigger lets the first file log issue in and refuses the second, because by then the count
  // is 1. The write thus fails halfway through the window, and zero rows afterwards mean that the
  // first insert was rolled back too.
  SqlProbe(db_path()).exec(
      "CREATE TRIGGER one_log_issue BEFORE INSERT ON issues "
      "WHEN (SELECT count(*) FROM issues WHERE source LIKE 'filelog:%') >= 1 "
      "BEGIN SELECT RAISE(ABORT, 'log issue refused'); END");
  ASSERT_FALSE(agent->run_scan());
  EXPECT_EQ(count_rows(db_path(), "source LIKE 'filelog:%'"), 0);

  SqlProbe(db_path()).exec("DROP TRIGGER one_log_issue");
  // Nothing was appended since the failure, so both findings can come only from reading the same
  // text again. An occurrence count of 1 on each shows that the failed attempt left no trace in
  // the counts.
  scan(*agent);
  EXPECT_EQ(count_rows(db_path(), "source LIKE 'filelog:%'"), 2);
  EXPECT_EQ(count_rows(db_path(), "source LIKE 'filelog:%' AND occurrence_count = 1"), 2);
}

// A scan stopped while its target holds the probe ends with nothing of its
// round stored: no threshold issue, no sample, no finding and no cursor
// moved, so the next scan finds all of it.
TEST_F(ScanTest, AScanStoppedWhileProbingStoresNothingOfItsRound) {
  ScanSeams seams;
  auto agent = make_agent(seams);
  append_log("app.log", "start\n");
  scan(*agent);
  // The first scan has stored its own sample, so later checks compare against this number and not
  // against zero.
  const std::int64_t samples = SqlProbe(db_path()).integer("SELECT count(*) FROM samples");
  seams.sampler->disk_list = {nearly_full_root()};
  append_log("app.log", kGenericLines);

  // This server keeps the probe's request open, which holds the scan in its probing step until the
  // stop arrives.
  const HoldingServer held;
  change_settings(*agent, [&](AppSettings& settings) {
    settings.latency_targets = {quorvex_lib::models::LatencyTarget::make(held.url(), "Held")};
  });
  std::stop_source stop;
  std::optional<quorvex_lib::Result<quorvex_lib::rules::ScanResult>> stopped;
  std::thread scanning([&] { stopped = agent->run_scan(stop.get_token()); });
  // The outcome is kept and asserted only after the join. An ASSERT that returned earlier would
  // destroy a joinable std::thread, which calls std::terminate and ends the whole test program.
  const bool probing = held.wait_for_requests(1, std::chrono::seconds(60));
  stop.request_stop();
  scanning.join();
  ASSERT_TRUE(probing);
  // Two conditions in one: the optional is filled, so run_scan returned, and the Result inside
  // holds an error.
  ASSERT_TRUE(stopped && !*stopped);
  EXPECT_EQ(stopped->error().chain(), quorvex_lib::rules::kScanStopped);
  EXPECT_EQ(count_rows(db_path(), "1"), 0);
  EXPECT_EQ(SqlProbe(db_path()).integer("SELECT count(*) FROM samples"), samples);

  // The target must answer again, or the next scan would be held by the same server.
  change_settings(*agent, [&](AppSettings& settings) {
    settings.latency_targets = {quorvex_lib::models::LatencyTarget::make(server_.url(), "Loopback")};
  });
  scan(*agent);
  EXPECT_EQ(count_rows(db_path(), "fingerprint = 'threshold:disk'"), 1);
  EXPECT_EQ(count_rows(db_path(), "source LIKE 'filelog:%'"), 1);
  EXPECT_EQ(SqlProbe(db_path()).integer("SELECT count(*) FROM samples"), samples + 1);
}

// A process killed after it read the new text of its files and before it
// stored what it found: the text is read again by the next scan.
TEST_F(ScanTest, ScanKilledBetweenReadingAndStoringLosesNoFinding) {
  const ScanSeams seams;
  auto agent = make_agent(seams);
  append_log("app.log", "start\n");
  scan(*agent);
  append_log("app.log", kGenericLines);

  // The child works on a copy of the process and leaves only through _exit or the signal, so it
  // runs no destructors or test teardown that belong to the parent.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child opens a store of its own, as an SQLite connection must not be carried across a
    // fork.
    auto store = quorvex_lib::store::Store::open(db_path());
    if (!store) ::_exit(1);
    const auto windows = quorvex_lib::collectors::filelog::collect_file_logs(**store, {logs_.path().string()}, {});
    // Exit code 2 means the new text did not give exactly one finding. The test would then prove
    // nothing about losing it, so the child must not reach the kill.
    if (windows.size() != 1 || windows[0].findings.size() != 1) ::_exit(2);
    ::raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A normal exit means the child never got to the kill; the printed code tells a store that did
  // not open (1) from unexpected findings (2).
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended with " << WEXITSTATUS(status);

  scan(*agent);
  EXPECT_EQ(count_rows(db_path(), "source LIKE 'filelog:%' AND occurrence_count = 1"), 1);
}

}  // namespace
}  // namespace quorvex_test
