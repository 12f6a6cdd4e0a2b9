/*
 * Chooses between an XDG variable's value and a default under the home folder, both handed in by
 * the caller.
 */
#include "platform/directories.hpp"

namespace quorvex_lib::platform {

std::optional<std::filesystem::path> xdg_base_dir(std::optional<std::string_view> variable_value,
                                                  const std::optional<std::filesystem::path>& home,
                                                  std::string_view fallback) {
  if (variable_value && !variable_value->empty()) {
    std::filesystem::path value(*variable_value);
    if (value.is_absolute()) return value;
  }
  // Home matters only from here on: an absolute variable value works without one.
  if (!home) return std::nullopt;
  return *home / fallback;
}

}  // namespace quorvex_lib::platform
