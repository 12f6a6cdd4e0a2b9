// Log-location discovery: suggests log folders and files on this machine that
// the user may want to watch, with how many log files each holds and whether
// the settings already watch or exclude it. Runs only on request; reads the
// file system and the settings, writes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "models/settings.hpp"

namespace quorvex_lib::collectors::discover {

inline constexpr std::string_view kLogTarget = "quorvex_lib::collectors::discover";

struct DiscoveredLocation {
  std::string path;          // after "~" expansion
  std::string display_path;  // the home folder written "~"
  std::string label;
  std::string kind;  // "folder" or "file"
  std::uint64_t log_file_count = 0;
  bool already_watched = false;
  bool excluded = false;

  friend bool operator==(const DiscoveredLocation&, const DiscoveredLocation&) = default;
};

// The seven keys in field order.
json::Json to_json(const DiscoveredLocation& location);

// One place to look: a path, or every child folder of `path` that has a
// sub-folder named `child` (then the candidate is that sub-folder).
struct Candidate {
  std::string path;
  std::optional<std::string> child;

  friend bool operator==(const Candidate&, const Candidate&) = default;
};

// The macOS target's places, in order. `root` is prefixed to the system-wide
// places ("" on a real machine; a test folder in tests).
std::vector<Candidate> macos_candidates(const std::optional<std::string>& home, std::string_view root = "");
// This Linux build's places, in the same spirit: the per-user state folder,
// the "logs" folder of each application in the per-user data folder, the
// system log folder and the package log.
std::vector<Candidate> linux_candidates(const std::optional<std::string>& user_state_dir,
                                        const std::optional<std::string>& user_data_dir, std::string_view root = "");

// The locations to suggest, unwatched ones first, then by log-file count
// (most first), then by label ignoring ASCII case. Never fails: places that
// are missing or unreadable are left out.
std::vector<DiscoveredLocation> discover_log_locations(const models::AppSettings& settings);
// The same over explicit places, with `home` shortened to "~" in display paths.
std::vector<DiscoveredLocation> discover_log_locations(const models::AppSettings& settings,
                                                       const std::vector<Candidate>& candidates,
                                                       const std::optional<std::string>& home);

// The comparison key of discovery: backslashes as slashes, ASCII lowercase,
// nothing else.
std::string normalize_key(std::string_view path);

// Appends `folder`/ENTRY/`child` for each entry of `folder` (in the order the
// file system gives them) that is a folder, links followed, and has a
// sub-folder `child`.
void glob_child_subdir(std::string_view folder, std::vector<std::string>& out, std::string_view child = "Logs");

}  // namespace quorvex_lib::collectors::discover
