/*
 * Translates enums to and from text, masks the user part of URLs, derives labels for latency
 * targets and turns records into JSON. Both maskers and the label code find a user part through
 * user_part_end, each with its own start and stop characters. LatencyTarget::make and
 * display_label share label_or_default, which falls back on default_latency_label_for. Records
 * that hold other records reuse the smaller to_json overloads. An Issue has two writers, a tree
 * and a stream, which have to stay in step.
 */
#include "models/records.hpp"

#include "core/text.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace quorvex_lib::models {
namespace {

// Used for writing only: severity_from_str compares against its own literals, so a new severity
// has to be added in both places.
constexpr std::array<std::pair<Severity, std::string_view>, 3> kSeverityTexts{{
    {Severity::critical, "critical"},
    {Severity::warning, "warning"},
    {Severity::info, "info"},
}};

// Serves both directions, category_from_str and as_str, so a category written through it reads
// back as itself.
constexpr std::array<std::pair<Category, std::string_view>, 7> kCategoryTexts{{
    {Category::performance, "performance"},
    {Category::stability, "stability"},
    {Category::storage, "storage"},
    {Category::network, "network"},
    {Category::updates, "updates"},
    {Category::security, "security"},
    {Category::other, "other"},
}};

// Host names that get the party's name as their label; checked in order,
// case-sensitively, as substrings of the host.
struct KnownParty {
  std::string_view host_part;
  std::string_view label;
};
constexpr std::array<KnownParty, 3> kKnownParties{{
    {"cloudflare", "Cloudflare"},
    {"google", "Google"},
    {"microsoft", "Microsoft"},
}};

std::string_view strip_repeated(std::string_view text, std::string_view prefix) {
  while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return text;
}

std::string_view cut_before(std::string_view text, char separator) {
  const auto pos = text.find(separator);
  return pos == std::string_view::npos ? text : text.substr(0, pos);
}

// A URL with blanks inside its host part ("https //x") gives a default
// label with a trailing blank; it is trimmed too, so that a stored target
// reads back with the label it was saved with.
std::string label_or_default(std::string_view label, std::string_view url) {
  // A label of blanks only counts as no label.
  const std::string_view trimmed = text::trim(label);
  if (!trimmed.empty()) return std::string(trimmed);
  return std::string(text::trim(default_latency_label_for(url)));
}

constexpr std::string_view kSchemeEnd = "://";
constexpr std::string_view kUserMask = "***";

// Where the user part of the authority that starts at `start` ends (its
// last '@'); absent when the authority has none.
std::optional<std::size_t> user_part_end(std::string_view text, std::size_t start, std::string_view stops) {
  // When no stop character follows, find_first_of gives npos; the count is then huge and substr
  // cuts it to the end of the text.
  const std::string_view authority = text.substr(start, text.find_first_of(stops, start) - start);
  // The last '@' is taken because a password may hold one itself: in "u:p@q@host" the user part is
  // "u:p@q".
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  // Turns the offset within the authority into one within the whole text. It points at the '@'
  // itself, which the maskers keep and the label code skips.
  return start + at;
}

std::string mask_users(std::string_view text, std::string_view stops) {
  std::string masked;
  std::size_t copied = 0;
  for (std::size_t found = text.find(kSchemeEnd); found != std::string_view::npos;
       found = text.find(kSchemeEnd, found + kSchemeEnd.size())) {
    const std::size_t start = found + kSchemeEnd.size();
    const auto end = user_part_end(text, start, stops);
    // `copied` stays where it is, so the skipped URL goes out unchanged with the next piece or
    // with the tail.
    if (!end) continue;
    masked.append(text.substr(copied, start - copied));
    masked += kUserMask;
    // Resuming at the '@' puts it right behind the mask.
    copied = *end;
  }
  masked.append(text.substr(copied));
  return masked;
}

// Where the authority of a URL begins: after "scheme:" and every slash
// that follows it, as the probe's client reads "http:/" and "http:///" too,
// or at the start when the text names no scheme (a "scheme:" without a slash
// is a user name to the client).
std::size_t authority_start(std::string_view url) {
  constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  constexpr std::string_view kSchemeMarks = "0123456789+-.";
  // A scheme begins with a letter; any other first character means the authority starts at once.
  if (url.empty() || !kLetters.contains(url.front())) return 0;
  std::size_t colon = 1;
  while (colon < url.size() && (kLetters.contains(url[colon]) || kSchemeMarks.contains(url[colon]))) ++colon;
  // In "admin:pw@host/" the colon is followed by 'p', so "admin" is no scheme and the authority
  // starts at 0.
  if (!url.substr(colon).starts_with(":/")) return 0;
  return std::min(url.find_first_not_of('/', colon + 1), url.size());
}

}  // namespace

// The whole text is taken as one URL, so blanks and quotes are not stops here and a user part
// containing them is masked in full.
std::string mask_url_user(std::string_view url) {
  const std::size_t start = authority_start(url);
  const auto end = user_part_end(url, start, "/?#");
  if (!end) return std::string(url);
  return std::string(url.substr(0, start)) + std::string(kUserMask) + std::string(url.substr(*end));
}

std::string mask_url_users(std::string_view text) { return mask_users(text, "/?# \t\r\n\"'<>"); }

// Read for every row of every listing, so compared in place rather than
// through a lower-case copy.
Severity severity_from_str(std::string_view text) {
  if (text::equals_ignore_ascii_case(text, "critical")) return Severity::critical;
  if (text::equals_ignore_ascii_case(text, "info")) return Severity::info;
  return Severity::warning;
}

Category category_from_str(std::string_view text) {
  for (const auto& [category, name] : kCategoryTexts) {
    if (text::equals_ignore_ascii_case(text, name)) return category;
  }
  return Category::other;
}

// The view points at a string literal and so outlives any record. The fallback is reached only by
// a value outside the table, such as one cast from a number.
std::string_view as_str(Severity severity) {
  for (const auto& [value, name] : kSeverityTexts) {
    if (value == severity) return name;
  }
  return "warning";
}

std::string_view as_str(Category category) {
  for (const auto& [value, name] : kCategoryTexts) {
    if (value == category) return name;
  }
  return "other";
}

std::string default_latency_label_for(std::string_view url) {
  std::string_view host = text::trim(url);
  host = strip_repeated(host, "https://");
  host = strip_repeated(host, "http://");
  // A user part is a credential, never a name to show.
  if (const auto end = user_part_end(host, 0, "/?#")) host.remove_prefix(*end + 1);
  // This has to follow the removal of the user part; otherwise "admin:pw@host" would be cut at its
  // first colon and show "admin".
  host = cut_before(cut_before(host, '/'), ':');
  // The address is compared whole, unlike the party names, which may sit anywhere in the host.
  if (host == "1.1.1.1") return "Cloudflare";
  for (const auto& party : kKnownParties) {
    if (host.find(party.host_part) != std::string_view::npos) return std::string(party.label);
  }
  return std::string(strip_repeated(host, "www."));
}

LatencyTarget LatencyTarget::make(std::string url, std::string_view label) {
  // The label must be worked out before the next line moves `url` away, because the default is
  // derived from it.
  std::string chosen = label_or_default(label, url);
  return LatencyTarget{std::move(url), std::move(chosen)};
}

// Covers targets filled in without make, whose stored label may be blank; the stored label itself
// is not changed.
std::string LatencyTarget::display_label() const { return label_or_default(label, url); }

json::Json to_json(Severity severity) { return std::string(as_str(severity)); }
json::Json to_json(Category category) { return std::string(as_str(category)); }

// A key added, renamed or moved here needs the same change in write_json, or the two texts for one
// issue differ.
json::Json to_json(const Issue& issue) {
  json::Json out = json::Json::object();
  out["id"] = issue.id;
  out["fingerprint"] = issue.fingerprint;
  out["title"] = issue.title;
  out["summary"] = issue.summary;
  out["severity"] = to_json(issue.severity);
  out["category"] = to_json(issue.category);
  out["occurrence_count"] = issue.occurrence_count;
  out["first_seen"] = issue.first_seen;
  out["last_seen"] = issue.last_seen;
  out["acknowledged"] = issue.acknowledged;
  out["recommendations"] = issue.recommendations;
  out["evidence"] = json::optional(issue.evidence);
  out["source"] = issue.source;
  out["triage_status"] = issue.triage_status;
  out["triage_summary"] = json::optional(issue.triage_summary);
  out["triage_detail"] = json::optional(issue.triage_detail);
  out["triaged_at"] = json::optional(issue.triaged_at);
  out["triage_cost_usd"] = json::optional_f64(issue.triage_cost_usd);
  return out;
}

// Each key call is followed by exactly one value call, and the order is that of to_json. The enums
// are written straight from their static text, without an intermediate Json value.
void write_json(json::PrettyWriter& out, const Issue& issue) {
  out.begin_object();
  out.key("id");
  out.string(issue.id);
  out.key("fingerprint");
  out.string(issue.fingerprint);
  out.key("title");
  out.string(issue.title);
  out.key("summary");
  out.string(issue.summary);
  out.key("severity");
  out.string(as_str(issue.severity));
  out.key("category");
  out.string(as_str(issue.category));
  out.key("occurrence_count");
  out.number(issue.occurrence_count);
  out.key("first_seen");
  out.string(issue.first_seen);
  out.key("last_seen");
  out.string(issue.last_seen);
  out.key("acknowledged");
  out.boolean(issue.acknowledged);
  out.key("recommendations");
  out.strings(issue.recommendations);
  out.key("evidence");
  out.optional_string(issue.evidence);
  out.key("source");
  out.string(issue.source);
  out.key("triage_status");
  out.string(issue.triage_status);
  out.key("triage_summary");
  out.optional_string(issue.triage_summary);
  out.key("triage_detail");
  out.optional_string(issue.triage_detail);
  out.key("triaged_at");
  out.optional_string(issue.triaged_at);
  out.key("triage_cost_usd");
  out.optional_f64(issue.triage_cost_usd);
  out.end_object();
}

// The URL is written as the record holds it, so any masking has to be done before the result is
// filled in.
json::Json to_json(const LatencyResult& result) {
  json::Json out = json::Json::object();
  out["url"] = result.url;
  out["label"] = result.label;
  out["ok"] = result.ok;
  out["rtt_ms"] = json::optional(result.rtt_ms);
  out["error"] = json::optional(result.error);
  return out;
}

// The float members go through the f32 helpers and the double members through f64; a member whose
// type changes needs its helper changed too.
json::Json to_json(const HealthMetrics& metrics) {
  json::Json out = json::Json::object();
  out["cpu_percent"] = json::f32(metrics.cpu_percent);
  out["memory_percent"] = json::f32(metrics.memory_percent);
  out["disk_free_percent"] = json::f32(metrics.disk_free_percent);
  out["disk_total_gb"] = json::f64(metrics.disk_total_gb);
  out["disk_free_gb"] = json::f64(metrics.disk_free_gb);
  out["wifi_signal_percent"] = json::optional_f32(metrics.wifi_signal_percent);
  out["wifi_connected"] = metrics.wifi_connected;
  out["wifi_available"] = metrics.wifi_available;
  out["top_cpu_process"] = json::optional(metrics.top_cpu_process);
  out["top_memory_process"] = json::optional(metrics.top_memory_process);
  out["latency"] = json::array_of(metrics.latency);
  return out;
}

json::Json to_json(const HealthSummary& summary) {
  json::Json out = json::Json::object();
  // std::uint8_t is a character type in C++; the cast makes sure the score is handed over as a
  // number.
  out["score"] = static_cast<unsigned>(summary.score);
  out["status_line"] = summary.status_line;
  out["metrics"] = to_json(summary.metrics);
  out["open_critical"] = summary.open_critical;
  out["open_warning"] = summary.open_warning;
  out["open_info"] = summary.open_info;
  out["last_scan"] = summary.last_scan;
  return out;
}

json::Json to_json(const TimelinePoint& point) {
  json::Json out = json::Json::object();
  out["timestamp"] = point.timestamp;
  out["score"] = static_cast<unsigned>(point.score);
  out["critical_count"] = point.critical_count;
  out["warning_count"] = point.warning_count;
  return out;
}

json::Json to_json(const GroupSummary& summary) {
  json::Json out = json::Json::object();
  out["group_key"] = summary.group_key;
  out["label"] = summary.label;
  out["summary"] = summary.summary;
  out["generated_at"] = summary.generated_at;
  out["cost_usd"] = json::optional_f64(summary.cost_usd);
  return out;
}

// The URL goes out with its user part, since this form is also the one held in the settings
// record, where the target has to survive being stored. The label is the stored one, not
// display_label.
json::Json to_json(const LatencyTarget& target) {
  json::Json out = json::Json::object();
  out["url"] = target.url;
  out["label"] = target.label;
  return out;
}

// ExportBundle has no settings member, and the wording of kExportNote about the key rests on that.
// The note is written from the record, so a caller that replaces it changes the text.
json::Json to_json(const ExportBundle& bundle) {
  json::Json out = json::Json::object();
  out["exported_at"] = bundle.exported_at;
  out["health"] = to_json(bundle.health);
  out["issues"] = json::array_of(bundle.issues);
  out["note"] = bundle.note;
  return out;
}

json::Json to_json(const GeminiQueue& queue) {
  json::Json out = json::Json::object();
  out["pending"] = json::array_of(queue.pending);
  out["recent"] = json::array_of(queue.recent);
  return out;
}

}  // namespace quorvex_lib::models
