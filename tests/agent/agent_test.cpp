// The agent: start-up, the cached summary, the settings rules with the key
// masked, the test issue, and two agents sharing one data directory.
#include "agent/agent.hpp"
#include "playbooks/catalog.hpp"
#include "support/doubles.hpp"
#include "support/foreign_files.hpp"
#include "support/scan_fixture.hpp"
#include "support/sql_probe.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

namespace quorvex_test {
namespace {

using quorvex_lib::agent::apply_settings_write_rules;
using quorvex_lib::agent::kKeyMask;
using quorvex_lib::models::AppSettings;

// Drives agents through their public calls and then checks the outcome from outside, with SqlProbe
// on the database and plain reads of the files. The fixture gives each test a data directory that
// several agents can open in turn or at once, which is how start-up, caching and sharing are
// tested. ScanSeams holds the replaceable inputs of a scan, and one test uses it to stop a scan
// halfway. Tests that need an exact stored state write it through the store or by SQL, past the
// rules that update_settings applies.
const std::string kMask(kKeyMask);

class AgentTest : public ScanTest {
 protected:
  // An agent whose settings a front end saved with `key`.
  std::shared_ptr<quorvex_lib::agent::AgentState> agent_with_key(const ScanSeams& seams, const std::string& key) {
    auto agent = make_agent(seams);
    // Starts from the record a front end would hold, so only the key differs from what is stored.
    AppSettings incoming = agent->get_settings().value();
    incoming.gemini_api_key = key;
    // An ASSERT would not compile here, because it returns without a value and this method returns
    // the agent.
    EXPECT_TRUE(agent->update_settings(incoming));
    return agent;
  }
};

std::int64_t sample_count(const std::filesystem::path& db) {
  return SqlProbe(db).integer("SELECT count(*) FROM samples");
}

// Calls the rules directly on two records, without an agent or a database. The function changes
// incoming in place and takes stored as the reference.
TEST(SettingsWriteRules, KeyVerificationAndCounters) {
  struct Case {
    const char* name;
    std::string stored_key;
    bool stored_verified;
    std::string incoming_key;
    bool incoming_verified;
    std::string expected_key;
    bool expected_verified;
  };
  // The cases fall into three groups. A mask, stars, blanks or an empty key keep the stored key
  // together with its stored flag, whatever flag was sent. A different key is saved as unverified
  // even if it was sent as verified. The same key takes the sent flag; it is compared without its
  // outer blanks but kept as sent, so "  k-123 " stays "  k-123 ".
  const Case cases[] = {
      {"mask keeps the stored key", "k-123", true, kMask, false, "k-123", true},
      {"stars keep it", "k-123", true, "***", false, "k-123", true},
      {"bullets and stars mixed", "k-123", true, " \xE2\x80\xA2*\xE2\x80\xA2 ", false, "k-123", true},
      {"empty keeps it", "k-123", true, "", false, "k-123", true},
      {"blanks keep it", "k-123", true, "   ", false, "k-123", true},
      {"unverified stays unverified", "k-123", false, kMask, true, "k-123", false},
      {"no stored key is never verified", "", true, kMask, true, "", false},
      {"a new key is unverified", "k-123", true, "k-456", true, "k-456", false},
      {"the same key keeps the sent flag", "k-123", false, "  k-123 ", true, "  k-123 ", true},
      {"the same key sent unverified", "k-123", true, "k-123", false, "k-123", false},
  };
  for (const auto& c : cases) {
    AppSettings stored;
    stored.gemini_api_key = c.stored_key;
    stored.gemini_key_verified = c.stored_verified;
    // The day, count and cost differ from those sent below, so the checks show that a front end
    // cannot overwrite the agent's own bookkeeping.
    stored.gemini_auto_triage_day = "2026-03-01";
    stored.gemini_auto_triage_count = 7;
    stored.gemini_auto_triage_cost_usd = 0.25;
    AppSettings incoming;
    incoming.gemini_api_key = c.incoming_key;
    incoming.gemini_key_verified = c.incoming_verified;
    incoming.gemini_model = " ";
    incoming.gemini_auto_triage_day = "1999-01-01";
    incoming.gemini_auto_triage_count = 99;
    incoming.gemini_auto_triage_cost_usd = 9.0;
    // An ordinary field, to show that the rules let other changes through.
    incoming.poll_seconds = 42;

    apply_settings_write_rules(incoming, stored);
    EXPECT_EQ(incoming.gemini_api_key, c.expected_key) << c.name;
    EXPECT_EQ(incoming.gemini_key_verified, c.expected_verified) << c.name;
    EXPECT_EQ(incoming.gemini_model, "gemini-3.5-flash") << c.name;
    EXPECT_EQ(incoming.gemini_auto_triage_day, "2026-03-01") << c.name;
    EXPECT_EQ(incoming.gemini_auto_triage_count, 7u) << c.name;
    EXPECT_EQ(incoming.gemini_auto_triage_cost_usd, 0.25) << c.name;
    EXPECT_EQ(incoming.poll_seconds, 42u) << c.name;
  }
}

TEST_F(AgentTest, SettingsReadMasksTheKeyAndDefaultsABlankModel) {
  const ScanSeams seams;
  auto agent = make_agent(seams);
  struct Case {
    std::string key;
    std::string model;
    std::string shown_key;
    std::string shown_model;
  };
  // The mask depends on the key being non-empty, not on its content, so three blanks are shown as
  // the mask and an empty key as empty.
  const Case cases[] = {
      {"secret-key", "gemini-x", kMask, "gemini-x"},
      {"   ", "  ", kMask, "gemini-3.5-flash"},
      {"", "", "", "gemini-3.5-flash"},
  };
  for (const auto& c : cases) {
    // Written through the store, because the write rules would replace a blank model before it
    // reached the row.
    ASSERT_TRUE(agent->store().modify_settings([&](AppSettings& settings) {
      settings.gemini_api_key = c.key;
      settings.gemini_model = c.model;
      return quorvex_lib::Result<bool>(true);
    }));
    const auto shown = agent->get_settings();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->gemini_api_key, c.shown_key);
    EXPECT_EQ(shown->gemini_model, c.shown_model);
    EXPECT_EQ(agent->store().get_settings()->gemini_model, c.model) << "nothing is written back";
  }
}

TEST_F(AgentTest, MaskedRecordSentBackKeepsTheStoredKey) {
  const ScanSeams seams;
  auto agent = make_agent(seams);
  ASSERT_TRUE(agent->store().modify_settings([](AppSettings& settings) {
    settings.gemini_api_key = "k-123";
    settings.gemini_key_verified = true;
    return quorvex_lib::Result<bool>(true);
  }));
  // This record carries the mask in place of the key, just as a front end would send it back. The
  // changed poll_seconds proves that the save took place.
  AppSettings shown = agent->get_settings().value();
  shown.poll_seconds = 60;
  ASSERT_TRUE(agent->update_settings(shown));

  const AppSettings stored = agent->store().get_settings().value();
  EXPECT_EQ(stored.gemini_api_key, "k-123");
  EXPECT_TRUE(stored.gemini_key_verified);
  EXPECT_EQ(stored.poll_seconds, 60u);
}

// The parameter says whether the keyring can be reached, so the test runs once for each place the
// key can be kept.
class ClearKeyTest : public AgentTest, public testing::WithParamInterface<bool> {};

TEST_P(ClearKeyTest, ClearingTheKeyLeavesNoKeyAnywhere) {
  const bool keyring_reachable = GetParam();
  // Set before the agent saves the key, since it decides whether the key goes to the keyring or
  // into the settings row.
  test_secret_store().set_available(keyring_reachable);
  const ScanSeams seams;
  auto agent = agent_with_key(seams, "k-sentinel-123");
  const std::string row_key = SqlProbe(db_path()).text("SELECT json_extract(json, '$.gemini_api_key') FROM settings");
  EXPECT_EQ(row_key.empty(), keyring_reachable) << "the key lives in the keyring when one is reachable";

  const auto shown = agent->clear_gemini_key();
  ASSERT_TRUE(shown) << shown.error().chain();
  EXPECT_EQ(shown->gemini_api_key, "");
  EXPECT_FALSE(shown->gemini_key_verified);
  EXPECT_EQ(agent->store().get_settings()->gemini_api_key, "");
  EXPECT_EQ(test_secret_store().item_count(), 0u);
  EXPECT_EQ(SqlProbe(db_path()).text("SELECT json_extract(json, '$.gemini_api_key') FROM settings"), "");
  // The query above sees just the current row. The files are searched as well, because removed
  // text can stay behind in them after the row has changed.
  EXPECT_EQ(copies_in_database_files(db_path(), "k-sentinel-123"), 0u);
}

INSTANTIATE_TEST_SUITE_P(KeyPaths, ClearKeyTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Keyring" : "Row"; });

// Another connection's read kept the log from being emptied when the key was
// removed; the next scan empties it.
TEST_F(AgentTest, TheNextScanPurgesARemovedKeyFromTheLog) {
  // Without a keyring the key is written into the settings row, and so into the database files.
  test_secret_store().set_available(false);
  const ScanSeams seams;
  auto agent = agent_with_key(seams, "k-sentinel-held-by-a-reader");
  SqlProbe reader(db_path());
  reader.exec("BEGIN");
  // BEGIN alone takes no snapshot in SQLite; the first read does. This query is therefore what
  // holds the log, besides being a check.
  ASSERT_EQ(reader.integer("SELECT count(*) FROM settings"), 1);
  ASSERT_TRUE(agent->clear_gemini_key());
  // Confirms that the reader really kept the old text in place. Without this the last check could
  // pass with nothing left to purge.
  EXPECT_GT(copies_in_database_files(db_path(), "k-sentinel-held-by-a-reader"), 0u);

  // Ends the reader's snapshot, so the next scan is able to empty the log.
  reader.exec("COMMIT");
  scan(*agent);
  EXPECT_EQ(copies_in_database_files(db_path(), "k-sentinel-held-by-a-reader"), 0u);
}

TEST_F(AgentTest, HealthSummaryScansOnceThenServesTheCache) {
  const ScanSeams seams;
  auto agent = make_agent(seams);
  const auto first = agent->health_summary();
  ASSERT_TRUE(first) << first.error().chain();
  // Nothing has scanned yet, so the first call has to. The second must add no row.
  EXPECT_EQ(sample_count(db_path()), 1);
  const auto second = agent->health_summary();
  ASSERT_TRUE(second);
  EXPECT_EQ(sample_count(db_path()), 1);
  EXPECT_EQ(*first, *second);
}

TEST_F(AgentTest, FailedScanLeavesTheCachedSummary) {
  const ScanSeams seams;
  auto agent = make_agent(seams);
  const auto first = scan(*agent).summary;
  // The trigger refuses the new sample, so the scan fails when it writes its result.
  SqlProbe(db_path()).exec(
      "CREATE TRIGGER no_samples BEFORE INSERT ON samples BEGIN SELECT RAISE(ABORT, 'refused'); END");
  ASSERT_FALSE(agent->run_scan());
  // The summary of the last good scan is returned, not the error.
  EXPECT_EQ(agent->health_summary().value(), first);
}

TEST_F(AgentTest, CachedSummaryIsServedWhileAScanIsRunning) {
  ScanSeams seams;
  auto agent = make_agent(seams);
  const auto cached = scan(*agent).summary;

  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Only the first read after this point blocks. exchange returns the old value, so a later read
  // sees false and goes on; a second set_value on the promise would throw.
  std::atomic<bool> armed{true};
  // Installed after the first scan, which has to finish to fill the cache.
  seams.sampler->before_read = [&] {
    if (!armed.exchange(false)) return;
    entered.set_value();
    released.wait();
  };
  std::thread scanner([&] { EXPECT_TRUE(agent->run_scan()); });
  // Waits until the scan is inside its read, so the summary is asked for while the scan is
  // certainly running.
  entered.get_future().wait();

  // If this call waited for the scan it would hang, as the scan is released only afterwards.
  const auto during = agent->health_summary();
  // The scan is released and joined before any ASSERT. A failed ASSERT leaves the test at once,
  // and destroying a thread that is still joinable ends the process.
  release.set_value();
  scanner.join();
  ASSERT_TRUE(during);
  EXPECT_EQ(*during, cached);
}

TEST_F(AgentTest, TestIssueRecursAsOneReopenedIssue) {
  const ScanSeams seams;
  auto agent = make_agent(seams);
  const auto first = agent->insert_test_critical_issue();
  ASSERT_TRUE(first) << first.error().chain();
  EXPECT_EQ(first->open_critical, 1u);
  // Acknowledged behind the agent's back, so the second insert has to reopen the issue: one row,
  // two occurrences, acknowledged back to 0.
  SqlProbe(db_path()).exec("UPDATE issues SET acknowledged = 1 WHERE fingerprint = 'test:critical'");

  const auto second = agent->insert_test_critical_issue();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->open_critical, 1u);
  const auto rows = SqlProbe(db_path()).rows(
      "SELECT occurrence_count, acknowledged, title, source FROM issues WHERE fingerprint = 'test:critical'");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"2", "0", "Simulated critical issue", "test"}));
}

TEST_F(AgentTest, StartUpWritesTheCatalogueOnlyWhenMissing) {
  const ScanSeams seams;
  const auto catalogue = data_dir() / "playbooks.yaml";
  // The agent is dropped at once, as only the effect of its start-up matters here.
  make_agent(seams);
  EXPECT_EQ(read_text(catalogue), quorvex_lib::playbooks::detail::builtin_catalog_text);

  std::filesystem::remove(catalogue);
  std::filesystem::create_directories(data_dir());
  { std::ofstream(catalogue) << "# my own edits\n"; }
  make_agent(seams);
  EXPECT_EQ(read_text(catalogue), "# my own edits\n");
}

// Whatever stands under the catalogue's name is left as it is: a link is
// neither written through nor made to create its target.
TEST_F(AgentTest, StartUpNeverWritesTheCatalogueThroughWhatStandsUnderItsName) {
  const ScanSeams seams;
  const TempDir outside;
  const auto catalogue = data_dir() / "playbooks.yaml";
  std::filesystem::create_directories(data_dir());
  // Opening a fifo for reading can block until a writer comes, and /dev/zero has no end, so a
  // start-up that read either of them would hang.
  for (const auto kind : {ForeignFile::link_to_outside_file, ForeignFile::fifo, ForeignFile::link_to_dev_zero}) {
    SCOPED_TRACE(std::string(foreign_file_name(kind)));
    place_foreign_file(kind, catalogue, outside / "theirs.yaml", "# theirs\n");
    make_agent(seams);
    // symlink_status looks at the entry itself and not at the target of a link. A regular file
    // here would mean that start-up had replaced what stood there.
    EXPECT_FALSE(std::filesystem::is_regular_file(std::filesystem::symlink_status(catalogue)));
  }
  EXPECT_EQ(read_text(outside / "theirs.yaml"), "# theirs\n");
  std::filesystem::remove(catalogue);
  // Writing through a link without a target would create the target, which the last check rules
  // out.
  std::filesystem::create_symlink(outside / "missing.yaml", catalogue);
  make_agent(seams);
  EXPECT_FALSE(std::filesystem::exists(outside / "missing.yaml"));
}

// Job names made of letters only, so no two batches normalise alike.
std::string job_name(char agent, int round) {
  std::string name = "job";
  name += agent;
  // Maps the digits 0 to 9 to the letters q to z. job_name('a', 42) gives "jobaus", with 4 as u
  // and 2 as s.
  for (const char digit : std::to_string(round)) name += static_cast<char>('q' + (digit - '0'));
  return name;
}

TEST_F(AgentTest, TwoAgentsShareOneDataDirectoryWithoutCountingABatchTwice) {
  const ScanSeams seams_a;
  const ScanSeams seams_b;
  auto agent_a = make_agent(seams_a);
  auto agent_b = make_agent(seams_b);
  // Both agents start from a file that has been scanned once, so the batches below are what is
  // new.
  append_log("app.log", "start\n");
  scan(*agent_a);

  std::mutex append_mutex;
  auto run = [&](quorvex_lib::agent::AgentState& agent, char name) {
    for (int round = 0; round < 50; ++round) {
      {
        // Keeps the two lines of a batch together in the file. The scan runs outside this lock, so
        // the two agents can still scan at the same time.
        const std::lock_guard lock(append_mutex);
        const std::string line = "ERROR " + job_name(name, round) + " could not reach the server\n";
        append_log("app.log", line + line);
      }
      const auto result = agent.run_scan();
      EXPECT_TRUE(result) << result.error().chain();
    }
  };
  std::thread first([&] { run(*agent_a, 'a'); });
  std::thread second([&] { run(*agent_b, 'b'); });
  first.join();
  second.join();

  SqlProbe probe(db_path());
  EXPECT_EQ(probe.text("PRAGMA integrity_check"), "ok");
  // Each batch has its own job name and is appended once, so a count above 1 means that a batch
  // was counted twice.
  EXPECT_EQ(probe.integer("SELECT count(*) FROM issues WHERE source LIKE 'filelog:%' AND occurrence_count > 1"), 0);
  // The difference is 0 only if no fingerprint has a second row, which is what two agents
  // inserting the same issue at once could cause.
  EXPECT_EQ(probe.integer("SELECT count(*) - count(DISTINCT fingerprint) FROM issues"), 0);
  // The count check above would also pass with no issues at all, so at least one must have been
  // found.
  EXPECT_GT(probe.integer("SELECT count(*) FROM issues WHERE source LIKE 'filelog:%'"), 0);
}

}  // namespace
}  // namespace quorvex_test
