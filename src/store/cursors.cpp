// File-log cursors, the windows stored with them, and retention.
#include "core/time.hpp"
#include "logbook/log.hpp"
#include "store/internal.hpp"
#include "store/store.hpp"

namespace quorvex_lib::store {
namespace {

constexpr const char* kGetCursor = "SELECT offset, fingerprint, version FROM file_log_cursors WHERE path = ?1";
constexpr const char* kSetCursor =
    "INSERT INTO file_log_cursors (path, offset, fingerprint, version) VALUES (?1,?2,?3,1) "
    "ON CONFLICT(path) DO UPDATE SET offset=excluded.offset, fingerprint=excluded.fingerprint, version=version+1";
constexpr const char* kResetOffsets = "UPDATE issues SET last_ingest_offset = NULL WHERE source = ?1";
constexpr const char* kPruneSamples = "DELETE FROM samples WHERE timestamp < ?1";
constexpr const char* kPruneIssues = "DELETE FROM issues WHERE acknowledged = 1 AND last_seen < ?1";

// The cursor row of `key`; the mutex must be held.
Result<std::optional<FileCursor>> read_cursor(detail::Connection& connection, std::string_view key) {
  auto select = TRY(connection.prepare(kGetCursor));
  select.bind(1, key);
  if (!TRY(select.step())) return std::optional<FileCursor>();
  FileCursor cursor;
  cursor.offset = TRY(detail::required_integer(select, 0));
  cursor.fingerprint = TRY(detail::optional_text(select, 1));
  cursor.version = TRY(detail::required_integer(select, 2));
  return std::optional<FileCursor>(std::move(cursor));
}

Result<void> write_cursor(detail::Connection& connection, std::string_view key, std::int64_t offset,
                          const std::optional<std::string>& fingerprint) {
  auto upsert = TRY(connection.prepare(kSetCursor));
  return upsert.bind(1, key).bind(2, offset).bind(3, fingerprint).run();
}

}  // namespace

// Every write of a cursor made from what a read found is a compare-and-set:
// the write lock is taken first, so no other program moves the cursor
// between the test and the write. It compares the row's version, which
// every write raises, and not only where the cursor stands: a file
// truncated and filled again to the same length puts a cursor back at an
// offset a held read saw before. Two programs reading one file at once
// read windows that overlap from different starts, which the issues' ingest
// offsets (the windows' starts) cannot tell apart; and a read that opened a
// file before it was rotated or truncated must not undo what a program that
// saw the new file stored since. So only what the cursor still waits for is
// stored.
//
// The findings and the cursor's move commit together: the cursor never
// passes text whose findings were not stored, so a process killed or a disk
// that fills up between the read and the write only makes the next scan read
// the window again, and the ingest offsets keep that from counting twice.
Result<std::vector<UpsertResult>> Store::store_log_window(std::string_view cursor_key, const FileCursor& seen,
                                                          std::int64_t end_offset,
                                                          const std::vector<IssueUpsert>& upserts) {
  const std::string now = now_text();
  std::vector<UpsertResult> results;
  std::lock_guard lock(mutex_);
  auto transaction = TRY(detail::Transaction::begin(*connection_));
  if (TRY(read_cursor(*connection_, cursor_key)) != seen) return results;
  results.reserve(upserts.size());
  for (const auto& upsert : upserts) results.push_back(TRY(upsert_within(upsert, now)));
  TRY(write_cursor(*connection_, cursor_key, end_offset, std::nullopt));
  TRY(transaction.commit());
  return results;
}

// The reset and the move commit together, so the reset is never lost to a
// failure in between: the next scan finds the file shrunk again.
Result<bool> Store::restart_file_cursor(std::string_view key, const std::optional<FileCursor>& seen,
                                        std::int64_t offset, const std::optional<std::string>& shrunk_source) {
  std::lock_guard lock(mutex_);
  auto transaction = TRY(detail::Transaction::begin(*connection_));
  if (TRY(read_cursor(*connection_, key)) != seen) return false;
  if (shrunk_source) {
    auto reset = TRY(connection_->prepare(kResetOffsets));
    TRY(reset.bind(1, *shrunk_source).run());
  }
  TRY(write_cursor(*connection_, key, offset, std::nullopt));
  TRY(transaction.commit());
  return true;
}

Result<std::optional<FileCursor>> Store::get_file_cursor(std::string_view key) {
  std::lock_guard lock(mutex_);
  return read_cursor(*connection_, key);
}

Result<void> Store::set_file_cursor(std::string_view key, std::int64_t offset,
                                    const std::optional<std::string>& fingerprint) {
  std::lock_guard lock(mutex_);
  return write_cursor(*connection_, key, offset, fingerprint);
}

Result<void> Store::prune(std::uint32_t retention_days) {
  const std::string cutoff = time::format_timestamp(
      time::add_seconds(clock_.now(), time::saturating_mul(std::int64_t{retention_days}, -86400)));
  std::int64_t samples = 0;
  std::int64_t issues = 0;
  {
    std::lock_guard lock(mutex_);
    auto prune_samples = TRY(connection_->prepare(kPruneSamples));
    TRY(prune_samples.bind(1, cutoff).run());
    samples = connection_->changes();
    auto prune_issues = TRY(connection_->prepare(kPruneIssues));
    TRY(prune_issues.bind(1, cutoff).run());
    issues = connection_->changes();
  }
  if (samples > 0 || issues > 0) {
    LOG_DEBUG(kLogTarget, "pruned old records", {"samples", samples}, {"issues", issues},
              {"retention_days", retention_days});
  }
  return {};
}

}  // namespace quorvex_lib::store
