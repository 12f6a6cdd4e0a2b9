// The line test over 100 MiB of synthetic log text, next to
// `LC_ALL=C grep -c -i error` over the same file, in one run.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "collectors/filelog/classify.hpp"
#include "log_corpus.hpp"

extern char** environ;

namespace filelog = quorvex_lib::collectors::filelog;

namespace {

constexpr std::size_t kCorpusBytes = 100u * 1024 * 1024;

struct Corpus {
  std::string text;
  std::filesystem::path file;

  Corpus() {
    // The fixed seed gives the same text in each run. It is cut to exactly the requested size, so
    // the last line may end without a newline.
    text = quorvex_bench::LogCorpus(0x9e3779b97f4a7c15ull).typical(kCorpusBytes);
    file = std::filesystem::temp_directory_path() / ("quorvex-classify-bench-" + std::to_string(::getpid()) + ".log");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the warm-up opens it.
    std::ofstream(file, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
    // One warm-up read so grep finds the file in the page cache.
    std::ifstream warm(file, std::ios::binary);
    std::string sink(1 << 20, '\0');
    while (warm.read(sink.data(), static_cast<std::streamsize>(sink.size()))) {
    }
  }
  ~Corpus() {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  }
};

// Built on the first call and kept until exit. The benchmarks call it before their loops, so
// generating and writing the text is not timed.
const Corpus& corpus() {
  static const Corpus instance;
  return instance;
}

// Hands each line to per_line without its newline and counts the true results. The text "a\n\nb"
// gives "a", "" and "b"; a newline at the very end adds no empty line.
template <typename PerLine>
std::size_t for_each_line(std::string_view text, PerLine per_line) {
  std::size_t hits = 0;
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at < end) {
    const auto* newline = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
    const char* line_end = newline != nullptr ? newline : end;
    if (per_line(std::string_view(at, static_cast<std::size_t>(line_end - at)))) ++hits;
    at = line_end + 1;
  }
  return hits;
}

void BM_LineTest(benchmark::State& state) {
  const auto& text = corpus().text;
  std::size_t hits = 0;
  for (auto _ : state) {
    // The count is replaced, not added to, so the counter below shows the lines of one pass
    // however many iterations run.
    hits = for_each_line(text, [](std::string_view line) { return filelog::is_concerning_line(line); });
    benchmark::DoNotOptimize(hits);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["concerning_lines"] = static_cast<double>(hits);
}
BENCHMARK(BM_LineTest)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the collector does per line: the test, then the fingerprint of each
// concerning line.
void BM_LineTestAndFingerprint(benchmark::State& state) {
  const auto& text = corpus().text;
  std::size_t hits = 0;
  for (auto _ : state) {
    hits = for_each_line(text, [](std::string_view line) {
      if (!filelog::is_concerning_line(line)) return false;
      // Nothing else uses the fingerprint, so without this the compiler could drop the work being
      // measured.
      benchmark::DoNotOptimize(filelog::line_fingerprint(line, false, "system.log"));
      return true;
    });
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["concerning_lines"] = static_cast<double>(hits);
}
BENCHMARK(BM_LineTestAndFingerprint)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GrepCountError(benchmark::State& state) {
  const auto& c = corpus();
  const std::string file = c.file.string();
  char grep[] = "grep";
  char count[] = "-c";
  char ignore_case[] = "-i";
  char pattern[] = "error";
  std::string file_arg = file;
  char* argv[] = {grep, count, ignore_case, pattern, file_arg.data(), nullptr};
  char locale[] = "LC_ALL=C";
  // The child gets this one variable as its whole environment. The search for grep still works
  // because posix_spawnp uses the PATH of the calling process.
  char* envp[] = {locale, nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Not /dev/null: grep stops at the first match when it sees its output
  // is discarded.
  const std::string out_file = file + ".count";
  // These actions run again for each spawn, and O_TRUNC empties the file, so after the loop it
  // holds the count of the last run alone.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, "grep", &actions, nullptr, argv, envp) != 0) {
      state.SkipWithError("cannot start grep");
      break;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // grep -c exits 1 when no line matched; anything else is a failure.
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
      state.SkipWithError(("grep failed, status " + std::to_string(status)).c_str());
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream counted(out_file);
  double matches = 0;
  counted >> matches;
  std::filesystem::remove(out_file);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.text.size()));
  // This need not equal concerning_lines: grep also counts lines such as "backup completed without
  // error", which the corpus lists as vetoed.
  state.counters["matching_lines"] = matches;
}
// The work happens in a child process, so this process's own CPU time would miss it; wall time
// also takes in starting grep.
BENCHMARK(BM_GrepCountError)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
