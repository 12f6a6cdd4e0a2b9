// The desktop shell core: the setup step, the command router, the post-scan
// steps, the background scan loop, the control-file watcher, the tray badge,
// the automatic-triage worker and the tray menu, all against WindowShell.
//
// The core takes no lock of its own. It never waits for the main thread
// except for tray changes from another thread (run_on_main), and none of its
// callers holds a lock then.
#pragma once

#include "models/records.hpp"
#include "models/settings.hpp"
#include "rules/engine.hpp"
#include "shell/window_shell.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex_lib::shell {

inline constexpr std::string_view kLogTarget = "quorvex_lib";
// Opens the fatal text of a shell that cannot be built or set up.
inline constexpr std::string_view kShellFailed = "error while running Quorvex";

inline constexpr std::string_view kHealthChanged = "health://changed";
inline constexpr std::string_view kNavigate = "app://navigate";
inline constexpr std::string_view kGeminiActivity = "gemini://activity";

// The threads the core starts, so a test can tell them apart.
enum class ThreadKind { control_watcher, scan_loop, triage_worker };

// Starts a detached thread running `body`; false when none can be started.
using ThreadStarter = std::function<bool(ThreadKind kind, std::function<void()> body)>;
using Sleeper = std::function<void(std::chrono::milliseconds duration)>;

bool start_detached_thread(ThreadKind kind, std::function<void()> body);
void sleep_on_this_thread(std::chrono::milliseconds duration);

struct ShellOptions {
  ThreadStarter start_thread = start_detached_thread;
  Sleeper sleep = sleep_on_this_thread;
};

// The background loop's pause: `poll_seconds`, at least 5 s; 15 s when the
// settings cannot be read.
std::chrono::seconds scan_pause(const Result<models::AppSettings>& settings);
// Sleeps `pause` in chunks of at most an hour, so no count of seconds
// overflows the sleeper's clock.
void sleep_in_chunks(const Sleeper& sleep, std::chrono::seconds pause);

// Whether the program was started at login: one argument (the program path
// included) that is exactly "--autostart". Arguments are raw bytes, so one
// that is not UTF-8 simply does not match.
bool started_via_autostart(int argc, const char* const* argv);

// The tooltip for `open_critical` issues.
std::string badge_tooltip(std::uint64_t open_critical);
// The badge image index for `open_critical`: the count up to 9, then 10.
std::size_t badge_index(std::uint64_t open_critical);

class GeminiPool;

class ShellCore final : public ShellHandlers, public std::enable_shared_from_this<ShellCore> {
 public:
  ShellCore(std::shared_ptr<agent::AgentState> agent, ShellOptions options = {});
  ~ShellCore() override;

  // The toolkit side, once built; the core keeps it for the life of the
  // process (threads and the log listener reach it until _exit).
  void attach(std::shared_ptr<WindowShell> shell);
  WindowShell& window() { return *shell_; }
  agent::AgentState& agent() { return *agent_; }

  // The setup step, on the main thread before the loop runs. A failure is
  // fatal: the tray could not be set up, or a thread could not be started.
  Result<void> setup(int argc, const char* const* argv);

  // ShellHandlers
  void dispatch(std::string_view name, std::string_view args_json, Reply reply) override;
  void on_tray_menu(std::string_view id) override;
  bool on_close_requested() override;
  void on_terminate_signal() override;

  // Shows the window "main", unminimises and focuses it. From another thread
  // the work is posted to the main thread.
  void show_main_window();
  // Sets the tray's image, template mode and tooltip for this count. From
  // another thread it runs on the main thread while the caller waits.
  void update_tray_badge(std::uint64_t open_critical);
  // The developer test hook: a critical test issue, a scan, the event and
  // the badge.
  Result<models::HealthSummary> simulate_critical_issue();
  // Notifications, "health://changed", the badge and automatic triage, after
  // every successful scan.
  void apply_post_scan_steps(rules::ScanResult scanned);
  // One whole scan followed by the post-scan steps; the scan's summary, or
  // its error with nothing applied.
  Result<models::HealthSummary> scan_and_apply();
  // Starts an automatic-triage worker when the settings ask for one.
  void spawn_auto_triage(std::vector<std::string> candidates);
  // The worker's body.
  void run_triage_worker(const std::vector<std::string>& candidates);

  // One cycle of the background loop (settings, scan, post-scan steps); its
  // pause.
  std::chrono::seconds scan_cycle();
  // One poll of the control file and the action it asked for.
  void watch_once();
  // Removes the pid file when it is ours and ends the loop with status 0.
  void quit();

 private:
  // The bodies of the two threads setup starts; they never return.
  [[noreturn]] void run_scan_loop();
  [[noreturn]] void run_control_watcher();
  void emit(std::string_view name, std::string_view payload_json);
  void apply_badge(std::uint64_t open_critical);
  Result<void> set_up_tray();
  Result<models::HealthSummary> first_summary(bool window_follows);
  void run_gemini_command(std::string_view name, std::string_view args_json, Reply reply);

  std::shared_ptr<agent::AgentState> agent_;
  ShellOptions options_;
  std::shared_ptr<WindowShell> shell_;
  std::shared_ptr<GeminiPool> gemini_pool_;
};

// run() without its end: the status the program would end with, for tests
// that drive the whole start-up in-process.
int run_until_exit(int argc, char** argv, const MakeShell& make_shell, const MakeAgent& make_agent,
                   ShellOptions options);

// Flushes the standard streams and ends the process at once: nothing that a
// detached thread may still reach is destroyed.
[[noreturn]] void end_process(int status);

}  // namespace quorvex_lib::shell
