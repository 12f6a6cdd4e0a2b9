// The agent's Gemini operations: thin wrappers that hand the agent's store,
// its health summary and its triage state to the Gemini module.
#include "agent/agent.hpp"

namespace quorvex_lib::agent {

// Passes the agent's Gemini calls on to the functions of the same name in the gemini module,
// together with the agent's store and, for activity and triage, its triage record. The wrappers
// take no lock themselves, and errors come back to the caller unchanged.
Result<models::AppSettings> AgentState::gemini_settings_ready() { return gemini::gemini_settings_ready(*store_); }

Result<models::AppSettings> AgentState::test_gemini_key(const std::optional<std::string>& api_key) {
  // A failed test returns here, so the settings are read back only after the module has succeeded.
  // get_settings() gives them with the key masked.
  TRY(gemini::test_gemini_key(*store_, api_key));
  return get_settings();
}

Result<gemini::GeminiReply> AgentState::gemini_system_eval() {
  // The summary goes in as a callable, so the module chooses when to ask for it. With no cached
  // summary that call runs a scan, under the engine lock.
  return gemini::gemini_system_eval(*store_, [this] { return health_summary(); });
}

Result<gemini::GeminiReply> AgentState::gemini_issue_lookup(std::string_view id) {
  return gemini::gemini_issue_lookup(*store_, id);
}

Result<std::vector<gemini::GeminiModelInfo>> AgentState::list_gemini_models() {
  return gemini::list_gemini_models(*store_);
}

gemini::GeminiActivity AgentState::gemini_activity() { return gemini::gemini_activity(triage_, *store_); }

Result<std::uint32_t> AgentState::process_auto_triage_with(const std::vector<std::string>& candidate_ids,
                                                           const gemini::TriageProgress& progress) {
  return gemini::process_auto_triage_with(triage_, *store_, candidate_ids, progress);
}

Result<std::uint32_t> AgentState::run_triage_pass(const models::AppSettings& settings,
                                                  const std::vector<std::string>& candidate_ids,
                                                  const gemini::TriageProgress& progress) {
  return gemini::run_triage_pass(triage_, *store_, settings, candidate_ids, progress);
}

}  // namespace quorvex_lib::agent
