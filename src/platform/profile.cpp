/*
 * Builds each platform's defaults from the folders passed in. An absent folder drops its entries
 * instead of failing, and the user's own log folder comes ahead of the system's.
 */
#include "platform/profile.hpp"

#include "core/text.hpp"

#include <system_error>

namespace quorvex_lib::platform {
namespace {

std::string as_text(const std::filesystem::path& path) { return text::decode_lossy(path.native()); }

}  // namespace

bool path_exists(const std::filesystem::path& path) {
  // With the error_code overload a failed lookup returns false instead of throwing, so a file
  // behind an unreadable folder counts as absent.
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

Profile macos_profile(const std::optional<std::filesystem::path>& home, const ExistsCheck& exists) {
  Profile profile;
  profile.platform_name = "macos";
  if (home) profile.app_data_dir = *home / "Library/Application Support";
  if (home) profile.default_log_paths.push_back(as_text(*home / "Library/Logs"));
  profile.default_log_paths.push_back("/Library/Logs");
  profile.default_log_paths.push_back("/var/log/install.log");
  // Listed only when the check passes: with home /Users/a the list is then /Users/a/Library/Logs,
  // /Library/Logs, /var/log/install.log, /var/log/wifi.log; without a home the first is missing.
  if (exists("/var/log/wifi.log")) profile.default_log_paths.push_back("/var/log/wifi.log");
  profile.monitor_app_name = "Activity Monitor";
  return profile;
}

Profile linux_profile(const std::optional<std::filesystem::path>& user_data_dir,
                      const std::optional<std::filesystem::path>& user_state_dir) {
  Profile profile;
  profile.platform_name = "linux";
  profile.app_data_dir = user_data_dir;
  if (user_state_dir) profile.default_log_paths.push_back(as_text(*user_state_dir));
  profile.default_log_paths.push_back("/var/log");
  // Listed on its own as well as through /var/log, so package installs stay
  // watched when the user removes the folder entry.
  profile.default_log_paths.push_back("/var/log/dpkg.log");
  profile.monitor_app_name = "System Monitor";
  return profile;
}

}  // namespace quorvex_lib::platform
