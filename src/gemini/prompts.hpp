// The texts of each kind of Gemini request: a fixed system text that sets the
// assistant's role and the form of its answer, and a user text built from the
// system's own records and the recent tails of the log files involved.
// Builders never fail; a log file that cannot be read contributes nothing.
#pragma once

#include "models/records.hpp"
#include "models/settings.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex_lib::gemini {

struct Prompt {
  std::string system;
  std::string user;

  friend bool operator==(const Prompt&, const Prompt&) = default;
};

// The last (at most) 8192 bytes of a log file as UTF-8 text starting on a
// whole line; "" for a file that is missing, empty, binary or not a regular
// file. Reads never block, so a FIFO answers "" at once.
std::string read_log_tail(std::string_view path);

// The watched locations that count: `file_log_paths` expanded, blank and
// excluded ones left out, each location once (first spelling kept).
std::vector<std::string> active_watch_roots(const models::AppSettings& settings);

// Automatic assessment of one issue.
Prompt auto_assess_prompt(const models::Issue& issue, const models::AppSettings& settings);
// "Ask Gemini" about one issue.
Prompt issue_lookup_prompt(const models::Issue& issue, const models::AppSettings& settings);
// The summary of one group after a triage pass.
Prompt service_summary_prompt(std::string_view label, const std::vector<models::Issue>& issues,
                              const models::AppSettings& settings);
// One numbered issue paragraph of the whole-system evaluation.
std::string format_issue_brief(std::size_t number, const models::Issue& issue);
// Whole-system evaluation over the open issues, in the store's order.
Prompt system_eval_prompt(const models::HealthSummary& summary, const std::vector<models::Issue>& issues,
                          const models::AppSettings& settings);

}  // namespace quorvex_lib::gemini
