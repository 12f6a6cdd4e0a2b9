/*
 * Drives the desktop program through the WindowShell interface: it runs scans, keeps the page and
 * the tray badge in step with the results, and obeys commands from the tray and the control file.
 * Setup takes the first summary on the main thread, then starts two detached threads, one scanning
 * in a loop and one polling for commands. Both threads and the tray's "scan" item go through
 * scan_and_apply, which hands the agent's result to the post-scan steps; those may start a further
 * thread for triage. The core must be held by a shared_ptr and given its shell through attach
 * before setup runs.
 */
#include "shell/shell_core.hpp"

#include "agent/agent.hpp"
#include "core/json.hpp"
#include "core/own_threads.hpp"
#include "core/text.hpp"
#include "ipc/ipc.hpp"
#include "logbook/bus.hpp"
#include "logbook/log.hpp"
#include "platform/launch_at_login.hpp"
#include "shell/gemini_pool.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>
#include <thread>

namespace quorvex_lib::shell {
namespace {

constexpr std::string_view kAutostartArgument = "--autostart";
constexpr std::string_view kTrayMissing = "default tray icon 'main' missing";
constexpr std::string_view kSpawnFailed = "failed to spawn thread";

constexpr auto kFirstCycleDelay = std::chrono::seconds(2);
constexpr auto kLeastPause = std::chrono::seconds(5);
constexpr auto kUnreadableSettingsPause = std::chrono::seconds(15);
constexpr auto kControlPollPause = std::chrono::milliseconds(400);
constexpr auto kSleepChunk = std::chrono::seconds(3600);

// The ids must match the branches of on_tray_menu; an item whose id has no branch there does
// nothing when clicked.
constexpr std::array<TrayMenuItem, 5> kTrayMenu{{
    {"open", "Open Quorvex"},
    {"settings", "Settings"},
    {"scan", "Check now"},
    {"simulate_critical", "Simulate critical issue"},
    {"quit", "Exit"},
}};

// Quotes and escapes through the JSON library, because an event payload must be JSON text:
// settings becomes "settings" with its quotes, and a quote inside a view name cannot break the
// payload.
std::string json_string(std::string_view text) { return json::dump(json::Json(std::string(text))); }

}  // namespace

bool start_detached_thread(ThreadKind, std::function<void()> body) {
  try {
    // The ticket is taken on the calling thread, before the new one exists, and lives as long as
    // the closure, so there is no moment when the thread runs uncounted. An exception leaving
    // `body` would end the process through std::terminate.
    std::thread([ticket = own_threads::count_one(), body = std::move(body)] { body(); }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void sleep_on_this_thread(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

std::chrono::seconds scan_pause(const Result<models::AppSettings>& settings) {
  if (!settings) return kUnreadableSettingsPause;
  // Compared as unsigned counts: a huge poll_seconds stays huge, never wraps.
  const auto least = static_cast<std::uint64_t>(kLeastPause.count());
  const std::uint64_t seconds = std::max(settings->poll_seconds, least);
  // The cap comes before the cast: a count above the signed maximum would turn negative,
  // sleep_in_chunks would then return at once and the scan loop would run without a pause. With
  // the floor above, 3 gives 5 s and 60 stays 60 s.
  constexpr auto kLongest = static_cast<std::uint64_t>(std::chrono::seconds::max().count());
  return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(std::min(seconds, kLongest)));
}

// A pause of 9000 s becomes sleeps of 3600, 3600 and 1800 s; zero or a negative pause does not
// sleep at all.
void sleep_in_chunks(const Sleeper& sleep, std::chrono::seconds pause) {
  while (pause > std::chrono::seconds::zero()) {
    const auto chunk = std::min(pause, kSleepChunk);
    sleep(chunk);
    pause -= chunk;
  }
}

bool started_via_autostart(int argc, const char* const* argv) {
  for (int i = 0; i < argc; ++i) {
    // The null test comes first because a string_view must not be built from a null pointer.
    if (argv[i] != nullptr && std::string_view(argv[i]) == kAutostartArgument) return true;
  }
  return false;
}

std::string badge_tooltip(std::uint64_t open_critical) {
  if (open_critical == 0) return std::string(kIdleTooltip);
  return fmt::format("Quorvex \xE2\x80\x94 {} {}", open_critical,
                     open_critical == 1 ? "critical issue" : "critical issues");
}

std::size_t badge_index(std::uint64_t open_critical) {
  // The minimum is taken in 64 bits before narrowing, so a huge count lands on the last image and
  // cannot wrap to a small index where size_t is narrower.
  return static_cast<std::size_t>(std::min<std::uint64_t>(open_critical, badge_image_count - 1));
}

// shell_ stays null until attach, so no method that reaches the window or the tray may be called
// before it.
ShellCore::ShellCore(std::shared_ptr<agent::AgentState> agent, ShellOptions options)
    : agent_(std::move(agent)), options_(std::move(options)), gemini_pool_(GeminiPool::create()) {}

ShellCore::~ShellCore() = default;

void ShellCore::attach(std::shared_ptr<WindowShell> shell) { shell_ = std::move(shell); }

void ShellCore::emit(std::string_view name, std::string_view payload_json) {
  (void)shell_->emit_event(name, payload_json);
}

Result<void> ShellCore::set_up_tray() {
  if (!shell_->has_tray()) return fail(std::string(kTrayMissing));
  TRY(shell_->set_tray_menu(kTrayMenu));
  TRY(shell_->set_tray_menu_on_left_click(true));
  TRY(shell_->set_tray_tooltip(kIdleTooltip));
  TRY(shell_->set_tray_template(true));
  return {};
}

// The order matters: the log listener copies shell_ first so that the lines below reach the page,
// the tray is ready before the first badge, and the window is shown last. A missing summary, pid
// file or settings does not stop the start; a tray or thread failure does.
Result<void> ShellCore::setup(int argc, const char* const* argv) {
  // The listener holds its own reference: log lines from any thread reach
  // the shell until the process ends.
  logbook::bus().attach_listener([shell = shell_](std::string_view event, const json::Json& payload) {
    (void)shell->emit_event(event, json::dump(payload));
  });
  LOG_INFO(kLogTarget, "Quorvex UI window ready");
  if (auto tray = set_up_tray(); !tray) return fail(std::move(tray.error()).context(std::string(kShellFailed)));

  const bool autostart = started_via_autostart(argc, argv);
  if (auto summary = first_summary(!autostart && shell_->has_main_window())) {
    update_tray_badge(summary->open_critical);
  }
  (void)ipc::write_pid();

  // `self` keeps the core alive for a detached thread that nobody joins.
  if (!options_.start_thread(ThreadKind::control_watcher,
                             [self = shared_from_this()] { self->run_control_watcher(); })) {
    return fail(std::string(kSpawnFailed));
  }
  if (!options_.start_thread(ThreadKind::scan_loop, [self = shared_from_this()] { self->run_scan_loop(); })) {
    return fail(std::string(kSpawnFailed));
  }

  // When the settings cannot be read, the login entry is left as it is.
  if (auto settings = agent_->get_settings()) {
    (void)platform::set_launch_at_login(settings->start_with_windows);
  }

  if (autostart) {
    if (shell_->has_main_window()) {
      (void)shell_->hide_window();
      LOG_INFO(kLogTarget, "started via --autostart; window hidden to tray");
    }
  } else {
    show_main_window();
  }
  return {};
}

// The summary for the first badge, from the first scan, on this thread.
// That scan spends most of its time waiting out the processor window, so
// when the window is to be shown at the end of setup the web engine starts
// and its view is made meanwhile. A start in the tray leaves the engine
// alone until the window is first shown: most such runs never show it. The
// wait is lent either way, for the agent reads the probes' certificates in
// the rest of it.
Result<models::HealthSummary> ShellCore::first_summary(bool window_follows) {
  return agent_->health_summary_lending_wait([this, window_follows] {
    if (window_follows) (void)shell_->prepare_window();
  });
}

void ShellCore::show_main_window() {
  if (!shell_->on_main_thread()) {
    // Returns without waiting. The posted call finds itself on the main thread and goes on below,
    // so it is not posted again.
    shell_->post([self = shared_from_this()] { self->show_main_window(); });
    return;
  }
  // Asked after the thread test, since the window calls belong to the main thread.
  if (!shell_->has_main_window()) return;
  (void)shell_->show_window();
  (void)shell_->unminimize_window();
  (void)shell_->focus_window();
}

void ShellCore::apply_badge(std::uint64_t open_critical) {
  if (!shell_->has_tray()) return;
  (void)shell_->set_tray_image(badge_image(badge_index(open_critical)));
  (void)shell_->set_tray_template(true);
  (void)shell_->set_tray_tooltip(badge_tooltip(open_critical));
}

// Off the main thread the task can borrow `this`, because the caller waits until it has run or the
// loop has ended. A caller holding a lock the main thread needs would deadlock here.
void ShellCore::update_tray_badge(std::uint64_t open_critical) {
  if (shell_->on_main_thread()) {
    apply_badge(open_critical);
    return;
  }
  (void)shell_->run_on_main([this, open_critical] { apply_badge(open_critical); });
}

Result<models::HealthSummary> ShellCore::simulate_critical_issue() {
  LOG_ERROR(kLogTarget, "TEST critical issue injected \xE2\x80\x94 simulating a critical device-health fault");
  auto summary = agent_->insert_test_critical_issue();
  if (!summary) return fail(summary.error().to_string());
  // Reached once the issue is stored; on an error the page and the badge are left alone.
  emit(kHealthChanged, "null");
  update_tray_badge(summary->open_critical);
  return summary;
}

void ShellCore::apply_post_scan_steps(rules::ScanResult scanned) {
  // A notification is plain text: a directional control in a file name would
  // turn the name round there, so each one shows as its mark instead.
  for (const auto& [title, body] : scanned.notifications) {
    (void)shell_->show_notification(text::mark_directional_controls(title), text::mark_directional_controls(body));
  }
  // The event goes out before the badge because emitting never waits, while the badge may wait for
  // the main thread. Its payload is null, so it says that something changed but not what.
  emit(kHealthChanged, "null");
  update_tray_badge(scanned.summary.open_critical);
  spawn_auto_triage(std::move(scanned.triage_candidates));
}

void ShellCore::spawn_auto_triage(std::vector<std::string> candidates) {
  const auto settings = agent_->get_settings();
  // Unreadable settings count as triage switched off, and a key that is not verified blocks it
  // even when the switch is on.
  if (!settings || !settings->gemini_auto_triage || !settings->gemini_key_verified) return;
  const bool started = options_.start_thread(
      ThreadKind::triage_worker,
      [self = shared_from_this(), candidates = std::move(candidates)] { self->run_triage_worker(candidates); });
  // A failed start costs this triage run only; the scan's other steps are already done.
  if (!started) LOG_WARN(kLogTarget, fmt::format("auto-triage worker: {}", kSpawnFailed));
}

void ShellCore::run_triage_worker(const std::vector<std::string>& candidates) {
  const auto progress = [shell = shell_](const gemini::GeminiActivity& activity) {
    (void)shell->emit_event(kGeminiActivity, json::dump(gemini::to_json(activity)));
  };
  const auto assessed = agent_->process_auto_triage_with(candidates, progress);
  if (!assessed) {
    LOG_WARN(kLogTarget, fmt::format("auto-triage worker: {}", assessed.error().to_string()));
    return;
  }
  // With nothing assessed there is no change to announce, so the page is not told to refresh.
  if (*assessed == 0) return;
  LOG_INFO(kLogTarget, fmt::format("auto-triaged {} issue(s)", *assessed));
  emit(kHealthChanged, "null");
  // The count is read afresh, since the one from the scan predates the triage.
  if (auto summary = agent_->health_summary()) update_tray_badge(summary->open_critical);
}

Result<models::HealthSummary> ShellCore::scan_and_apply() {
  auto scanned = agent_->run_scan();
  if (!scanned) return std::unexpected(std::move(scanned.error()));
  // Copied before the result is moved into the post-scan steps, which take over its candidates.
  models::HealthSummary summary = scanned->summary;
  apply_post_scan_steps(std::move(*scanned));
  return summary;
}

std::chrono::seconds ShellCore::scan_cycle() {
  // Read before the scan, so a poll interval changed while it runs counts from the next cycle. The
  // pause starts after the scan ends, so with 60 s and a 10 s scan, cycles begin about 70 s apart.
  // A failed scan waits just as long.
  const auto pause = scan_pause(agent_->get_settings());
  const auto summary = scan_and_apply();
  if (!summary) {
    LOG_WARN(kLogTarget, fmt::format("scan failed: {}", summary.error().to_string()));
    return pause;
  }
  LOG_DEBUG(kLogTarget, fmt::format("scan complete score={}", static_cast<unsigned>(summary->score)));
  return pause;
}

void ShellCore::run_scan_loop() {
  options_.sleep(kFirstCycleDelay);
  while (true) sleep_in_chunks(options_.sleep, scan_cycle());
}

// Runs on the control watcher's thread, so a "scan" command holds up the next poll until it is
// finished. An action that matches no branch is logged and otherwise ignored.
void ShellCore::watch_once() {
  const auto command = ipc::take_control();
  if (!command) return;
  LOG_INFO(kLogTarget, "CLI control command received", {"action", command->action});
  if (command->action == "open") {
    // Shown before navigating: the posted show and the event share one queue, so the window is up
    // before the page gets the event.
    show_main_window();
    if (command->view) emit(kNavigate, json_string(*command->view));
  } else if (command->action == "settings") {
    show_main_window();
    emit(kNavigate, json_string("settings"));
  } else if (command->action == "scan") {
    (void)scan_and_apply();
  } else if (command->action == "quit") {
    quit();
  }
}

void ShellCore::run_control_watcher() {
  while (true) {
    watch_once();
    options_.sleep(kControlPollPause);
  }
}

void ShellCore::quit() {
  // The pid file goes first: once the loop is asked to end, the process may be gone before another
  // thread gets to remove it.
  ipc::clear_own_pid();
  shell_->request_exit(0);
}

void ShellCore::on_tray_menu(std::string_view id) {
  if (id == "open") {
    LOG_INFO(kLogTarget, "tray menu: open");
    show_main_window();
  } else if (id == "settings") {
    LOG_INFO(kLogTarget, "tray menu: settings");
    // Already on the main thread, so the window is shown directly before the event is sent.
    show_main_window();
    emit(kNavigate, json_string("settings"));
  } else if (id == "scan") {
    LOG_INFO(kLogTarget, "tray menu: check now");
    if (const auto summary = scan_and_apply()) {
      LOG_INFO(kLogTarget, fmt::format("manual scan score={}", static_cast<unsigned>(summary->score)));
    }
  } else if (id == "simulate_critical") {
    LOG_INFO(kLogTarget, "tray menu: simulate critical issue");
    if (auto summary = simulate_critical_issue(); !summary) {
      LOG_WARN(kLogTarget, fmt::format("simulate critical issue failed: {}", summary.error().to_string()));
    }
  } else if (id == "quit") {
    LOG_INFO(kLogTarget, "tray menu: quit");
    quit();
  }
}

bool ShellCore::on_close_requested() {
  (void)shell_->hide_window();
  // The close is cancelled even when hiding fails, so the program keeps running until quit is
  // called.
  return true;
}

// Called from the event loop and not inside the signal handler, so quit is free to touch files and
// the toolkit.
void ShellCore::on_terminate_signal() { quit(); }

}  // namespace quorvex_lib::shell
