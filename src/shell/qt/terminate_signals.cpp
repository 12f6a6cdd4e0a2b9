#include "shell/qt/terminate_signals.hpp"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace quorvex_lib::shell::qt {
namespace {

int signal_pipe[2] = {-1, -1};

extern "C" void forward_signal(int) {
  const int saved = errno;
  const char byte = 1;
  // A full pipe already holds a pending wake-up.
  [[maybe_unused]] const auto written = ::write(signal_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

TerminateSignals::TerminateSignals(std::function<void()> on_signal) : on_signal_(std::move(on_signal)) {
  if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    std::array<char, 64> drained{};
    while (::read(signal_pipe[0], drained.data(), drained.size()) > 0) {
    }
    on_signal_();
  });
  struct sigaction action {};
  action.sa_handler = forward_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int number : {SIGTERM, SIGINT}) ::sigaction(number, &action, nullptr);
}

}  // namespace quorvex_lib::shell::qt
