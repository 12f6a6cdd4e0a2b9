// The command router's cost on top of the work a command does anyway. Each
// iteration runs the command through dispatch and, alone, the same store or
// agent call with its JSON writing and its log record; the counter
// router_overhead is the difference per call (argument reading, the name
// lookup, the reply). The dispatch counter is the whole call, log record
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
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

namespace shell = quorvex_lib::shell;
namespace models = quorvex_lib::models;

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

using Clock = std::chrono::steady_clock;

// The median of the per-call differences: the store call's own jitter is
// far larger than the router's cost, and the median keeps it out. The two
// runs take turns going first so neither always finds the caches warm.
template <typename Direct>
void measure(benchmark::State& state, Bench& bench, std::string_view name, std::string_view args, Direct direct) {
  std::vector<double> differences;
  double routed_total = 0;
  const auto routed = [&] {
    bench.core->dispatch(name, args, [](shell::CommandReply reply) { benchmark::DoNotOptimize(reply.json); });
  };
  for (auto _ : state) {
    const bool routed_first = differences.size() % 2 == 0;
    const auto start = Clock::now();
    if (routed_first) {
      routed();
    } else {
      benchmark::DoNotOptimize(direct());
    }
    const auto middle = Clock::now();
    if (routed_first) {
      benchmark::DoNotOptimize(direct());
    } else {
      routed();
    }
    const auto end = Clock::now();
    const double first = std::chrono::duration<double>(middle - start).count();
    const double second = std::chrono::duration<double>(end - middle).count();
    const double routed_time = routed_first ? first : second;
    routed_total += routed_time;
    differences.push_back(routed_time - (routed_first ? second : first));
  }
  std::ranges::nth_element(differences, differences.begin() + static_cast<std::ptrdiff_t>(differences.size() / 2));
  state.counters["router_overhead"] = differences[differences.size() / 2];
  state.counters["dispatch"] = routed_total / static_cast<double>(state.iterations());
}

void BM_DispatchGetSettings(benchmark::State& state) {
  Bench bench(0);
  measure(state, bench, "get_settings", "{}", [&] {
    LOG_DEBUG(shell::kLogTarget, "command get_settings");
    return quorvex_lib::json::dump(models::to_json(bench.agent->get_settings().value()));
  });
}
BENCHMARK(BM_DispatchGetSettings)->Unit(benchmark::kMicrosecond);

void BM_DispatchListIssues(benchmark::State& state) {
  Bench bench(static_cast<std::size_t>(state.range(0)));
  measure(state, bench, "list_issues", R"({"includeAcknowledged":false})", [&] {
    LOG_DEBUG(shell::kLogTarget, "command list_issues", {"include_acknowledged", false});
    return quorvex_lib::json::dump(quorvex_lib::json::array_of(bench.agent->store().list_issues(false).value()));
  });
}
BENCHMARK(BM_DispatchListIssues)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
