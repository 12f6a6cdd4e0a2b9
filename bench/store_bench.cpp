// Store throughput: upserts of new and of repeated fingerprints, and the open
// issue list over 10,000 stored issues.
#include "store/store.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using quorvex_lib::store::IssueUpsert;
using quorvex_lib::store::Store;

// Gives each benchmark function its own database in a new temporary directory, so rows from one
// run never reach another. Setup failures abort, since no timing would mean anything without a
// store.
class ScratchStore {
 public:
  ScratchStore() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvex-bench-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X characters in place, so pattern names the real
    // directory only after this call succeeds.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    auto opened = Store::open(dir_ / "quorvex.db");
    if (!opened) std::abort();
    store_ = std::move(*opened);
  }
  ~ScratchStore() {
    // The store goes before its directory, so removal does not run under an open database. The
    // error_code overload reports failure without throwing, which matters in a destructor.
    store_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  Store& operator*() { return *store_; }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<Store> store_;
};

// Leaves the fingerprint empty: each caller sets it, because that key alone decides whether an
// upsert is new or repeated.
IssueUpsert sample_finding() {
  IssueUpsert finding;
  finding.title = "Possible issue in System logs \xC2\xB7 system.log";
  finding.summary = "An error-like line was written to a watched log.";
  finding.severity = quorvex_lib::models::Severity::warning;
  finding.category = quorvex_lib::models::Category::updates;
  finding.recommendations = {"Open the log and read the lines around it.", "Check for updates.",
                             "Restart the app that wrote it."};
  finding.evidence = "Path: /var/log/system.log\nLocation: System logs\nLogTime: none\n\nerror: something failed";
  finding.source = "filelog:/var/log/system.log";
  return finding;
}

void BM_UpsertNewFingerprint(benchmark::State& state) {
  ScratchStore store;
  IssueUpsert finding = sample_finding();
  std::size_t n = 0;
  for (auto _ : state) {
    // The counter never repeats within a run, so the table grows with the iterations and later
    // upserts meet a larger one than the first did.
    finding.fingerprint = "log:file:system.log:" + std::to_string(n++);
    if (!(*store).upsert_issue(finding)) state.SkipWithError("upsert failed");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_UpsertNewFingerprint);

void BM_UpsertRepeatedFingerprint(benchmark::State& state) {
  ScratchStore store;
  IssueUpsert finding = sample_finding();
  std::size_t n = 0;
  for (auto _ : state) {
    // Cycles through 16 keys: n = 15 gives suffix 15 and n = 16 gives 0 again. Only the first 16
    // iterations can meet a new fingerprint.
    finding.fingerprint = "log:file:system.log:" + std::to_string(n++ % 16);
    if (!(*store).upsert_issue(finding)) state.SkipWithError("upsert failed");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_UpsertRepeatedFingerprint);

void BM_ListOpenIssues(benchmark::State& state) {
  ScratchStore store;
  IssueUpsert finding = sample_finding();
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    finding.fingerprint = "log:file:system.log:" + std::to_string(i);
    // Severity values 0, 1 and 2 take turns, so 10,000 issues split into 3,334, 3,333 and 3,333.
    finding.severity = static_cast<quorvex_lib::models::Severity>(i % 3);
    if (!(*store).upsert_issue(finding)) std::abort();
  }
  for (auto _ : state) {
    auto issues = (*store).list_issues(false);
    // A short list would look like a fast one, so the size must equal the number seeded before the
    // timed loop.
    if (!issues || issues->size() != static_cast<std::size_t>(state.range(0))) state.SkipWithError("list failed");
    benchmark::DoNotOptimize(issues);
  }
}
BENCHMARK(BM_ListOpenIssues)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
