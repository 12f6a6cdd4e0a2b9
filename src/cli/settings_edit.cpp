/*
 * Hands an edit to the agent and reports whether a value came back.
 */
#include "cli/settings_edit.hpp"

namespace quorvex_lib::cli {

Result<bool> edit_settings(agent::AgentState& agent, const SettingsEdit& edit) {
  const auto saved = TRY(agent.change_settings(edit));
  return saved.has_value();
}

}  // namespace quorvex_lib::cli
