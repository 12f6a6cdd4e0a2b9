#include "shell/qt/terminate_signals.hpp"

#include "shell/signal_pipe.hpp"

#include <QSocketNotifier>

namespace quorvex_lib::shell::qt {

TerminateSignals::TerminateSignals(std::function<void()> on_signal) : on_signal_(std::move(on_signal)) {
  const int pipe = terminate_signal_pipe();
  if (pipe < 0) return;
  // A byte already waiting makes the notifier fire in the loop's first turn.
  notifier_ = new QSocketNotifier(pipe, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    drain_terminate_signal_pipe();
    on_signal_();
  });
}

}  // namespace quorvex_lib::shell::qt
