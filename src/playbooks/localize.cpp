/*
 * Rewrites playbook steps that name the Windows monitor, in two passes: the name with its shortcut
 * first, then the bare name. The overload without a name supplies this platform's.
 */
#include "playbooks/localize.hpp"

#include "platform/profile.hpp"

namespace quorvex_lib::playbooks {
namespace {

constexpr std::string_view kWindowsMonitorWithShortcut = "Task Manager (Ctrl+Shift+Esc)";
constexpr std::string_view kWindowsMonitor = "Task Manager";

// Searches the original text, never the output, so inserted text is not replaced again. `from`
// must not be empty, or the search would not advance.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  for (auto pos = text.find(from); pos != std::string_view::npos; pos = text.find(from, start)) {
    out.append(text.substr(start, pos - start)).append(to);
    start = pos + from.size();
  }
  out.append(text.substr(start));
  return out;
}

}  // namespace

std::string localize_step(std::string_view step, std::string_view monitor_app_name) {
  if (step.find(kWindowsMonitor) == std::string_view::npos) return std::string(step);
  // In the other order, "Task Manager (Ctrl+Shift+Esc)" would become the new name still followed
  // by the Windows shortcut.
  const std::string first = replace_all(step, kWindowsMonitorWithShortcut, monitor_app_name);
  return replace_all(first, kWindowsMonitor, monitor_app_name);
}

std::string localize_step(std::string_view step) {
  // The platform's wording does not depend on the environment, so one lookup
  // serves the whole process.
  static const std::string monitor_app_name = platform::current_profile().monitor_app_name;
  return localize_step(step, monitor_app_name);
}

}  // namespace quorvex_lib::playbooks
