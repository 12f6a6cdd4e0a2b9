/*
 * Runs the application, window, tray icon and notifications on one main thread and lets other
 * threads reach them through a queue. The constructor builds everything in a fixed order, then
 * run_event_loop runs the loop and returns the exit code. Events, notifications and exit requests
 * go through post, so they may come from any thread; the window and tray methods touch their
 * widgets directly and belong on the main thread, or inside run_on_main. Once loop_ended_ is set,
 * queued work is dropped and waiting threads are released.
 */
#include "shell/qt/qt_shell.hpp"

#include "shell/qt/app_config.hpp"
#include "shell/qt/main_window.hpp"
#include "shell/qt/notifier.hpp"
#include "shell/qt/page_bridge.hpp"
#include "shell/qt/page_scheme.hpp"
#include "shell/qt/qt_text.hpp"
#include "shell/qt/terminate_signals.hpp"
#include "shell/qt/tray.hpp"
#include "store/data_dir.hpp"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace quorvex_lib::shell::qt {
namespace {

// For the desktop tests only: ends the program as a terminate signal would,
// in the very turn of the event loop in which the web view is made ("view")
// or the window's close is handled ("close"), the earliest moments an exit
// can meet the web engine still starting or still busy with the page.
constexpr const char* test_quit_variable = "QUORVEX_TEST_QUIT_AT";

enum class TestQuit { never, at_view, at_close };

TestQuit test_quit_point() {
  const char* point = std::getenv(test_quit_variable);
  if (point == nullptr) return TestQuit::never;
  if (std::string_view(point) == "view") return TestQuit::at_view;
  if (std::string_view(point) == "close") return TestQuit::at_close;
  // Any other value, even one that differs only in case, counts as unset.
  return TestQuit::never;
}

QIcon window_icon_image() {
  const RgbaImage icon = window_icon();
  const QImage image(icon.rgba.data(), static_cast<int>(icon.width), static_cast<int>(icon.height),
                     static_cast<qsizetype>(icon.width) * 4, QImage::Format_RGBA8888);
  // The QImage only borrows the icon's pixels, four bytes each, so a row of 32 takes 128 bytes.
  // The copy owns its pixels and no longer depends on the local icon.
  return QIcon(QPixmap::fromImage(image.copy()));
}

class QtShell final : public WindowShell {
 public:
  QtShell(int& argc, char** argv, ShellHandlers& handlers) : handlers_(handlers) {
    // The engine accepts custom schemes only before the application object exists, so this stays
    // the first statement.
    register_page_scheme();
    app_ = new QApplication(argc, argv);
    QApplication::setApplicationName(to_q(product_name));
    QApplication::setApplicationVersion(to_q(product_version));
    QApplication::setDesktopFileName(to_q(bundle_identifier));
    QApplication::setWindowIcon(window_icon_image());
    // Closing the window only hides it; the program lives on in the tray.
    QApplication::setQuitOnLastWindowClosed(false);
    // The constructing thread counts as the main one, so run_event_loop has to be called from it
    // too.
    main_thread_ = std::this_thread::get_id();
    test_quit_ = test_quit_point();

    // Everything below is reached by detached threads through this object
    // and so is never deleted; the process ends with _exit.
    tasks_ = new QObject(app_);
    notifier_ = new Notifier(app_);
    bridge_ = new PageBridge(handlers);
    window_ = new MainWindow(*bridge_, store::data_dir() / webview_folder, [this, &handlers] {
      const bool cancel = handlers.on_close_requested();
      // Posted, not called, so that the close is answered first and the terminate signal is
      // handled right after it.
      if (test_quit_ == TestQuit::at_close) post([&handlers] { handlers.on_terminate_signal(); });
      return cancel;
    });
    bridge_->set_dialog_parent(window_);
    tray_ = new Tray(handlers);
    signals_ = new TerminateSignals([&handlers] { handlers.on_terminate_signal(); });
  }

  Result<void> emit_event(std::string_view name, std::string_view payload_json) override {
    // Both texts are converted before posting, because the views may no longer be valid when the
    // task runs. The conversion also copies them for the other thread.
    post([this, name = to_q(name), payload = to_q(payload_json)] { bridge_->send_event(name, payload); });
    return {};
  }

  Result<void> show_notification(std::string_view title, std::string_view body) override {
    post([this, title = to_q(title), body = to_q(body)] { notifier_->show(title, body); });
    return {};
  }

  bool on_main_thread() const override { return std::this_thread::get_id() == main_thread_; }

  void post(std::function<void()> task) override {
    if (loop_ended_.load()) return;
    // tasks_ lives on the main thread, so the task runs there. It is queued even when posted from
    // that thread: a task never runs inside the call to post, and tasks keep their order.
    QMetaObject::invokeMethod(
        tasks_,
        [this, task = std::move(task)] {
          // Checked again because the loop may have ended between posting and this turn.
          if (!loop_ended_.load()) task();
        },
        Qt::QueuedConnection);
  }

  bool run_on_main(std::function<void()> task) override {
    // Waiting here for a queued task would block the very thread that has to run it.
    if (on_main_thread()) {
      task();
      return true;
    }
    // Shared because the caller may stop waiting when the loop ends, while the queued task still
    // holds the flag.
    auto done = std::make_shared<bool>(false);
    post([this, task = std::move(task), done] {
      task();
      // Taken after the task, so the task itself runs unlocked and may take its time or post more
      // work.
      std::lock_guard lock(wait_mutex_);
      *done = true;
      waiting_.notify_all();
    });
    std::unique_lock lock(wait_mutex_);
    // False means the loop ended before the task ran. If it had ended already, post dropped the
    // task and this returns at once.
    waiting_.wait(lock, [&] { return *done || loop_ended_.load(); });
    return *done;
  }

  void request_exit(int code) override {
    post([this, code] {
      exit_code_ = code;
      exit_requested_ = true;
      // Qt ignores exit while no loop runs, so an earlier request is only recorded. After
      // request_exit(3) during setup, run_event_loop finds exit_requested_ set and returns 3
      // without starting the loop.
      if (loop_running_) QApplication::exit(code);
    });
  }

  bool has_main_window() const override { return window_ != nullptr; }

  Result<void> prepare_window() override {
    window_->prepare();
    quit_if_testing_at_view();
    return {};
  }

  Result<void> show_window() override {
    window_->show_window();
    quit_if_testing_at_view();
    return {};
  }
  Result<void> hide_window() override {
    window_->hide();
    return {};
  }
  Result<void> unminimize_window() override {
    window_->unminimize();
    return {};
  }
  Result<void> focus_window() override {
    window_->focus();
    return {};
  }

  bool has_tray() const override { return tray_ != nullptr; }

  Result<void> set_tray_menu(std::span<const TrayMenuItem> items) override {
    tray_->set_menu(items);
    return {};
  }
  Result<void> set_tray_menu_on_left_click(bool on) override {
    tray_->set_menu_on_left_click(on);
    return {};
  }
  Result<void> set_tray_image(const RgbaImage& image) override {
    tray_->set_image(image);
    return {};
  }
  Result<void> set_tray_template(bool on) override {
    tray_->set_template(on);
    return {};
  }
  Result<void> set_tray_tooltip(std::string_view text) override {
    tray_->set_tooltip(text);
    return {};
  }

  int run_event_loop() override {
    // Tasks posted during setup (an exit request among them) run first.
    QCoreApplication::sendPostedEvents(tasks_);
    int code = exit_code_;
    if (!exit_requested_) {
      loop_running_ = true;
      code = QApplication::exec();
      loop_running_ = false;
    }
    {
      // The flag changes under the lock, so a thread in run_on_main cannot check it, miss the
      // wake-up and then sleep forever.
      std::lock_guard lock(wait_mutex_);
      loop_ended_ = true;
      waiting_.notify_all();
    }
    // Comes after loop_ended_ is set, so no task posted by another thread can start on a view that
    // is being released.
    window_->release_view();
    return code;
  }

 private:
  void quit_if_testing_at_view() {
    if (test_quit_ != TestQuit::at_view) return;
    // Both prepare_window and show_window come here; clearing the point makes the signal fire
    // once, at whichever runs first.
    test_quit_ = TestQuit::never;
    post([this] { handlers_.on_terminate_signal(); });
  }

  QApplication* app_ = nullptr;
  QObject* tasks_ = nullptr;
  std::thread::id main_thread_;
  PageBridge* bridge_ = nullptr;
  Notifier* notifier_ = nullptr;
  MainWindow* window_ = nullptr;
  Tray* tray_ = nullptr;
  TerminateSignals* signals_ = nullptr;
  ShellHandlers& handlers_;
  TestQuit test_quit_ = TestQuit::never;

  std::mutex wait_mutex_;  // guards nothing but the wake-up of run_on_main
  std::condition_variable waiting_;
  // Atomic because post reads it from any thread without the lock.
  std::atomic<bool> loop_ended_ = false;
  // This and the two fields below are used on the main thread only, as request_exit changes them
  // inside a posted task, so they need no lock.
  bool loop_running_ = false;
  bool exit_requested_ = false;
  int exit_code_ = 0;
};

}  // namespace

Result<std::unique_ptr<WindowShell>> make_qt_shell(int& argc, char** argv, ShellHandlers& handlers) {
  return std::make_unique<QtShell>(argc, argv, handlers);
}

}  // namespace quorvex_lib::shell::qt
