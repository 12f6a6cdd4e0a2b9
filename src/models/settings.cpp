/*
 * Builds the settings of a fresh installation, writes a settings record as JSON and recognises a
 * masked key. AppSettings::defaults starts from the member initialisers and fills the two lists
 * they leave empty, the log list from a platform profile plus the own log. The stored text is the
 * to_json tree dumped, so both forms share one list of keys.
 */
#include "models/settings.hpp"

#include "core/text.hpp"
#include "models/paths.hpp"
#include "store/data_dir.hpp"

#include <algorithm>
#include <array>

namespace quorvex_lib::models {
namespace {

constexpr std::string_view kSelfLogName = "quorvex.log";

// Reachability targets of a fresh installation. Each answers a plain GET
// quickly over HTTPS; Google's check answers 204 with no body.
struct DefaultTarget {
  std::string_view url;
  std::string_view label;
};
constexpr std::array<DefaultTarget, 3> kDefaultLatencyTargets{{
    {"https://cloudflare.com/cdn-cgi/trace", "Cloudflare"},
    {"https://www.google.com/generate_204", "Google"},
    {"https://www.microsoft.com/", "Microsoft"},
}};

}  // namespace

AppSettings AppSettings::defaults() {
  AppSettings settings;
  // Only these two lists are filled; `event_channels` and the ignore lists stay empty in a fresh
  // record.
  settings.file_log_paths = default_file_log_paths();
  settings.latency_targets = default_latency_targets();
  return settings;
}

std::vector<std::string> default_file_log_paths() { return default_file_log_paths(platform::current_profile()); }

// Works on a copy, so the profile's own list is not extended. The profile decides only the first
// entries; the own log is still located through this system's data directory, whichever profile is
// passed.
std::vector<std::string> default_file_log_paths(const platform::Profile& profile) {
  std::vector<std::string> paths = profile.default_log_paths;
  push_self_log_path(paths);
  return paths;
}

void push_self_log_path(std::vector<std::string>& paths) {
  const std::string self_log = path_text(store::data_dir() / kSelfLogName);
  if (self_log.empty()) return;
  // The texts are compared exactly, without the expansion or case folding of path_matches_prefix,
  // so an entry spelled with "~" does not count as present. Calling this twice adds the log once.
  if (std::find(paths.begin(), paths.end(), self_log) != paths.end()) return;
  paths.push_back(self_log);
}

// Going through make applies the same label rules as for targets entered later.
std::vector<LatencyTarget> default_latency_targets() {
  std::vector<LatencyTarget> targets;
  for (const auto& target : kDefaultLatencyTargets)
    targets.push_back(LatencyTarget::make(std::string(target.url), target.label));
  return targets;
}

std::string default_gemini_model() { return std::string(kDefaultGeminiModel); }

// A new field needs a line here at its place in the struct, because the order of these assignments
// is the documented order of the keys.
json::Json to_json(const AppSettings& s) {
  json::Json out = json::Json::object();
  out["start_with_windows"] = s.start_with_windows;
  out["notify_critical"] = s.notify_critical;
  out["notify_warning"] = s.notify_warning;
  out["retention_days"] = s.retention_days;
  out["event_channels"] = s.event_channels;
  out["file_log_paths"] = s.file_log_paths;
  out["poll_seconds"] = s.poll_seconds;
  out["latency_targets"] = json::array_of(s.latency_targets);
  out["excluded_log_paths"] = s.excluded_log_paths;
  out["ignored_group_keys"] = s.ignored_group_keys;
  out["ignored_log_paths"] = s.ignored_log_paths;
  out["favorite_group_keys"] = s.favorite_group_keys;
  // Written in the clear, since this tree also becomes the stored text; a copy meant for a front
  // end has its key masked before it gets here.
  out["gemini_api_key"] = s.gemini_api_key;
  out["gemini_key_verified"] = s.gemini_key_verified;
  out["gemini_model"] = s.gemini_model;
  out["gemini_auto_triage"] = s.gemini_auto_triage;
  out["gemini_daily_cap"] = s.gemini_daily_cap;
  out["gemini_scan_limit"] = s.gemini_scan_limit;
  out["gemini_retriage_cooldown_hours"] = s.gemini_retriage_cooldown_hours;
  out["gemini_auto_triage_day"] = s.gemini_auto_triage_day;
  out["gemini_auto_triage_count"] = s.gemini_auto_triage_count;
  out["gemini_auto_triage_cost_usd"] = json::f64(s.gemini_auto_triage_cost_usd);
  out["show_logs_nav"] = s.show_logs_nav;
  out["self_log_watched_seeded"] = s.self_log_watched_seeded;
  return out;
}

std::string to_json_text(const AppSettings& settings) { return json::dump(to_json(settings)); }

bool is_placeholder_key(std::string_view key) {
  constexpr std::string_view kBullet = "\xE2\x80\xA2";
  std::string_view rest = text::trim(key);
  // Takes one mark off the front per round, so "*•*" is used up in three rounds. An empty key
  // skips the loop and counts as a placeholder.
  while (!rest.empty()) {
    if (rest.front() == '*') {
      rest.remove_prefix(1);
    } else if (rest.starts_with(kBullet)) {
      // The bullet takes three bytes in UTF-8 and has to be removed whole, or its remaining bytes
      // would match neither mark.
      rest.remove_prefix(kBullet.size());
    } else {
      // One other character is enough to make it a real key, as in "**a". So is a blank between
      // marks, because trimming reaches only the ends.
      return false;
    }
  }
  return true;
}

}  // namespace quorvex_lib::models
