// SIGTERM and SIGINT, carried onto the main loop through a self-pipe: the
// handler only writes one byte, and the loop calls `on_signal`.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace quorvex_lib::shell::qt {

class TerminateSignals final : public QObject {
 public:
  // Installs the handlers; at most one instance per process.
  explicit TerminateSignals(std::function<void()> on_signal);

 private:
  std::function<void()> on_signal_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace quorvex_lib::shell::qt
