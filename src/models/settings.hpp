// The one settings record of the system, stored as JSON text in the settings
// row and exchanged whole with both front ends. The key order of the JSON
// text is the field order below.
#pragma once

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/json_reader.hpp"
#include "models/records.hpp"
#include "platform/profile.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex_lib::models {

inline constexpr std::string_view kDefaultGeminiModel = "gemini-3.5-flash";
// The largest `poll_seconds`: 2^53 - 1, the largest whole number a number of
// the web page holds exactly, so every stored value survives a round trip
// through the page. Saves refuse more; a larger stored value reads as this.
inline constexpr std::uint64_t kMaxPollSeconds = 9007199254740991;
// Bounds far beyond what anyone gathers by clicking or typing, so that no
// change can make the record, which every scan and most actions read whole,
// large enough to slow them: entries of each list (reachability targets
// included), and bytes of each entry, target URL, target label and text
// field. 4096 bytes holds any path the system accepts (PATH_MAX).
inline constexpr std::size_t kMaxSettingsListEntries = 2000;
inline constexpr std::size_t kMaxSettingsTextBytes = 4096;
// And of all those entries and texts together: the lists at their bounds
// would otherwise hold some 60 MB.
inline constexpr std::size_t kMaxSettingsTotalTextBytes = 1048576;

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

// Reads the stored text. Keys `start_with_windows` to `poll_seconds` are
// required, the rest take their defaults when missing (a missing
// `self_log_watched_seeded` reads false); unknown keys are skipped and a
// repeated known key is refused. Lists and texts read whole, over their
// bounds too: the bounds apply to changes (check_settings_change). An array
// of the fields in order is accepted too. Errors end with " at line L
// column C".
Result<AppSettings> settings_from_text(std::string_view text);
// The same rules for an already-parsed value (the web interface's record);
// errors carry no position.
Result<AppSettings> settings_from_json(const json::Json& value);
Result<AppSettings> settings_from_json(const nlohmann::json& value);
// The same for a value of the strict reader (a front end's argument);
// errors carry no position.
Result<AppSettings> settings_from_value(const json::Value& value);

// What the record holds over the bounds above, one message each naming the
// list or text and its bound; empty when it is within them all.
std::vector<std::string> settings_over_bounds(const AppSettings& settings);
// Refuses a change that adds to a list an entry over the length bound (one
// the stored list holds no equal of, ASCII case folded), or that leaves a
// list's count, a URL's, a label's or a text's length, or all the texts
// together over its bound and larger than in the record stored before it,
// naming the first such and its bound. A stored record within the bounds
// therefore bounds the change outright, while one over a bound (an older
// version's) can still be changed and the list shrunk; its over-long
// entries may stay or go, but admit no new one.
Result<void> check_settings_change(const AppSettings& stored, const AppSettings& changed);

// The `latency_targets` value: an array whose elements are a URL text or an
// object with a text `url` and an optional text `label`. URLs are trimmed and
// blank ones dropped; labels go through LatencyTarget::make.
json::ReadResult<std::vector<LatencyTarget>> deserialize_latency_targets(const json::Value& value);

// Brings a stored record into shape for this platform and version: drops
// Windows paths and event channels, refills empty reachability targets,
// replaces retired model names and watches the own log once. True when
// anything changed.
bool migrate_settings_for_platform(AppSettings& settings);

// The replacement for a blank or retired model name, or nothing.
std::optional<std::string> migrate_gemini_model(std::string_view model);

// Whether an issue with this source is hidden by the ignored groups, the
// ignored log files or the excluded locations.
bool issue_is_suppressed(std::string_view source, const AppSettings& settings);

// True for a Gemini key a front end sends back to mean "keep the stored
// one": empty or blank after trimming, or made only of "•" and "*" (the
// mask it was shown).
bool is_placeholder_key(std::string_view key);

}  // namespace quorvex_lib::models
