// The plain-text health summary and the Wi-Fi text shared by several commands.
#pragma once

#include "models/records.hpp"

#include <string>

namespace quorvex_lib::cli {

// "unavailable", "off", the signal as "57%", or "on".
std::string wifi_label(const models::HealthMetrics& metrics);

// 100 minus the free share, kept within 0 to 100.
double disk_used_percent(const models::HealthMetrics& metrics);

// Five lines: label and score, status line, load figures, open counts and
// the time of the scan.
void print_summary(const models::HealthSummary& summary);

}  // namespace quorvex_lib::cli
