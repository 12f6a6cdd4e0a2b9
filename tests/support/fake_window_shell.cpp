/*
 * Imitates a desktop window shell with a main-thread event loop and records the calls made on it.
 * The thread that constructs the shell counts as the main thread unless start_loop() gives that
 * role to a thread of its own. Work from other threads passes through a queue that the loop
 * empties in order, and an exit request ends the loop and drops what is left. One mutex guards the
 * queue, the log and the window and tray state, and one condition variable announces new tasks,
 * finished tasks and the exit.
 */
#include "support/fake_window_shell.hpp"

#include "core/own_threads.hpp"

#include <fmt/format.h>

#include <future>

namespace quorvex_test {

using quorvex_lib::Result;
using quorvex_lib::shell::RgbaImage;
using quorvex_lib::shell::TrayMenuItem;

FakeWindowShell::FakeWindowShell() : main_thread_(std::this_thread::get_id()) {}

FakeWindowShell::~FakeWindowShell() { stop_loop(); }

// Waits until the new thread has registered itself as the main thread. Otherwise on_main_thread()
// could still be true for the caller just after this returns.
void FakeWindowShell::start_loop() {
  std::promise<void> started;
  auto ready = started.get_future();
  loop_thread_ = std::thread([this, &started] {
    {
      std::lock_guard lock(mutex_);
      main_thread_ = std::this_thread::get_id();
    }
    started.set_value();
    run_event_loop();
  });
  ready.wait();
}

// Must be called from a thread other than the loop's, since it joins that thread. An exit code
// requested earlier wins over the 0 sent here, and without a loop thread this just reports the
// status, or 0 if there is none.
int FakeWindowShell::stop_loop() {
  if (loop_thread_.joinable()) {
    request_exit(0);
    loop_thread_.join();
  }
  std::lock_guard lock(mutex_);
  return exit_status_.value_or(0);
}

// The queue is first in, first out, so when the empty task has run, everything posted before it
// has run too. False means the loop ended first. Called on the main thread it returns true at once
// and leaves the queue untouched.
bool FakeWindowShell::drain() {
  return run_on_main([] {});
}

void FakeWindowShell::on_main(const std::function<void()>& task) { (void)run_on_main(task); }

std::optional<int> FakeWindowShell::exit_status() const {
  std::lock_guard lock(mutex_);
  return exit_status_;
}

bool FakeWindowShell::wait_for_exit(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return exit_status_.has_value(); });
}

// The name must equal the one passed to record(), such as "show_window". The failure lasts for
// later calls too, and those calls are still logged.
void FakeWindowShell::fail(std::string method) {
  std::lock_guard lock(mutex_);
  failing_.insert(std::move(method));
}

// Changes only what has_tray() answers; the tray setters go on recording and succeeding.
void FakeWindowShell::set_tray_exists(bool exists) {
  std::lock_guard lock(mutex_);
  tray_exists_ = exists;
}

void FakeWindowShell::set_window_exists(bool exists) {
  std::lock_guard lock(mutex_);
  window_exists_ = exists;
}

std::vector<ShellCall> FakeWindowShell::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> FakeWindowShell::log() const {
  std::vector<std::string> lines;
  for (const auto& call : calls()) lines.push_back(call.detail.empty() ? call.name : call.name + " " + call.detail);
  return lines;
}

std::vector<std::string> FakeWindowShell::events(std::string_view name) const {
  std::vector<std::string> payloads;
  // The space ends the name, so asking for "scan" does not pick up "scan_done". A detail of "scan
  // {}" yields the payload "{}".
  const std::string prefix = std::string(name) + " ";
  for (const auto& call : calls()) {
    if (call.name == "emit_event" && call.detail.starts_with(prefix))
      payloads.push_back(call.detail.substr(prefix.size()));
  }
  return payloads;
}

std::thread::id FakeWindowShell::main_thread() const {
  std::lock_guard lock(mutex_);
  return main_thread_;
}

bool FakeWindowShell::window_visible() const {
  std::lock_guard lock(mutex_);
  return window_visible_;
}

std::optional<RgbaImage> FakeWindowShell::tray_image() const {
  std::lock_guard lock(mutex_);
  return tray_image_;
}

std::string FakeWindowShell::tray_tooltip() const {
  std::lock_guard lock(mutex_);
  return tray_tooltip_;
}

std::vector<TrayMenuItem> FakeWindowShell::tray_menu() const {
  std::lock_guard lock(mutex_);
  std::vector<TrayMenuItem> items;
  for (std::size_t i = 0; i < menu_ids_.size(); ++i) items.push_back({menu_ids_[i], menu_labels_[i]});
  return items;
}

// Logs the call before checking for a failure, so tests see failed attempts too. It locks mutex_
// itself, so callers take that lock only after it returns.
Result<void> FakeWindowShell::record(std::string_view method, std::string detail, std::thread::id thread) {
  std::lock_guard lock(mutex_);
  calls_.push_back({std::string(method), std::move(detail), thread});
  if (failing_.contains(method)) return quorvex_lib::fail(fmt::format("fake {} failed", method));
  return {};
}

Result<void> FakeWindowShell::emit_event(std::string_view name, std::string_view payload_json) {
  std::string detail = fmt::format("{} {}", name, payload_json);
  if (on_main_thread()) return record("emit_event", std::move(detail));
  {
    // Off the main thread the real recording happens later, when its result can no longer reach
    // the caller, so a set failure is checked and logged here.
    std::lock_guard lock(mutex_);
    if (failing_.contains("emit_event")) {
      calls_.push_back({"emit_event", std::move(detail), std::this_thread::get_id()});
      return quorvex_lib::fail("fake emit_event failed");
    }
  }
  // Carries the emitting thread's id along, because by the time the task runs the current thread
  // is the main one. Once the loop has ended the event is dropped unlogged, though the caller
  // still gets success.
  post([this, detail = std::move(detail), thread = std::this_thread::get_id()]() mutable {
    (void)record("emit_event", std::move(detail), thread);
  });
  return {};
}

Result<void> FakeWindowShell::show_notification(std::string_view title, std::string_view body) {
  return record("show_notification", fmt::format("{} | {}", title, body));
}

bool FakeWindowShell::on_main_thread() const {
  std::lock_guard lock(mutex_);
  return std::this_thread::get_id() == main_thread_;
}

void FakeWindowShell::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (loop_ended_) return;
  queue_.push_back(std::move(task));
  changed_.notify_all();
}

bool FakeWindowShell::run_on_main(std::function<void()> task) {
  // Queuing from the main thread would wait for a loop that this very call is blocking, so the
  // task runs directly.
  if (on_main_thread()) {
    task();
    return true;
  }
  auto done = std::make_shared<bool>(false);
  std::unique_lock lock(mutex_);
  if (loop_ended_) return false;
  queue_.push_back([this, task = std::move(task), done] {
    // Runs without the mutex, so the task may call the shell's other methods. The lock is taken
    // only to set the flag, so the waiter cannot miss the change.
    task();
    std::lock_guard inner(mutex_);
    *done = true;
    changed_.notify_all();
  });
  changed_.notify_all();
  // Also wakes when the loop ends, because a task still queued then is discarded and would never
  // set the flag; the result is false. If no loop has started yet, this blocks until one runs.
  changed_.wait(lock, [&] { return *done || loop_ended_; });
  return *done;
}

void FakeWindowShell::request_exit(int code) {
  (void)record("request_exit", std::to_string(code));
  std::lock_guard lock(mutex_);
  // The first code is kept: requests for 3 and then 0 end the loop with 3, although both are
  // logged.
  if (!requested_exit_) requested_exit_ = code;
  changed_.notify_all();
}

int FakeWindowShell::run_event_loop() {
  std::unique_lock lock(mutex_);
  loop_running_ = true;
  while (true) {
    changed_.wait(lock, [this] { return requested_exit_ || !queue_.empty(); });
    // Checked before the queue, so with an exit requested and two tasks waiting neither runs. An
    // exit requested before the loop starts ends it at once.
    if (requested_exit_) break;
    auto task = std::move(queue_.front());
    queue_.pop_front();
    // Released while the task runs, since tasks lock the mutex themselves through record(), post()
    // and the like.
    lock.unlock();
    task();
    lock.lock();
  }
  loop_running_ = false;
  loop_ended_ = true;
  queue_.clear();
  exit_status_ = *requested_exit_;
  // Wakes wait_for_exit() and callers of run_on_main() whose tasks were just dropped.
  changed_.notify_all();
  return *exit_status_;
}

bool FakeWindowShell::has_main_window() const {
  std::lock_guard lock(mutex_);
  return window_exists_;
}

// With the number of the program's own threads alive as the engine starts.
Result<void> FakeWindowShell::prepare_window() {
  return record("prepare_window", fmt::format("{} threads", quorvex_lib::own_threads::alive()));
}

Result<void> FakeWindowShell::show_window() {
  auto result = record("show_window", "");
  // The visible flag follows only a successful call, so a failure set through fail() leaves the
  // window as it was.
  if (result) {
    std::lock_guard lock(mutex_);
    window_visible_ = true;
  }
  return result;
}

Result<void> FakeWindowShell::hide_window() {
  auto result = record("hide_window", "");
  if (result) {
    std::lock_guard lock(mutex_);
    window_visible_ = false;
  }
  return result;
}

Result<void> FakeWindowShell::unminimize_window() { return record("unminimize_window", ""); }
Result<void> FakeWindowShell::focus_window() { return record("focus_window", ""); }

bool FakeWindowShell::has_tray() const {
  std::lock_guard lock(mutex_);
  return tray_exists_;
}

Result<void> FakeWindowShell::set_tray_menu(std::span<const TrayMenuItem> items) {
  std::string detail;
  // Items are joined as id=label with commas, so two of them give "open=Open,quit=Quit".
  for (const auto& item : items) detail += fmt::format("{}{}={}", detail.empty() ? "" : ",", item.id, item.label);
  auto result = record("set_tray_menu", detail);
  if (result) {
    std::lock_guard lock(mutex_);
    // Both lists are replaced under one lock and stay equally long, which tray_menu() needs as it
    // reads them with the same index.
    menu_ids_.clear();
    menu_labels_.clear();
    for (const auto& item : items) {
      menu_ids_.emplace_back(item.id);
      menu_labels_.emplace_back(item.label);
    }
  }
  return result;
}

Result<void> FakeWindowShell::set_tray_menu_on_left_click(bool on) {
  return record("set_tray_menu_on_left_click", on ? "true" : "false");
}

Result<void> FakeWindowShell::set_tray_image(const RgbaImage& image) {
  // The log holds only the size, such as "32x32"; the pixels are read through tray_image().
  auto result = record("set_tray_image", fmt::format("{}x{}", image.width, image.height));
  if (result) {
    std::lock_guard lock(mutex_);
    tray_image_ = image;
  }
  return result;
}

Result<void> FakeWindowShell::set_tray_template(bool on) { return record("set_tray_template", on ? "true" : "false"); }

Result<void> FakeWindowShell::set_tray_tooltip(std::string_view text) {
  auto result = record("set_tray_tooltip", std::string(text));
  if (result) {
    std::lock_guard lock(mutex_);
    tray_tooltip_ = std::string(text);
  }
  return result;
}

}  // namespace quorvex_test
