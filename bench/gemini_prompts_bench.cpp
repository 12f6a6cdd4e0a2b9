// Prompt building reads only the tails of log files, so its cost must not
// grow with the files: a tail of a 1 MiB and of a 256 MiB (sparse) file, and
// a whole-system evaluation over 40 open issues, each with its own log file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gemini/prompts.hpp"

namespace gemini = quorvex_lib::gemini;
namespace models = quorvex_lib::models;

namespace {

std::filesystem::path bench_dir() {
  static const auto dir = [] {
    auto path = std::filesystem::temp_directory_path() / ("quorvex-prompts-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    return path;
  }();
  return dir;
}

// A file of `size` bytes that starts and ends with 64 KiB of log lines; the
// middle is a hole.
std::string log_file(const std::string& name, std::uint64_t size) {
  const auto path = bench_dir() / name;
  std::string tail;
  while (tail.size() < 65536) tail += "2026-03-01T08:00:00Z ERROR sync failed: connection reset by peer\n";
  std::ofstream(path, std::ios::binary | std::ios::trunc) << tail;
  std::filesystem::resize_file(path, size - tail.size());
  std::ofstream(path, std::ios::binary | std::ios::app) << tail;
  return path.string();
}

void BM_ReadLogTail(benchmark::State& state) {
  const auto size = static_cast<std::uint64_t>(state.range(0)) << 20;
  const std::string path = log_file("tail-" + std::to_string(state.range(0)) + ".log", size);
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = gemini::read_log_tail(path).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["tail_bytes"] = static_cast<double>(bytes);
  state.SetLabel(std::to_string(state.range(0)) + " MiB file");
}
BENCHMARK(BM_ReadLogTail)->Arg(1)->Arg(256);

void BM_SystemEvalPrompt(benchmark::State& state) {
  std::vector<models::Issue> issues;
  for (int i = 0; i < 40; ++i) {
    models::Issue issue;
    issue.title = "Possible issue in App logs \xC2\xB7 app" + std::to_string(i) + ".log";
    issue.summary = "The app logged an error.";
    issue.evidence = std::string(2000, 'e');
    issue.source = "filelog:" + log_file("app" + std::to_string(i) + ".log", 4u << 20);
    issues.push_back(std::move(issue));
  }
  models::AppSettings settings;
  settings.file_log_paths = {bench_dir().string()};
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto prompt = gemini::system_eval_prompt({}, issues, settings);
    bytes = prompt.user.size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["user_text_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SystemEvalPrompt);

}  // namespace
