// The plain records every part of the system exchanges, and their JSON form:
// one object per record, keys in field order, every key present, absent
// values as null. The web interface, the command-line tool and the settings
// row all rely on these exact keys.
#pragma once

#include "core/json.hpp"
#include "core/json_writer.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex_lib::models {

enum class Severity { critical, warning, info };

enum class Category { performance, stability, storage, network, updates, security, other };

// Never fail: the text is ASCII-lowercased (not trimmed); "critical" and
// "info" are recognised, anything else reads as warning. Playbooks spell
// "Critical"/"Warning"/"Info", the database the lowercase forms.
Severity severity_from_str(std::string_view text);
// Never fails: an unknown text (also "other" and "") reads as other.
Category category_from_str(std::string_view text);

// The lowercase text used in JSON and in the database.
std::string_view as_str(Severity severity);
std::string_view as_str(Category category);

// Timestamps below are timestamp text as written by time::format_timestamp.

struct Issue {
  std::string id;  // lowercase hyphenated UUID v4
  std::string fingerprint;
  std::string title;
  std::string summary;
  Severity severity = Severity::info;
  Category category = Category::other;
  std::uint64_t occurrence_count = 1;
  std::string first_seen;
  std::string last_seen;
  bool acknowledged = false;
  std::vector<std::string> recommendations;
  std::optional<std::string> evidence;
  std::string source;
  std::string triage_status = "none";
  std::optional<std::string> triage_summary;
  std::optional<std::string> triage_detail;
  std::optional<std::string> triaged_at;
  std::optional<double> triage_cost_usd;

  friend bool operator==(const Issue&, const Issue&) = default;
};

struct LatencyResult {
  std::string url;
  std::string label;
  bool ok = false;
  std::optional<std::uint32_t> rtt_ms;
  std::optional<std::string> error;

  friend bool operator==(const LatencyResult&, const LatencyResult&) = default;
};

struct HealthMetrics {
  float cpu_percent = 0;
  float memory_percent = 0;
  float disk_free_percent = 0;
  double disk_total_gb = 0;  // units of 2^30 bytes
  double disk_free_gb = 0;
  std::optional<float> wifi_signal_percent;
  bool wifi_connected = false;
  bool wifi_available = false;
  std::optional<std::string> top_cpu_process;
  std::optional<std::string> top_memory_process;
  std::vector<LatencyResult> latency;

  friend bool operator==(const HealthMetrics&, const HealthMetrics&) = default;
};

struct HealthSummary {
  std::uint8_t score = 0;  // 0 to 100
  std::string status_line;
  HealthMetrics metrics;
  std::uint64_t open_critical = 0;
  std::uint64_t open_warning = 0;
  std::uint64_t open_info = 0;
  std::string last_scan;

  friend bool operator==(const HealthSummary&, const HealthSummary&) = default;
};

struct TimelinePoint {
  std::string timestamp;
  std::uint8_t score = 0;
  std::uint64_t critical_count = 0;
  std::uint64_t warning_count = 0;

  friend bool operator==(const TimelinePoint&, const TimelinePoint&) = default;
};

struct GroupSummary {
  std::string group_key;
  std::string label;
  std::string summary;
  std::string generated_at;
  std::optional<double> cost_usd;

  friend bool operator==(const GroupSummary&, const GroupSummary&) = default;
};

// The label a target gets when none is given: the host of the URL, with the
// three well-known parties named by name.
std::string default_latency_label_for(std::string_view url);

// A target's URL keeps its user name and password, which the probe sends.
// Where the URL goes to someone else (a probe's result and so the export and
// the Gemini prompt), the probe masks what its client reads from the URL;
// this textual mask serves for a URL the client refuses (and so sends
// nothing from). Its user part is written as "***@":
// "http://admin:pw@host/" gives "http://***@host/", "http:/admin:pw@host/"
// "http:/***@host/", and "admin:pw@host/" "***@host/". A URL without a user
// part comes back as given.
std::string mask_url_user(std::string_view url);
// The same for every "scheme://" URL in running text, such as an error
// message; there an authority also ends at a blank.
std::string mask_url_users(std::string_view text);

struct LatencyTarget {
  std::string url;
  std::string label;

  // Build targets through here so a stored label never has surrounding
  // blanks and never is empty. The URL is kept as given.
  static LatencyTarget make(std::string url, std::string_view label);

  // The label trimmed, or the URL's default label when that leaves nothing.
  std::string display_label() const;

  friend bool operator==(const LatencyTarget&, const LatencyTarget&) = default;
};

// Always the same bytes; the dash is U+2014.
inline constexpr std::string_view kExportNote =
    "Local export only \xE2\x80\x94 no data was sent to a server. Gemini API key was not included.";

struct ExportBundle {
  std::string exported_at;
  HealthSummary health;
  std::vector<Issue> issues;
  std::string note{kExportNote};

  friend bool operator==(const ExportBundle&, const ExportBundle&) = default;
};

// The issues waiting for automatic triage and those triaged last.
struct GeminiQueue {
  std::vector<Issue> pending;
  std::vector<Issue> recent;

  friend bool operator==(const GeminiQueue&, const GeminiQueue&) = default;
};

json::Json to_json(Severity severity);
json::Json to_json(Category category);
json::Json to_json(const Issue& issue);
json::Json to_json(const LatencyResult& result);
json::Json to_json(const HealthMetrics& metrics);
json::Json to_json(const HealthSummary& summary);
json::Json to_json(const TimelinePoint& point);
json::Json to_json(const GroupSummary& summary);
json::Json to_json(const LatencyTarget& target);
json::Json to_json(const ExportBundle& bundle);
json::Json to_json(const GeminiQueue& queue);

// The same text as dump_pretty(to_json(issue)), written without the tree.
void write_json(json::PrettyWriter& out, const Issue& issue);

}  // namespace quorvex_lib::models
