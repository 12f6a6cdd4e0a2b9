/*
 * Turns readings into issues that are raised when a level is crossed, not again at every scan.
 * Each rule keeps a latch in the caller's AlertState, so successive scans must pass the same
 * state. The processor, memory and Wi-Fi rules also need the breach to last, measured from a start
 * time kept there. A raised fingerprint takes its wording from the catalogue, or from the fallback
 * text when no playbook serves it. For an issue that could not be stored, restore_latch() puts the
 * latch back.
 */
#include "rules/thresholds.hpp"

#include "core/text.hpp"
#include "playbooks/localize.hpp"

#include <fmt/format.h>

namespace quorvex_lib::rules {

namespace {

using models::Category;
using models::Severity;
using std::chrono::nanoseconds;

constexpr std::string_view kFallbackTitle = "Device health threshold crossed";
constexpr std::string_view kFallbackSummary = "Quorvex noticed a sustained resource or connectivity problem.";
constexpr std::string_view kFallbackStep = "Open Task Manager and review resource use.";

// Breach, reset and sustain levels of the rules. Comparisons are strict:
// a reading equal to a level is on neither side of it.
constexpr float kCpuBreach = 90, kCpuReset = 70;
// Above 90 is a breach and below 75 a reset. A reading of 80 after an alert keeps the latch, so a
// value wavering around 90 does not raise again.
constexpr float kMemoryBreach = 90, kMemoryReset = 75;
constexpr float kDiskCritical = 5, kDiskWarning = 10, kDiskReset = 15;
constexpr float kWifiWeak = 35, kWifiReset = 50;
constexpr float kProcessCpuBreach = 85, kProcessCpuReset = 70;
constexpr float kProcessMemoryBreach = 88, kProcessMemoryReset = 75;
constexpr std::chrono::seconds kCpuSustain{300};
constexpr std::chrono::seconds kMemorySustain{180};
constexpr std::chrono::seconds kWifiSustain{120};

// Whole seconds since `since`, fractions dropped.
bool sustained(nanoseconds now, nanoseconds since, std::chrono::seconds sustain) {
  // 299.9 seconds count as 299 and do not meet a limit of 300.
  return std::chrono::duration_cast<std::chrono::seconds>(now - since) >= sustain;
}

// One pass over one input. run() is good for a single call, since it moves the raised issues out.
// State and metrics are held by reference and must outlive the object.
class Evaluation {
 public:
  // A null catalogue stands for the process-wide one, which is then loaded
  // only when a rule first raises.
  Evaluation(AlertState& state, const ThresholdInput& input, nanoseconds now, const playbooks::PlaybookCatalog* catalog)
      : state_(state), metrics_(input.metrics), disk_known_(input.disk_known), now_(now), catalog_(catalog) {}

  std::vector<ThresholdIssue> run() {
    processor();
    memory();
    // When the disk is unknown its rule is skipped, and the disk latches keep their earlier
    // values.
    if (disk_known_) disk();
    wifi();
    busiest_by_processor();
    busiest_by_memory();
    return std::move(raised_);
  }

 private:
  void raise(std::string_view fingerprint, Category category, std::optional<std::string> detail) {
    raised_.push_back(
        threshold_issue(fingerprint, category, std::move(detail), catalog_ ? *catalog_ : *playbooks::CATALOG));
  }

  // A breach starts the timer; the issue is raised once the breach has lasted
  // `sustain`. Readings between reset and breach leave timer and latch alone.
  bool sustained_breach(float value, float breach, float reset, std::optional<nanoseconds>& since, bool& alerted,
                        std::chrono::seconds sustain) {
    if (value > breach) {
      // Set once per breach. Processor load of 95% at 0 s, 80% at 120 s and 95% at 300 s raises at
      // 300 s: 80 is not below the reset level of 70, so the start stays at 0.
      if (!since) since = now_;
      if (alerted || !sustained(now_, *since, sustain)) return false;
      alerted = true;
      return true;
    }
    // Ends the breach. The start time goes along with the latch, so the next breach must last the
    // full time again.
    if (value < reset) {
      since.reset();
      alerted = false;
    }
    return false;
  }

  void processor() {
    if (sustained_breach(metrics_.cpu_percent, kCpuBreach, kCpuReset, state_.cpu_high_since, state_.cpu_alerted,
                         kCpuSustain)) {
      // Without a known top process the detail is empty, and threshold_issue() uses the
      // fingerprint as evidence.
      raise(kCpuFingerprint, Category::performance, metrics_.top_cpu_process);
    }
  }

  void memory() {
    if (sustained_breach(metrics_.memory_percent, kMemoryBreach, kMemoryReset, state_.memory_high_since,
                         state_.memory_alerted, kMemorySustain)) {
      raise(kMemoryFingerprint, Category::performance, metrics_.top_memory_process);
    }
  }

  std::string disk_detail() const {
    return fmt::format("Free: {:.1f} GB of {:.1f} GB ({:.1f}% free)", metrics_.disk_free_gb, metrics_.disk_total_gb,
                       metrics_.disk_free_percent);
  }

  void disk() {
    const float free = metrics_.disk_free_percent;
    if (free < kDiskCritical) {
      if (state_.disk_critical_alerted) return;
      state_.disk_critical_alerted = true;
      // Latched together with the critical flag, so that recovering from 4% to 8% free raises
      // nothing. Falling from 8% to 4% does raise a second issue, as only the warning flag was set
      // until then.
      state_.disk_warning_alerted = true;
      raise(kDiskFingerprint, Category::storage, disk_detail());
      // Overrides the playbook's severity, because both disk levels share one fingerprint. raise()
      // has just appended the issue, so back() is the right one.
      raised_.back().severity = Severity::critical;
      return;
    }
    if (free < kDiskWarning) {
      if (state_.disk_warning_alerted) return;
      state_.disk_warning_alerted = true;
      raise(kDiskFingerprint, Category::storage, disk_detail());
      return;
    }
    if (free > kDiskReset) {
      state_.disk_warning_alerted = false;
      state_.disk_critical_alerted = false;
    }
  }

  void wifi() {
    // Unavailable Wi-Fi clears all three fields, so its return is treated as a first sighting
    // again.
    if (!metrics_.wifi_available) {
      state_.last_wifi_connected.reset();
      state_.wifi_weak_since.reset();
      state_.wifi_alerted = false;
      return;
    }
    // The first scan that sees Wi-Fi only records it: a weak reading right
    // after start-up or reconnecting is not yet a pattern.
    if (!state_.last_wifi_connected) {
      state_.last_wifi_connected = metrics_.wifi_connected;
      return;
    }
    // A disconnected scan leaves the weak-signal start time and the latch as they are.
    if (!metrics_.wifi_connected) return;
    if (const auto quality = metrics_.wifi_signal_percent) {
      if (*quality < kWifiWeak) {
        if (!state_.wifi_weak_since) state_.wifi_weak_since = now_;
        if (!state_.wifi_alerted && sustained(now_, *state_.wifi_weak_since, kWifiSustain)) {
          state_.wifi_alerted = true;
          raise(kWifiFingerprint, Category::network, fmt::format("Signal quality: {:.0f}%", *quality));
        }
      } else if (*quality > kWifiReset) {
        state_.wifi_weak_since.reset();
        state_.wifi_alerted = false;
      }
    }
    state_.last_wifi_connected = true;
  }

  void busiest_by_processor() {
    const float cpu = metrics_.cpu_percent;
    if (cpu > kProcessCpuBreach) {
      // Raises at the first reading above 85, with no waiting time. Without a process name the
      // latch stays unset, so a later scan that has one can still raise.
      if (state_.process_cpu_alerted || !metrics_.top_cpu_process) return;
      state_.process_cpu_alerted = true;
      raise(kProcessCpuFingerprint, Category::performance, fmt::format("High CPU: {}", *metrics_.top_cpu_process));
      return;
    }
    if (cpu < kProcessCpuReset) state_.process_cpu_alerted = false;
  }

  // Works as busiest_by_processor() does, with a breach above 88 and a reset below 75.
  void busiest_by_memory() {
    const float memory = metrics_.memory_percent;
    if (memory > kProcessMemoryBreach) {
      if (state_.process_memory_alerted || !metrics_.top_memory_process) return;
      state_.process_memory_alerted = true;
      raise(kProcessMemoryFingerprint, Category::performance,
            fmt::format("High memory: {}", *metrics_.top_memory_process));
      return;
    }
    if (memory < kProcessMemoryReset) state_.process_memory_alerted = false;
  }

  AlertState& state_;
  const models::HealthMetrics& metrics_;
  bool disk_known_;
  nanoseconds now_;
  const playbooks::PlaybookCatalog* catalog_;
  std::vector<ThresholdIssue> raised_;
};

}  // namespace

ThresholdIssue threshold_issue(std::string_view fingerprint, Category category, std::optional<std::string> detail,
                               const playbooks::PlaybookCatalog& catalog) {
  ThresholdIssue issue;
  issue.fingerprint = std::string(fingerprint);
  issue.category = category;
  // A detail may name a process, whose name is anyone's to choose; it is
  // one line of the issue's evidence.
  issue.detail = detail ? text::one_line(*detail) : std::string(fingerprint);
  std::vector<std::string> steps;
  if (const playbooks::Playbook* playbook = catalog.find_for_fingerprint(fingerprint)) {
    issue.title = playbook->title;
    issue.summary = playbook->summary;
    issue.severity = models::severity_from_str(playbook->severity);
    steps = playbook->steps;
  } else {
    issue.title = std::string(kFallbackTitle);
    issue.summary = std::string(kFallbackSummary);
    issue.severity = Severity::warning;
    steps.emplace_back(kFallbackStep);
  }
  // The fallback step names Task Manager too, so it takes the same path as the playbook steps.
  for (const std::string& step : steps) issue.steps.push_back(playbooks::localize_step(step));
  return issue;
}

ThresholdIssue threshold_issue(std::string_view fingerprint, Category category, std::optional<std::string> detail) {
  return threshold_issue(fingerprint, category, std::move(detail), *playbooks::CATALOG);
}

std::vector<ThresholdIssue> evaluate_thresholds(AlertState& state, const ThresholdInput& input, nanoseconds now,
                                                const playbooks::PlaybookCatalog& catalog) {
  return Evaluation(state, input, now, &catalog).run();
}

// Passes null instead of the process-wide catalogue, so a scan that raises nothing does not load
// it.
std::vector<ThresholdIssue> evaluate_thresholds(AlertState& state, const ThresholdInput& input, nanoseconds now) {
  return Evaluation(state, input, now, nullptr).run();
}

// Only latches go back. Start times stay, so a breach that still holds has already served its
// waiting time and raises at the next scan. An unknown fingerprint changes nothing.
void restore_latch(AlertState& state, const AlertState& before, std::string_view fingerprint) {
  struct Latch {
    std::string_view fingerprint;
    bool AlertState::*flag;
  };
  static constexpr Latch kLatches[] = {
      {kCpuFingerprint, &AlertState::cpu_alerted},
      {kMemoryFingerprint, &AlertState::memory_alerted},
      {kDiskFingerprint, &AlertState::disk_warning_alerted},
      {kDiskFingerprint, &AlertState::disk_critical_alerted},
      {kWifiFingerprint, &AlertState::wifi_alerted},
      {kProcessCpuFingerprint, &AlertState::process_cpu_alerted},
      {kProcessMemoryFingerprint, &AlertState::process_memory_alerted},
  };
  // Runs through the whole table because the disk fingerprint has two latches. If only the warning
  // flag was set before a critical issue failed, the critical flag returns to false and the
  // warning flag stays true.
  for (const Latch& latch : kLatches) {
    if (latch.fingerprint == fingerprint) state.*latch.flag = before.*latch.flag;
  }
}

}  // namespace quorvex_lib::rules
