#include "core/files.hpp"
#include "core/text.hpp"
#include "ipc/ipc.hpp"
#include "platform/processes.hpp"
#include "store/data_dir.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>

namespace quorvex_lib::ipc {

namespace {

// Ten digits and some white space written by hand; anything longer is no
// pid file of ours and is not read.
constexpr std::size_t kMaxPidFileBytes = 64;

// The instance lock covers the whole file and belongs to an opening of it,
// not to the process: no other close() of the file drops it, and another
// process can ask the kernel whether it is held without taking it. A flock
// can only be tested by taking it, which would make a program starting at
// that moment believe another one runs and hand over to nobody.
struct flock whole_file(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return lock;
}

}  // namespace

std::filesystem::path pid_path() { return store::data_dir() / kPidFileName; }
std::filesystem::path lock_path() { return store::data_dir() / kLockFileName; }

Result<bool> hold_instance_lock() {
  TRY(store::ensure_data_dir(store::data_dir()));
  const auto path = lock_path();
  // Close-on-exec (a program this one starts must not hold the lock on after
  // it ends), and no link followed: a planted one would have the lock file
  // made wherever it points.
  const int fd = TRY(files::open_own_file(path, O_RDWR | O_CREAT));
  auto lock = whole_file(F_WRLCK);
  int locked = 0;
  do {
    locked = ::fcntl(fd, F_OFD_SETLK, &lock);
  } while (locked != 0 && errno == EINTR);
  if (locked == 0) return true;  // the descriptor stays open: the lock lasts as long as the process
  const int reason = errno;
  ::close(fd);
  if (reason == EAGAIN || reason == EACCES) return false;
  return fail(Error(std::strerror(reason)).context("lock " + path.string()));
}

Result<void> write_pid() {
  TRY(store::ensure_data_dir(store::data_dir()));
  return files::write_private_file_atomic(pid_path(), std::to_string(::getpid()));
}

void clear_pid() { (void)::unlink(pid_path().c_str()); }

void clear_own_pid() {
  const auto pid = read_pid();
  if (!pid || *pid != static_cast<std::uint32_t>(::getpid())) return;
  (void)::unlink(pid_path().c_str());
}

std::optional<std::uint32_t> parse_pid(std::string_view text) {
  text = text::trim(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint32_t pid = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return pid;
}

std::optional<std::uint32_t> read_pid() {
  const auto text = files::read_own_file(pid_path(), kMaxPidFileBytes);
  if (!text || !text::is_valid_utf8(*text)) return std::nullopt;
  return parse_pid(*text);
}

std::optional<std::uint32_t> running_pid() {
  const auto pid = read_pid();
  // 0 would probe this process's own group and ids past pid_t's range would
  // wrap to -1 (every process): neither names one desktop program.
  if (!pid || *pid == 0 || *pid > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max())) return std::nullopt;
  if (::kill(static_cast<pid_t>(*pid), 0) != 0) return std::nullopt;
  // After a reboot the recorded number may belong to any program.
  if (platform::executable_name(*pid) != kDesktopProgramName) return std::nullopt;
  return pid;
}

bool instance_lock_held() {
  // A lock file left by a program that ended is not held, and a planted link
  // or FIFO under its name is no program's.
  const auto fd = files::open_own_file(lock_path(), O_RDONLY);
  if (!fd) return false;
  auto lock = whole_file(F_WRLCK);
  const bool held = ::fcntl(*fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  ::close(*fd);
  return held;
}

bool agent_running() { return instance_lock_held() || running_pid().has_value(); }

}  // namespace quorvex_lib::ipc
