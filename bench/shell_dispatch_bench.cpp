// The command router's cost on top of the work a command does anyway. Each
// iteration is one batch: a number of calls through dispatch and as many of
// the same store or agent call alone, with its JSON writing and its log
// record, taking turns. The counter router_overhead is the median over the
// batches of the difference of the two sums per call (argument reading, the
// name lookup, the reply), router_overhead_q1 and router_overhead_q3 the
// quartiles of those differences, the figure's resolution: a bound between
// them cannot be judged. The dispatch counter is the whole call, log record
// included.
#include "agent/agent.hpp"
#include "core/json.hpp"
#include "logbook/install.hpp"
#include "logbook/log.hpp"
#include "shell/shell_core.hpp"
#include "support/fake_window_shell.hpp"
#include "support/temp_dir.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace {

namespace shell = quorvex_lib::shell;
namespace models = quorvex_lib::models;

// Enough calls a sum that the spread of the differences falls well inside
// the 50 us bound on a quiet machine, and enough batches that their median
// keeps the router's sign: its cost is under a microsecond, within the
// median's noise over fewer batches on a busy machine.
constexpr std::size_t kSettingsCallsPerSum = 20;
constexpr benchmark::IterationCount kSettingsBatches = 2000;
constexpr std::size_t kIssuesCallsPerSum = 10;
constexpr benchmark::IterationCount kIssuesBatches = 160;

struct Bench {
  quorvex_test::TempDir data_dir;
  std::shared_ptr<quorvex_lib::agent::AgentState> agent;
  std::shared_ptr<quorvex_test::FakeWindowShell> window;
  std::shared_ptr<shell::ShellCore> core;

  explicit Bench(std::size_t issues) {
    ::setenv("QUORVEX_DATA_DIR", data_dir.path().c_str(), 1);
    quorvex_lib::logbook::init_tracing();
    agent = quorvex_lib::agent::AgentState::init().value();
    for (std::size_t i = 0; i < issues; ++i) {
      quorvex_lib::store::IssueUpsert upsert;
      upsert.fingerprint = "bench:" + std::to_string(i);
      upsert.title = "Issue " + std::to_string(i);
      upsert.summary = "Something went wrong in a service that logs a lot";
      upsert.severity = i % 3 == 0 ? models::Severity::critical : models::Severity::warning;
      upsert.recommendations = {"Restart the service", "Check its log"};
      upsert.evidence = "Path: /var/log/app.log\nLogTime: none\nline " + std::to_string(i);
      upsert.source = "filelog:/var/log/app" + std::to_string(i % 20) + ".log";
      (void)agent->store().upsert_issue(upsert);
    }
    window = std::make_shared<quorvex_test::FakeWindowShell>();  // this thread is its main thread
    core = std::make_shared<shell::ShellCore>(agent);
    core->attach(window);
  }
};

// Processor time of this thread: another process taking the core between
// two readings does not count, which wall time would.
double thread_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double quartile(std::vector<double>& values, std::size_t which) {
  const auto at = values.begin() + static_cast<std::ptrdiff_t>(which * (values.size() - 1) / 4);
  std::ranges::nth_element(values, at);
  return *at;
}

// One call alone jitters by far more than the router costs; the sums of a
// batch of calls jitter by the square root of the batch's length less per
// call. Within a batch the two kinds take turns going first, so neither
// always finds the caches warm. A direct call lets its records go once they
// are JSON, before the text is written, as the router's handlers do: kept
// to the end of the text, 1,000 issues lift the heap's peak above the routed
// call's, and glibc hands the top of the heap back after each direct call
// and faults it in again on the next, some 160 page faults a call that made
// the direct calls the dearer by 0.3 to 0.9 ms.
template <typename Direct>
void measure(benchmark::State& state, Bench& bench, std::string_view name, std::string_view args,
             std::size_t calls_per_sum, Direct direct) {
  std::vector<double> differences;
  double routed_total = 0;
  const auto routed = [&] {
    bench.core->dispatch(name, args, [](shell::CommandReply reply) { benchmark::DoNotOptimize(reply.json); });
  };
  for (auto _ : state) {
    double routed_sum = 0;
    double direct_sum = 0;
    for (std::size_t call = 0; call < calls_per_sum; ++call) {
      const bool routed_first = call % 2 == 0;
      const double start = thread_seconds();
      if (routed_first) {
        routed();
      } else {
        benchmark::DoNotOptimize(direct());
      }
      const double middle = thread_seconds();
      if (routed_first) {
        benchmark::DoNotOptimize(direct());
      } else {
        routed();
      }
      const double end = thread_seconds();
      routed_sum += routed_first ? middle - start : end - middle;
      direct_sum += routed_first ? end - middle : middle - start;
    }
    routed_total += routed_sum;
    differences.push_back((routed_sum - direct_sum) / static_cast<double>(calls_per_sum));
  }
  state.counters["router_overhead"] = quartile(differences, 2);
  state.counters["router_overhead_q1"] = quartile(differences, 1);
  state.counters["router_overhead_q3"] = quartile(differences, 3);
  state.counters["dispatch"] = routed_total / static_cast<double>(state.iterations() * calls_per_sum);
}

void BM_DispatchGetSettings(benchmark::State& state) {
  Bench bench(0);
  measure(state, bench, "get_settings", "{}", kSettingsCallsPerSum, [&] {
    LOG_DEBUG(shell::kLogTarget, "command get_settings");
    const auto answer = models::to_json(bench.agent->get_settings().value());
    return quorvex_lib::json::dump(answer);
  });
}
BENCHMARK(BM_DispatchGetSettings)->Iterations(kSettingsBatches)->Unit(benchmark::kMicrosecond);

void BM_DispatchListIssues(benchmark::State& state) {
  Bench bench(static_cast<std::size_t>(state.range(0)));
  measure(state, bench, "list_issues", R"({"includeAcknowledged":false})", kIssuesCallsPerSum, [&] {
    LOG_DEBUG(shell::kLogTarget, "command list_issues", {"include_acknowledged", false});
    const auto answer = quorvex_lib::json::array_of(bench.agent->store().list_issues(false).value());
    return quorvex_lib::json::dump(answer);
  });
}
BENCHMARK(BM_DispatchListIssues)->Arg(1000)->Iterations(kIssuesBatches)->Unit(benchmark::kMillisecond);

}  // namespace
