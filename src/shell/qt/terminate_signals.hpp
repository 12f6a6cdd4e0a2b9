// SIGTERM and SIGINT on the main loop: watches the pipe the handlers write
// to (shell/signal_pipe.hpp) and calls `on_signal` from the loop, also for a
// signal that came before this object existed.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace quorvex_lib::shell::qt {

class TerminateSignals final : public QObject {
 public:
  // Takes over the process's signal pipe, installing the handlers when the
  // program has not yet; at most one instance per process.
  explicit TerminateSignals(std::function<void()> on_signal);

 private:
  std::function<void()> on_signal_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace quorvex_lib::shell::qt
