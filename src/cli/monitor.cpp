// scan, watch, health and metrics: the engine run in the tool's own process.
#include "agent/agent.hpp"
#include "cli/commands.hpp"
#include "cli/output.hpp"
#include "cli/summary.hpp"

#include <pthread.h>
#include <signal.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>

namespace quorvex_lib::cli {
namespace {

constexpr std::uint64_t kMinimumWatchSeconds = 2;
constexpr std::uint64_t kFallbackWatchSeconds = 15;
// Long pauses are slept in pieces, so no interval overflows a clock.
constexpr std::uint64_t kSleepChunkSeconds = 3600;

struct JsonArgs {
  bool json = false;
};

struct WatchArgs {
  std::optional<std::uint64_t> interval;
  bool json = false;
};

Result<void> print_health(const models::HealthSummary& summary, bool as_json) {
  if (as_json) return print_json(models::to_json(summary));
  print_summary(summary);
  return {};
}

void print_latency(const std::vector<models::LatencyResult>& results) {
  if (results.empty()) return;
  say("Latency:\n");
  for (const auto& result : results) {
    if (result.ok && result.rtt_ms) {
      say("  {} {} ms\n", pad_right(shown_text(result.label), 12), *result.rtt_ms);
      continue;
    }
    const std::string suffix = result.error ? " (" + *result.error + ")" : "";
    say("  {} failed{}\n", pad_right(shown_text(result.label), 12), suffix);
  }
}

Result<void> print_metrics(const models::HealthMetrics& metrics, bool as_json) {
  if (as_json) return print_json(models::to_json(metrics));
  say("CPU:        {}%\n", fixed(metrics.cpu_percent, 0));
  say("Memory:     {}%\n", fixed(metrics.memory_percent, 0));
  say("Disk used:  {}% ({} GB free of {} GB)\n", fixed(disk_used_percent(metrics), 0), fixed(metrics.disk_free_gb, 0),
      fixed(metrics.disk_total_gb, 0));
  say("Wi-Fi:      {}\n", wifi_label(metrics));
  if (metrics.top_cpu_process) say("Top CPU:    {}\n", *metrics.top_cpu_process);
  if (metrics.top_memory_process) say("Top memory: {}\n", *metrics.top_memory_process);
  print_latency(metrics.latency);
  return {};
}

// Ctrl-C or a stop request (SIGINT, SIGTERM) ends a watch at once: the scan
// under way is stopped and shows nothing, the tool closes its store as at
// the end of any other command, and then ends by that signal, with the
// status it gives. A second one ends the process there and then, whatever
// is under way (a close that waits for another program, a write to an
// output nobody reads).
//
// The signals stay blocked in every thread while the watch runs, and one
// thread of their own takes them and asks the watch to stop: a signal
// handler may call next to nothing, and neither a stop request nor the
// wake-up of a pause is among it.
class StopSignals {
 public:
  StopSignals() {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
    try {
      taker_ = std::thread([this] { take_signals(); });
    } catch (const std::system_error&) {
      // With nothing to take them, the signals end the process as they
      // would without a watch.
      pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
  }
  ~StopSignals() {
    if (taker_.joinable()) {
      // A signal sent to the taker itself: the taker tells it from any
      // other by its sender, this process, which sends itself no other.
      closing_.store(true);
      pthread_kill(taker_.native_handle(), SIGTERM);
      taker_.join();
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  std::stop_token token() const { return stop_.get_token(); }
  // The stop signal that has come, 0 for none. One already sent but not yet
  // taken counts too, and is waited for: the taker may not have run yet, and
  // a stop asked before this call must not be missed.
  int asked() const {
    if (const int number = taken_.load(); number != 0 || !taker_.joinable()) return number;
    sigset_t pending{};
    sigemptyset(&pending);
    if (sigpending(&pending) != 0) return 0;
    if (sigismember(&pending, SIGINT) != 1 && sigismember(&pending, SIGTERM) != 1) return 0;
    taken_.wait(0);
    return taken_.load();
  }

  // Pauses for `seconds`, or until a stop signal comes.
  void pause(std::uint64_t seconds) {
    std::unique_lock lock(pause_mutex_);
    const std::stop_token stop = token();
    while (seconds > 0 && !stop.stop_requested()) {
      const std::uint64_t chunk = std::min(seconds, kSleepChunkSeconds);
      woken_.wait_for(lock, stop, std::chrono::seconds(chunk), [] { return false; });
      seconds -= chunk;
    }
  }

 private:
  void take_signals() {
    while (true) {
      siginfo_t info{};
      const int number = sigwaitinfo(&signals_, &info);
      if (number < 0) continue;
      if (closing_.load() && info.si_pid == ::getpid()) return;
      int none = 0;
      if (taken_.compare_exchange_strong(none, number)) {
        taken_.notify_all();
        stop_.request_stop();
        continue;
      }
      end_by(number);
    }
  }

  // Ends the process by `number` from this thread, where it is unblocked.
  static void end_by(int number) {
    std::signal(number, SIG_DFL);
    sigset_t only{};
    sigemptyset(&only);
    sigaddset(&only, number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(number);
  }

  sigset_t signals_{};
  sigset_t previous_{};
  std::stop_source stop_;
  std::atomic<int> taken_{0};
  std::atomic<bool> closing_{false};
  std::mutex pause_mutex_;
  std::condition_variable_any woken_;
  std::thread taker_;
};

std::uint64_t watch_interval(agent::AgentState& agent, const std::optional<std::uint64_t>& requested) {
  std::uint64_t seconds = kFallbackWatchSeconds;
  if (requested) {
    seconds = *requested;
  } else if (auto settings = agent.get_settings()) {
    seconds = settings->poll_seconds;
  }
  return std::max(seconds, kMinimumWatchSeconds);
}

void print_watch_line(const models::HealthSummary& summary, bool as_json) {
  if (as_json) {
    std::string line;
    try {
      line = json::dump(models::to_json(summary));
    } catch (const std::exception&) {
      return;
    }
    write_out(line + "\n");
    return;
  }
  const unsigned score = summary.score;
  say("{}  score {} ({})  {}c/{}w/{}i\n", summary.last_scan, score, score_label(score), summary.open_critical,
      summary.open_warning, summary.open_info);
}

Result<void> watch(const WatchArgs& args) {
  int stopped_by = 0;
  {
    // Before the agent exists: every thread it starts inherits the mask.
    StopSignals stop;
    auto agent = TRY(agent::AgentState::init());
    const std::uint64_t interval = watch_interval(*agent, args.interval);
    // A stop that came while the agent started (the store can keep it
    // waiting for seconds) ends the watch before it has said anything.
    if (stop.asked() == 0) {
      say("Watching device health every {}s (Ctrl-C to stop)\xE2\x80\xA6\n", interval);
      TRY(flush_output());
    }
    while (stop.asked() == 0) {
      auto scanned = agent->run_scan(stop.token());
      // Nothing of a scan that was stopped is shown, nor of one that ended
      // just as the stop came.
      if (stop.asked() != 0) break;
      if (scanned) {
        print_watch_line(scanned->summary, args.json);
      } else {
        const std::string line = "scan failed: " + shown_error_text(scanned.error().to_string()) + "\n";
        std::fputs(line.c_str(), stderr);
      }
      TRY(flush_output());
      stop.pause(interval);
    }
    stopped_by = stop.asked();
  }
  // The store is closed and the signals are unblocked again.
  std::signal(stopped_by, SIG_DFL);
  std::raise(stopped_by);
  return {};
}

}  // namespace

void add_scan_command(Grammar& grammar) {
  auto args = std::make_shared<JsonArgs>();
  CLI::App& command = grammar.command(grammar.root(), "scan", "Run a single health check now and print the summary");
  grammar.json_flag(command, args->json, "Emit machine-readable JSON");
  grammar.on_run(command, [args]() -> Result<void> {
    auto agent = TRY(agent::AgentState::init());
    const auto scanned = TRY(agent->run_scan());
    return print_health(scanned.summary, args->json);
  });
}

void add_watch_command(Grammar& grammar) {
  auto args = std::make_shared<WatchArgs>();
  CLI::App& command = grammar.command(grammar.root(), "watch", "Continuously scan and print health at an interval");
  grammar.unsigned_option(command, "--interval", "INTERVAL", args->interval,
                          "Seconds between scans (defaults to the configured poll interval)");
  grammar.json_flag(command, args->json);
  grammar.on_run(command, [args] { return watch(*args); });
}

void add_health_command(Grammar& grammar) {
  auto args = std::make_shared<JsonArgs>();
  CLI::App& command = grammar.command(grammar.root(), "health", "Print the current health summary");
  grammar.json_flag(command, args->json, "Emit machine-readable JSON");
  grammar.on_run(command, [args]() -> Result<void> {
    auto agent = TRY(agent::AgentState::init());
    const auto summary = TRY(agent->health_summary());
    return print_health(summary, args->json);
  });
}

void add_metrics_command(Grammar& grammar) {
  auto args = std::make_shared<JsonArgs>();
  CLI::App& command =
      grammar.command(grammar.root(), "metrics", "Print live device metrics (CPU, memory, disk, Wi-Fi, latency)");
  grammar.json_flag(command, args->json, "Emit machine-readable JSON");
  grammar.on_run(command, [args]() -> Result<void> {
    auto agent = TRY(agent::AgentState::init());
    const auto summary = TRY(agent->health_summary());
    return print_metrics(summary.metrics, args->json);
  });
}

}  // namespace quorvex_lib::cli
