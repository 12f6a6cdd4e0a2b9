#include "store/database_file.hpp"

#include "core/files.hpp"
#include "store/sqlite.hpp"

#include <fmt/format.h>

#include <chrono>

namespace quorvex_lib::store {
namespace {

constexpr const char* kUseWal = "PRAGMA journal_mode = WAL";
// Short against the busy time: the program in the way needs a few
// milliseconds to finish its own switch.
constexpr int kWalRetryPauseMs = 2;

// A store moved to another disk and linked back by its file's name was once
// opened through the link; the folder is what may be a link now.
Result<bool> database_file_exists(const std::filesystem::path& file) {
  auto exists = files::own_regular_file_exists(file);
  std::error_code error;
  if (exists || !std::filesystem::is_symlink(std::filesystem::symlink_status(file, error))) return exists;
  return fail(fmt::format("{}; link the data folder instead of its files", exists.error().to_string()));
}

}  // namespace

Result<std::filesystem::path> claim_database_file(const std::filesystem::path& path) {
  const std::filesystem::path folder = TRY(files::resolved_path(path.parent_path()));
  const std::filesystem::path file = folder / path.filename();
  if (TRY(database_file_exists(file))) return file;
  if (TRY(files::create_empty_private_file(file))) return file;
  // Another program made it a moment ago; what it made is checked as any
  // file found there.
  if (!TRY(database_file_exists(file))) {
    return fail(fmt::format("open {}: removed by another program while opening", file.string()));
  }
  return file;
}

// The switch first reads the file's header under a shared lock and then
// asks for the write lock without the busy handler: SQLite never lets a
// reader wait to write, since two of them would wait for each other. A
// second program that meets a first one switching a new file therefore
// fails at once with "database is locked"; its try has ended and let go of
// its read lock when it tries again, so the first one finishes and the
// retry finds WAL in place.
Result<void> use_write_ahead_log(sqlite3* db) {
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  while (true) {
    const int code = sqlite3_exec(db, kUseWal, nullptr, nullptr, nullptr);
    if (code == SQLITE_OK) return {};
    if ((code & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) {
      return fail(detail::sqlite_error(db, code));
    }
    sqlite3_sleep(kWalRetryPauseMs);
  }
}

}  // namespace quorvex_lib::store
