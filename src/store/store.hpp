// The SQLite store: settings, issues, samples, file-log cursors, triage
// bookkeeping and group summaries, all in one database file that the desktop
// program and the command-line tool use at the same time.
//
// One connection behind one mutex, taken per operation. Every read-decide-
// write (an upsert, every settings change) runs inside one BEGIN IMMEDIATE
// transaction, so neither another thread nor the other program can slip a
// write in between and have it lost. The one exception is acknowledging a
// group's or a log file's issues: the ids are read first and each issue is
// then acknowledged by a statement of its own, so other writes may come in
// between, and an issue that recurs meanwhile is still acknowledged.
// Nothing is logged while the mutex is held or a transaction is open: the
// activity log writes to the same file through its own connection and would
// wait on our lock.
//
// The Gemini API key lives in the OS keyring when one is reachable; the
// settings row then holds "". Records returned to callers carry the key in
// the clear; masking it is the front ends' duty. A key taken out of the row
// leaves no copy in the file: freed space is overwritten with zeros, and the
// write-ahead log, whose older frames keep every page as it was written, is
// emptied by a checkpoint; a purge another connection keeps from finishing
// is recorded in the database and finished by any program that has it open
// (see retry_wal_purge and close).
#pragma once

#include "core/error.hpp"
#include "core/time.hpp"
#include "models/records.hpp"
#include "models/settings.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex_lib::store {

namespace detail {
class Connection;
}

// What a scan or the file-log collector reports about one problem.
struct IssueUpsert {
  std::string fingerprint;
  std::string title;
  std::string summary;
  models::Severity severity = models::Severity::info;
  models::Category category = models::Category::other;
  std::vector<std::string> recommendations;
  std::optional<std::string> evidence;
  std::string source;
  // When the problem was seen (the timestamp writer's form); blank, absent
  // or after now means now.
  std::optional<std::string> observed_at;
  // Byte offset of the log window the finding came from; a window whose
  // bytes were stored already for this source does not count again.
  std::optional<std::uint64_t> ingest_offset;
};

struct UpsertResult {
  // The issue as the caller's decisions need it (new or recurring, count,
  // severity, id); it never carries the stored triage data.
  models::Issue issue;
  bool is_new = false;
};

struct OpenCounts {
  std::uint64_t critical = 0;
  std::uint64_t warning = 0;
  std::uint64_t info = 0;

  friend bool operator==(const OpenCounts&, const OpenCounts&) = default;
};

struct FileCursor {
  std::int64_t offset = 0;
  std::optional<std::string> fingerprint;
  // Raised by every write of the row, so that a cursor read once never
  // equals a later one, whatever offset that holds.
  std::int64_t version = 0;

  friend bool operator==(const FileCursor&, const FileCursor&) = default;
};

// Decides from an issue's source and severity whether a listing keeps it.
using IssueKeep = std::function<bool(std::string_view source, models::Severity severity)>;
// Sees one issue of a listing.
using IssueVisit = std::function<void(const models::Issue&)>;

// Changes the settings as stored right now. Return true to save the record,
// false to leave the row untouched; an error aborts without saving. It runs
// inside the store's transaction: it must not call the store or log.
using SettingsChange = std::function<Result<bool>(models::AppSettings&)>;

class Store {
 public:
  // The data directory of both programs (QUORVEX_DATA_DIR or the per-user
  // default); creates nothing.
  static std::filesystem::path data_dir();

  // Opens (creating folder and file when missing) and brings the schema, the
  // settings row and old file-log evidence up to date. `clock` must outlive
  // the store.
  static Result<std::unique_ptr<Store>> open(const std::filesystem::path& path,
                                             const time::Clock& clock = time::system_clock());

  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  // Runs close().
  ~Store();

  const std::filesystem::path& path() const { return path_; }

  // ---- the write-ahead log ----
  // A settings write that takes a Gemini key out of the row (removed, or
  // replaced by another) records a purge in the same transaction, then
  // checkpoints the log into the database and empties it at once, without
  // waiting for other connections, and clears the record. When another
  // connection's transaction kept that from finishing (a read holds the
  // key's old pages in the log and, copied in as far as that read allows,
  // in the database file), the record stays, and this finishes it in the
  // same way once nothing is in the way, whichever program recorded it; run
  // after each scan.
  void retry_wal_purge();
  // This program's last use of the store: the log is checkpointed into the
  // database and emptied, so the last program out leaves none of its older
  // pages behind, and a recorded purge is finished with it. With a purge of
  // this program's still due it waits for other connections up to the busy
  // time-out; otherwise it gives way to them at once, since the last one
  // out, or the next scan, finds none. The store stays usable: a thread of
  // the desktop program may still reach it until the process ends.
  void close();

  // ---- settings ----
  // The JSON text of the settings row, as stored (the key as the row holds it).
  Result<std::optional<std::string>> get_settings_raw();
  // The settings with the Gemini key resolved: the row's key when not empty,
  // else the keyring's, else "". No row: the defaults, nothing written.
  Result<models::AppSettings> get_settings();
  // The settings as the row holds them, without asking the keyring: what a
  // scan reads, since it never needs the key.
  Result<models::AppSettings> get_settings_row() { return read_settings_row(); }
  // Saves the whole record (last writer wins for every field).
  Result<void> save_settings(const models::AppSettings& settings);
  // Re-reads the record inside one transaction, applies `change` and saves:
  // nothing another thread or program saved meanwhile is lost. Gives the
  // record as saved, or absent when `change` declined. A change that takes
  // the record over a bound further than the stored one is refused
  // (models::check_settings_change), nothing saved. The keyring is touched
  // only when the change altered the key.
  Result<std::optional<models::AppSettings>> modify_settings(const SettingsChange& change);
  // Gives older file-log evidence its "LogTime:" line; returns the number of
  // issues rewritten. Run by open().
  Result<std::size_t> backfill_filelog_timestamps();

  // ---- issues ----
  // Severity order; without acknowledged issues also without suppressed ones.
  Result<std::vector<models::Issue>> list_issues(bool include_acknowledged);
  // The issues list_issues gives that `keep` keeps, in the same order,
  // without the list: each is handed to `visit` in one record reused for the
  // next. The rows are read twice in one snapshot, first for what decides
  // their place and whether they read at all, so a row that does not read
  // fails the listing before `visit` sees any. `keep` and `visit` run while
  // the store reads: they must not call the store or log.
  Result<void> visit_issues(bool include_acknowledged, const IssueKeep& keep, const IssueVisit& visit);
  Result<std::optional<models::Issue>> get_issue(std::string_view id);
  // True when an issue with that fingerprint exists and is not acknowledged.
  Result<bool> has_open_issue(std::string_view fingerprint);
  Result<UpsertResult> upsert_issue(const IssueUpsert& upsert);
  // Stores the findings of one window of a log file, read from where the
  // cursor stood as the read found it (`seen`), and moves the cursor to the
  // window's end (clearing its fingerprint) in one transaction: on failure
  // neither happens. Gives one result per upsert, or none when the cursor no
  // longer holds `seen`: another program (or scan) stored a window of that
  // file or restarted it in the meantime, so some of these bytes are stored
  // already or belong to a file that is no longer there, and the rest are
  // the next read's, from where the cursor now stands.
  Result<std::vector<UpsertResult>> store_log_window(std::string_view cursor_key, const FileCursor& seen,
                                                     std::int64_t end_offset, const std::vector<IssueUpsert>& upserts);
  // A log file seen for the first time (`seen` absent), shrunk or replaced
  // starts again at `offset`, its end: in one transaction, the ingest
  // offsets of the issues of `shrunk_source` are cleared (when given, so
  // that lines at low offsets count again) and the cursor is moved there,
  // its fingerprint cleared. Only while the cursor still holds `seen`:
  // false, with nothing written, when another program moved it meanwhile.
  Result<bool> restart_file_cursor(std::string_view key, const std::optional<FileCursor>& seen, std::int64_t offset,
                                   const std::optional<std::string>& shrunk_source);
  // True when an issue with that id exists (acknowledged already or not).
  Result<bool> acknowledge_issue(std::string_view id);
  // These three return the number of issues acknowledged.
  Result<std::size_t> acknowledge_issues_by_group(std::string_view key);
  Result<std::size_t> acknowledge_issues_by_log_path(std::string_view path);
  Result<std::size_t> acknowledge_wifi_threshold_issues();
  // Open, unsuppressed issues; a dismissed one counts as info.
  Result<OpenCounts> count_open_by_severity();

  // ---- samples, cursors, retention ----
  Result<void> insert_sample(std::uint8_t score, const models::HealthMetrics& metrics, std::uint64_t critical_count,
                             std::uint64_t warning_count);
  // Samples of the last `hours` hours, oldest first.
  Result<std::vector<models::TimelinePoint>> timeline(std::int64_t hours);
  Result<std::optional<FileCursor>> get_file_cursor(std::string_view key);
  // Sets a cursor outright, whatever it held: for fixtures and tests; a scan
  // moves cursors only through store_log_window and restart_file_cursor.
  Result<void> set_file_cursor(std::string_view key, std::int64_t offset,
                               const std::optional<std::string>& fingerprint);
  // Deletes samples and acknowledged issues older than the period.
  Result<void> prune(std::uint32_t retention_days);

  // ---- settings list edits (each returns the record as saved) ----
  Result<models::AppSettings> ignore_group(std::string_view key);
  Result<models::AppSettings> unignore_group(std::string_view key);
  Result<models::AppSettings> ignore_log_path(std::string_view path);
  Result<models::AppSettings> unignore_log_path(std::string_view path);
  Result<models::AppSettings> exclude_log_path(std::string_view path);
  Result<models::AppSettings> unexclude_log_path(std::string_view path);
  Result<models::AppSettings> toggle_favorite_group(std::string_view key);
  // Appends the trimmed value unless empty or present (ASCII case-insensitive).
  static void ensure_list_entry(std::vector<std::string>& list, std::string_view value);
  // Removes the first entry equal to the trimmed value (ASCII case-insensitive).
  static void remove_list_entry(std::vector<std::string>& list, std::string_view value);

  // ---- triage bookkeeping and group summaries ----
  // Queues an issue for automatic triage unless it has a verdict already.
  Result<void> mark_issue_pending_triage(std::string_view id);
  Result<std::vector<models::Issue>> list_pending_triage_issues(std::size_t limit);
  Result<std::vector<models::Issue>> list_recent_triaged_issues(std::size_t limit);
  // Takes one automatic Gemini call of today's budget; false when none is left.
  Result<bool> consume_gemini_auto_triage_slot();
  // Writes a verdict ("keep", "dismiss", anything else is uncertain) and books
  // its cost; absent when no issue has that id.
  Result<std::optional<models::Issue>> apply_gemini_triage(std::string_view id, std::string_view decision,
                                                           std::string_view summary,
                                                           const std::optional<std::string>& detail,
                                                           std::optional<double> cost_usd);
  Result<std::vector<models::GroupSummary>> list_group_summaries();
  Result<void> upsert_group_summary(std::string_view group_key, std::string_view label, std::string_view summary,
                                    std::optional<double> cost_usd);

 private:
  enum class SettingsOpening { unchanged, seeded, migrated };

  Store(std::filesystem::path path, std::unique_ptr<detail::Connection> connection, const time::Clock& clock);

  std::string now_text() const;
  // One upsert inside the caller's transaction; the mutex must be held.
  Result<UpsertResult> upsert_within(const IssueUpsert& upsert, const std::string& now);
  // The settings row as stored, key untouched; defaults when there is none.
  // Never calls the keyring: for the store's own filters and bookkeeping.
  Result<models::AppSettings> read_settings_row();
  // The filters' settings: the row, or the defaults when it cannot be read.
  models::AppSettings filter_settings();
  // What a listing tests each row against: none with acknowledged issues
  // included or when no list hides anything.
  std::optional<models::AppSettings> suppression_settings(bool include_acknowledged);
  // The table's row count, room for a whole listing; the mutex must be held.
  Result<std::int64_t> count_issue_rows();
  // modify_settings on the row alone, for the store's own bookkeeping: the
  // keyring is never read or written; the key is what the row holds.
  Result<bool> modify_settings_row(const SettingsChange& change);
  // Opening: the schema, the column migrations and the settings row, in one
  // transaction.
  Result<SettingsOpening> bring_up_to_date();
  // Seeds a missing settings row, or migrates a stored one for this
  // platform; a row that does not read as settings fails. The mutex must be
  // held and a transaction open.
  Result<SettingsOpening> seed_or_migrate_settings();
  // A list edit's first step, before it acknowledges anything: the row
  // reads, and the change applied to it stays within the bounds.
  Result<void> check_list_change(const std::function<void(models::AppSettings&)>& change);
  // A list edit's last step: the change applied to the re-read record.
  Result<models::AppSettings> save_list_change(const std::function<void(models::AppSettings&)>& change);
  Result<std::size_t> acknowledge_each(const std::vector<std::string>& ids);
  std::string keyring_account() const;
  // In a settings write's transaction whose row key goes from `before` to
  // `after`: a key taken out of the row records a purge, committed with the
  // removal. True when it did. The mutex must be held.
  Result<bool> record_purge_if_key_left(const std::string& before, const std::string& after);
  // After that write committed: the purge is due in this program and tried
  // at once. False when that left it undone. The mutex must be held.
  bool start_wal_purge();
  // The newest purge recorded by any program and not yet finished; absent
  // when none is (or the record cannot be read). The mutex must be held.
  std::optional<std::int64_t> newest_recorded_purge();
  // Empties the log (waiting for other connections when `wait`); a success
  // ends this program's due purge and clears the purges recorded before it.
  // True on success. The mutex must be held.
  bool try_wal_purge(bool wait);

  const std::filesystem::path path_;
  const time::Clock& clock_;
  // Guards connection_; taken per operation and never held across a call
  // into another public method, the keyring or the log.
  std::mutex mutex_;
  std::unique_ptr<detail::Connection> connection_;
  // A key this program took out of the row may still have old pages in the
  // files: its close waits for the purge. Guarded by mutex_.
  bool wal_purge_due_ = false;
};

}  // namespace quorvex_lib::store
