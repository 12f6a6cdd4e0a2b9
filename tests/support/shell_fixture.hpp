// The desktop shell core on a real agent (scripted machine readings, the
// loopback server as its reachability target, a fixture log folder) and the
// recording window shell, whose loop runs on its own main thread. Setup's two
// threads are only recorded: a test runs their cycles itself
// (core().scan_cycle(), core().watch_once()). Triage workers run on real
// threads that the fixture joins.
#pragma once

#include "shell/shell_core.hpp"
#include "support/fake_gemini.hpp"
#include "support/fake_window_shell.hpp"
#include "support/scan_fixture.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quorvex_test {

// Records every thread start; runs triage workers on joinable threads and
// can be told to refuse a kind of thread.
class ThreadRecorder {
 public:
  ~ThreadRecorder();
  quorvex_lib::shell::ThreadStarter starter();
  std::vector<quorvex_lib::shell::ThreadKind> starts() const;
  void refuse(quorvex_lib::shell::ThreadKind kind);
  // Joins the workers started so far.
  void join_workers();

 private:
  mutable std::mutex mutex_;
  std::vector<quorvex_lib::shell::ThreadKind> starts_;
  std::vector<quorvex_lib::shell::ThreadKind> refused_;
  std::vector<std::thread> workers_;
};

class ShellTest : public ScanTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The agent, the core and the shell; the loop thread running.
  void start_core();
  quorvex_lib::shell::ShellOptions options();

  // A command dispatched on the main thread; waits (bounded) for its reply.
  quorvex_lib::shell::CommandReply call(std::string_view name, std::string_view args = "{}");
  // Runs `task` on the main thread and waits for it.
  void on_main(const std::function<void()>& task) { shell_->on_main(task); }

  quorvex_lib::shell::ShellCore& core() { return *core_; }
  FakeWindowShell& shell() { return *shell_; }
  quorvex_lib::agent::AgentState& agent() { return *agent_; }

  // Saves one change to the stored settings.
  void change_settings(const std::function<void(quorvex_lib::models::AppSettings&)>& change);

  ScanSeams seams_;
  ThreadRecorder threads_;
  std::shared_ptr<quorvex_lib::agent::AgentState> agent_;
  std::shared_ptr<FakeWindowShell> shell_;
  std::shared_ptr<quorvex_lib::shell::ShellCore> core_;
};

// ShellTest with the fake Gemini service as the Gemini endpoint.
class GeminiShellTest : public ShellTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  FakeGemini fake_;
};

// The shell's own rows of the activity log (target "quorvex_lib"), oldest
// first, as "LEVEL message" (with " fields" appended when `with_fields`);
// only those written after the entry `after` when it is given.
std::vector<std::string> shell_rows(std::optional<std::int64_t> after = std::nullopt, bool with_fields = false);
// The id of the newest activity-log entry; 0 while there is none.
std::int64_t newest_log_id();

}  // namespace quorvex_test
