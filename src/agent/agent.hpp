// The agent: the one object both front ends hold. It owns the store and the
// scan engine, caches the summary of the last scan and applies the rules for
// settings written by a front end (the Gemini key is masked on the way out
// and kept on the way back in).
#pragma once

#include "collectors/discover/discover.hpp"
#include "core/error.hpp"
#include "gemini/client.hpp"
#include "gemini/operations.hpp"
#include "gemini/triage.hpp"
#include "models/records.hpp"
#include "models/settings.hpp"
#include "rules/engine.hpp"
#include "store/store.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex_lib::agent {

inline constexpr std::string_view kLogTarget = "quorvex_lib::agent";

// What a stored key looks like to a front end.
using gemini::kKeyMask;

// Replaces a non-empty key by the mask; nothing else of the record changes.
void mask_api_key(models::AppSettings& settings);

// The record a front end may see: a non-empty key masked, a blank model
// replaced by the default.
models::AppSettings masked_for_display(models::AppSettings settings);

// Applies the settings-write rules to `incoming` against the stored record:
// a placeholder key keeps the stored key (verified only when a key is
// stored and was verified), a changed key is unverified, a blank model
// becomes the default, and the daily Gemini counters always stay as stored.
void apply_settings_write_rules(models::AppSettings& incoming, const models::AppSettings& stored);

class AgentState {
 public:
  // Opens the store in the data directory, writes the built-in playbook
  // catalogue there when no file exists, and creates the scan engine.
  static Result<std::shared_ptr<AgentState>> init();
  // The same with the engine's seams given (tests run scans on fakes).
  static Result<std::shared_ptr<AgentState>> init(rules::EngineSeams seams);

  AgentState(const AgentState&) = delete;
  AgentState& operator=(const AgentState&) = delete;

  // One scan pass under the engine lock; a success replaces the cached
  // summary. Afterwards a purge of a removed key that this or another
  // program left undone is tried again, whatever the outcome. `stop` ends
  // the pass early (rules::RuleEngine::run_scan).
  Result<rules::ScanResult> run_scan(std::stop_token stop = {});
  // The cached summary, or the summary of a scan run now when none is cached
  // (its notifications and triage candidates are dropped).
  Result<models::HealthSummary> health_summary();
  // The same, with `meanwhile` run on this thread in that scan's processor
  // window, a wait before the scan starts any thread of its own; without a
  // scan, or when the scan ends before its wait, it runs before the answer.
  // It may run under the engine lock, so it must not call back into the agent.
  Result<models::HealthSummary> health_summary_lending_wait(std::function<void()> meanwhile);
  Result<models::ExportBundle> export_bundle();

  // The stored settings for display (key masked).
  Result<models::AppSettings> get_settings();
  // Stores a whole record from a front end, under the write rules; one with
  // `poll_seconds` above models::kMaxPollSeconds is refused, nothing stored.
  Result<void> update_settings(const models::AppSettings& incoming);
  // Makes one change to the settings as stored right now, under the write
  // rules, in one store transaction: a change another program saved
  // meanwhile is kept. `change` returns false to save nothing. Gives the
  // record as saved (key in the clear), or absent when nothing was saved.
  Result<std::optional<models::AppSettings>> change_settings(const store::SettingsChange& change);
  // Removes the stored key; gives the settings for display.
  Result<models::AppSettings> clear_gemini_key();

  Result<std::vector<collectors::discover::DiscoveredLocation>> discover_log_locations();
  // Stores the developer test issue ("test:critical") and scans.
  Result<models::HealthSummary> insert_test_critical_issue();

  store::Store& store() { return *store_; }

  // ---- Gemini (agent_gemini.cpp) ----
  // None of these holds a lock of the agent while a request is in flight.

  // The stored settings (key in the clear, for the request) when a verified
  // key is stored; a retired model name is replaced and saved first.
  Result<models::AppSettings> gemini_settings_ready();
  // Tests the given key, or the stored one when none (or only the mask) is
  // given, and stores it when it works; gives the settings for display.
  Result<models::AppSettings> test_gemini_key(const std::optional<std::string>& api_key);
  Result<gemini::GeminiReply> gemini_system_eval();
  Result<gemini::GeminiReply> gemini_issue_lookup(std::string_view id);
  // Readiness, then the models the stored key may use.
  Result<std::vector<gemini::GeminiModelInfo>> list_gemini_models();
  // The live triage record with today's figures; never fails.
  gemini::GeminiActivity gemini_activity();
  // The automatic triage pass, at most one at a time; the number of issues
  // whose verdict was stored (0 when the pass did not run).
  Result<std::uint32_t> process_auto_triage_with(const std::vector<std::string>& candidate_ids,
                                                 const gemini::TriageProgress& progress);
  // The pass itself, without the guard.
  Result<std::uint32_t> run_triage_pass(const models::AppSettings& settings,
                                        const std::vector<std::string>& candidate_ids,
                                        const gemini::TriageProgress& progress);

 private:
  AgentState(std::unique_ptr<store::Store> store, std::function<rules::EngineSeams()> make_seams);
  static Result<std::shared_ptr<AgentState>> init_with(std::function<rules::EngineSeams()> make_seams);
  // run_scan(), with `meanwhile` lent the scan's processor window.
  Result<rules::ScanResult> scan_lending_wait(std::stop_token stop, std::function<void()> meanwhile);

  std::unique_ptr<store::Store> store_;
  // Lock order: engine_mutex_ before last_summary_mutex_, never the other
  // way round. The engine lock is held for a whole scan.
  std::mutex engine_mutex_;
  // Made at the first scan: its first full reading of the process table is
  // the dearest part of start-up, and most commands of the command-line
  // tool never scan.
  std::function<rules::EngineSeams()> make_seams_;
  std::optional<rules::RuleEngine> engine_;
  // The engine's sleeper, made with it, through which a wait is lent.
  std::shared_ptr<time::LendingSleeper> lending_;
  std::mutex last_summary_mutex_;
  std::optional<models::HealthSummary> last_summary_;
  // The live triage record and the busy flag, each behind its own lock,
  // taken alone and never together with the two above.
  gemini::TriageState triage_;
};

}  // namespace quorvex_lib::agent
