#include "core/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <limits>

namespace quorvex_lib::files {
namespace {

// What may sit under a file's name instead of a regular file, as an error
// says it.
struct ForeignFileKind {
  mode_t type;
  std::string_view text;
};

constexpr std::array<ForeignFileKind, 6> kForeignFileKinds{{
    {S_IFLNK, "is a symbolic link"},
    {S_IFDIR, "is a directory"},
    {S_IFIFO, "is a FIFO"},
    {S_IFSOCK, "is a socket"},
    {S_IFCHR, "is a device"},
    {S_IFBLK, "is a device"},
}};

Error errno_error(std::string_view what, const std::filesystem::path& path, int error_number) {
  return Error(fmt::format("{} {}: {}", what, path.string(), std::strerror(error_number)));
}

Result<void> write_all(int fd, std::string_view bytes, const std::filesystem::path& path) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(errno_error("write", path, errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// Writes a private temporary file beside `path` and returns its name.
Result<std::filesystem::path> write_temporary(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path temporary = temporary_sibling(path);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errno_error("create", temporary, errno));
  auto written = write_all(fd, bytes, temporary);
  if (::close(fd) != 0 && written) written = fail(errno_error("close", temporary, errno));
  if (!written) {
    ::unlink(temporary.c_str());
    return fail(std::move(written.error()));
  }
  return temporary;
}

// Creates `dir` with `mode` after its missing parents, which get the default
// mode (0777 less the umask): a folder such as /shared/new above the data
// directory stays as open as any other the user makes.
Result<void> make_dir(const std::filesystem::path& dir, mode_t mode) {
  if (dir.empty()) return {};
  struct stat info {};
  if (::stat(dir.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return {};
    return fail(fmt::format("create directory {}: not a directory", dir.string()));
  }
  const std::filesystem::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir) {
    if (auto made = make_dir(parent, 0777); !made) return made;
  }
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) {
    return fail(errno_error("create directory", dir, errno));
  }
  return {};
}

Error too_large(const std::filesystem::path& path, std::size_t max_bytes) {
  return Error(fmt::format("read {}: larger than {} bytes", path.string(), max_bytes));
}

bool is_own_regular(const struct stat& info) { return S_ISREG(info.st_mode) && info.st_uid == ::geteuid(); }

// The first `max_bytes + 1` bytes at most: one byte past the bound is
// enough to know the file is too large.
Result<std::string> read_bounded(int fd, std::size_t max_bytes, const std::filesystem::path& path) {
  std::string content;
  char buffer[65536];
  while (content.size() <= max_bytes) {
    const std::size_t left = max_bytes + 1 - content.size();
    const std::size_t wanted = left < sizeof buffer ? left : sizeof buffer;
    const ssize_t got = ::read(fd, buffer, wanted);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(errno_error("read", path, errno));
    }
    if (got == 0) return content;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return fail(too_large(path, max_bytes));
}

// open_own_file, leaving what fstat said in `info`.
Result<int> open_examined(const std::filesystem::path& path, int flags, struct stat& info) {
  const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errno_error("open", path, errno));
  if (::fstat(fd, &info) != 0) {
    const int error_number = errno;
    ::close(fd);
    return fail(errno_error("examine", path, error_number));
  }
  if (!is_own_regular(info)) {
    ::close(fd);
    return fail(fmt::format("open {}: not a regular file of this user", path.string()));
  }
  // Waiting was refused only for the open of a FIFO; reads and writes of the
  // file block as on any other descriptor.
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    const int error_number = errno;
    ::close(fd);
    return fail(errno_error("open", path, error_number));
  }
  return fd;
}

}  // namespace

std::filesystem::path temporary_sibling(const std::filesystem::path& path) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temporary = path;
  temporary.replace_filename(fmt::format(".{}.tmp.{}.{}", path.filename().string(), ::getpid(), counter++));
  return temporary;
}

namespace {

// The folder `dir` names: "/x/data/", "/x/data/." and "/x/new/.." name
// "/x/data" and "/x". Only the part not there yet is read lexically; no link
// can lie in it. The part that is there stays as written, links and all,
// for the kernel to follow as any later open does.
std::filesystem::path named_folder(const std::filesystem::path& dir) {
  std::filesystem::path existing;
  auto part = dir.begin();
  for (; part != dir.end(); ++part) {
    struct stat info {};
    if (::lstat((existing / *part).c_str(), &info) == 0) {
      existing /= *part;
      continue;
    }
    // What cannot be examined is left to the kernel, as it is written.
    if (errno != ENOENT) return dir;
    break;
  }
  std::filesystem::path missing;
  for (; part != dir.end(); ++part) missing /= *part;
  if (missing.empty()) return dir;
  const std::filesystem::path folder = existing / missing.lexically_normal();
  return folder.has_filename() ? folder : folder.parent_path();
}

}  // namespace

Result<void> ensure_private_dir(const std::filesystem::path& dir) {
  // The named folder first: made as a parent of "x/." or "x/sub/..", it
  // would get the default mode and then be found there. The folders the
  // spelling passes through ("x/sub") follow, as parents, since every later
  // open takes the same way.
  TRY(make_dir(named_folder(dir), 0700));
  return make_dir(dir, 0777);
}

Result<std::filesystem::path> absolute_path(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return fail(fmt::format("resolve {}: {}", path.string(), error.message()));
  return absolute;
}

Result<std::filesystem::path> resolved_path(const std::filesystem::path& path) {
  // As many links as the kernel itself follows in one lookup.
  constexpr int kMaxLinks = 40;
  std::filesystem::path current = TRY(absolute_path(path));
  for (int links = 0; links <= kMaxLinks; ++links) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(current, error);
    if (error) return fail(fmt::format("resolve {}: {}", path.string(), error.message()));
    // weakly_canonical follows no link whose target is missing; only a last
    // one can still be a link here.
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(resolved, error))) return resolved;
    const std::filesystem::path target = std::filesystem::read_symlink(resolved, error);
    if (error) return fail(fmt::format("resolve {}: {}", path.string(), error.message()));
    current = resolved.parent_path() / target;
  }
  return fail(fmt::format("resolve {}: {}", path.string(), std::strerror(ELOOP)));
}

Result<bool> own_regular_file_exists(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return false;
    return fail(errno_error("examine", path, errno));
  }
  if (!S_ISREG(info.st_mode)) {
    const mode_t type = info.st_mode & S_IFMT;
    const auto kind = std::find_if(kForeignFileKinds.begin(), kForeignFileKinds.end(),
                                   [type](const ForeignFileKind& candidate) { return candidate.type == type; });
    const std::string_view text = kind != kForeignFileKinds.end() ? kind->text : "is not a regular file";
    return fail(fmt::format("open {}: {}", path.string(), text));
  }
  if (info.st_uid != ::geteuid()) return fail(fmt::format("open {}: belongs to another user", path.string()));
  return true;
}

Result<bool> create_empty_private_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    return fail(errno_error("create", path, errno));
  }
  // The umask only ever narrows the mode asked for.
  ::close(fd);
  return true;
}

Result<void> write_private_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
  const auto temporary = TRY(write_temporary(path, bytes));
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error_number = errno;
    ::unlink(temporary.c_str());
    return fail(errno_error("rename into", path, error_number));
  }
  return {};
}

Result<bool> write_private_file_if_absent(const std::filesystem::path& path, std::string_view bytes) {
  const auto temporary = TRY(write_temporary(path, bytes));
  const int linked = ::link(temporary.c_str(), path.c_str());
  const int error_number = errno;
  ::unlink(temporary.c_str());
  if (linked == 0) return true;
  if (error_number == EEXIST) return false;
  return fail(errno_error("link into", path, error_number));
}

Result<std::string> read_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errno_error("open", path, errno));
  auto content = read_bounded(fd, std::numeric_limits<std::size_t>::max() - 1, path);
  ::close(fd);
  return content;
}

Result<int> open_own_file(const std::filesystem::path& path, int flags) {
  struct stat info {};
  return open_examined(path, flags, info);
}

Result<std::string> read_own_file(const std::filesystem::path& path, std::size_t max_bytes) {
  struct stat info {};
  const int fd = TRY(open_examined(path, O_RDONLY, info));
  // A sparse file is refused before any of its size is spent on memory.
  Result<std::string> content = fail(too_large(path, max_bytes));
  if (static_cast<std::uintmax_t>(info.st_size) <= max_bytes) content = read_bounded(fd, max_bytes, path);
  ::close(fd);
  return content;
}

bool is_own_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && is_own_regular(info) &&
         static_cast<std::uintmax_t>(info.st_size) <= max_bytes;
}

}  // namespace quorvex_lib::files
