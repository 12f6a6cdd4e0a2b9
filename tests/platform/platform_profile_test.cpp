/*
 * Checks how platform profiles, default log paths and the data folder follow from the home folder,
 * the XDG variables and QUORVEX_DATA_DIR. The macOS and Linux profile builders take their inputs
 * as arguments, so both run on one machine, while current_profile and data_dir read the
 * environment and their tests set it first. A profile is passed to default_file_log_paths, whose
 * list ends in these tests with the application's own log under data_dir.
 */
#include "models/settings.hpp"
#include "platform/directories.hpp"
#include "platform/profile.hpp"
#include "store/data_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvex_lib {
namespace {

using Paths = std::vector<std::string>;
namespace fs = std::filesystem;

// Worked out at each call, because data_dir depends on variables that tests in this program
// change.
std::string own_log() { return (store::data_dir() / "quorvex.log").string(); }

TEST(MacosProfile, DefaultLogPathsFollowHomeAndWifiLog) {
  // The existence check is passed in, so the result does not depend on which logs the test machine
  // has.
  const auto wifi_present = [](const fs::path& path) { return path == "/var/log/wifi.log"; };
  const auto nothing_exists = [](const fs::path&) { return false; };

  const auto full = platform::macos_profile(fs::path("/Users/a"), wifi_present);
  EXPECT_EQ(full.platform_name, "macos");
  EXPECT_EQ(full.monitor_app_name, "Activity Monitor");
  EXPECT_EQ(full.app_data_dir, fs::path("/Users/a/Library/Application Support"));
  EXPECT_EQ(models::default_file_log_paths(full),
            (Paths{"/Users/a/Library/Logs", "/Library/Logs", "/var/log/install.log", "/var/log/wifi.log", own_log()}));

  // Only wifi.log depends on the check: install.log stays in the list although nothing_exists
  // denies it too.
  EXPECT_EQ(models::default_file_log_paths(platform::macos_profile(fs::path("/Users/a"), nothing_exists)),
            (Paths{"/Users/a/Library/Logs", "/Library/Logs", "/var/log/install.log", own_log()}));

  // Without a home folder the per-user entry is left out, not built from an empty path, and the
  // system-wide ones remain.
  const auto homeless = platform::macos_profile(std::nullopt, nothing_exists);
  EXPECT_EQ(homeless.app_data_dir, std::nullopt);
  EXPECT_EQ(models::default_file_log_paths(homeless), (Paths{"/Library/Logs", "/var/log/install.log", own_log()}));
}

TEST(LinuxProfile, DefaultLogPathsAndDataFolder) {
  const auto profile = platform::linux_profile(fs::path("/home/a/.local/share"), fs::path("/home/a/.local/state"));
  EXPECT_EQ(profile.platform_name, "linux");
  EXPECT_EQ(profile.monitor_app_name, "System Monitor");
  EXPECT_EQ(profile.app_data_dir, fs::path("/home/a/.local/share"));
  EXPECT_EQ(models::default_file_log_paths(profile),
            (Paths{"/home/a/.local/state", "/var/log", "/var/log/dpkg.log", own_log()}));

  const auto homeless = platform::linux_profile(std::nullopt, std::nullopt);
  EXPECT_EQ(homeless.app_data_dir, std::nullopt);
  EXPECT_EQ(models::default_file_log_paths(homeless), (Paths{"/var/log", "/var/log/dpkg.log", own_log()}));
}

TEST(LinuxProfile, XdgVariablesCountOnlyWhenAbsolute) {
  const fs::path home("/home/a");
  EXPECT_EQ(platform::xdg_base_dir("/srv/data", home, ".local/share"), fs::path("/srv/data"));
  EXPECT_EQ(platform::xdg_base_dir("relative/data", home, ".local/share"), fs::path("/home/a/.local/share"));
  EXPECT_EQ(platform::xdg_base_dir("", home, ".local/share"), fs::path("/home/a/.local/share"));
  EXPECT_EQ(platform::xdg_base_dir(std::nullopt, home, ".local/state"), fs::path("/home/a/.local/state"));
  EXPECT_EQ(platform::xdg_base_dir(std::nullopt, std::nullopt, ".local/state"), std::nullopt);
  // An absolute value needs no home folder; home matters only for the fallback, which is why the
  // case before this one gives no path.
  EXPECT_EQ(platform::xdg_base_dir("/srv/data", std::nullopt, ".local/share"), fs::path("/srv/data"));
}

TEST(LinuxProfile, CurrentProfileReadsTheEnvironment) {
  ::setenv("HOME", "/home/tester", 1);
  ::setenv("XDG_DATA_HOME", "/srv/xdg-data", 1);
  ::unsetenv("XDG_STATE_HOME");
  const auto profile = platform::current_profile();
  EXPECT_EQ(profile.platform_name, "linux");
  EXPECT_EQ(profile.app_data_dir, fs::path("/srv/xdg-data"));
  // XDG_STATE_HOME is unset, so the first log path is the state folder below HOME.
  EXPECT_EQ(profile.default_log_paths.front(), "/home/tester/.local/state");
  EXPECT_EQ(platform::home_dir(), fs::path("/home/tester"));
}

TEST(DataDir, VariableIsTrimmedAndUsedAsGiven) {
  ::setenv("HOME", "/home/tester", 1);
  ::setenv("XDG_DATA_HOME", "/srv/xdg-data", 1);
  // Outer blanks are removed, but "~" is not expanded and a relative path is kept, unlike in the
  // XDG variables. A value that is empty after trimming, or is not UTF-8 (the byte 0xFF never
  // occurs in it), counts as not set and gives the default folder.
  const struct {
    const char* value;
    const char* expected;
  } cases[] = {
      {"  /tmp/qv  ", "/tmp/qv"},        {"~/qv", "~/qv"},
      {"relative/dir", "relative/dir"},  {"", "/srv/xdg-data/Quorvex"},
      {" \t ", "/srv/xdg-data/Quorvex"}, {"/tmp/\xFF", "/srv/xdg-data/Quorvex"},
  };
  for (const auto& c : cases) {
    ::setenv("QUORVEX_DATA_DIR", c.value, 1);
    EXPECT_EQ(store::data_dir(), fs::path(c.expected)) << '"' << c.value << '"';
  }
  ::unsetenv("QUORVEX_DATA_DIR");
  EXPECT_EQ(store::data_dir(), fs::path("/srv/xdg-data/Quorvex"));
  ::unsetenv("XDG_DATA_HOME");
  // With XDG_DATA_HOME gone as well, the default moves to .local/share below HOME.
  EXPECT_EQ(store::data_dir(), fs::path("/home/tester/.local/share/Quorvex"));
}

}  // namespace
}  // namespace quorvex_lib
