// The seam between the desktop shell core (src/shell/) and the toolkit that
// hosts it (src/shell/qt/, and a recording fake in the tests). No toolkit
// type crosses it: payloads are JSON text, images are RGBA spans.
//
// Threads. The toolkit's event-loop thread is "the main thread". run() below
// is called on it, builds the shell there, runs the setup step there before
// the loop starts and then runs the loop there. Every ShellHandlers call comes
// from the main thread. WindowShell calls come from the threads named at each
// one; the core never calls one while it holds a lock.
#pragma once

#include "core/error.hpp"
#include "shell/badge_images.hpp"

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace quorvex_lib::agent {
class AgentState;
}

namespace quorvex_lib::shell {

// One item of the tray menu, in the order the menu shows them. Every item
// is enabled and has no keyboard shortcut.
// The tray's tooltip while no critical issue is open, also its first one.
inline constexpr std::string_view kIdleTooltip = "Quorvex \xE2\x80\x94 Device Health";

struct TrayMenuItem {
  std::string_view id;     // "open", "settings", "scan", "simulate_critical", "quit"
  std::string_view label;  // "Open Quorvex", ...
};

// What the toolkit does for the core. Calls that return Result report a
// failure as an error text; the core decides whether it matters (most do
// not: only the setup step's tray calls are fatal).
class WindowShell {
 public:
  virtual ~WindowShell() = default;

  // ---- Any thread ----

  // Sends an event to the page: a name such as "health://changed" and its
  // payload as JSON text ("null", "\"settings\"", an object). Never waits for
  // the main thread or the page. From another thread the event goes through
  // the same FIFO as post(), so a window shown through post() before an
  // event is shown before the page sees the event.
  virtual Result<void> emit_event(std::string_view name, std::string_view payload_json) = 0;
  // Shows a desktop notification with this title and body, handed over
  // unchanged (plain text; any markup handling is the toolkit's). Returns
  // once it is handed to the notification service, without waiting for it
  // to be displayed.
  virtual Result<void> show_notification(std::string_view title, std::string_view body) = 0;
  // True on the main thread.
  virtual bool on_main_thread() const = 0;
  // Queues `task` to run on the main thread after what is queued already
  // (one FIFO with the core's other main-thread work). Tasks posted after
  // the loop has ended are dropped without running.
  virtual void post(std::function<void()> task) = 0;
  // Runs `task` on the main thread and waits until it has run. Called on
  // the main thread it runs at once. Once the loop has ended (or ends while
  // waiting) it returns at once and the task may not run; false then.
  virtual bool run_on_main(std::function<void()> task) = 0;
  // Ends the event loop: run_event_loop() returns `code`. Asked before the
  // loop runs (during setup), the loop ends as soon as it starts.
  virtual void request_exit(int code) = 0;

  // ---- Main thread only ----

  // The window "main": created hidden before setup; these act on it.
  virtual bool has_main_window() const = 0;
  // Makes what showing the window needs (the web engine, first started
  // here, and its web view) without showing it, so that a show known to
  // follow soon is quicker. Showing makes it anyway.
  virtual Result<void> prepare_window() = 0;
  virtual Result<void> show_window() = 0;
  virtual Result<void> hide_window() = 0;
  virtual Result<void> unminimize_window() = 0;
  virtual Result<void> focus_window() = 0;

  // The tray icon "main": created before setup with the tray image
  // (badge_image(0)), template mode and the tooltip "Quorvex — Device Health".
  virtual bool has_tray() const = 0;
  // Replaces the tray's menu with these items; a click on one reaches
  // ShellHandlers::on_tray_menu with its id.
  virtual Result<void> set_tray_menu(std::span<const TrayMenuItem> items) = 0;
  // Whether a left click opens the menu too (no other click action exists).
  virtual Result<void> set_tray_menu_on_left_click(bool on) = 0;
  // The image is copied or referenced for the life of the program (the
  // badge images are static).
  virtual Result<void> set_tray_image(const RgbaImage& image) = 0;
  // Template mode: the image is drawn from its alpha channel in the colours
  // of the panel.
  virtual Result<void> set_tray_template(bool on) = 0;
  virtual Result<void> set_tray_tooltip(std::string_view text) = 0;

  // Runs the event loop until request_exit; answers its code.
  virtual int run_event_loop() = 0;
};

// The page's answer to one command: `json` is the answer as compact JSON
// text when `ok`, else the failure text as one JSON string (for example
// "\"Command foo not found\""), to be handed to the page as it stands.
struct CommandReply {
  bool ok = false;
  std::string json;
};
using Reply = std::function<void(CommandReply)>;

// What the toolkit calls in the core. All of these on the main thread.
class ShellHandlers {
 public:
  virtual ~ShellHandlers() = default;

  // One command of the page: its name and its argument object as JSON text
  // (the page's object; "{}" when it sent none). `reply` is called exactly
  // once, on the main thread: before dispatch returns for every command but
  // the four Gemini ones, which answer later through WindowShell::post (so a
  // reply may be dropped when the program ends first). Names the core does
  // not know answer "Command {name} not found"; the toolkit answers its own
  // plugin commands (event listening, the file dialog) without calling this.
  virtual void dispatch(std::string_view name, std::string_view args_json, Reply reply) = 0;
  // A click on the tray menu item with this id; unknown ids are ignored.
  virtual void on_tray_menu(std::string_view id) = 0;
  // The user asked to close the window "main": the core hides it. Answers
  // true: the toolkit must cancel the close, so the program stays in the tray.
  virtual bool on_close_requested() = 0;
  // SIGTERM or SIGINT arrived (the toolkit forwards it to the main thread,
  // e.g. through a self-pipe): the pid file is removed when it is ours and
  // the loop is asked to end with status 0.
  virtual void on_terminate_signal() = 0;
};

// Builds the toolkit side: the application, the window "main" (hidden) and
// the tray icon "main". `argc` lives as long as run() does. A failure ends
// the program with "error while running Quorvex: " and the error.
using MakeShell = std::function<Result<std::unique_ptr<WindowShell>>(int& argc, char** argv, ShellHandlers& handlers)>;
// Creates the one agent of the process (normally agent::AgentState::init).
using MakeAgent = std::function<Result<std::shared_ptr<agent::AgentState>>()>;

// The desktop program: first of all catches SIGTERM and SIGINT into the
// pipe the toolkit watches (shell/signal_pipe.hpp), then installs the log,
// creates the agent (no part of the toolkit exists when that fails), builds
// the shell, runs the setup step and the event loop, then flushes the logs
// and standard streams and ends the process with _exit and the loop's
// status. Fatal start-up errors are written to standard error and end it
// with status 1. Never returns; the int lets `return run(...)` end main.
int run(int argc, char** argv, const MakeShell& make_shell, const MakeAgent& make_agent);

}  // namespace quorvex_lib::shell
