// The file-log collector over 200 watched files that each hold 256 KiB of new
// text, the most one scan reads, against a real store. Between rounds every
// file is written afresh and its cursor set back to 0, so no file grows.
//
// BM_CollectPass is the scan's call: it stops starting new files once 25
// findings are gathered. BM_ReadAndClassifyEveryFile reads and classifies
// all 200 files regardless, a bound no scan reaches.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "collectors/filelog/filelog.hpp"
#include "log_corpus.hpp"
#include "playbooks/catalog.hpp"
#include "store/store.hpp"

namespace filelog = quorvex_lib::collectors::filelog;
namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 200;
constexpr std::size_t kDistinctBlocks = 8;

enum class Shape { typical, worst, vetoed };

class Fixture {
 public:
  explicit Fixture(Shape shape) {
    dir_ = fs::temp_directory_path() /
           ("quorvex-collect-bench-" + std::to_string(::getpid()) + "-" + std::to_string(static_cast<int>(shape)));
    fs::create_directories(dir_);
    ::setenv("QUORVEX_DATA_DIR", dir_.c_str(), 1);
    auto opened = quorvex_lib::store::Store::open(dir_ / "quorvex.db");
    if (!opened) std::abort();
    store_ = std::move(*opened);
    quorvex_bench::LogCorpus corpus(42 + static_cast<int>(shape));
    for (std::size_t i = 0; i < kDistinctBlocks; ++i) blocks_.push_back(block(corpus, shape));
    for (int i = 0; i < kFiles; ++i) {
      files_.push_back(dir_ / ("app" + std::to_string(i) + ".log"));
      watched_.push_back(files_.back().string());
    }
  }
  ~Fixture() {
    store_.reset();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Every file holds one window of text that none of it was read yet.
  void refill() {
    for (std::size_t i = 0; i < files_.size(); ++i) {
      const auto& block = blocks_[i % blocks_.size()];
      std::ofstream(files_[i], std::ios::binary | std::ios::trunc)
          .write(block.data(), static_cast<std::streamsize>(block.size()));
      if (!store_->set_file_cursor(files_[i].string(), 0, std::nullopt)) std::abort();
    }
  }

  // Five messages with two time prefixes each: ten normalised forms, so the
  // twelve-fingerprint stop never cuts a window short.
  static std::string block(quorvex_bench::LogCorpus& corpus, Shape shape) {
    switch (shape) {
      case Shape::typical: return corpus.typical(filelog::kMaxWindowBytes, 5);
      case Shape::worst: return corpus.worst(filelog::kMaxWindowBytes, 5);
      case Shape::vetoed: return corpus.vetoed(filelog::kMaxWindowBytes);
    }
    return {};
  }

  quorvex_lib::store::Store& store() { return *store_; }
  const std::vector<fs::path>& files() const { return files_; }
  const std::vector<std::string>& watched() const { return watched_; }

 private:
  fs::path dir_;
  std::unique_ptr<quorvex_lib::store::Store> store_;
  std::vector<std::string> blocks_;
  std::vector<fs::path> files_;
  std::vector<std::string> watched_;
};

void BM_CollectPass(benchmark::State& state, Shape shape) {
  Fixture fixture(shape);
  std::size_t findings = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fixture.refill();
    state.ResumeTiming();
    findings = 0;
    for (const auto& window : filelog::collect_file_logs(fixture.store(), fixture.watched(), {})) {
      findings += window.findings.size();
    }
  }
  state.counters["findings"] = static_cast<double>(findings);
}
BENCHMARK_CAPTURE(BM_CollectPass, typical, Shape::typical)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_CollectPass, worst, Shape::worst)->Unit(benchmark::kMillisecond)->UseRealTime();
// Nothing is found, so the pass reads every file whole: its heaviest case.
BENCHMARK_CAPTURE(BM_CollectPass, vetoed, Shape::vetoed)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadAndClassifyEveryFile(benchmark::State& state, Shape shape) {
  Fixture fixture(shape);
  filelog::StoreCursors cursors(fixture.store());
  const auto& catalog = *quorvex_lib::playbooks::CATALOG;
  std::size_t findings = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fixture.refill();
    state.ResumeTiming();
    findings = 0;
    for (const auto& file : fixture.files()) {
      const std::string path_text = file.string();
      auto read = filelog::read_new_text(cursors, file, path_text);
      if (!read || !*read) std::abort();
      findings += filelog::classify_window((*read)->text, path_text, (*read)->cursor.offset, catalog).size();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFiles *
                          static_cast<std::int64_t>(filelog::kMaxWindowBytes));
  state.counters["findings"] = static_cast<double>(findings);
}
BENCHMARK_CAPTURE(BM_ReadAndClassifyEveryFile, typical, Shape::typical)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ReadAndClassifyEveryFile, worst, Shape::worst)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
