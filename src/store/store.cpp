// Opening the store: folder and file, connection settings, schema, the
// column migrations, the settings row and the evidence backfill.
#include "store/store.hpp"

#include "collectors/filelog/timestamp.hpp"
#include "core/files.hpp"
#include "core/text.hpp"
#include "logbook/log.hpp"
#include "store/data_dir.hpp"
#include "store/database_file.hpp"
#include "store/internal.hpp"
#include "store/sqlite.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace quorvex_lib::store {
namespace {

// The connection's settings, made outside any transaction, after the busy
// time-out and the switch to WAL (use_write_ahead_log). The file is read
// through a memory map: every opening scans the whole issues table and a
// listing scans it again, and copying each page into a cache of our own
// would cost a read call and a fresh page of memory per page, every time.
// What a write frees is overwritten with zeros: the settings row may hold
// the Gemini key, and each of its writes frees the row's old copy.
constexpr const char* kConnectionSettings = R"sql(
PRAGMA foreign_keys = ON;
PRAGMA synchronous = NORMAL;
PRAGMA mmap_size = 268435456;
PRAGMA secure_delete = ON;
)sql";

// The first 13 columns of `issues` and the first 3 of `file_log_cursors`
// are the original tables; every later column comes from the migrations
// below, in a new database too, so old and new files end up with the same
// column order. `pending_key_purges` holds
// one row per removal of a Gemini key whose old pages may still be in the
// file or its write-ahead log, so that whichever program has the store open
// finishes the purge, even once the one that removed the key has ended.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS settings (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  json TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS issues (
  id TEXT PRIMARY KEY,
  fingerprint TEXT NOT NULL UNIQUE,
  title TEXT NOT NULL,
  summary TEXT NOT NULL,
  severity TEXT NOT NULL,
  category TEXT NOT NULL,
  occurrence_count INTEGER NOT NULL,
  first_seen TEXT NOT NULL,
  last_seen TEXT NOT NULL,
  acknowledged INTEGER NOT NULL DEFAULT 0,
  recommendations_json TEXT NOT NULL,
  evidence TEXT,
  source TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS samples (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  timestamp TEXT NOT NULL,
  score INTEGER NOT NULL,
  cpu REAL NOT NULL,
  memory REAL NOT NULL,
  disk_free REAL NOT NULL,
  wifi REAL,
  critical_count INTEGER NOT NULL,
  warning_count INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS event_bookmarks (
  channel TEXT PRIMARY KEY,
  bookmark TEXT NOT NULL,
  last_record_id INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS file_log_cursors (
  path TEXT PRIMARY KEY,
  offset INTEGER NOT NULL,
  fingerprint TEXT
);
CREATE TABLE IF NOT EXISTS group_summaries (
  group_key TEXT PRIMARY KEY,
  label TEXT NOT NULL,
  summary TEXT NOT NULL,
  generated_at TEXT NOT NULL,
  cost_usd REAL
);
CREATE TABLE IF NOT EXISTS pending_key_purges (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  recorded_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_issues_severity ON issues(severity);
CREATE INDEX IF NOT EXISTS idx_samples_ts ON samples(timestamp);
)sql";

struct ColumnMigration {
  const char* table;
  const char* name;
  const char* statement;
};

// A cursor row's version starts at 0 in a file from before it, which no
// write of this version stores again.
constexpr std::array<ColumnMigration, 7> kColumnMigrations{{
    {"issues", "last_ingest_offset", "ALTER TABLE issues ADD COLUMN last_ingest_offset INTEGER"},
    {"issues", "triage_status", "ALTER TABLE issues ADD COLUMN triage_status TEXT NOT NULL DEFAULT 'none'"},
    {"issues", "triage_summary", "ALTER TABLE issues ADD COLUMN triage_summary TEXT"},
    {"issues", "triaged_at", "ALTER TABLE issues ADD COLUMN triaged_at TEXT"},
    {"issues", "triage_cost_usd", "ALTER TABLE issues ADD COLUMN triage_cost_usd REAL"},
    {"issues", "triage_detail", "ALTER TABLE issues ADD COLUMN triage_detail TEXT"},
    {"file_log_cursors", "version", "ALTER TABLE file_log_cursors ADD COLUMN version INTEGER NOT NULL DEFAULT 0"},
}};

// The name compares byte for byte.
Result<bool> has_column(detail::Connection& connection, std::string_view table, std::string_view name) {
  auto column = TRY(connection.prepare("SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2"));
  return column.bind(1, table).bind(2, name).step();
}

Result<void> migrate_columns(detail::Connection& connection) {
  for (const auto& migration : kColumnMigrations) {
    if (TRY(has_column(connection, migration.table, migration.name))) continue;
    TRY(connection.execute(migration.statement));
  }
  return {};
}

// The name SQLite is to open, `path` (`given` made absolute), in the folder
// made when missing. The folder is made and judged under the name it was
// given, which a refusal shows as the other refusals of the folder do. An
// existing file is left as it is, so a read-only one fails with SQLite's
// own error.
Result<std::filesystem::path> prepare_database_file(const std::filesystem::path& given,
                                                    const std::filesystem::path& path) {
  TRY(ensure_data_dir(given.has_parent_path() ? given.parent_path() : std::filesystem::path(".")));
  return claim_database_file(path);
}

// The backfill's row test, `source LIKE 'filelog:%' AND evidence IS NOT NULL
// AND evidence NOT LIKE '%LogTime:%'`, as one function of the two columns.
// LIKE walks each text character by character and does its work twice per
// row; this reads each operand the way LIKE does (its text up to the first
// NUL, ASCII letters in either case) and stops at the first answer. Every
// opening scans the whole table with it, so it is what an opening costs.
// Nearly every row is a file log's, so one call that is given both columns
// costs less than a second function that would spare them their evidence.
constexpr std::string_view kFileLogSourcePrefix = "filelog:";
constexpr std::string_view kLogTimeMarker = "LogTime:";
constexpr const char* kNeedsLogTimeFunction = "quorvex_needs_log_time";

// Absent for NULL, as LIKE's operand. The bytes run on past a NUL, where
// LIKE stops: the tests below account for that.
std::optional<std::string_view> like_operand(sqlite3_value* value) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
  if (text == nullptr) return std::nullopt;
  return std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(value)));
}

// The prefix holds no NUL, so a NUL within its length is a mismatch, as it
// is for LIKE, and bytes after it never matter. The collector writes it in
// this case, which is tried first.
bool is_file_log_source(std::string_view source) {
  return source.starts_with(kFileLogSourcePrefix) || text::starts_with_ignore_ascii_case(source, kFileLogSourcePrefix);
}

// Only a marker before the first NUL counts. The collector writes it in this
// case, so one exact search mostly answers.
bool has_log_time_marker(std::string_view evidence) {
  const std::size_t exact = evidence.find(kLogTimeMarker);
  if (exact != std::string_view::npos && evidence.substr(0, exact).find('\0') == std::string_view::npos) return true;
  return text::contains_ignore_ascii_case(evidence.substr(0, evidence.find('\0')), kLogTimeMarker);
}

void needs_log_time(sqlite3_context* context, int, sqlite3_value** arguments) {
  const auto source = like_operand(arguments[0]);
  if (!source || !is_file_log_source(*source)) {
    sqlite3_result_int(context, 0);
    return;
  }
  const auto evidence = like_operand(arguments[1]);
  sqlite3_result_int(context, evidence && !has_log_time_marker(*evidence) ? 1 : 0);
}

Result<void> define_backfill_test(detail::Connection& connection) {
  const int code = sqlite3_create_function_v2(connection.handle(), kNeedsLogTimeFunction, 2,
                                              SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, nullptr,
                                              needs_log_time, nullptr, nullptr, nullptr);
  if (code != SQLITE_OK) return fail(detail::sqlite_error(connection.handle(), code));
  return {};
}

Result<std::unique_ptr<detail::Connection>> open_connection(const std::filesystem::path& file) {
  auto connection = TRY_CONTEXT(detail::Connection::open(file), "open sqlite");
  TRY(define_backfill_test(connection));
  TRY(use_write_ahead_log(connection.handle()));
  TRY(connection.execute(kConnectionSettings));
  return std::make_unique<detail::Connection>(std::move(connection));
}

}  // namespace

Store::Store(std::filesystem::path path, std::unique_ptr<detail::Connection> connection, const time::Clock& clock)
    : path_(std::move(path)), clock_(clock), connection_(std::move(connection)) {}

Store::~Store() { close(); }

namespace {

constexpr const char* kRecordKeyPurge = "INSERT INTO pending_key_purges (recorded_at) VALUES (?1)";
constexpr const char* kNewestKeyPurge = "SELECT max(id) FROM pending_key_purges";
constexpr const char* kClearKeyPurges = "DELETE FROM pending_key_purges WHERE id <= ?1";

}  // namespace

Result<bool> Store::record_purge_if_key_left(const std::string& before, const std::string& after) {
  if (before.empty() || before == after) return false;
  auto insert = TRY(connection_->prepare(kRecordKeyPurge));
  TRY(insert.bind(1, now_text()).run());
  return true;
}

std::optional<std::int64_t> Store::newest_recorded_purge() {
  auto select = connection_->prepare(kNewestKeyPurge);
  if (!select) return std::nullopt;
  const auto row = select->step();
  if (!row || !*row) return std::nullopt;
  return select->integer(0);
}

// The rows are read before the checkpoint, so those it deletes are removals
// committed before a checkpoint that emptied the log: one recorded by
// another program meanwhile stays for the next chance. Deleting them writes
// the log again, with none of the key's pages; a second checkpoint empties it
// when nothing is in its way, and otherwise leaves it to the next.
bool Store::try_wal_purge(bool wait) {
  const auto recorded = newest_recorded_purge();
  const auto emptied = connection_->empty_wal(wait);
  if (!emptied || !*emptied) return false;
  wal_purge_due_ = false;
  if (!recorded) return true;
  const auto cleared = [&]() -> Result<void> {
    auto transaction = TRY(detail::Transaction::begin(*connection_));
    auto clear = TRY(connection_->prepare(kClearKeyPurges));
    TRY(clear.bind(1, *recorded).run());
    return transaction.commit();
  }();
  if (cleared) (void)connection_->empty_wal(false);
  return true;
}

void Store::retry_wal_purge() {
  {
    std::lock_guard lock(mutex_);
    if (!wal_purge_due_ && !newest_recorded_purge()) return;
    if (try_wal_purge(false)) return;
  }
  LOG_DEBUG(kLogTarget, kWalPurgeDeferred);
}

void Store::close() {
  {
    std::lock_guard lock(mutex_);
    const bool due = wal_purge_due_;
    if (try_wal_purge(due) || !due) return;
  }
  LOG_WARN(kLogTarget, kWalPurgeLeftToOthers);
}

std::filesystem::path Store::data_dir() { return store::data_dir(); }

std::string Store::now_text() const { return time::format_timestamp(clock_.now()); }

Result<std::unique_ptr<Store>> Store::open(const std::filesystem::path& given, const time::Clock& clock) {
  // SQLite reads a relative name that starts with "file:" as a URI (the
  // system library enables them everywhere), so a data directory named
  // "file:x?mode=memory&" would silently become an in-memory database. An
  // absolute path is always a plain file name.
  const std::filesystem::path path = TRY_CONTEXT(files::absolute_path(given), "open sqlite");
  const std::filesystem::path file = TRY(prepare_database_file(given, path));
  auto connection = TRY(open_connection(file));
  std::unique_ptr<Store> store(new Store(path, std::move(connection), clock));

  const auto opening = TRY(store->bring_up_to_date());
  if (opening != SettingsOpening::unchanged) LOG_DEBUG(kLogTarget, "settings persisted");
  if (opening == SettingsOpening::migrated) LOG_INFO(kLogTarget, "migrated settings for current platform");

  auto backfilled = store->backfill_filelog_timestamps();
  if (!backfilled) {
    LOG_WARN(kLogTarget, fmt::format("filelog timestamp backfill failed: {}", backfilled.error().to_string()));
  } else if (*backfilled > 0) {
    LOG_INFO(kLogTarget, fmt::format("backfilled log timestamps on {} issue(s)", *backfilled));
  }
  return store;
}

// Several programs may open a new data directory at the same moment. Each
// makes the schema, adds the missing columns and seeds or migrates the
// settings row in one write transaction, and reads what it checks inside it,
// so the one that waited finds the work of the one before it done.
Result<Store::SettingsOpening> Store::bring_up_to_date() {
  std::lock_guard lock(mutex_);
  auto transaction = TRY(detail::Transaction::begin(*connection_));
  TRY(connection_->execute(kSchema));
  TRY(migrate_columns(*connection_));
  const auto opening = TRY(seed_or_migrate_settings());
  TRY(transaction.commit());
  return opening;
}

// ---- evidence backfill ----

namespace {

constexpr std::array<std::string_view, 3> kEvidenceHeaders{"Path:", "Location:", "LogTime:"};

// The first line of the evidence that is neither empty nor a header.
std::optional<std::string_view> backfill_candidate(std::string_view evidence) {
  while (!evidence.empty()) {
    const std::size_t end = evidence.find('\n');
    std::string_view line = evidence.substr(0, end);
    evidence = end == std::string_view::npos ? std::string_view() : evidence.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = text::trim(line);
    if (line.empty()) continue;
    const bool header = std::any_of(kEvidenceHeaders.begin(), kEvidenceHeaders.end(),
                                    [&](std::string_view prefix) { return line.starts_with(prefix); });
    if (!header) return line;
  }
  return std::nullopt;
}

std::string with_log_time_line(std::string_view evidence, const std::string& log_time_line) {
  if (!evidence.starts_with("Path:")) return log_time_line + "\n" + std::string(evidence);
  const std::size_t blank = evidence.find("\n\n");
  if (blank == std::string_view::npos) return std::string(evidence) + "\n" + log_time_line;
  return std::string(evidence.substr(0, blank)) + "\n" + log_time_line + "\n\n" +
         std::string(evidence.substr(blank + 2));
}

// One row's rewrite, worked out while the rows are read; the writes follow
// once every row is read.
struct BackfillRewrite {
  std::string id;
  std::string evidence;
  // With a time found: the row's first_seen and last_seen after the rewrite.
  std::optional<std::string> first_seen;
  std::optional<std::string> last_seen;
};

// Absent when the evidence has no line to take a time from: such a row is
// left as it is and counted nowhere. The evidence keeps the time as parsed;
// for the row's times one after `now` counts as now, as in an upsert.
std::optional<BackfillRewrite> plan_backfill(std::string_view id, std::string_view evidence,
                                             std::string_view first_seen, const std::string& now) {
  const auto candidate = backfill_candidate(evidence);
  if (!candidate) return std::nullopt;
  const auto log_time = collectors::filelog::parse_log_timestamp(*candidate);
  BackfillRewrite rewrite{std::string(id),
                          with_log_time_line(evidence, "LogTime: " + (log_time ? *log_time : std::string("none"))),
                          std::nullopt, std::nullopt};
  if (log_time) {
    const std::string seen = std::min(*log_time, now);
    rewrite.first_seen = seen < first_seen ? seen : std::string(first_seen);
    rewrite.last_seen = seen;
  }
  return rewrite;
}

Result<void> write_backfill(detail::Connection& connection, const BackfillRewrite& rewrite) {
  if (!rewrite.last_seen) {
    auto update = TRY(connection.prepare("UPDATE issues SET evidence=?1 WHERE id=?2"));
    return update.bind(1, rewrite.evidence).bind(2, rewrite.id).run();
  }
  auto update = TRY(connection.prepare("UPDATE issues SET evidence=?1, first_seen=?2, last_seen=?3 WHERE id=?4"));
  return update.bind(1, rewrite.evidence)
      .bind(2, *rewrite.first_seen)
      .bind(3, *rewrite.last_seen)
      .bind(4, rewrite.id)
      .run();
}

}  // namespace

// One transaction from the read to the last write, so an upsert of the other
// program in between is never overwritten with the evidence read before it.
// A failed write still keeps the rows rewritten before it.
Result<std::size_t> Store::backfill_filelog_timestamps() {
  const std::string now = now_text();
  std::lock_guard lock(mutex_);
  auto transaction = TRY(detail::Transaction::begin(*connection_));
  std::vector<BackfillRewrite> rewrites;
  {
    auto select = TRY(connection_->prepare(
        "SELECT id, evidence, first_seen FROM issues WHERE quorvex_needs_log_time(source, evidence)"));
    while (TRY(select.step())) {
      const auto id = select.text_view(0);
      const auto evidence = select.text_view(1);
      const auto first_seen = select.text_view(2);
      if (!id || !evidence || !first_seen) continue;
      if (auto rewrite = plan_backfill(*id, *evidence, *first_seen, now)) rewrites.push_back(std::move(*rewrite));
    }
  }
  for (const auto& rewrite : rewrites) {
    auto written = write_backfill(*connection_, rewrite);
    if (!written) {
      (void)transaction.commit();
      return fail(std::move(written.error()));
    }
  }
  TRY(transaction.commit());
  return rewrites.size();
}

}  // namespace quorvex_lib::store
