/*
 * Drives the desktop shell core inside a test. start_core builds the agent, starts the fake window
 * shell's loop and attaches that shell to a core whose thread starts go through ThreadRecorder. A
 * command is then dispatched on the loop thread while the test thread blocks for its reply. The
 * log helpers at the end read what was written to the logbook.
 */
#include "support/shell_fixture.hpp"

#include "logbook/bus.hpp"
#include "logbook/install.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>

namespace quorvex_test {

using quorvex_lib::shell::CommandReply;
using quorvex_lib::shell::ThreadKind;

ThreadRecorder::~ThreadRecorder() { join_workers(); }

quorvex_lib::shell::ThreadStarter ThreadRecorder::starter() {
  // The returned function holds a pointer to this recorder, which must therefore outlive whatever
  // keeps the starter.
  return [this](ThreadKind kind, std::function<void()> body) {
    std::lock_guard lock(mutex_);
    if (std::ranges::find(refused_, kind) != refused_.end()) return false;
    starts_.push_back(kind);
    // Other kinds are reported as started although their body is dropped.
    if (kind == ThreadKind::triage_worker) workers_.emplace_back(std::move(body));
    return true;
  };
}

std::vector<ThreadKind> ThreadRecorder::starts() const {
  std::lock_guard lock(mutex_);
  return starts_;
}

void ThreadRecorder::refuse(ThreadKind kind) {
  std::lock_guard lock(mutex_);
  refused_.push_back(kind);
}

void ThreadRecorder::join_workers() {
  // The threads are moved out under the lock but joined without it, so a worker that starts
  // another thread meanwhile does not deadlock on the mutex.
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& worker : workers) worker.join();
}

void ShellTest::SetUp() { quorvex_lib::logbook::init_tracing(); }

void ShellTest::TearDown() {
  // Workers finish while the loop still runs, in case one is waiting on the main thread.
  threads_.join_workers();
  if (shell_) shell_->stop_loop();
}

quorvex_lib::shell::ShellOptions ShellTest::options() {
  return {threads_.starter(), [](std::chrono::milliseconds) {}};
}

void ShellTest::start_core() {
  agent_ = make_agent(seams_);
  ASSERT_NE(agent_, nullptr);
  shell_ = std::make_shared<FakeWindowShell>();
  shell_->start_loop();
  core_ = std::make_shared<quorvex_lib::shell::ShellCore>(agent_, options());
  core_->attach(shell_);
}

CommandReply ShellTest::call(std::string_view name, std::string_view args) {
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<CommandReply> reply;
  on_main([&] {
    core_->dispatch(name, args, [&](CommandReply outcome) {
      std::lock_guard lock(mutex);
      reply = std::move(outcome);
      answered.notify_all();
    });
  });
  // Locked only after on_main returns, since a reply given during dispatch takes the same mutex.
  // The predicate catches a reply that came before the wait.
  std::unique_lock lock(mutex);
  const bool arrived = answered.wait_for(lock, std::chrono::seconds(30), [&] { return reply.has_value(); });
  EXPECT_TRUE(arrived) << name << " gave no reply";
  return reply.value_or(CommandReply{false, "\"no reply\""});
}

void ShellTest::change_settings(const std::function<void(quorvex_lib::models::AppSettings&)>& change) {
  auto saved = agent_->store().modify_settings([&](quorvex_lib::models::AppSettings& settings) {
    change(settings);
    return quorvex_lib::Result<bool>(true);
  });
  ASSERT_TRUE(saved) << saved.error().chain();
}

void GeminiShellTest::SetUp() {
  ShellTest::SetUp();
  // Comes before start_core so that the endpoint is in place when the agent and core are created.
  fake_.use_as_endpoint();
  start_core();
}

void GeminiShellTest::TearDown() {
  ShellTest::TearDown();
  ::unsetenv("QUORVEX_GEMINI_BASE_URL");
}

std::vector<std::string> shell_rows(std::optional<std::int64_t> after, bool with_fields) {
  std::vector<std::string> rows;
  for (const auto& entry : quorvex_lib::logbook::bus().query(100000, after, std::nullopt)) {
    // The filter runs after the query, so rows of other targets count towards the 100000 limit
    // too.
    if (entry.target != "quorvex_lib") continue;
    rows.push_back(entry.level + " " + entry.message + (with_fields && entry.fields ? " " + *entry.fields : ""));
  }
  return rows;
}

std::int64_t newest_log_id() {
  const auto entries = quorvex_lib::logbook::bus().query(1, std::nullopt, std::nullopt);
  return entries.empty() ? 0 : entries.back().id;
}

}  // namespace quorvex_test
