// Overhead of the reachability probes against a loopback server that answers
// at once: what a probe costs beyond the network itself.
#include "collectors/latency/latency.hpp"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Answers every request on 127.0.0.1 with "204 No Content", one connection
// at a time: as cheap a peer as a probe can have.
class LoopbackServer {
 public:
  LoopbackServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 64);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  void serve() {
    constexpr std::string_view kReply = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
    while (!stop_) {
      pollfd ready{listener_, POLLIN, 0};
      if (::poll(&ready, 1, 50) <= 0) continue;
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      std::string request;
      char buffer[2048];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::read(connection, buffer, sizeof buffer);
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
      }
      [[maybe_unused]] const ssize_t sent = ::write(connection, kReply.data(), kReply.size());
      ::close(connection);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

double percentile95(const std::vector<double>& values) {
  std::vector<double> sorted = values;
  std::ranges::sort(sorted);
  if (sorted.empty()) return 0;
  const auto index = static_cast<std::size_t>(0.95 * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(index, sorted.size() - 1)];
}

void BM_ProbeOne(benchmark::State& state) {
  const LoopbackServer server;
  const auto target = quorvex_lib::models::LatencyTarget::make(server.url(), "loopback");
  for (auto _ : state) benchmark::DoNotOptimize(quorvex_lib::collectors::latency::probe_one(target));
}
BENCHMARK(BM_ProbeOne)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(200)
    ->ComputeStatistics("p95", percentile95)
    ->ReportAggregatesOnly(true);

// A full round of twelve targets; the per-target figure is the round's wall
// time divided by twelve.
void BM_ProbeRoundOfTwelve(benchmark::State& state) {
  const LoopbackServer server;
  const std::vector<quorvex_lib::models::LatencyTarget> targets(
      12, quorvex_lib::models::LatencyTarget::make(server.url(), "loopback"));
  for (auto _ : state) benchmark::DoNotOptimize(quorvex_lib::collectors::latency::probe_targets(targets));
  state.SetItemsProcessed(state.iterations() * 12);
}
BENCHMARK(BM_ProbeRoundOfTwelve)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(100)
    ->ComputeStatistics("p95", percentile95)
    ->ReportAggregatesOnly(true);

}  // namespace
