// Starting the desktop program at login, with the one argument "--autostart".
// On Linux this is an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/com.quorvex.health.desktop (~/.config when the
// variable is unset or not absolute).
#pragma once

#include "core/error.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace quorvex_lib::platform {

// Registers this program (enabled) or removes the registration; removing one
// that is not there succeeds.
Result<void> set_launch_at_login(bool enabled);

// Where the registration lives; none when no configuration folder is known.
std::optional<std::filesystem::path> autostart_entry_path();

// The entry's text for `program`: the path quoted and escaped as the Desktop
// Entry rules want it inside Exec, followed by " --autostart".
std::string autostart_entry_text(const std::filesystem::path& program);

}  // namespace quorvex_lib::platform
