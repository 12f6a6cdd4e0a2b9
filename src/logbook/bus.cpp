#include "logbook/bus.hpp"

#include "core/files.hpp"
#include "core/text.hpp"
#include "logbook/sinks.hpp"
#include "store/data_dir.hpp"
#include "store/database_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fmt/format.h>
#include <limits>

namespace quorvex_lib::logbook {
namespace {

// After the busy time-out and the switch to WAL (use_write_ahead_log), both
// outside the table's transaction, where SQLite can change the journal mode.
constexpr const char* kConnectionSettings = "PRAGMA synchronous = NORMAL;";
// In one write transaction, beside other programs opening the same new file.
constexpr const char* kSchema =
    "BEGIN IMMEDIATE;"
    "CREATE TABLE IF NOT EXISTS activity_log ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " ts TEXT NOT NULL,"
    " level TEXT NOT NULL,"
    " target TEXT NOT NULL,"
    " message TEXT NOT NULL,"
    " fields TEXT);"
    "CREATE INDEX IF NOT EXISTS idx_activity_log_ts ON activity_log(ts);"
    "COMMIT;";
constexpr const char* kInsert =
    "INSERT INTO activity_log (ts, level, target, message, fields) VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr const char* kDeleteAll = "DELETE FROM activity_log";
constexpr const char* kDeleteBefore = "DELETE FROM activity_log WHERE ts < ?1";

// Opened as the store opens it (store/database_file.hpp): only a regular
// file of the user's, never through a link, created private when missing.
sqlite3* open_database(const std::filesystem::path& given) {
  // As in the store: SQLite would read a relative name that starts with
  // "file:" as a URI.
  const auto path = files::absolute_path(given);
  if (!path) return nullptr;
  const auto file = store::claim_database_file(*path);
  if (!file) return nullptr;
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
  if (sqlite3_open_v2(file->c_str(), &db, flags, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  if (!store::use_write_ahead_log(db) ||
      sqlite3_exec(db, kConnectionSettings, nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

void bind_text(sqlite3_stmt* statement, int index, std::string_view text) {
  sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

std::optional<std::string> column_text(sqlite3_stmt* statement, int column) {
  if (sqlite3_column_type(statement, column) != SQLITE_TEXT) return std::nullopt;
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

// One row of the query; absent when a column does not hold what it should.
std::optional<LogEntry> read_row(sqlite3_stmt* statement) {
  if (sqlite3_column_type(statement, 0) != SQLITE_INTEGER) return std::nullopt;
  LogEntry entry;
  entry.id = sqlite3_column_int64(statement, 0);
  auto ts = column_text(statement, 1);
  auto level = column_text(statement, 2);
  auto target = column_text(statement, 3);
  auto message = column_text(statement, 4);
  if (!ts || !level || !target || !message) return std::nullopt;
  entry.ts = std::move(*ts);
  entry.level = std::move(*level);
  entry.target = std::move(*target);
  entry.message = std::move(*message);
  if (sqlite3_column_type(statement, 5) != SQLITE_NULL) {
    entry.fields = column_text(statement, 5);
    if (!entry.fields) return std::nullopt;
  }
  return entry;
}

std::string normalized_level(std::optional<std::string_view> level) {
  if (!level) return "";
  return text::ascii_upper(text::trim(*level));
}

}  // namespace

json::Json to_json(const LogEntry& entry) {
  json::Json out = json::Json::object();
  out["id"] = entry.id;
  out["ts"] = entry.ts;
  out["level"] = entry.level;
  out["target"] = entry.target;
  out["message"] = entry.message;
  out["fields"] = json::optional(entry.fields);
  return out;
}

std::string text_log_line(const LogEntry& entry) {
  const std::string target = console_text(entry.target);
  const std::string message = console_text(entry.message);
  if (!entry.fields) return fmt::format("{} {} {}: {}\n", entry.ts, entry.level, target, message);
  return fmt::format("{} {} {}: {} {}\n", entry.ts, entry.level, target, message, console_text(*entry.fields));
}

LogBus::LogBus(std::filesystem::path data_dir, const time::Clock& clock)
    : clock_(clock),
      text_log_path_(data_dir / kTextLogFileName),
      folder_usable_(store::ensure_data_dir(data_dir).has_value()) {
  ring_.reserve(kRingCapacity);
  // Logging never fails: the refusal itself reaches the user from the
  // store, the pid file or the control file, whichever is made next.
  if (!folder_usable_) return;
  db_ = open_database(data_dir / store::kDatabaseFileName);
  if (db_ != nullptr &&
      sqlite3_prepare_v3(db_, kInsert, -1, SQLITE_PREPARE_PERSISTENT, &insert_, nullptr) != SQLITE_OK) {
    sqlite3_close(db_);
    db_ = nullptr;
  }
  open_text_log();
}

LogBus::~LogBus() {
  sqlite3_finalize(insert_);
  sqlite3_close(db_);
  if (text_fd_ >= 0) ::close(text_fd_);
  delete listener_.load();
}

void LogBus::record(std::string_view level, std::string_view target, std::string_view message,
                    const std::optional<std::string>& fields) {
  LogEntry entry{
      0, time::format_timestamp(clock_.now()), std::string(level), std::string(target), std::string(message), fields};
  entry.id = store_row(entry);
  if (level == "WARN" || level == "ERROR") append_text_line(text_log_line(entry));
  push_ring(entry);
  if (EntryListener* listener = listener_.load(std::memory_order_acquire)) {
    try {
      (*listener)(kEntryEvent, to_json(entry));
    } catch (...) {
      // A listener's failure must not reach the code that logged.
    }
  }
}

std::int64_t LogBus::store_row(const LogEntry& entry) {
  {
    const std::lock_guard lock(db_mutex_);
    if (db_ != nullptr) {
      bind_text(insert_, 1, entry.ts);
      bind_text(insert_, 2, entry.level);
      bind_text(insert_, 3, entry.target);
      bind_text(insert_, 4, entry.message);
      if (entry.fields) {
        bind_text(insert_, 5, *entry.fields);
      } else {
        sqlite3_bind_null(insert_, 5);
      }
      const int status = sqlite3_step(insert_);
      sqlite3_reset(insert_);
      sqlite3_clear_bindings(insert_);
      if (status == SQLITE_DONE) return sqlite3_last_insert_rowid(db_);
    }
  }
  return fallback_id_.fetch_add(1);
}

// Whatever stands under the log's name and is no regular file of this user
// (a link to one of the user's other files, a FIFO) is never written: the
// lines then reach only the console and the activity log, and the name is
// tried again at the next line.
void LogBus::open_text_log() {
  text_fd_ = files::open_own_file(text_log_path_, O_WRONLY | O_APPEND | O_CREAT).value_or(-1);
  text_size_ = 0;
  struct stat info {};
  if (text_fd_ >= 0 && ::fstat(text_fd_, &info) == 0) text_size_ = static_cast<std::uint64_t>(info.st_size);
}

// Each line is one write() on an O_APPEND descriptor: both programs append to
// the same file, and their lines must never interleave.
void LogBus::append_text_line(const std::string& line) {
  if (!folder_usable_) return;
  const std::lock_guard lock(text_mutex_);
  if (text_fd_ < 0) open_text_log();
  if (text_fd_ >= 0 && text_size_ + line.size() > kTextLogLimit) {
    ::close(text_fd_);
    // rename() replaces the old copy in one step, and fails without touching
    // it when there is no current log (another process rotated it away).
    const std::filesystem::path old_log = text_log_path_.parent_path() / kOldTextLogFileName;
    (void)::rename(text_log_path_.c_str(), old_log.c_str());
    open_text_log();
  }
  if (text_fd_ < 0) return;
  ssize_t written;
  do {
    written = ::write(text_fd_, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  if (written > 0) text_size_ += static_cast<std::uint64_t>(written);
}

void LogBus::push_ring(const LogEntry& entry) {
  const std::lock_guard lock(ring_mutex_);
  if (ring_.size() < kRingCapacity) {
    ring_.push_back(entry);
    return;
  }
  ring_[ring_head_] = entry;
  ring_head_ = (ring_head_ + 1) % kRingCapacity;
}

std::vector<LogEntry> LogBus::query(std::optional<std::uint64_t> limit, std::optional<std::int64_t> since_id,
                                    std::optional<std::string_view> level) {
  const std::uint64_t effective_limit = std::max<std::uint64_t>(limit.value_or(kDefaultQueryLimit), 1);
  const std::string level_filter = normalized_level(level);
  if (auto stored = query_database(effective_limit, since_id, level_filter)) return std::move(*stored);
  return query_ring(effective_limit, since_id, level_filter);
}

std::optional<std::vector<LogEntry>> LogBus::query_database(std::uint64_t limit, std::optional<std::int64_t> since_id,
                                                            const std::string& level) {
  std::string sql = "SELECT id, ts, level, target, message, fields FROM activity_log WHERE 1=1";
  if (since_id) sql += " AND id > :since";
  if (!level.empty()) sql += " AND level = :level";
  sql += " ORDER BY id DESC LIMIT :limit";

  const std::lock_guard lock(db_mutex_);
  if (db_ == nullptr) return std::nullopt;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    return std::nullopt;
  }
  const auto capped =
      static_cast<std::int64_t>(std::min<std::uint64_t>(limit, std::numeric_limits<std::int64_t>::max()));
  bool bound = sqlite3_bind_int64(statement, sqlite3_bind_parameter_index(statement, ":limit"), capped) == SQLITE_OK;
  if (since_id) {
    bound = bound &&
            sqlite3_bind_int64(statement, sqlite3_bind_parameter_index(statement, ":since"), *since_id) == SQLITE_OK;
  }
  if (!level.empty()) {
    bound = bound && sqlite3_bind_text(statement, sqlite3_bind_parameter_index(statement, ":level"), level.c_str(),
                                       static_cast<int>(level.size()), SQLITE_TRANSIENT) == SQLITE_OK;
  }
  if (!bound) {
    sqlite3_finalize(statement);
    return std::nullopt;
  }
  std::vector<LogEntry> entries;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    if (auto entry = read_row(statement)) entries.push_back(std::move(*entry));
  }
  sqlite3_finalize(statement);
  std::reverse(entries.begin(), entries.end());
  return entries;
}

std::vector<LogEntry> LogBus::query_ring(std::uint64_t limit, std::optional<std::int64_t> since_id,
                                         const std::string& level) {
  const std::lock_guard lock(ring_mutex_);
  std::vector<LogEntry> entries;
  const std::size_t count = ring_.size();
  for (std::size_t back = 0; back < count && entries.size() < limit; ++back) {
    const LogEntry& entry = ring_[(ring_head_ + count - 1 - back) % count];
    if (since_id && entry.id <= *since_id) continue;
    if (!level.empty() && entry.level != level) continue;
    entries.push_back(entry);
  }
  std::reverse(entries.begin(), entries.end());
  return entries;
}

void LogBus::clear() {
  {
    const std::lock_guard lock(db_mutex_);
    if (db_ != nullptr) (void)sqlite3_exec(db_, kDeleteAll, nullptr, nullptr, nullptr);
  }
  const std::lock_guard lock(ring_mutex_);
  ring_.clear();
  ring_head_ = 0;
}

void LogBus::prune(std::uint32_t days) {
  if (days == 0) return;
  const time::Instant now = clock_.now();
  const std::int64_t span = time::saturating_mul(static_cast<std::int64_t>(days), 86400);
  // A cut-off before the first writable timestamp would delete nothing anyway.
  if (now.seconds - time::kMinSeconds < span) return;
  const std::string cutoff = time::format_timestamp(time::add_seconds(now, -span));
  const std::lock_guard lock(db_mutex_);
  if (db_ == nullptr) return;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, kDeleteBefore, -1, &statement, nullptr) == SQLITE_OK) {
    bind_text(statement, 1, cutoff);
    (void)sqlite3_step(statement);
  }
  sqlite3_finalize(statement);
}

bool LogBus::attach_listener(EntryListener listener) {
  auto* candidate = new EntryListener(std::move(listener));
  EntryListener* expected = nullptr;
  if (listener_.compare_exchange_strong(expected, candidate, std::memory_order_acq_rel)) return true;
  delete candidate;
  return false;
}

LogBus& bus() {
  static LogBus* const instance = new LogBus(store::data_dir());
  return *instance;
}

}  // namespace quorvex_lib::logbook
