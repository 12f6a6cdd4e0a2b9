// The steps both connections a program keeps on quorvex.db take before they
// use it: the store's and the activity log's. Either may be the first to
// meet a new data directory, and so may several programs at once.
#pragma once

#include "core/error.hpp"

#include <sqlite3.h>

#include <filesystem>

namespace quorvex_lib::store {

// How long a connection waits for a lock another one holds.
inline constexpr int kBusyTimeoutMs = 5000;

// The name SQLite is to open for the database `path` names: its folder's
// resolved path joined with the file name, for SQLITE_OPEN_NOFOLLOW, which
// refuses a link anywhere in the path. What sits there must be a regular
// file of the user's; a missing one is first created empty with mode 0600,
// so the database and its -wal and -shm files are never readable by others,
// not even for a moment. No descriptor of the file stays open: closing one
// would drop every SQLite lock the process holds on it.
Result<std::filesystem::path> claim_database_file(const std::filesystem::path& path);

// Gives a new connection the busy time-out and switches the file to WAL,
// which waits for another program doing the same within that time.
Result<void> use_write_ahead_log(sqlite3* db);

}  // namespace quorvex_lib::store
