// The scan engine: the performance collector plus the memory of the
// threshold rules and of the notifications already shown. One scan pass
// samples the machine, probes the reachability targets, stores threshold and
// file-log issues, counts, scores, stores a timeline sample and prunes.
#pragma once

#include "collectors/perf/perf.hpp"
#include "core/error.hpp"
#include "core/time.hpp"
#include "models/records.hpp"
#include "platform/system_sampler.hpp"
#include "platform/wifi.hpp"
#include "rules/notify.hpp"
#include "rules/thresholds.hpp"

#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex_lib::store {
class Store;
}

namespace quorvex_lib::rules {

inline constexpr std::string_view kLogTarget = "quorvex_lib::rules";

inline constexpr std::string_view kScanStopped = "scan stopped";

struct ScanResult {
  models::HealthSummary summary;
  // (title, body), threshold issues first, then file-log issues.
  std::vector<std::pair<std::string, std::string>> notifications;
  // Ids of the issues this scan queued for automatic triage, in order.
  std::vector<std::string> triage_candidates;
};

// What the engine reads the machine and the time through.
struct EngineSeams {
  std::shared_ptr<platform::SystemSampler> sampler;
  std::shared_ptr<platform::WifiReader> wifi;
  std::shared_ptr<const time::MonotonicClock> clock;
  std::shared_ptr<time::Sleeper> sleeper;

  // The real machine and clocks.
  static EngineSeams system();
};

class RuleEngine {
 public:
  // Takes the first full reading of the machine; the alert state and the
  // notification memory start empty.
  explicit RuleEngine(EngineSeams seams);

  // One scan pass against `store`. The first store error ends the pass; the
  // work done before it stays done. A stop requested through `stop` while
  // the machine is sampled or the targets are probed ends the pass with
  // kScanStopped before it stores anything, the probes under way stopped; a
  // later one lets it finish, as its writes are short.
  Result<ScanResult> run_scan(store::Store& store, std::stop_token stop = {});

 private:
  std::shared_ptr<platform::WifiReader> wifi_;
  std::shared_ptr<const time::MonotonicClock> clock_;
  collectors::perf::PerfCollector perf_;
  AlertState alerts_;
  NotificationGate gate_;
};

}  // namespace quorvex_lib::rules
