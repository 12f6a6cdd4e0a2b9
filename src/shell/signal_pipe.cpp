#include "shell/signal_pipe.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

namespace quorvex_lib::shell {
namespace {

// Set before the handler exists and never changed afterwards, so the handler
// reads it without a lock.
int signal_pipe[2] = {-1, -1};

extern "C" void forward_signal(int) {
  const int saved = errno;
  const char byte = 1;
  // A full pipe already holds a pending ending.
  [[maybe_unused]] const auto written = ::write(signal_pipe[1], &byte, 1);
  errno = saved;
}

int install_handlers() {
  if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  struct sigaction action {};
  action.sa_handler = forward_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int number : {SIGTERM, SIGINT}) ::sigaction(number, &action, nullptr);
  return signal_pipe[0];
}

}  // namespace

int terminate_signal_pipe() {
  static const int read_end = install_handlers();
  return read_end;
}

void drain_terminate_signal_pipe() {
  const int read_end = terminate_signal_pipe();
  if (read_end < 0) return;
  std::array<char, 64> drained{};
  while (::read(read_end, drained.data(), drained.size()) > 0) {
  }
}

}  // namespace quorvex_lib::shell
