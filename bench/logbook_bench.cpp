// Cost of logging: one recorded entry (a SQLite insert on the caller's
// thread), and an event the filters turn away. The scratch data directory
// lives under $TMPDIR: point it at a tmpfs to take the disk out of the
// figures, or at the real disk to see what a user's machine pays.
#include "logbook/bus.hpp"
#include "logbook/install.hpp"
#include "logbook/log.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

namespace logbook = quorvex_lib::logbook;

// A scratch data directory, removed at the end.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvex-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void BM_RecordInfo(benchmark::State& state) {
  const ScratchDir dir;
  logbook::LogBus bus(dir.path());
  const std::optional<std::string> fields = R"({"cpu":"12.5","memory":"40.1"})";
  for (auto _ : state) bus.record("INFO", "quorvex_lib::rules", "scan: perf sample collected", fields);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordInfo)->UseRealTime();

// A warning also appends its line to quorvex.log.
void BM_RecordWarn(benchmark::State& state) {
  const ScratchDir dir;
  logbook::LogBus bus(dir.path());
  for (auto _ : state) bus.record("WARN", "quorvex_lib::rules", "scan: threshold issues raised", R"({"count":1})");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordWarn)->UseRealTime();

// The installed log with its default activity filter; the console is off so
// the figures measure the activity log alone.
void install_once() {
  static const ScratchDir* dir = [] {
    auto* made = new ScratchDir();
    ::setenv("QUORVEX_DATA_DIR", made->path().c_str(), 1);
    ::setenv("QUORVEX_CONSOLE_LOG", "off", 1);
    ::unsetenv("QUORVEX_LOG");
    logbook::init_tracing();
    return made;
  }();
  (void)dir;
}

void BM_LogDebugRecorded(benchmark::State& state) {
  install_once();
  std::int64_t n = 0;
  for (auto _ : state) LOG_DEBUG("quorvex_lib::store", "issue acknowledged in store", {"id", "abc"}, {"n", ++n});
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogDebugRecorded)->UseRealTime();

void BM_LogFilteredOut(benchmark::State& state) {
  install_once();
  std::int64_t n = 0;
  for (auto _ : state) LOG_DEBUG("hyper::client::pool", "reuse idle connection", {"n", ++n});
  benchmark::DoNotOptimize(n);
}
BENCHMARK(BM_LogFilteredOut);

void BM_LogTraceFilteredOut(benchmark::State& state) {
  install_once();
  std::int64_t n = 0;
  for (auto _ : state) LOG_TRACE("quorvex_lib::rules", "tick", {"n", ++n});
  benchmark::DoNotOptimize(n);
}
BENCHMARK(BM_LogTraceFilteredOut);

}  // namespace
