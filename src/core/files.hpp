// Owner-only files in the data directory. The database holds a secret and the
// control file is a command channel, so everything the programs create there
// is private to the user; the process umask is never touched.
#pragma once

#include "core/error.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvex_lib::files {

// Creates `dir` with mode 0700, and any missing parents with the default
// mode. A folder that exists already is left as it is (it may be "." or one
// of the user's own). The folder made 0700 is the one `dir` names however
// it is spelled: "x/", "x/." and "x/new/.." all make "x" private.
Result<void> ensure_private_dir(const std::filesystem::path& dir);

// `path` joined to the working directory unless it is absolute already.
Result<std::filesystem::path> absolute_path(const std::filesystem::path& path);

// The file `path` names once every symbolic link is followed and every "."
// and ".." is taken: absolute, the existing part canonical, a missing rest
// appended as written. A last link that points at nothing is followed too,
// so the result is the file that opening `path` for writing would create.
// An error for a loop of links or a part that cannot be examined.
Result<std::filesystem::path> resolved_path(const std::filesystem::path& path);

// Whether `path` names a regular file of the user's (true) or nothing at
// all (false), by lstat: nothing is opened and no link is followed. Anything
// else there (a link, a directory, a FIFO or another user's file) is an
// error naming the file and what it is.
Result<bool> own_regular_file_exists(const std::filesystem::path& path);

// Creates `path` as an empty 0600 file, whatever the umask, and closes it at
// once; false when a file or link of that name is there already, which is
// then neither opened nor followed.
Result<bool> create_empty_private_file(const std::filesystem::path& path);

// Writes `bytes` to a temporary 0600 file beside `path` and renames it into
// place, so readers see the old file or the whole new one. A failed write or
// rename removes the temporary file.
Result<void> write_private_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// Like write_private_file_atomic, but links the file into place only when no
// file is there yet; returns false (and writes nothing) when one is.
Result<bool> write_private_file_if_absent(const std::filesystem::path& path, std::string_view bytes);

// A fresh name beside `path` for a temporary file of this process.
std::filesystem::path temporary_sibling(const std::filesystem::path& path);

// The whole content of a file; a missing file is an error.
Result<std::string> read_file(const std::filesystem::path& path);

// Files of the data folder that the programs open by their own names. Anyone
// who could write the folder once may have left a link, a FIFO or a huge file
// under one of them, so none of them is trusted before fstat has seen it.

// Opens `path` with `flags` (O_RDONLY, or O_WRONLY/O_RDWR with O_APPEND or
// O_CREAT; a created file gets mode 0600) without following a last link and
// without waiting for a FIFO's other end, and keeps the descriptor only when
// it is a regular file owned by this process's effective user. The
// descriptor is close-on-exec and blocks again as usual; the caller closes it.
Result<int> open_own_file(const std::filesystem::path& path, int flags);

// The content of `path`, opened as open_own_file does, refused when it holds
// more than `max_bytes`: judged from its size before anything is read, and
// again while reading, for a file that grows meanwhile.
Result<std::string> read_own_file(const std::filesystem::path& path, std::size_t max_bytes);

// True when `path` itself (a link is not followed) is a regular file of this
// process's effective user with at most `max_bytes`; false for anything
// else, a missing file included.
bool is_own_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace quorvex_lib::files
