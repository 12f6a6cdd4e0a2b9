// One whole scan pass through the agent on the real machine: processes,
// memory, disks, Wi-Fi, a loopback reachability target and, in the second
// case, 200 watched files that each gained 256 KiB of concerning text. The
// 200 ms processor window is skipped (the sleeper returns at once), so the
// figures are what a scan costs beyond it.
#include "agent/agent.hpp"
#include "log_corpus.hpp"
#include "percentile.hpp"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using quorvex_lib::agent::AgentState;

constexpr std::size_t kWatchedFiles = 200;
constexpr std::size_t kWindowBytes = 256 * 1024;

class NoSleep final : public quorvex_lib::time::Sleeper {
 public:
  void sleep_for(std::chrono::nanoseconds) override {}
};

struct LoopbackTarget {
  httplib::Server server;
  int port = 0;
  std::thread thread;

  LoopbackTarget() {
    server.Get(".*", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
  }
  ~LoopbackTarget() {
    server.stop();
    thread.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
};

// A fresh data directory and log folder per benchmark case.
struct Fixture {
  fs::path root;
  fs::path logs;
  LoopbackTarget target;
  std::shared_ptr<AgentState> agent;

  explicit Fixture(std::string_view name) {
    root = fs::temp_directory_path() / ("quorvex-scan-bench-" + std::string(name));
    fs::remove_all(root);
    logs = root / "logs";
    fs::create_directories(logs);
    ::setenv("QUORVEX_DATA_DIR", (root / "data").c_str(), 1);
    quorvex_lib::rules::EngineSeams seams = quorvex_lib::rules::EngineSeams::system();
    seams.sleeper = std::make_shared<NoSleep>();
    agent = AgentState::init(std::move(seams)).value();
    agent->store()
        .modify_settings([&](quorvex_lib::models::AppSettings& settings) {
          settings.latency_targets = {quorvex_lib::models::LatencyTarget::make(target.url(), "Loopback")};
          settings.file_log_paths = {logs.string()};
          return quorvex_lib::Result<bool>(true);
        })
        .value();
  }
  ~Fixture() { fs::remove_all(root); }
};

double peak_resident_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

void BM_ScanWithoutFileLogs(benchmark::State& state) {
  Fixture fixture("plain");
  for (auto _ : state) {
    auto result = fixture.agent->run_scan();
    if (!result) state.SkipWithError(result.error().chain().c_str());
  }
  state.counters["peak_rss_mib"] = peak_resident_mib();
}

void BM_ScanWorstFileLogs(benchmark::State& state) {
  Fixture fixture("worst");
  for (std::size_t i = 0; i < kWatchedFiles; ++i) {
    std::ofstream(fixture.logs / ("app" + std::to_string(i) + ".log")) << "start\n";
  }
  fixture.agent->run_scan().value();  // first sight: every cursor goes to the end
  quorvex_bench::LogCorpus corpus(42);
  for (auto _ : state) {
    state.PauseTiming();
    for (std::size_t i = 0; i < kWatchedFiles; ++i) {
      std::ofstream(fixture.logs / ("app" + std::to_string(i) + ".log"), std::ios::app)
          << corpus.worst(kWindowBytes, 12);
    }
    state.ResumeTiming();
    auto result = fixture.agent->run_scan();
    if (!result) state.SkipWithError(result.error().chain().c_str());
  }
  state.counters["peak_rss_mib"] = peak_resident_mib();
}

BENCHMARK(BM_ScanWithoutFileLogs)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(25)
    ->ComputeStatistics("p95", quorvex_bench::percentile95)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ScanWorstFileLogs)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(25)
    ->ComputeStatistics("p95", quorvex_bench::percentile95)
    ->ReportAggregatesOnly(true);

}  // namespace
