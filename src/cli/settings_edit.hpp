// One settings change made on the record as stored at that moment, inside the
// store's transaction: a change another program saves meanwhile is kept.
#pragma once

#include "agent/agent.hpp"
#include "core/error.hpp"
#include "models/settings.hpp"

#include <functional>

namespace quorvex_lib::cli {

// Return true to save, false to leave the row as it is (a note, no write).
using SettingsEdit = std::function<Result<bool>(models::AppSettings&)>;

// Whether the change was saved.
Result<bool> edit_settings(agent::AgentState& agent, const SettingsEdit& edit);

}  // namespace quorvex_lib::cli
