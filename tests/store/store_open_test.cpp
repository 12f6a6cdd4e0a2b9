// Opening a store: schema, column migrations, the settings row, the evidence
// backfill, and what bad files do.
#include "models/paths.hpp"
#include "models/settings.hpp"
#include "store/store.hpp"
#include "support/log_capture.hpp"
#include "support/planted_file.hpp"
#include "support/sql_probe.hpp"
#include "support/store_fixture.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quorvex_lib::store {
namespace {

using quorvex_test::LogCapture;
using quorvex_test::ManualClock;
using quorvex_test::SqlProbe;
using quorvex_test::TempDir;

// The order matters, since the text is compared whole. The first 13 names are the columns of
// `kOldSchema`; the other six follow because ALTER TABLE appends. Fresh and upgraded tables must
// give this same text, so a new column belongs at the end in the schema and here.
constexpr const char* kIssueColumns =
    "id,fingerprint,title,summary,severity,category,occurrence_count,first_seen,last_seen,acknowledged,"
    "recommendations_json,evidence,source,last_ingest_offset,triage_status,triage_summary,triaged_at,"
    "triage_cost_usd,triage_detail";

// `version` stands last for the same reason: an upgraded table gets it appended, and both the
// fresh and the upgraded table are held against this one text.
constexpr const char* kCursorColumns = "path,offset,fingerprint,version";

std::string column_names(SqlProbe& probe, const std::string& table) {
  return probe.text("SELECT group_concat(name, ',') FROM pragma_table_info('" + table + "')");
}

// An `issues` table as the first release wrote it: 13 columns.
constexpr const char* kOldSchema = R"sql(
CREATE TABLE issues (
  id TEXT PRIMARY KEY, fingerprint TEXT NOT NULL UNIQUE, title TEXT NOT NULL, summary TEXT NOT NULL,
  severity TEXT NOT NULL, category TEXT NOT NULL, occurrence_count INTEGER NOT NULL, first_seen TEXT NOT NULL,
  last_seen TEXT NOT NULL, acknowledged INTEGER NOT NULL DEFAULT 0, recommendations_json TEXT NOT NULL,
  evidence TEXT, source TEXT NOT NULL);
INSERT INTO issues VALUES ('old-1', 'threshold:cpu', 'CPU busy', 'Busy', 'critical', 'performance', 3,
  '2024-01-01T00:00:00+00:00', '2024-01-02T00:00:00+00:00', 0, '["Close apps"]', NULL, 'threshold');
)sql";

// The store stays open to the end of this test, so the checks through the probe and on the `-wal`
// file see a database in use.
TEST(StoreOpen, FreshFileGetsFolderSchemaAndDefaultSettings) {
  TempDir dir;
  // Neither `a` nor `b` exists yet, so the opening has to make more than one level of folder.
  const auto path = dir / "a" / "b" / "quorvex.db";
  LogCapture capture;
  auto store = Store::open(path);
  ASSERT_TRUE(store) << store.error().chain();

  SqlProbe probe(path);
  // The inner SELECT sorts before group_concat joins, which keeps the text independent of the
  // order the tables were created in. SQLite's own `sqlite_` tables are left out.
  EXPECT_EQ(probe.text("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = 'table' "
                       "AND name NOT LIKE 'sqlite_%' ORDER BY name)"),
            "event_bookmarks,file_log_cursors,group_summaries,issues,pending_key_purges,samples,settings");
  // The `idx_` filter leaves out the automatic indexes that SQLite makes for primary keys and
  // UNIQUE columns.
  EXPECT_EQ(probe.text("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = 'index' "
                       "AND name LIKE 'idx_%' ORDER BY name)"),
            "idx_issues_severity,idx_samples_ts");
  EXPECT_EQ(column_names(probe, "issues"), kIssueColumns);
  EXPECT_EQ(column_names(probe, "file_log_cursors"), kCursorColumns);
  // WAL mode is recorded in the database file itself, so a second connection reports it too.
  EXPECT_EQ(probe.text("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(probe.text("SELECT json FROM settings WHERE id = 1"),
            models::to_json_text(models::AppSettings::defaults()));

  // Seeding the defaults is logged as a save, yet it must not pass for a migration of an existing
  // row.
  EXPECT_TRUE(capture.contains("settings persisted"));
  EXPECT_FALSE(capture.contains("migrated settings for current platform"));

  struct stat info {};
  ASSERT_EQ(::stat((dir / "a" / "b").c_str(), &info), 0);
  // The mask drops the file type bits of `st_mode` and leaves the permissions: 0700 for the
  // folder, 0600 for the files in it.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The write-ahead log holds copies of database pages, so it needs the same narrow mode as the
  // database.
  ASSERT_EQ(::stat((path.string() + "-wal").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(StoreOpen, ThirteenColumnDatabaseIsUpgradedWithItsIssueIntact) {
  TempDir dir;
  const auto path = dir / "quorvex.db";
  // The old table is planted before any opening, so `Store::open` meets a file with an `issues`
  // table that lacks the six later columns.
  SqlProbe(path).exec(kOldSchema);

  auto store = Store::open(path);
  ASSERT_TRUE(store) << store.error().chain();
  SqlProbe probe(path);
  EXPECT_EQ(column_names(probe, "issues"), kIssueColumns);

  auto issue = (*store)->get_issue("old-1");
  // Two checks in one: the outer result is false when the read fails, the inner optional is empty
  // when there is no such issue.
  ASSERT_TRUE(issue && *issue);
  EXPECT_EQ((*issue)->title, "CPU busy");
  EXPECT_EQ((*issue)->occurrence_count, 3u);
  EXPECT_EQ((*issue)->recommendations, std::vector<std::string>{"Close apps"});
  // The planted row had no triage columns. These two values therefore come from the upgrade: a
  // status of `none` and a NULL time that reads as absent.
  EXPECT_EQ((*issue)->triage_status, "none");
  EXPECT_FALSE((*issue)->triaged_at);
}

// A cursor table as the first release wrote it gets its version column; its
// rows read as version 0, which no write stores again.
TEST(StoreOpen, CursorTableWithoutVersionsIsUpgradedWithItsRowsIntact) {
  TempDir dir;
  const auto path = dir / "quorvex.db";
  // The planted row has offset 120 and a NULL fingerprint, which must come back as an empty
  // optional beside version 0.
  SqlProbe(path).exec(
      "CREATE TABLE file_log_cursors (path TEXT PRIMARY KEY, offset INTEGER NOT NULL, fingerprint TEXT);"
      "INSERT INTO file_log_cursors VALUES ('/var/log/app.log', 120, NULL)");

  auto store = Store::open(path);
  ASSERT_TRUE(store) << store.error().chain();
  SqlProbe probe(path);
  EXPECT_EQ(column_names(probe, "file_log_cursors"), kCursorColumns);
  // This copy is kept on purpose: further down it plays the reader that still holds the cursor
  // from before another write.
  const auto old_row = (*store)->get_file_cursor("/var/log/app.log");
  ASSERT_TRUE(old_row && *old_row);
  EXPECT_EQ(**old_row, (FileCursor{120, std::nullopt, 0}));

  // Offset and fingerprint are the values already stored, so the version is all that changes, from
  // 0 to 1.
  ASSERT_TRUE((*store)->set_file_cursor("/var/log/app.log", 120, std::nullopt));
  // The window was read from version 0 while the row is now at version 1. Offset and fingerprint
  // still match, so the version alone tells that the cursor is stale. The call succeeds but must
  // not move the offset from 120 to 200.
  ASSERT_TRUE((*store)->store_log_window("/var/log/app.log", **old_row, 200, {}));
  // Had the stale window been taken, the offset here would be 200.
  EXPECT_EQ((*store)->get_file_cursor("/var/log/app.log").value(), (FileCursor{120, std::nullopt, 1}));
}

TEST(StoreOpen, SecondOpeningChangesAndLogsNothing) {
  TempDir dir;
  const auto path = dir / "quorvex.db";
  // The store is a temporary and is destroyed at the end of this statement, so the opening below
  // is a separate one.
  ASSERT_TRUE(Store::open(path));
  const std::string settings_before = SqlProbe(path).text("SELECT json FROM settings");

  // The capture starts after the first opening, whose seeding of the settings row does log.
  LogCapture capture;
  auto again = Store::open(path);
  ASSERT_TRUE(again) << again.error().chain();
  EXPECT_EQ(SqlProbe(path).text("SELECT json FROM settings"), settings_before);
  // The streamed `front()` is evaluated when the expectation fails, that is when there is at least
  // one event, so an empty list is not dereferenced.
  EXPECT_TRUE(capture.events().empty()) << capture.events().front().message;
}

TEST(StoreOpen, WindowsStyleSettingsAreMigratedSavedAndLogged) {
  TempDir dir;
  const auto path = dir / "quorvex.db";
  ASSERT_TRUE(Store::open(path));
  auto settings = models::AppSettings::defaults();
  // The drive letter and backslashes are what make this path foreign to the platform the test runs
  // on.
  settings.file_log_paths = {"C:\\Windows\\Logs\\CBS\\CBS.log"};
  // The JSON goes between single quotes unescaped. That works because SQLite gives backslashes in
  // a string no meaning, and as long as the settings text has no single quote in it.
  SqlProbe(path).exec("UPDATE settings SET json = '" + models::to_json_text(settings) + "'");

  LogCapture capture;
  auto store = Store::open(path);
  ASSERT_TRUE(store) << store.error().chain();
  const auto* migrated = capture.find("migrated settings for current platform");
  ASSERT_NE(migrated, nullptr);
  EXPECT_EQ(migrated->level, logbook::Level::info);
  EXPECT_EQ(migrated->target, "quorvex_lib::store");
  const std::string stored = SqlProbe(path).text("SELECT json FROM settings");
  // Looks for the file name alone, because the backslashes of the full path are escaped in the
  // JSON text.
  EXPECT_EQ(stored.find("CBS.log"), std::string::npos) << stored;
}

TEST(StoreOpen, DamagedSettingsRowStopsTheOpeningAndStaysAsItIs) {
  // Four kinds of damage: an object without its fields, text that is no JSON, JSON of the wrong
  // type, and an object cut off before its closing brace.
  for (const std::string damaged : {"{}", "not json", "[]", "{\"start_with_windows\": true"}) {
    SCOPED_TRACE(damaged);
    TempDir dir;
    const auto path = dir / "quorvex.db";
    ASSERT_TRUE(Store::open(path));
    SqlProbe(path).exec("UPDATE settings SET json = '" + damaged + "'");

    auto store = Store::open(path);
    ASSERT_FALSE(store);
    EXPECT_FALSE(store.error().chain().empty());
    // The damaged text has to survive: seeding defaults over it would destroy whatever the user
    // could still recover from the row.
    EXPECT_EQ(SqlProbe(path).text("SELECT json FROM settings"), damaged);
  }
}

// A new store whose settings row is then replaced by `settings`; gives the
// row's text.
std::string store_with_row(const std::filesystem::path& path, const models::AppSettings& settings) {
  // EXPECT rather than ASSERT, because a googletest ASSERT returns without a value and so cannot
  // stand in a function that returns a string.
  EXPECT_TRUE(Store::open(path));
  const std::string row = models::to_json_text(settings);
  SqlProbe(path).exec("UPDATE settings SET json = '" + row + "'");
  return row;
}

// A row over a bound (saved by an older version, which allowed more, or
// edited by hand) opens and reads whole, left as it is; the process says
// once, at WARN, what is over which bound, however often it reads the row.
TEST(StoreOpen, RowOverABoundOpensAsItStandsWithOneWarning) {
  TempDir dir;
  const auto path = dir / "quorvex.db";
  auto settings = models::AppSettings::defaults();
  // One entry past the list bound of 2000 gives the 2001 of the warning below; the model name is
  // likewise one byte past 4096.
  settings.ignored_log_paths.assign(models::kMaxSettingsListEntries + 1, "/var/log/app.log");
  settings.gemini_model = std::string(models::kMaxSettingsTextBytes + 1, 'm');
  const std::string row = store_with_row(path, settings);
  LogCapture capture;

  // Each round reads the row in the opening and again through both getters, so a warning given per
  // read or per opening would show up more than once.
  for (int opening = 0; opening < 2; ++opening) {
    auto store = Store::open(path);
    ASSERT_TRUE(store) << store.error().chain();
    EXPECT_EQ((*store)->get_settings_row().value(), settings);
    EXPECT_EQ((*store)->get_settings().value().ignored_log_paths.size(), models::kMaxSettingsListEntries + 1);
  }
  // The bytes are compared, not the parsed record, so a rewrite with equal content but another
  // layout would be noticed too.
  EXPECT_EQ(SqlProbe(path).text("SELECT json FROM settings"), row);
  std::vector<std::string> warnings;
  for (const auto& event : capture.events()) {
    if (event.level == logbook::Level::warn) warnings.push_back(event.message);
  }
  // Comparing the whole list checks text and count together: one warning that names both excesses,
  // the list before the text field.
  EXPECT_EQ(warnings, std::vector<std::string>{
                          "the stored settings are read as they stand, over their bounds; a change that takes them "
                          "further is refused: `ignored_log_paths` holds 2001 entries, more than the 2000 allowed; "
                          "`gemini_model` is 4097 bytes long, more than the 4096 allowed"});
}

// The migration adds the own log to a full watched list only where it fits:
// a row that reads is never made one that does not.
TEST(StoreOpen, MigrationThatWouldOverfillAListLeavesTheRowAsItIs) {
  TempDir dir;
  const auto path = dir / "quorvex.db";
  auto settings = models::AppSettings::defaults();
  // The list is full but not over: 2000 entries are allowed, and the migration's own entry would
  // be number 2001.
  settings.file_log_paths.assign(models::kMaxSettingsListEntries, "/var/log/app.log");
  // With this flag off the migration still has the own log to add, so the full list is what holds
  // it back.
  settings.self_log_watched_seeded = false;
  const std::string row = store_with_row(path, settings);

  auto store = Store::open(path);
  ASSERT_TRUE(store) << store.error().chain();
  // An unchanged text also means that `self_log_watched_seeded` is still false.
  EXPECT_EQ(SqlProbe(path).text("SELECT json FROM settings"), row);
  EXPECT_EQ((*store)->get_settings_row().value().file_log_paths.size(), models::kMaxSettingsListEntries);
}

// A row over a bound in one list still takes the migration of another.
TEST(StoreOpen, MigrationBesideAListOverItsBoundIsSaved) {
  TempDir dir;
  const auto path = dir / "quorvex.db";
  auto settings = models::AppSettings::defaults();
  // The watched list has room for the own log; it is the ignored list that is over its bound. A
  // check of the whole record against the bounds would wrongly turn this migration away.
  settings.file_log_paths = {"/var/log/app.log"};
  settings.ignored_log_paths.assign(models::kMaxSettingsListEntries + 1, "/var/log/app.log");
  settings.self_log_watched_seeded = false;
  store_with_row(path, settings);

  auto store = Store::open(path);
  ASSERT_TRUE(store) << store.error().chain();
  const auto stored = models::settings_from_text(SqlProbe(path).text("SELECT json FROM settings")).value();
  // The own log is appended after the user's entry. Its path comes from the static
  // `Store::data_dir()`, not from the temporary folder this store was opened in.
  EXPECT_EQ(stored.file_log_paths,
            (std::vector<std::string>{"/var/log/app.log", models::path_text(Store::data_dir() / "quorvex.log")}));
  EXPECT_TRUE(stored.self_log_watched_seeded);
  // All 2001 entries are written back; the save does not cut the list down to its bound.
  EXPECT_EQ(stored.ignored_log_paths, settings.ignored_log_paths);
}

TEST(StoreOpen, MissingRowIsSeededWithoutMigration) {
  TempDir dir;
  const auto path = dir / "quorvex.db";
  ASSERT_TRUE(Store::open(path));
  // Only the row goes, the table stays, so the next opening finds a settled schema without
  // settings.
  SqlProbe(path).exec("DELETE FROM settings");
  LogCapture capture;
  ASSERT_TRUE(Store::open(path));
  EXPECT_EQ(SqlProbe(path).text("SELECT json FROM settings"), models::to_json_text(models::AppSettings::defaults()));
  EXPECT_FALSE(capture.contains("migrated settings for current platform"));
}

TEST(StoreOpen, DirectoryWhereTheDatabaseShouldBeIsAClearError) {
  TempDir dir;
  const auto path = dir / "quorvex.db";
  std::filesystem::create_directory(path);
  auto store = Store::open(path);
  ASSERT_FALSE(store);
  EXPECT_NE(store.error().chain().find("is a directory"), std::string::npos) << store.error().chain();
  // The failed opening must not leave a journal or any other file inside the directory either.
  EXPECT_TRUE(std::filesystem::is_empty(path));
}

TEST(StoreOpen, PathWithNulCharacterIsRefused) {
  TempDir dir;
  std::string name = (dir / "quorvex").string();
  // The NUL is appended as a character, because a C string literal handed over whole would end at
  // it. Passed on as a C string, this path would read as `quorvex` and name a different file.
  name += '\0';
  name += ".db";
  auto store = Store::open(std::filesystem::path(name));
  ASSERT_FALSE(store);
}

// Root ignores permission bits, so the subject runs in a child that drops to
// nobody on a folder it owns.
TEST(StoreOpen, ReadOnlyDatabaseFailsWithSqlitesErrorAndKeepsItsRows) {
  TempDir dir;
  // A folder of its own can be handed to the other user while the temporary folder around it keeps
  // its owner.
  const auto folder = dir / "ro";
  const auto path = folder / "quorvex.db";
  {
    // This store goes out of scope before the modes change, so the child opens the file anew
    // instead of sharing a connection across the fork.
    auto store = Store::open(path);
    ASSERT_TRUE(store);
    ASSERT_TRUE((*store)->upsert_issue(quorvex_test::finding("threshold:cpu")));
  }
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  // The child needs search permission on the outer folder to reach the database at all; without it
  // the failure would be of another kind.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  // Changing the owner takes privileges, so a run as an ordinary user is skipped here.
  if (::chown(folder.c_str(), 65534, 65534) != 0 || ::chown(path.c_str(), 65534, 65534) != 0) {
    GTEST_SKIP() << "cannot hand the folder to an unprivileged user";
  }

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through `_exit` on every path. Returning would run the remaining tests a
  // second time, and a plain exit would run the parent's exit handlers and flush its buffered
  // output twice.
  if (child == 0) {
    // The group goes first: once the user id is dropped, the process may no longer change its
    // group.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(77);
    auto store = Store::open(path);
    // Turns an error into an exit code: 0 when SQLite's `readonly` is in the chain, 3 for anything
    // else, with the text on stderr for the parent's log.
    const auto readonly = [](const Error& error) {
      if (error.chain().find("readonly") != std::string::npos) return 0;
      std::fprintf(stderr, "unexpected error: %s\n", error.chain().c_str());
      return 3;
    };
    // The refusal may come from the opening or from the first write. Both are accepted, provided
    // the error is the same.
    if (!store) ::_exit(readonly(store.error()));
    auto written = (*store)->upsert_issue(quorvex_test::finding("threshold:memory"));
    if (written) ::_exit(4);
    ::_exit(readonly(written.error()));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit code, so this check has to come before WEXITSTATUS is
  // read.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot drop privileges";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: another error, 4: the write succeeded";
  ::chmod(path.c_str(), 0644);
  // The issue saved before the file became read-only is there, and `threshold:memory` is not.
  EXPECT_EQ(SqlProbe(path).text("SELECT group_concat(fingerprint) FROM issues"), "threshold:cpu");
}

// ---- the file under the database's name ----

// A folder the user made, or named on the command line, is open to others,
// and so is the usual umask: the new file must not take either.
TEST(StoreOpen, NewFileIsPrivateInAnOpenFolderUnderAnOpenUmask) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const auto path = dir / "quorvex.db";
  // A umask of 022 would leave a file created with 0666 at 0644, readable by others. The umask
  // belongs to the whole process, so it is put back before the first assertion can leave the test.
  const mode_t umask_before = ::umask(022);
  auto store = Store::open(path);
  ::umask(umask_before);
  ASSERT_TRUE(store) << store.error().chain();
  // The empty suffix is the database itself. The store is still open, so both side files exist.
  for (const std::string suffix : {"", "-wal", "-shm"}) {
    struct stat info {};
    ASSERT_EQ(::stat((path.string() + suffix).c_str(), &info), 0) << suffix;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << suffix;
  }
}

TEST(StoreOpen, PlantedFileUnderTheNameIsRefusedByNameAndNotFollowed) {
  for (const auto& planted : quorvex_test::kPlantedCases) {
    SCOPED_TRACE(planted.name);
    TempDir dir;
    // Gives the planted entry somewhere outside the data folder to lead to.
    TempDir elsewhere;
    const auto path = dir / "quorvex.db";
    ASSERT_TRUE(quorvex_test::plant(planted.planted, path, elsewhere.path()));
    // The state is taken before and after the opening, so a refusal that still wrote to, replaced
    // or removed the entry fails the test.
    const std::string before = quorvex_test::planted_state(path);

    auto store = Store::open(path);
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().chain(), "open " + path.string() + ": " + planted.error_text);
    EXPECT_EQ(quorvex_test::planted_state(path), before);
  }
}

// SQLite refuses a link anywhere in the path it opens, so a data folder
// reached through one is opened by its resolved path.
TEST(StoreOpen, FolderReachedThroughALinkOpensTheFileInIt) {
  TempDir dir;
  std::filesystem::create_directory(dir / "real");
  std::filesystem::create_directory_symlink(dir / "real", dir / "linked");
  // The store is opened through the link and then looked up under the real folder, which shows
  // that the file landed there.
  ASSERT_TRUE(Store::open(dir / "linked" / "quorvex.db"));
  EXPECT_EQ(SqlProbe(dir / "real" / "quorvex.db").integer("SELECT count(*) FROM settings"), 1);
}

// The other program holds the write lock of the new, still empty file while
// it writes the header that switches it to WAL; an opening that meets it
// then waits for it, as it waits for any other lock.
TEST(StoreOpen, FirstOpeningWaitsForAnotherProgramSwitchingTheNewFile) {
  TempDir dir;
  const auto path = dir / "quorvex.db";
  SqlProbe other(path);
  // BEGIN IMMEDIATE takes the write lock at once, so the lock is held before the opening starts.
  other.exec("BEGIN IMMEDIATE");
  std::thread finish([&other] {
    // The opening has to outlast this delay; one that gave up at the first busy answer would fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.exec("COMMIT");
  });
  auto store = Store::open(path);
  // The join comes before the assertion: a failing ASSERT would return with the thread still
  // joinable, and its destructor would then end the program.
  finish.join();
  ASSERT_TRUE(store) << store.error().chain();
  EXPECT_EQ(SqlProbe(path).text("PRAGMA journal_mode"), "wal");
}

// ---- evidence backfill ----

struct BackfillCase {
  // Shown in the trace when a case fails.
  const char* name;
  // Decides whether the row is touched at all: a `filelog:` prefix in any letter case qualifies.
  const char* source;
  const char* evidence;
  const char* first_seen;
  const char* last_seen;
  // Expected after the opening.
  const char* new_evidence;
  // Moves back to the parsed time if that is earlier. A stored June with a March log line becomes
  // March; a stored January stays.
  const char* new_first_seen;
  // Takes the parsed time even when that is earlier than the stored one, so June becomes March. It
  // is capped at the opening's clock, and stays as stored when the line has no time.
  const char* new_last_seen;
  // Whether the row is rewritten, and so adds to the number in the log message.
  bool counted;
};

// The three times are ordered `kEarly`, `kParsed`, `kMid`: January, March and June 2024. The cases
// rely on the parsed time lying between the stored ones.
constexpr const char* kMid = "2024-06-01T00:00:00+00:00";
constexpr const char* kEarly = "2024-01-01T00:00:00+00:00";
constexpr const char* kParsed = "2024-03-01T10:00:00+00:00";
// The clock of the opening that backfills.
constexpr const char* kOpening = "2026-03-01T08:00:00+00:00";

// The place of the `LogTime` line depends on the evidence. It goes after the last header when a
// blank line follows, in front of a bare log line, and at the very end when headers run into the
// log line without a blank one. The position in this table is the row's id, so a new case belongs
// at the end.
const BackfillCase kBackfillCases[] = {
    {"header block without a time", "filelog:/a.log", "Path: /a.log\nLocation: L\n\n[line without a time]", kMid, kMid,
     "Path: /a.log\nLocation: L\nLogTime: none\n\n[line without a time]", kMid, kMid, true},
    {"bare line, stored times later", "filelog:/a.log", "2024-03-01T10:00:00Z disk failure", kMid, kMid,
     "LogTime: 2024-03-01T10:00:00+00:00\n2024-03-01T10:00:00Z disk failure", kParsed, kParsed, true},
    {"bare line, first seen earlier stays", "filelog:/a.log", "2024-03-01T10:00:00Z disk failure", kEarly, kMid,
     "LogTime: 2024-03-01T10:00:00+00:00\n2024-03-01T10:00:00Z disk failure", kEarly, kParsed, true},
    {"header block with a time", "filelog:/var/log/install.log",
     "Path: /var/log/install.log\nLocation: System logs\n\n2024-03-01T10:00:00Z installer error", kMid, kMid,
     "Path: /var/log/install.log\nLocation: System logs\nLogTime: 2024-03-01T10:00:00+00:00\n\n"
     "2024-03-01T10:00:00Z installer error",
     kParsed, kParsed, true},
    {"header without blank line, CRLF", "filelog:/a.log", "Path: /a.log\r\n  2024-03-01T10:00:00Z boom  ", kMid, kMid,
     "Path: /a.log\r\n  2024-03-01T10:00:00Z boom  \nLogTime: 2024-03-01T10:00:00+00:00", kParsed, kParsed, true},
    {"headers only", "filelog:/a.log", "Path: /a.log\nLocation: L\n", kMid, kMid, "Path: /a.log\nLocation: L\n", kMid,
     kMid, false},
    {"upper-case source is a file log", "FILELOG:/x", "no time here", kMid, kMid, "LogTime: none\nno time here", kMid,
     kMid, true},
    {"lower-case logtime counts as done", "filelog:/a.log", "logtime: none\nline", kMid, kMid, "logtime: none\nline",
     kMid, kMid, false},
    {"other sources are left alone", "threshold", "no time here", kMid, kMid, "no time here", kMid, kMid, false},
    {"a time after the clock counts as the clock's", "filelog:/a.log", "2099-03-01T10:00:00Z disk failure", kMid, kMid,
     "LogTime: 2099-03-01T10:00:00+00:00\n2099-03-01T10:00:00Z disk failure", kMid, kOpening, true},
};

TEST(StoreOpen, BackfillGivesFileLogEvidenceItsLogTimeLine) {
  TempDir dir;
  const auto path = dir / "quorvex.db";
  ASSERT_TRUE(Store::open(path));
  int counted = 0;
  {
    SqlProbe probe(path);
    int row = 0;
    for (const auto& c : kBackfillCases) {
      // %Q quotes each value and doubles the quotes in it, so evidence text can hold any of them.
      // The string comes from SQLite's allocator and has to go back through `sqlite3_free`.
      auto* statement = sqlite3_mprintf(
          "INSERT INTO issues (id, fingerprint, title, summary, severity, category, occurrence_count, first_seen, "
          "last_seen, recommendations_json, evidence, source) VALUES ('%d', 'fp%d', 't', 's', 'info', 'updates', 1, "
          "%Q, %Q, '[]', %Q, %Q)",
          row, row, c.first_seen, c.last_seen, c.evidence, c.source);
      probe.exec(statement);
      sqlite3_free(statement);
      // Seven of the ten cases count, so the message looked for below names 7.
      counted += c.counted ? 1 : 0;
      ++row;
    }
  }

  LogCapture capture;
  // A fixed clock makes the cap testable: the line from 2099 gets 2026-03-01T08:00:00 as its last
  // time, while its `LogTime` line keeps 2099.
  const ManualClock clock(kOpening);
  ASSERT_TRUE(Store::open(path, clock));
  SqlProbe probe(path);
  int row = 0;
  // Runs in the same order as the inserts, since the ids are the positions.
  for (const auto& c : kBackfillCases) {
    SCOPED_TRACE(c.name);
    const auto stored =
        probe.rows("SELECT evidence, first_seen, last_seen FROM issues WHERE id = '" + std::to_string(row++) + "'");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0][0], c.new_evidence);
    EXPECT_EQ(stored[0][1], c.new_first_seen);
    EXPECT_EQ(stored[0][2], c.new_last_seen);
  }
  const auto* logged = capture.find("backfilled log timestamps on " + std::to_string(counted) + " issue(s)");
  ASSERT_NE(logged, nullptr);
  EXPECT_EQ(logged->level, logbook::Level::info);

  // Rows that were rewritten are never selected again; the header-only one is.
  LogCapture again;
  ASSERT_TRUE(Store::open(path));
  EXPECT_FALSE(again.contains("backfilled log timestamps on " + std::to_string(counted) + " issue(s)"));
  // Id 5 is the `headers only` case: however often it is selected, its text must not grow.
  EXPECT_EQ(probe.text("SELECT evidence FROM issues WHERE id = '5'"), "Path: /a.log\nLocation: L\n");
}

TEST(StoreOpen, FailingBackfillIsLoggedKeepsEarlierRowsAndTheOpeningSucceeds) {
  TempDir dir;
  const auto path = dir / "quorvex.db";
  ASSERT_TRUE(Store::open(path));
  {
    SqlProbe probe(path);
    // The trigger lets the first row through and aborts the update of the second, so the backfill
    // fails halfway. The `x` times are no dates, which does not matter as neither evidence text
    // holds a time to compare them with.
    probe.exec(
        "INSERT INTO issues (id, fingerprint, title, summary, severity, category, occurrence_count, first_seen, "
        "last_seen, recommendations_json, evidence, source) VALUES "
        "('1', 'fp1', 't', 's', 'info', 'updates', 1, 'x', 'x', '[]', 'no time', 'filelog:/a.log'), "
        "('2', 'fp2', 't', 's', 'info', 'updates', 1, 'x', 'x', '[]', 'no time', 'filelog:/b.log');"
        "CREATE TRIGGER refuse BEFORE UPDATE ON issues WHEN old.id = '2' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  }
  LogCapture capture;
  auto store = Store::open(path);
  ASSERT_TRUE(store) << store.error().chain();
  // The text after the colon is the message raised by the trigger, passed on from SQLite.
  const auto* warning = capture.find("filelog timestamp backfill failed: refused");
  ASSERT_NE(warning, nullptr);
  EXPECT_EQ(warning->level, logbook::Level::warn);
  // The first row keeps its new line, so the failure of the second does not roll it back.
  EXPECT_EQ(SqlProbe(path).rows("SELECT evidence FROM issues ORDER BY id"),
            (std::vector<std::vector<std::string>>{{"LogTime: none\nno time"}, {"no time"}}));
}

}  // namespace
}  // namespace quorvex_lib::store
