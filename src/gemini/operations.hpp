// The agent's Gemini operations: the on-request calls (key test, readiness,
// whole-system evaluation, issue lookup, model list) and the automatic triage
// pass within the daily budget. They take the agent's store and, for triage,
// its live record and busy flag; the agent wraps them as its own operations.
//
// No lock is held while a Gemini request is in flight, while the store is
// called or while the progress callback runs.
#pragma once

#include "core/error.hpp"
#include "core/time.hpp"
#include "gemini/client.hpp"
#include "gemini/triage.hpp"
#include "models/records.hpp"
#include "models/settings.hpp"
#include "store/store.hpp"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex_lib::gemini {

// The live record of automatic triage and the flag that keeps two passes
// from running at once. Each lock is taken alone, for a copy or a short
// update only.
class TriageState {
 public:
  GeminiActivity snapshot() const;
  void update(const std::function<void(GeminiActivity&)>& change);
  // Sets the busy flag; false when a pass holds it already.
  bool try_begin_pass();
  void end_pass();

 private:
  mutable std::mutex activity_mutex_;
  GeminiActivity activity_;
  std::mutex busy_mutex_;
  bool busy_ = false;
};

// The stored settings (key in the clear, for the request) when a verified,
// non-blank key is stored; a retired model name is replaced and saved first.
Result<models::AppSettings> gemini_settings_ready(store::Store& store);

// Tests the given key (trimmed; a blank or mask-only text means the stored
// key) and stores it with its model when it works; a failure only marks the
// stored key unverified. The caller hands out the settings masked.
Result<void> test_gemini_key(store::Store& store, const std::optional<std::string>& api_key);

using HealthSummarySource = std::function<Result<models::HealthSummary>()>;
Result<GeminiReply> gemini_system_eval(store::Store& store, const HealthSummarySource& health_summary);
Result<GeminiReply> gemini_issue_lookup(store::Store& store, std::string_view id);
// Readiness, then the model list with the stored key.
Result<std::vector<GeminiModelInfo>> list_gemini_models(store::Store& store);

// The live record with today's figures from the settings; never fails.
GeminiActivity gemini_activity(const TriageState& state, store::Store& store,
                               const time::Clock& clock = time::system_clock());

// The whole automatic pass, guarded: nothing when triage is off or the key is
// unusable, 0 at once while another pass runs. Returns the number of issues
// whose verdict was stored.
Result<std::uint32_t> process_auto_triage_with(TriageState& state, store::Store& store,
                                               const std::vector<std::string>& candidate_ids,
                                               const TriageProgress& progress,
                                               const time::Clock& clock = time::system_clock());
// The pass itself, without the guard.
Result<std::uint32_t> run_triage_pass(TriageState& state, store::Store& store, const models::AppSettings& settings,
                                      const std::vector<std::string>& candidate_ids, const TriageProgress& progress,
                                      const time::Clock& clock = time::system_clock());

// The label of a group summary, from the source of the group's first issue.
std::string group_label_for_source(std::string_view source);

}  // namespace quorvex_lib::gemini
