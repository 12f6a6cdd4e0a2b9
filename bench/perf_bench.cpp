// Cost of one sampling pass over a process table of 500 entries (the
// processor window is left out: the sleeper returns at once), and of the
// decision rules that follow it.
#include "collectors/perf/perf.hpp"
#include "platform/system_sampler.hpp"
#include "rules/score.hpp"
#include "rules/thresholds.hpp"

#include "percentile.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kProcessTable = 500;

// A clock the benchmark moves on by a scan interval per pass, so every pass
// measures shares against the previous one, as scans 15 s apart do.
class SteppedClock final : public quorvex_lib::time::MonotonicClock {
 public:
  std::chrono::nanoseconds now() const override { return now_; }
  void step() { now_ += 15s; }

 private:
  std::chrono::nanoseconds now_{1h};
};

class NoSleep final : public quorvex_lib::time::Sleeper {
 public:
  void sleep_for(std::chrono::nanoseconds) override {}
};

std::size_t process_count() {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (!name.empty() && std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; })) ++count;
  }
  return count;
}

// Idle children that fill the process table up to kProcessTable entries.
class IdleChildren {
 public:
  IdleChildren() {
    const std::size_t present = process_count();
    for (std::size_t i = present; i < kProcessTable; ++i) {
      const pid_t child = ::fork();
      if (child == 0) {
        ::pause();
        ::_exit(0);
      }
      if (child > 0) children_.push_back(child);
    }
  }
  ~IdleChildren() {
    for (pid_t child : children_) ::kill(child, SIGKILL);
    for (pid_t child : children_) ::waitpid(child, nullptr, 0);
  }

 private:
  std::vector<pid_t> children_;
};

void BM_SamplingPass(benchmark::State& state) {
  const IdleChildren children;
  auto clock = std::make_shared<SteppedClock>();
  quorvex_lib::collectors::perf::PerfCollector collector(quorvex_lib::platform::make_system_sampler(), clock,
                                                         std::make_shared<NoSleep>());
  clock->step();
  collector.sample();  // the brand-new collector's extra reading stays out
  for (auto _ : state) {
    clock->step();
    benchmark::DoNotOptimize(collector.sample());
  }
  state.counters["processes"] = static_cast<double>(process_count());
}
BENCHMARK(BM_SamplingPass)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(100)
    ->ComputeStatistics("p95", quorvex_bench::percentile95)
    ->ReportAggregatesOnly(true);

// The floor under a pass: only opening, reading and closing every
// /proc/PID/stat of the same table, with no parsing at all.
void BM_ProcStatFloor(benchmark::State& state) {
  const IdleChildren children;
  for (auto _ : state) {
    DIR* dir = ::opendir("/proc");
    const int proc_fd = ::dirfd(dir);
    char buffer[4096];
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
      const std::string path = std::string(entry->d_name) + "/stat";
      const int fd = ::openat(proc_fd, path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      benchmark::DoNotOptimize(::read(fd, buffer, sizeof buffer));
      ::close(fd);
    }
    ::closedir(dir);
  }
}
BENCHMARK(BM_ProcStatFloor)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(100)
    ->ComputeStatistics("p95", quorvex_bench::percentile95)
    ->ReportAggregatesOnly(true);

void BM_DecisionRules(benchmark::State& state) {
  quorvex_lib::models::HealthMetrics metrics;
  metrics.cpu_percent = 95;
  metrics.memory_percent = 50;
  metrics.disk_free_percent = 40;
  quorvex_lib::rules::AlertState alerts;
  std::chrono::nanoseconds now{0};
  for (auto _ : state) {
    now += 15s;
    benchmark::DoNotOptimize(quorvex_lib::rules::evaluate_thresholds(alerts, {metrics}, now));
    benchmark::DoNotOptimize(quorvex_lib::rules::health_score({metrics, 1, 4}));
  }
}
BENCHMARK(BM_DecisionRules);

}  // namespace
