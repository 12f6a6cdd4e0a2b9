// Overhead of the reachability probes against a loopback server that answers
// at once: what a probe costs beyond the network itself.
#include "collectors/latency/latency.hpp"

#include "percentile.hpp"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

// A loopback server that answers every request with "204 No Content", with
// a worker for each probe of a round.
class LoopbackServer {
 public:
  LoopbackServer() {
    server_.new_task_queue = [] { return new httplib::ThreadPool(16); };
    server_.Get("/", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~LoopbackServer() {
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// Servers shared by every repetition, started and warmed up before the first
// timed probe: a server thread that has only just been started would put its
// own start-up into the figures. A round spreads its twelve targets over four
// of them, three each, since the library's listen backlog of five would
// otherwise drop connection attempts and add TCP's one-second retry.
constexpr std::size_t kServers = 4;

const LoopbackServer& server(std::size_t index = 0) {
  static const LoopbackServer instances[kServers];
  static const bool warmed = [] {
    for (const auto& instance : instances) {
      quorvex_lib::collectors::latency::probe_one(quorvex_lib::models::LatencyTarget::make(instance.url(), "warm-up"));
    }
    return true;
  }();
  (void)warmed;
  return instances[index % kServers];
}

void BM_ProbeOne(benchmark::State& state) {
  const auto target = quorvex_lib::models::LatencyTarget::make(server().url(), "loopback");
  for (auto _ : state) benchmark::DoNotOptimize(quorvex_lib::collectors::latency::probe_one(target));
}
BENCHMARK(BM_ProbeOne)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(200)
    ->ComputeStatistics("p95", quorvex_bench::percentile95)
    ->ReportAggregatesOnly(true);

// A full round of twelve targets; the per-target figure is the round's wall
// time divided by twelve.
void BM_ProbeRoundOfTwelve(benchmark::State& state) {
  std::vector<quorvex_lib::models::LatencyTarget> targets;
  for (std::size_t index = 0; index < 12; ++index) {
    targets.push_back(quorvex_lib::models::LatencyTarget::make(server(index).url(), "loopback"));
  }
  for (auto _ : state) benchmark::DoNotOptimize(quorvex_lib::collectors::latency::probe_targets(targets));
  state.SetItemsProcessed(state.iterations() * 12);
}
BENCHMARK(BM_ProbeRoundOfTwelve)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(100)
    ->ComputeStatistics("p95", quorvex_bench::percentile95)
    ->ReportAggregatesOnly(true);

}  // namespace
