/*
 * Turns health figures into the short texts shown on the terminal, with print_summary drawing its
 * disk and Wi-Fi figures from the two helpers above it.
 */
#include "cli/summary.hpp"

#include "cli/output.hpp"

#include <algorithm>

namespace quorvex_lib::cli {

// The order matters: a signal figure counts only once the adapter is both available and connected,
// and a connection without a figure reads "on".
std::string wifi_label(const models::HealthMetrics& metrics) {
  if (!metrics.wifi_available) return "unavailable";
  if (!metrics.wifi_connected) return "off";
  if (metrics.wifi_signal_percent) return fixed(*metrics.wifi_signal_percent, 0) + "%";
  return "on";
}

double disk_used_percent(const models::HealthMetrics& metrics) {
  const double used = 100.0 - static_cast<double>(metrics.disk_free_percent);
  // NaN stays NaN: std::clamp would pass it through as well, but explicitly.
  if (used != used) return used;
  // A free share of 25 gives 75; a reading of 103 would give -3 and is shown as 0.
  return std::clamp(used, 0.0, 100.0);
}

void print_summary(const models::HealthSummary& summary) {
  const auto& metrics = summary.metrics;
  const unsigned score = summary.score;
  say("Health: {} ({}/100)\n", score_label(score), score);
  say("{}\n", summary.status_line);
  say("CPU {}%  Memory {}%  Disk used {}%  Wi-Fi {}\n", fixed(metrics.cpu_percent, 0), fixed(metrics.memory_percent, 0),
      fixed(disk_used_percent(metrics), 0), wifi_label(metrics));
  say("Open issues: {} critical, {} warning, {} info\n", summary.open_critical, summary.open_warning,
      summary.open_info);
  say("Last checked: {}\n", summary.last_scan);
}

}  // namespace quorvex_lib::cli
