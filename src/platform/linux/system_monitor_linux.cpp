#include "platform/system_monitor.hpp"

#include "core/own_threads.hpp"

#include <fmt/format.h>

#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

extern char** environ;

namespace quorvex_lib::platform {
namespace {

// The desktops' own monitors, most common first.
constexpr std::array<const char*, 4> kMonitors{"gnome-system-monitor", "plasma-systemmonitor", "mate-system-monitor",
                                               "xfce4-taskmanager"};

// The child starts with no blocked signal and every disposition at its
// default, whatever this program set for itself.
int spawn_monitor(const char* program, pid_t& pid) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char* argv[] = {const_cast<char*>(program), nullptr};
  const int status = ::posix_spawnp(&pid, program, nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  return status;
}

// Waits for the child on a thread of its own, so it leaves no zombie and
// SIGCHLD keeps its disposition for the rest of the program.
void reap_later(pid_t pid) {
  try {
    std::thread([pid, ticket = own_threads::count_one()] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // The child is reaped with the process; nothing else depends on it.
  }
}

}  // namespace

Result<void> open_system_monitor() {
  int status = ENOENT;
  for (const char* program : kMonitors) {
    pid_t pid = 0;
    status = spawn_monitor(program, pid);
    if (status == 0) {
      reap_later(pid);
      return {};
    }
    if (status != ENOENT) break;
  }
  return fail(fmt::format("{} (os error {})", std::strerror(status), status));
}

}  // namespace quorvex_lib::platform
