#include "rules/score.hpp"

#include <algorithm>
#include <cmath>

namespace quorvex_lib::rules {

namespace {

// First row whose level the reading passes gives the value.
struct Step {
  float level;
  float value;
};
constexpr Step kCpuBase[] = {{90, 78}, {80, 90}, {70, 96}};
constexpr Step kMemoryPenalty[] = {{94, 22}, {88, 10}, {80, 4}};
constexpr Step kDiskPenalty[] = {{5, 28}, {10, 14}, {15, 6}};  // below the level
constexpr Step kWifiPenalty[] = {{25, 10}, {45, 5}};           // below the level
constexpr Step kSlowProbePenalty[] = {{2000, 4}, {1200, 2}};   // above the level, in ms

template <std::size_t N>
float above(const Step (&steps)[N], float reading, float otherwise) {
  for (const Step& step : steps) {
    if (reading > step.level) return step.value;
  }
  return otherwise;
}

template <std::size_t N>
float below(const Step (&steps)[N], float reading) {
  for (const Step& step : steps) {
    if (reading < step.level) return step.value;
  }
  return 0;
}

constexpr float kAllProbesFailedPenalty = 14;
constexpr float kFailedProbePenalty = 3;
constexpr float kLatencyPenaltyCap = 18;
constexpr std::uint64_t kCriticalPenaltyCount = 3;
constexpr float kCriticalPenalty = 12;
constexpr float kWarningPenaltyCap = 18;

float latency_penalty(const std::vector<models::LatencyResult>& results) {
  float penalty = 0;
  std::uint64_t failed = 0;
  for (const auto& result : results) {
    if (!result.ok) {
      ++failed;
      continue;
    }
    if (result.rtt_ms) penalty += above(kSlowProbePenalty, static_cast<float>(*result.rtt_ms), 0);
  }
  if (!results.empty() && failed == results.size()) {
    penalty += kAllProbesFailedPenalty;
  } else if (failed > 0) {
    penalty += kFailedProbePenalty * static_cast<float>(failed);
  }
  return std::min(penalty, kLatencyPenaltyCap);
}

// The first three warnings weigh 2.5 each, the next five 1.0, every further
// one 0.25: many small warnings never outweigh one critical issue.
float warning_penalty(std::uint64_t warnings) {
  const auto first = static_cast<float>(std::min<std::uint64_t>(warnings, 3));
  const auto middle = static_cast<float>(std::clamp<std::uint64_t>(warnings, 3, 8) - 3);
  const auto rest = static_cast<float>(std::max<std::uint64_t>(warnings, 8) - 8);
  return std::min(2.5f * first + 1.0f * middle + 0.25f * rest, kWarningPenaltyCap);
}

}  // namespace

std::uint8_t health_score(const ScoreInput& input) {
  const models::HealthMetrics& metrics = input.metrics;
  float score = above(kCpuBase, metrics.cpu_percent, 100);
  score -= above(kMemoryPenalty, metrics.memory_percent, 0);
  if (input.disk_known) score -= below(kDiskPenalty, metrics.disk_free_percent);
  if (metrics.wifi_available && metrics.wifi_connected && metrics.wifi_signal_percent) {
    score -= below(kWifiPenalty, *metrics.wifi_signal_percent);
  }
  score -= latency_penalty(metrics.latency);
  score -= kCriticalPenalty * static_cast<float>(std::min(input.open_critical, kCriticalPenaltyCount));
  score -= warning_penalty(input.open_warning);
  // The readings are finite by construction; a stray NaN must still not
  // reach the conversion below.
  if (std::isnan(score)) score = 0;
  return static_cast<std::uint8_t>(std::round(std::clamp(score, 0.0f, 100.0f)));
}

}  // namespace quorvex_lib::rules
