// Threshold rules: sustained or severe readings become issues, once per
// breach. Sustain timers run on a monotonic clock read once per scan, and each
// rule latches after it raises until the reading recovers past a lower reset
// level, so a value hovering near the limit does not raise again and again.
#pragma once

#include "models/records.hpp"
#include "playbooks/catalog.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex_lib::rules {

inline constexpr std::string_view kThresholdSource = "threshold";

inline constexpr std::string_view kCpuFingerprint = "threshold:cpu";
inline constexpr std::string_view kMemoryFingerprint = "threshold:memory";
inline constexpr std::string_view kDiskFingerprint = "threshold:disk";
inline constexpr std::string_view kWifiFingerprint = "threshold:wifi";
inline constexpr std::string_view kProcessCpuFingerprint = "threshold:process_cpu";
inline constexpr std::string_view kProcessMemoryFingerprint = "threshold:process_memory";

struct ThresholdIssue {
  std::string fingerprint;
  std::string title;
  std::string summary;
  std::vector<std::string> steps;  // already rewritten for the platform
  std::string detail;              // stored as the issue's evidence
  std::string source{kThresholdSource};
  models::Severity severity = models::Severity::warning;
  models::Category category = models::Category::other;
};

// Builds the issue from the catalogue's playbook for `fingerprint`, or from
// fixed fallback texts when none serves it. Without a detail the fingerprint
// itself is the detail.
ThresholdIssue threshold_issue(std::string_view fingerprint, models::Category category,
                               std::optional<std::string> detail, const playbooks::PlaybookCatalog& catalog);
// The same over the process-wide catalogue (loaded on first use).
ThresholdIssue threshold_issue(std::string_view fingerprint, models::Category category,
                               std::optional<std::string> detail);

// The rules' memory, kept by the scan engine and only in memory: every
// process starts afresh. Instants are readings of the engine's monotonic
// clock.
struct AlertState {
  std::optional<std::chrono::nanoseconds> cpu_high_since;
  std::optional<std::chrono::nanoseconds> memory_high_since;
  std::optional<std::chrono::nanoseconds> wifi_weak_since;
  bool cpu_alerted = false;
  bool memory_alerted = false;
  bool wifi_alerted = false;
  bool disk_warning_alerted = false;
  bool disk_critical_alerted = false;
  bool process_cpu_alerted = false;
  bool process_memory_alerted = false;
  // None until a scan has seen Wi-Fi available, and again after a scan in
  // which it was not.
  std::optional<bool> last_wifi_connected;

  friend bool operator==(const AlertState&, const AlertState&) = default;
};

// One scan's readings as the rules see them. With no disk listed at all the
// disk rules are skipped (their latches keep their values) rather than
// reporting a full disk.
struct ThresholdInput {
  const models::HealthMetrics& metrics;
  bool disk_known = true;
};

// Runs the six rules in order (processor, memory, disk, Wi-Fi, busiest
// process by processor, by memory), updates `state` and returns the issues
// raised, in rule order.
std::vector<ThresholdIssue> evaluate_thresholds(AlertState& state, const ThresholdInput& input,
                                                std::chrono::nanoseconds now,
                                                const playbooks::PlaybookCatalog& catalog);
std::vector<ThresholdIssue> evaluate_thresholds(AlertState& state, const ThresholdInput& input,
                                                std::chrono::nanoseconds now);

// Puts back the latch (or, for the disk, both latches) of the rule that raised
// `fingerprint` to its value in `before`; sustain timers stay. Used when an
// issue could not be stored, so the rule raises it again at the next scan
// instead of staying silent until the reading recovers.
void restore_latch(AlertState& state, const AlertState& before, std::string_view fingerprint);

}  // namespace quorvex_lib::rules
