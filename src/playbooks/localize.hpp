// Recommendation steps are written in the wording of the Windows task
// manager; this rewrites them for the platform's own system monitor.
#pragma once

#include <string>
#include <string_view>

namespace quorvex_lib::playbooks {

// Replaces "Task Manager (Ctrl+Shift+Esc)", then "Task Manager", with this
// platform's system-monitor name (exact case, every occurrence).
std::string localize_step(std::string_view step);

// The same with an explicit replacement name.
std::string localize_step(std::string_view step, std::string_view monitor_app_name);

}  // namespace quorvex_lib::playbooks
