// The largest settings call the bridge lets through: update_settings with a
// million ignored paths (about 12 MB, under its 16 MiB call limit, and
// refused for the list's bound) beside the same call with none. Each case starts on a fresh data
// directory; the iteration times the call through the router alone, and
// call_cpu is its processor time. The other counters are what the call
// leaves behind: accepted (1 when the record was stored), row_mib (the
// settings row afterwards), settings_read and scan (one get_settings and one
// scan after the call, in seconds) and peak_rss_mib; the label is the answer.
#include "agent/agent.hpp"
#include "core/json.hpp"
#include "logbook/install.hpp"
#include "models/settings.hpp"
#include "shell/shell_core.hpp"
#include "support/fake_window_shell.hpp"
#include "support/temp_dir.hpp"

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

namespace models = quorvex_lib::models;
using Clock = std::chrono::steady_clock;

// A refused port: the scan's one probe ends at once and stays on this machine.
constexpr std::string_view kClosedLoopbackTarget = "http://127.0.0.1:9/";

double peak_resident_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

template <typename Work>
double seconds_of(Work work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The processor time of this thread, which a busy machine does not inflate.
double thread_cpu_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The list is written as text straight into the call, so the peak memory is
// the program's, not that of building the call.
std::string update_call(std::size_t ignored_paths) {
  models::AppSettings settings = models::AppSettings::defaults();
  settings.file_log_paths.clear();
  settings.latency_targets = {models::LatencyTarget::make(std::string(kClosedLoopbackTarget), "Closed")};
  std::string record = models::to_json_text(settings);
  std::string list;
  for (std::size_t i = 0; i < ignored_paths; ++i) list += (i == 0 ? "\"/p/" : ",\"/p/") + std::to_string(i) + "\"";
  const std::string empty_list = R"("ignored_log_paths":[)";
  record.insert(record.find(empty_list) + empty_list.size(), list);
  return R"({"settings":)" + record + "}";
}

void BM_UpdateSettingsIgnoredPaths(benchmark::State& state) {
  const std::string call = update_call(static_cast<std::size_t>(state.range(0)));
  state.counters["call_mib"] = static_cast<double>(call.size()) / (1024.0 * 1024.0);
  for (auto _ : state) {
    quorvex_test::TempDir data_dir;
    ::setenv("QUORVEX_DATA_DIR", data_dir.path().c_str(), 1);
    quorvex_lib::logbook::init_tracing();
    auto agent = quorvex_lib::agent::AgentState::init().value();
    // What the scan reads whether the call is stored or not.
    (void)agent->store().modify_settings([](models::AppSettings& settings) -> quorvex_lib::Result<bool> {
      settings.file_log_paths.clear();
      settings.latency_targets = {models::LatencyTarget::make(std::string(kClosedLoopbackTarget), "Closed")};
      return true;
    });
    auto window = std::make_shared<quorvex_test::FakeWindowShell>();
    auto core = std::make_shared<quorvex_lib::shell::ShellCore>(agent);
    core->attach(window);

    bool accepted = false;
    const double cpu_before = thread_cpu_seconds();
    state.SetIterationTime(seconds_of([&] {
      core->dispatch("update_settings", call, [&](quorvex_lib::shell::CommandReply reply) {
        accepted = reply.ok;
        state.SetLabel(reply.json);
      });
    }));
    state.counters["call_cpu"] = thread_cpu_seconds() - cpu_before;
    const auto row = agent->store().get_settings_raw().value();
    state.counters["accepted"] = accepted ? 1 : 0;
    state.counters["row_mib"] = row ? static_cast<double>(row->size()) / (1024.0 * 1024.0) : 0;
    state.counters["settings_read"] = seconds_of([&] { benchmark::DoNotOptimize(agent->get_settings()); });
    state.counters["scan"] = seconds_of([&] { benchmark::DoNotOptimize(agent->run_scan()); });
  }
  state.counters["peak_rss_mib"] = peak_resident_mib();
}
BENCHMARK(BM_UpdateSettingsIgnoredPaths)
    ->Arg(0)
    ->Arg(1000000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
