// A recording WindowShell. Every call goes into one ordered log with the
// thread it came from; any call can be made to fail by name. Its main thread
// is a real loop thread (start_loop), so posts, waits and exits behave as in
// the program: an event emitted from another thread is delivered through the
// same queue as post() and logged when the main thread delivers it.
#pragma once

#include "shell/window_shell.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quorvex_test {

struct ShellCall {
  std::string name;    // the method: "emit_event", "set_tray_tooltip", ...
  std::string detail;  // "health://changed null", the tooltip, "258x138", ...
  std::thread::id thread;
};

class FakeWindowShell final : public quorvex_lib::shell::WindowShell {
 public:
  // The constructing thread is the main thread until start_loop().
  FakeWindowShell();
  ~FakeWindowShell() override;

  // Runs the event loop on a new thread, which becomes the main thread.
  void start_loop();
  // Ends the loop (when still running) and joins its thread; its status.
  int stop_loop();
  // Waits until everything posted so far has run; false when the loop ended.
  bool drain();
  // Runs `task` on the main thread and waits for it.
  void on_main(const std::function<void()>& task);
  // The loop's status once it has ended.
  std::optional<int> exit_status() const;
  bool wait_for_exit(std::chrono::milliseconds timeout);

  // Makes every later call of `method` fail.
  void fail(std::string method);
  void set_tray_exists(bool exists);
  void set_window_exists(bool exists);

  std::vector<ShellCall> calls() const;
  // The names of the calls in order, with their details: "emit_event health://changed null".
  std::vector<std::string> log() const;
  // The payloads of the events of this name, in order of delivery.
  std::vector<std::string> events(std::string_view name) const;
  std::thread::id main_thread() const;
  bool window_visible() const;
  std::optional<quorvex_lib::shell::RgbaImage> tray_image() const;
  std::string tray_tooltip() const;
  std::vector<quorvex_lib::shell::TrayMenuItem> tray_menu() const;

  // WindowShell
  quorvex_lib::Result<void> emit_event(std::string_view name, std::string_view payload_json) override;
  quorvex_lib::Result<void> show_notification(std::string_view title, std::string_view body) override;
  bool on_main_thread() const override;
  void post(std::function<void()> task) override;
  bool run_on_main(std::function<void()> task) override;
  void request_exit(int code) override;
  bool has_main_window() const override;
  quorvex_lib::Result<void> prepare_window() override;
  quorvex_lib::Result<void> show_window() override;
  quorvex_lib::Result<void> hide_window() override;
  quorvex_lib::Result<void> unminimize_window() override;
  quorvex_lib::Result<void> focus_window() override;
  bool has_tray() const override;
  quorvex_lib::Result<void> set_tray_menu(std::span<const quorvex_lib::shell::TrayMenuItem> items) override;
  quorvex_lib::Result<void> set_tray_menu_on_left_click(bool on) override;
  quorvex_lib::Result<void> set_tray_image(const quorvex_lib::shell::RgbaImage& image) override;
  quorvex_lib::Result<void> set_tray_template(bool on) override;
  quorvex_lib::Result<void> set_tray_tooltip(std::string_view text) override;
  int run_event_loop() override;

 private:
  // Logs the call and answers its injected failure, if any.
  quorvex_lib::Result<void> record(std::string_view method, std::string detail,
                                   std::thread::id thread = std::this_thread::get_id());

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::thread::id main_thread_;
  std::thread loop_thread_;
  std::deque<std::function<void()>> queue_;
  bool loop_running_ = false;
  bool loop_ended_ = false;
  std::optional<int> requested_exit_;
  std::optional<int> exit_status_;

  std::vector<ShellCall> calls_;
  std::set<std::string, std::less<>> failing_;
  bool tray_exists_ = true;
  bool window_exists_ = true;
  bool window_visible_ = false;
  std::optional<quorvex_lib::shell::RgbaImage> tray_image_;
  std::string tray_tooltip_;
  std::vector<std::string> menu_ids_;
  std::vector<std::string> menu_labels_;
};

}  // namespace quorvex_test
