// The live status of automatic triage and the reading of a verdict from
// Gemini's answer to an assessment prompt.
#pragma once

#include "core/json.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex_lib::gemini {

struct GeminiActivity {
  bool running = false;
  std::optional<std::string> current_issue_id;
  // The issue's title, or "Service summary · " and the group's label.
  std::optional<std::string> current_issue_title;
  std::optional<std::string> started_at;
  std::optional<std::string> last_finished_at;
  std::optional<std::string> last_title;
  std::optional<std::string> last_decision;  // "keep", "dismiss" or "uncertain"
  std::optional<double> last_cost_usd;
  // Filled from the settings whenever a record is handed out.
  std::uint32_t processed_today = 0;
  std::uint32_t daily_cap = 0;
  double cost_today_usd = 0;
  bool auto_triage_enabled = false;
  bool key_verified = false;

  friend bool operator==(const GeminiActivity&, const GeminiActivity&) = default;
};

json::Json to_json(const GeminiActivity& activity);

// Told about every change of the live record while a pass runs.
using TriageProgress = std::function<void(const GeminiActivity&)>;

struct Assessment {
  std::string decision;  // "keep", "dismiss" or "uncertain"
  std::string reason;    // one line; "Reviewed by Gemini" when none is found

  friend bool operator==(const Assessment&, const Assessment&) = default;
};

// Reads the "## Decision" section the assessment prompt asks for, with
// fall-backs for answers that do not keep to that form.
Assessment parse_assessment(std::string_view reply);

}  // namespace quorvex_lib::gemini
