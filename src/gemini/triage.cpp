/*
 * Reads Gemini's free-form assessment into a decision word and a one-line reason, and writes the
 * activity record as JSON. parse_assessment makes a lower-case copy of the reply for finding the
 * decision and takes the reason from the original, so its casing survives. Both searches start
 * from the "## Decision" heading and have fallbacks, so any reply, even an empty one, yields a
 * result. The functions keep no state.
 */
#include "gemini/triage.hpp"

#include "core/text.hpp"

#include <array>
#include <optional>

namespace quorvex_lib::gemini {
namespace {

constexpr std::string_view kDefaultReason = "Reviewed by Gemini";
constexpr std::string_view kDecisionHeading = "## Decision";
constexpr std::string_view kDecisionHeadingLower = "## decision";

// Both spellings are needed because the reason is cut from the reply in its original casing.
constexpr std::array<std::string_view, 6> kBoldAnswers = {"**Yes**", "**Maybe**", "**No**",
                                                          "**yes**", "**maybe**", "**no**"};
// Leading decoration of a reason line: "*", ":", "-", en dash, em dash, space.
constexpr std::array<std::string_view, 6> kReasonLead = {"*", ":", "-", "\xE2\x80\x93", "\xE2\x80\x94", " "};

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The text after the first `heading`, up to its second occurrence if any;
// absent when the heading does not occur.
std::optional<std::string_view> after_heading(std::string_view text, std::string_view heading) {
  const std::size_t first = text.find(heading);
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(first + heading.size());
  // Without a second heading, find returns npos and substr keeps the whole rest. A reply that ends
  // at the heading gives an empty view, not an absent one.
  return rest.substr(0, rest.find(heading));
}

std::string_view decision_section(std::string_view lower) {
  const auto section = after_heading(lower, kDecisionHeadingLower);
  if (!section) return lower;
  // Stops at the next heading of level two or deeper, so a bold answer in a later section does not
  // count at this stage.
  return section->substr(0, section->find("##"));
}

std::optional<std::string_view> decide(std::string_view section) {
  // The section still begins with the line break after the heading, so a plain "Yes" on the next
  // line matches as well. Yes is tested before no, and no before maybe: a section holding both
  // bold yes and bold no is kept.
  if (contains(section, "**yes**") || contains(section, "\nyes")) return "keep";
  if (contains(section, "**no**") || contains(section, "\nno")) return "dismiss";
  if (contains(section, "**maybe**") || contains(section, "maybe")) return "uncertain";
  return std::nullopt;
}

// Used only when the section gave no answer. Plain words no longer count here, and a reply without
// a bold yes or no ends as "uncertain".
std::string_view decide_from_whole(std::string_view lower) {
  if (contains(lower, "**yes**")) return "keep";
  if (contains(lower, "**no**")) return "dismiss";
  return "uncertain";
}

bool has_reason_section(std::string_view lower) {
  const auto section = after_heading(lower, kDecisionHeadingLower);
  if (!section) return false;
  return !section->substr(0, section->find("\n##")).empty();
}

// Absent when the heading occurs in no casing or has nothing after it; read_reason then gives the
// default text.
std::optional<std::string_view> reason_scope(std::string_view reply, std::string_view lower) {
  if (const auto scope = after_heading(reply, kDecisionHeading); scope && !scope->empty()) return scope;
  if (has_reason_section(lower)) return reply;
  return std::nullopt;
}

std::optional<std::string_view> first_filled_line(std::string_view scope) {
  for (;;) {
    const std::size_t end = scope.find('\n');
    std::string_view line = scope.substr(0, end);
    // Removes the carriage return of replies with CRLF line ends.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!text::is_blank(line)) return text::trim(line);
    if (end == std::string_view::npos) break;
    scope.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// Needs a non-empty part: an empty one would be found at the same place forever.
void erase_all(std::string& text, std::string_view part) {
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
}

std::string_view strip_reason_lead(std::string_view line) {
  bool stripped = true;
  // Repeats until a full round removes nothing, since the decorations come in any order and
  // number.
  while (stripped) {
    stripped = false;
    for (const auto lead : kReasonLead) {
      if (!line.starts_with(lead)) continue;
      line.remove_prefix(lead.size());
      stripped = true;
    }
  }
  return text::trim(line);
}

std::string read_reason(std::string_view reply, std::string_view lower) {
  const auto scope = reason_scope(reply, lower);
  if (!scope) return std::string(kDefaultReason);
  const auto line = first_filled_line(*scope);
  if (!line) return std::string(kDefaultReason);
  std::string reason(*line);
  for (const auto answer : kBoldAnswers) erase_all(reason, answer);
  const std::string_view cleaned = strip_reason_lead(reason);
  return cleaned.empty() ? std::string(kDefaultReason) : std::string(cleaned);
}

}  // namespace

json::Json to_json(const GeminiActivity& activity) {
  // Each key is assigned unconditionally, so readers meet the same keys whether or not a field
  // holds a value.
  json::Json out = json::Json::object();
  out["running"] = activity.running;
  out["current_issue_id"] = json::optional(activity.current_issue_id);
  out["current_issue_title"] = json::optional(activity.current_issue_title);
  out["started_at"] = json::optional(activity.started_at);
  out["last_finished_at"] = json::optional(activity.last_finished_at);
  out["last_title"] = json::optional(activity.last_title);
  out["last_decision"] = json::optional(activity.last_decision);
  out["last_cost_usd"] = json::optional_f64(activity.last_cost_usd);
  out["processed_today"] = activity.processed_today;
  out["daily_cap"] = activity.daily_cap;
  out["cost_today_usd"] = json::f64(activity.cost_today_usd);
  out["auto_triage_enabled"] = activity.auto_triage_enabled;
  out["key_verified"] = activity.key_verified;
  return out;
}

Assessment parse_assessment(std::string_view reply) {
  const std::string lower = text::ascii_lower(reply);
  Assessment assessment;
  const auto decided = decide(decision_section(lower));
  assessment.decision = std::string(decided ? *decided : decide_from_whole(lower));
  assessment.reason = read_reason(reply, lower);
  return assessment;
}

}  // namespace quorvex_lib::gemini
