// The facts that differ between the platforms this system runs on. Kept as a
// plain struct so each platform's values are one readable list; the build
// selects one with current_profile().
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvex_lib::platform {

struct Profile {
  // "macos" or "linux".
  std::string platform_name;
  // The per-user folder the data directory "Quorvex" is made in; absent when
  // the platform names none.
  std::optional<std::filesystem::path> app_data_dir;
  // Logs watched out of the box, in order; the system's own text log is
  // appended after them.
  std::vector<std::string> default_log_paths;
  // What the Windows task-manager wording of a recommendation step becomes.
  std::string monitor_app_name;
};

// Whether a path's metadata can be read, links followed.
using ExistsCheck = std::function<bool(const std::filesystem::path&)>;
bool path_exists(const std::filesystem::path& path);

// The macOS target's values, from an explicit home folder and exists-check.
Profile macos_profile(const std::optional<std::filesystem::path>& home, const ExistsCheck& exists);

// This Linux build's values, from explicit folders (see directories.hpp).
Profile linux_profile(const std::optional<std::filesystem::path>& user_data_dir,
                      const std::optional<std::filesystem::path>& user_state_dir);

// The profile of the platform this program was built for, from the live
// environment; computed afresh at every call.
Profile current_profile();

}  // namespace quorvex_lib::platform
