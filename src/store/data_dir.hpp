// The one per-user data directory both programs share.
#pragma once

#include "core/error.hpp"

#include <filesystem>
#include <string_view>

namespace quorvex_lib::store {

// The shared database in the data directory; SQLite keeps its write-ahead
// log and shared-memory index beside it, with these suffixes.
inline constexpr std::string_view kDatabaseFileName = "quorvex.db";
inline constexpr std::string_view kWalSuffix = "-wal";
inline constexpr std::string_view kShmSuffix = "-shm";

// QUORVEX_DATA_DIR, trimmed, when it is set to valid non-blank text (used as
// given: no "~" expansion, relative stays relative); otherwise the platform's
// per-user data folder (or ".") joined with "Quorvex". Creates nothing and
// caches nothing, so a change of the variable counts at the next call.
std::filesystem::path data_dir();

// Both programs trust what they find in the data directory (the database, the
// pid and control files, the playbook catalogue), so they refuse to start on
// one that another user could have filled: a folder owned by someone else, or
// writable by its group or by others. A folder that does not exist yet
// passes; the programs make it with mode 0700. Called once, at the start of
// each program, before anything is read or written there.
Result<void> check_data_dir(const std::filesystem::path& dir);

// Makes the data folder `dir` as files::ensure_private_dir does and holds
// the folder found there afterwards to check_data_dir's rule, with its
// texts: another user may make the folder after the check saw none. Every
// step that makes the data folder before writing in it calls this.
Result<void> ensure_data_dir(const std::filesystem::path& dir);

}  // namespace quorvex_lib::store
