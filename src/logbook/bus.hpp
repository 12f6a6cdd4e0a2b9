// The activity log: every event that passes the activity filter becomes one
// entry, kept at once in the `activity_log` table of quorvex.db, in a ring of
// the newest entries, in the text log quorvex.log (warnings and errors only)
// and, when the desktop shell attached one, handed to an entry listener.
//
// Nothing here ever fails its caller: logging must not break the operation
// that logs, also when the database is busy, missing or not a database.
#pragma once

#include "core/json.hpp"
#include "core/time.hpp"

#include <sqlite3.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex_lib::logbook {

struct LogEntry {
  std::int64_t id = 0;  // row id, or from the fallback counter when not stored
  std::string ts;
  std::string level;  // "TRACE", "DEBUG", "INFO", "WARN" or "ERROR"
  std::string target;
  std::string message;
  std::optional<std::string> fields;  // compact JSON object text

  friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

// {"id":..,"ts":..,"level":..,"target":..,"message":..,"fields":..|null}
json::Json to_json(const LogEntry& entry);

// The event name entries are handed to the listener under.
inline constexpr std::string_view kEntryEvent = "logs://entry";

// Receives each recorded entry: the event name and the entry's JSON form.
using EntryListener = std::function<void(std::string_view event, const json::Json& payload)>;

// The text log in the data directory, and the name its full copy is renamed
// to when it reaches LogBus::kTextLogLimit.
inline constexpr std::string_view kTextLogFileName = "quorvex.log";
inline constexpr std::string_view kOldTextLogFileName = "quorvex.log.0";

class LogBus {
 public:
  static constexpr std::size_t kRingCapacity = 2000;
  static constexpr std::uint64_t kTextLogLimit = 5 * 1024 * 1024;
  static constexpr std::uint64_t kDefaultQueryLimit = 1000;

  // Opens (creating when missing) quorvex.db and quorvex.log in `data_dir`.
  // A database that cannot be opened or set up is given up for the bus's
  // life; a text log that cannot be opened, or is no regular file of this
  // user's (a link, a FIFO), is tried again at the next line. In a data
  // folder that store::ensure_data_dir refuses, neither is ever opened: the
  // entries then live in the ring and on the console only.
  explicit LogBus(std::filesystem::path data_dir, const time::Clock& clock = time::system_clock());
  ~LogBus();
  LogBus(const LogBus&) = delete;
  LogBus& operator=(const LogBus&) = delete;

  void record(std::string_view level, std::string_view target, std::string_view message,
              const std::optional<std::string>& fields);

  // The newest `limit` matching entries (1000 when absent, at least 1),
  // oldest first. `level` is trimmed and upper-cased; blank means any level.
  // Answered from the ring when there is no database or the query fails.
  std::vector<LogEntry> query(std::optional<std::uint64_t> limit, std::optional<std::int64_t> since_id,
                              std::optional<std::string_view> level);

  // Empties the table and the ring; ids keep rising, the text log stays.
  void clear();
  // Deletes stored entries older than `days` days; 0 deletes nothing.
  void prune(std::uint32_t days);

  // Fills the one listener slot; false (and the first listener stays) when
  // it was filled already.
  bool attach_listener(EntryListener listener);

  bool has_database() const { return db_ != nullptr; }

 private:
  std::int64_t store_row(const LogEntry& entry);
  void append_text_line(const std::string& line);
  void open_text_log();
  void push_ring(const LogEntry& entry);
  std::optional<std::vector<LogEntry>> query_database(std::uint64_t limit, std::optional<std::int64_t> since_id,
                                                      const std::string& level);
  std::vector<LogEntry> query_ring(std::uint64_t limit, std::optional<std::int64_t> since_id, const std::string& level);

  const time::Clock& clock_;
  std::filesystem::path text_log_path_;
  const bool folder_usable_;

  // Lock order: each of these is taken alone, never while another is held,
  // and none is held while the listener runs.
  std::mutex db_mutex_;
  sqlite3* db_ = nullptr;  // set once in the constructor
  sqlite3_stmt* insert_ = nullptr;

  std::mutex text_mutex_;
  int text_fd_ = -1;
  std::uint64_t text_size_ = 0;  // the file's size as far as this process knows

  std::mutex ring_mutex_;
  std::vector<LogEntry> ring_;  // circular once full; ring_head_ is the oldest
  std::size_t ring_head_ = 0;

  std::atomic<std::int64_t> fallback_id_{1};
  std::atomic<EntryListener*> listener_{nullptr};
};

// The process-wide activity log on the data directory, created at first use
// and never destroyed.
LogBus& bus();

// "{ts} {level} {target}: {message}[ {fields}]\n", the target, message and
// fields shown as on the console (logbook::console_text), so one entry is
// always one line and nothing in it drives a terminal that shows the file.
std::string text_log_line(const LogEntry& entry);

}  // namespace quorvex_lib::logbook
