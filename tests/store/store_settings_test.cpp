// The settings row: whole saves, transactional changes, and where the Gemini
// API key lives (the in-memory keyring double stands in for the OS keyring).
#include "models/settings.hpp"
#include "store/store.hpp"
#include "support/doubles.hpp"
#include "support/log_capture.hpp"
#include "support/sql_probe.hpp"
#include "support/store_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace quorvex_lib::store {
namespace {

using quorvex_test::LogCapture;
using quorvex_test::SqlProbe;
using quorvex_test::test_secret_store;

// Tests compare the logged message with this text whole, so a change of wording in the store has
// to be made here as well.
constexpr std::string_view kKeyInRowWarning =
    "no OS keyring reachable: the Gemini API key is kept in the database, readable only by this user";

// The helpers keep two views apart: `get_settings` gives the key as resolved from row and keyring,
// while `row_key` shows what is really stored in the database.
class SettingsStoreTest : public quorvex_test::StoreTest {
 protected:
  // The keyring item is filed under the path of the data folder, which is what keeps the keys of
  // two folders apart.
  std::string account() const { return (dir_.path() / "data").string(); }
  // The key as the row holds it.
  std::string row_key() {
    // The raw text bypasses the keyring lookup, so a key that lives there shows up as empty here.
    auto raw = store().get_settings_raw();
    EXPECT_TRUE(raw && *raw);
    return models::settings_from_text(**raw).value().gemini_api_key;
  }
  // Writes the row behind the store's back, so neither the keyring nor the store's own handling of
  // a changed key takes part. The JSON is spliced in between single quotes, so the key must not
  // contain one.
  void set_row_key(const std::string& key) {
    auto settings = models::settings_from_text(*store().get_settings_raw().value()).value();
    settings.gemini_api_key = key;
    SqlProbe(db_path()).exec("UPDATE settings SET json = '" + models::to_json_text(settings) + "'");
  }
  // Saves a whole record that was read with its key resolved, the way a caller of the store would
  // after an edit.
  Result<void> save_key(const std::string& key) {
    auto settings = store().get_settings();
    if (!settings) return fail(settings.error());
    settings->gemini_api_key = key;
    return store().save_settings(*settings);
  }
};

// Each step adds a source that ranks above the last: nothing, then the keyring, then the row. A
// key in the row wins even though the keyring still has another.
TEST_F(SettingsStoreTest, ReadKeyFromRowThenKeyringThenNothing) {
  EXPECT_EQ(store().get_settings().value().gemini_api_key, "");
  ASSERT_TRUE(test_secret_store().store(account(), "label", "from-keyring"));
  EXPECT_EQ(store().get_settings().value().gemini_api_key, "from-keyring");
  set_row_key("from-row");
  EXPECT_EQ(store().get_settings().value().gemini_api_key, "from-row");
}

TEST_F(SettingsStoreTest, NewKeyGoesToTheKeyringAndTheRowKeepsNone) {
  LogCapture capture;
  ASSERT_TRUE(save_key("secret-1"));
  EXPECT_EQ(test_secret_store().item(account()), "secret-1");
  EXPECT_EQ(row_key(), "");
  EXPECT_EQ(store().get_settings().value().gemini_api_key, "secret-1");
  EXPECT_TRUE(capture.contains("settings persisted"));
  EXPECT_FALSE(capture.contains(kKeyInRowWarning));
  // The key must not leak into the structured fields of any event logged during the save.
  for (const auto& event : capture.events()) EXPECT_EQ(event.fields_json().find("secret-1"), std::string::npos);
}

TEST_F(SettingsStoreTest, KeyLeftInTheRowMovesToTheKeyringWhenChanged) {
  set_row_key("old-in-row");
  ASSERT_TRUE(save_key("new-key"));
  EXPECT_EQ(test_secret_store().item(account()), "new-key");
  EXPECT_EQ(row_key(), "");
}

TEST_F(SettingsStoreTest, ClearingTheKeyLeavesNoItemAndReadsEmpty) {
  for (const bool was_in_row : {false, true}) {
    SCOPED_TRACE(was_in_row);
    ASSERT_TRUE(save_key("secret"));
    // In this round the key sits in both places. Clearing only the row would let the next read
    // fall back to the keyring item and bring the key back.
    if (was_in_row) set_row_key("secret");
    ASSERT_TRUE(save_key(""));
    EXPECT_FALSE(test_secret_store().item(account()));
    EXPECT_EQ(row_key(), "");
    EXPECT_EQ(store().get_settings().value().gemini_api_key, "");
  }
}

TEST_F(SettingsStoreTest, UnchangedKeyNeverWritesTheKeyring) {
  ASSERT_TRUE(save_key("secret"));
  // Counted after the first save, which does write the item.
  const std::size_t writes = test_secret_store().write_count();
  auto settings = store().get_settings().value();
  settings.poll_seconds = 99;
  // The record carries the resolved key while the row's own is empty. The store has to compare
  // with the resolved key; compared with the row, each save would look like a new key and write
  // the keyring again.
  ASSERT_TRUE(store().save_settings(settings));
  const auto edited = store().ignore_group("live");
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->gemini_api_key, "secret");  // list edits hand back the resolved key
  EXPECT_EQ(test_secret_store().write_count(), writes);
}

TEST_F(SettingsStoreTest, BookkeepingNeverCallsTheKeyring) {
  ASSERT_TRUE(save_key("secret"));
  // Counts calls of any kind, not just writes: these operations must not even look the key up, as
  // a keyring can be slow or ask the user.
  const std::size_t calls = test_secret_store().call_count();
  ASSERT_TRUE(store().upsert_issue(quorvex_test::finding("threshold:cpu")));
  const auto id = store().list_issues(false).value().at(0).id;
  ASSERT_TRUE(store().consume_gemini_auto_triage_slot());
  ASSERT_TRUE(store().apply_gemini_triage(id, "keep", "why", std::nullopt, 0.5));
  ASSERT_TRUE(store().list_pending_triage_issues(5));
  ASSERT_TRUE(store().count_open_by_severity());
  EXPECT_EQ(test_secret_store().call_count(), calls);
  // Nor may an operation that rewrites the settings row put the resolved key into it.
  EXPECT_EQ(row_key(), "");
}

TEST_F(SettingsStoreTest, WithoutAKeyringTheRowHoldsTheKeyAndOneWarningSaysSo) {
  test_secret_store().set_available(false);
  LogCapture capture;
  // An unreachable keyring reads as no key rather than as an error.
  EXPECT_EQ(store().get_settings().value().gemini_api_key, "");
  EXPECT_FALSE(capture.contains(kKeyInRowWarning));  // reads never warn
  // Two saves put a key in the row, yet the warning is expected once.
  ASSERT_TRUE(save_key("first"));
  ASSERT_TRUE(save_key("second"));
  EXPECT_EQ(row_key(), "second");
  EXPECT_EQ(store().get_settings().value().gemini_api_key, "second");
  const auto warnings = capture.with_message(kKeyInRowWarning);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].level, logbook::Level::warn);
}

TEST_F(SettingsStoreTest, ClearingWithoutAKeyringWarnsNothing) {
  test_secret_store().set_available(false);
  LogCapture capture;
  // Without a key there is nothing that would have to be kept in the row, so the missing keyring
  // is not worth a warning.
  ASSERT_TRUE(save_key(""));
  auto settings = store().get_settings().value();
  ASSERT_TRUE(store().save_settings(settings));
  EXPECT_FALSE(capture.contains(kKeyInRowWarning));
}

TEST_F(SettingsStoreTest, KeyringThatRefusesTheItemLeavesTheKeyInTheRow) {
  // Unlike the tests with no keyring at all, this one can be reached but rejects the item. The
  // save must still succeed and fall back to the row.
  test_secret_store().set_store_fails(true);
  LogCapture capture;
  ASSERT_TRUE(save_key("kept"));
  EXPECT_EQ(row_key(), "kept");
  EXPECT_EQ(store().get_settings().value().gemini_api_key, "kept");
  EXPECT_TRUE(capture.contains(kKeyInRowWarning));
}

TEST_F(SettingsStoreTest, AnotherDataDirectoryNeverSharesTheKey) {
  ASSERT_TRUE(save_key("mine"));
  // Both stores talk to the same keyring double, so only the different account keeps the first key
  // from showing up here.
  auto other = Store::open(dir_.path() / "other" / "quorvex.db");
  ASSERT_TRUE(other);
  EXPECT_EQ((*other)->get_settings().value().gemini_api_key, "");
}

TEST_F(SettingsStoreTest, DeclinedOrFailedChangeWritesNothing) {
  const std::string before = *store().get_settings_raw().value();
  LogCapture capture;
  // The callback edits the record before it declines, so the edit must be made on a copy that is
  // then dropped. A declined change is a success with an empty optional; an error from the
  // callback is passed on as it is.
  auto declined = store().modify_settings([](models::AppSettings& settings) -> Result<bool> {
    settings.poll_seconds = 1;
    return false;
  });
  ASSERT_TRUE(declined);
  EXPECT_FALSE(*declined);
  auto failed = store().modify_settings([](models::AppSettings& settings) -> Result<bool> {
    settings.poll_seconds = 2;
    return fail("no");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), "no");
  // Comparing the raw text shows that neither poll value, 1 or 2, reached the row.
  EXPECT_EQ(*store().get_settings_raw().value(), before);
  EXPECT_FALSE(capture.contains("settings persisted"));
}

TEST_F(SettingsStoreTest, ChangeGivesTheRecordAsSaved) {
  auto saved = store().modify_settings([](models::AppSettings& settings) -> Result<bool> {
    settings.poll_seconds = 42;
    return true;
  });
  // The outer result says that the change did not fail, the inner optional that it was not
  // declined.
  ASSERT_TRUE(saved && *saved);
  EXPECT_EQ((*saved)->poll_seconds, 42u);
  EXPECT_EQ(store().get_settings().value(), **saved);
}

TEST_F(SettingsStoreTest, DamagedRowFailsReadsAndChangesAndStaysAsItIs) {
  SqlProbe(db_path()).exec("UPDATE settings SET json = '{}'");
  EXPECT_FALSE(store().get_settings());
  // The callback would accept any record, so the failure has to come from reading the row before
  // it.
  auto changed = store().modify_settings([](models::AppSettings&) -> Result<bool> { return true; });
  ASSERT_FALSE(changed);
  // The error names a field that `{}` lacks, which tells a maintainer what is wrong with the row.
  EXPECT_NE(changed.error().to_string().find("start_with_windows"), std::string::npos) << changed.error().chain();
  EXPECT_EQ(*store().get_settings_raw().value(), "{}");
}

TEST_F(SettingsStoreTest, PollBeyondWhatThePageHoldsReadsAsTheLimit) {
  // Pairs of stored and read values: up to the limit a value is read as it is, one past it reads
  // as the limit, and so does the largest 64-bit number, which must survive the parsing without
  // overflow.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> cases = {
      {15, 15},
      {models::kMaxPollSeconds, models::kMaxPollSeconds},
      {models::kMaxPollSeconds + 1, models::kMaxPollSeconds},
      {18446744073709551615u, models::kMaxPollSeconds},
  };
  for (const auto& [stored, read] : cases) {
    auto settings = store().get_settings().value();
    settings.poll_seconds = stored;
    // Written by SQL so that the oversized value is really in the row and the limit is applied by
    // the read.
    SqlProbe(db_path()).exec("UPDATE settings SET json = '" + models::to_json_text(settings) + "'");
    EXPECT_EQ(store().get_settings().value().poll_seconds, read) << stored;
  }
}

TEST_F(SettingsStoreTest, MissingRowReadsDefaultsWithoutWritingThem) {
  SqlProbe(db_path()).exec("DELETE FROM settings");
  EXPECT_EQ(store().get_settings().value(), models::AppSettings::defaults());
  // The read itself succeeds and finds no row, so the defaults above were not saved on the way.
  // Seeding is left to the opening.
  EXPECT_FALSE(store().get_settings_raw().value());
}

// ---- a key taken out of the row, on disk

class RemovedKeyTest : public SettingsStoreTest {
 protected:
  // Searches the bytes of the files rather than the tables, since a page that SQL no longer
  // reaches can still hold the key.
  std::size_t copies(std::string_view key) const { return quorvex_test::copies_in_database_files(db_path(), key); }
  // `file_size` throws when the file is missing, so the checks for 0 expect a log that exists and
  // is empty.
  std::uintmax_t wal_bytes() const { return std::filesystem::file_size(db_path().string() + "-wal"); }
  // Stores `key` in the row and writes the row a few times more, as the
  // daily counters and every settings change do: each write puts another
  // page holding the key into the log.
  void store_key_in_row(const std::string& key) {
    // With the keyring off the key has to go into the row. It stays off afterwards, so a test that
    // wants the keyring must turn it on again.
    test_secret_store().set_available(false);
    ASSERT_TRUE(save_key(key));
    // Four changes, with the values 20 to 23, so that each one differs from the last.
    for (std::uint32_t poll = 20; poll < 24; ++poll) {
      ASSERT_TRUE(store().modify_settings([&](models::AppSettings& settings) -> Result<bool> {
        settings.poll_seconds = poll;
        return true;
      }));
    }
    // A later count of 0 means something only if there were copies to remove.
    ASSERT_GT(copies(key), 1u);
  }
};

constexpr std::string_view kWalPurgeDeferredMessage =
    "another connection is using the database: the removed Gemini key's old pages stay in quorvex.db or its "
    "write-ahead log until that use has ended and the purge is finished";

TEST_F(RemovedKeyTest, AKeyTakenOutOfTheRowLeavesNoCopyInTheFiles) {
  struct Case {
    std::string_view name;
    // Applies to the change alone; the old key is put in the row without a keyring in all three
    // cases.
    bool keyring_for_the_change;
    std::string next_key;  // "" removes the key
  };
  const Case cases[] = {
      {"removed", false, ""},
      {"replaced in the row", false, "replacement-key-in-row"},
      {"replaced by a key the keyring takes", true, "replacement-key-in-keyring"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round has its own key, so copies left by an earlier round cannot be mistaken for this
    // one's.
    const std::string old_key = "old-key-" + std::string(c.name);
    store_key_in_row(old_key);
    test_secret_store().set_available(c.keyring_for_the_change);
    ASSERT_TRUE(save_key(c.next_key));
    EXPECT_EQ(copies(old_key), 0u);
    // Zero copies could also come from overwritten pages; the empty log shows that it was
    // truncated.
    EXPECT_EQ(wal_bytes(), 0u);
    EXPECT_EQ(store().get_settings().value().gemini_api_key, c.next_key);
  }
}

// A connection in the middle of a read keeps the log from being emptied: the
// purge stays due and is done by the next retry or by the close, which waits.
TEST_F(RemovedKeyTest, AReadInProgressDelaysThePurgeUntilARetryOrTheClose) {
  LogCapture capture;
  for (const bool by_close : {false, true}) {
    SCOPED_TRACE(by_close ? "by the close" : "by a retry");
    const std::string key = by_close ? "key-purged-by-the-close" : "key-purged-by-a-retry";
    store_key_in_row(key);
    SqlProbe reader(db_path());
    // A plain BEGIN takes no lock yet. The SELECT after it starts the read and fixes the snapshot
    // that holds back the purge.
    reader.exec("BEGIN");
    ASSERT_EQ(reader.integer("SELECT count(*) FROM settings"), 1);
    // Drops what earlier saves and the previous round logged, so the message has to come from the
    // removal below.
    capture.clear();
    ASSERT_TRUE(save_key(""));
    EXPECT_TRUE(capture.contains(kWalPurgeDeferredMessage));
    // The reader is still in its transaction, so this retry must leave the purge due, as the
    // copies counted next show.
    store().retry_wal_purge();
    EXPECT_GT(copies(key), 0u);
    if (by_close) {
      // Ends the read while `close()` is already waiting for it. The thread is joined at the end
      // of this block, before the files are checked and before `reader` is destroyed.
      std::jthread reader_ends([&reader] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        reader.exec("COMMIT");
      });
      store().close();
    } else {
      reader.exec("COMMIT");
      store().retry_wal_purge();
    }
    EXPECT_EQ(copies(key), 0u);
    EXPECT_EQ(wal_bytes(), 0u);
    // The store still answers after `close()`, with the key gone for good.
    EXPECT_EQ(store().get_settings().value().gemini_api_key, "");
  }
}

// The program that removed the key may end, or never scan, before the read
// that kept its purge from finishing has ended: the purge is recorded in the
// store, and another program that has the store open finishes it once the
// read is over, after its scan or when it closes the store, and clears the
// record.
TEST_F(RemovedKeyTest, APurgeLeftUndoneIsFinishedByAnotherProgram) {
  for (const bool by_close : {false, true}) {
    SCOPED_TRACE(by_close ? "by its close" : "after its scan");
    const std::string key = by_close ? "key-left-to-the-other-close" : "key-left-to-the-other-scan";
    store_key_in_row(key);
    // A second store on the same file plays the other program. It is open before the key is
    // removed, so it cannot learn of the purge from its own opening.
    auto other = Store::open(db_path());
    ASSERT_TRUE(other) << other.error().chain();
    SqlProbe reader(db_path());
    reader.exec("BEGIN");
    ASSERT_EQ(reader.integer("SELECT count(*) FROM settings"), 1);
    ASSERT_TRUE(save_key(""));
    (*other)->retry_wal_purge();
    EXPECT_GT(copies(key), 0u);
    // One row records the purge that is still due; this is how the other store knows of work it
    // did not cause.
    EXPECT_EQ(SqlProbe(db_path()).integer("SELECT count(*) FROM pending_key_purges"), 1);

    reader.exec("COMMIT");
    // From here on the store that removed the key does nothing more, so the result is the other
    // one's work.
    if (by_close) {
      (*other)->close();
    } else {
      (*other)->retry_wal_purge();
    }
    EXPECT_EQ(copies(key), 0u);
    EXPECT_EQ(wal_bytes(), 0u);
    // The record has to go once the purge is done, or later retries would find it still due.
    EXPECT_EQ(SqlProbe(db_path()).integer("SELECT count(*) FROM pending_key_purges"), 0);
  }
}

}  // namespace
}  // namespace quorvex_lib::store
