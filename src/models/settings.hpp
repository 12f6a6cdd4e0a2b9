// The one settings record of the system, stored as JSON text in the settings
// row and exchanged whole with both front ends. The key order of the JSON
// text is the field order below.
#pragma once

#include "core/json.hpp"
#include "models/records.hpp"
#include "platform/profile.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex_lib::models {

inline constexpr std::string_view kDefaultGeminiModel = "gemini-3.5-flash";

// Member initialisers hold the fixed defaults. The two machine-dependent
// lists (`file_log_paths`, `latency_targets`) start empty here; a record with
// every default comes from AppSettings::defaults().
struct AppSettings {
  bool start_with_windows = true;
  bool notify_critical = true;
  bool notify_warning = false;
  std::uint32_t retention_days = 30;
  std::vector<std::string> event_channels;
  std::vector<std::string> file_log_paths;
  std::uint64_t poll_seconds = 15;
  std::vector<LatencyTarget> latency_targets;
  std::vector<std::string> excluded_log_paths;
  std::vector<std::string> ignored_group_keys;
  std::vector<std::string> ignored_log_paths;
  std::vector<std::string> favorite_group_keys;
  std::string gemini_api_key;  // in the clear here; front ends get a masked copy
  bool gemini_key_verified = false;
  std::string gemini_model{kDefaultGeminiModel};
  bool gemini_auto_triage = true;
  std::uint32_t gemini_daily_cap = 200;
  std::uint32_t gemini_scan_limit = 8;
  std::uint32_t gemini_retriage_cooldown_hours = 24;
  std::string gemini_auto_triage_day;  // UTC day key of the two counters below
  std::uint32_t gemini_auto_triage_count = 0;
  double gemini_auto_triage_cost_usd = 0.0;
  bool show_logs_nav = false;
  // A fresh record already watches the own log; a stored record without the
  // key reads false so that the platform migration adds it once.
  bool self_log_watched_seeded = true;

  // Every default, the machine-dependent lists included.
  static AppSettings defaults();

  friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

// The logs watched out of the box: the current platform's defaults, then the
// system's own text log.
std::vector<std::string> default_file_log_paths();
std::vector<std::string> default_file_log_paths(const platform::Profile& profile);
// Appends the own text log (the data directory's "quorvex.log") unless an
// entry is exactly that text already.
void push_self_log_path(std::vector<std::string>& paths);
// One endpoint each of Cloudflare, Google and Microsoft, in that order.
std::vector<LatencyTarget> default_latency_targets();
std::string default_gemini_model();

// The 24 keys in order, every key always written.
json::Json to_json(const AppSettings& settings);
// The compact text stored in the settings row.
std::string to_json_text(const AppSettings& settings);

}  // namespace quorvex_lib::models
