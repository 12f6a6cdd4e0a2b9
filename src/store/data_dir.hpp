// The one per-user data directory both programs share.
#pragma once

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

}  // namespace quorvex_lib::store
