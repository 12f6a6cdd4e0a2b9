// Launch at login as an XDG autostart entry: where it lives, how the program
// path is escaped into Exec, and that removing a missing entry succeeds.
#include "platform/launch_at_login.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace quorvex_test {
namespace {

namespace fs = std::filesystem;
using quorvex_lib::platform::autostart_entry_path;
using quorvex_lib::platform::autostart_entry_text;
using quorvex_lib::platform::set_launch_at_login;

// Each test gets its own config folder, so no test touches the real autostart entry of the user
// who runs it. A variable that was unset before comes back as an empty string, which
// autostart_entry_path treats like an unset one.
class LaunchAtLoginTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // The value is copied before setenv runs, because the pointer from getenv may no longer be
    // valid once the variable changes.
    saved_config_ = config ? config : "";
    ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
  }
  void TearDown() override { ::setenv("XDG_CONFIG_HOME", saved_config_.c_str(), 1); }

  TempDir config_;
  std::string saved_config_;
};

TEST_F(LaunchAtLoginTest, EntryLivesInTheConfigFolderOrItsHomeFallback) {
  EXPECT_EQ(autostart_entry_path(), config_.path() / "autostart" / "com.quorvex.health.desktop");
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  // An empty or relative value must count as not set, so both give the same path under HOME as the
  // unset variable below.
  for (const char* value : {"", "relative/config"}) {
    ::setenv("XDG_CONFIG_HOME", value, 1);
    EXPECT_EQ(autostart_entry_path(), fs::path(home) / ".config" / "autostart" / "com.quorvex.health.desktop") << value;
  }
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(autostart_entry_path(), fs::path(home) / ".config" / "autostart" / "com.quorvex.health.desktop");
}

TEST_F(LaunchAtLoginTest, ExecQuotesAndEscapesThePathInBothLayers) {
  EXPECT_EQ(autostart_entry_text("/opt/quorvex/bin/quorvex"),
            "[Desktop Entry]\nType=Application\nName=Quorvex\nExec=\"/opt/quorvex/bin/quorvex\" --autostart\n");
  // Inside the quotes '"', '`', '$' and '\' take a backslash, then the key
  // file doubles every backslash; '%' is doubled.
  EXPECT_EQ(autostart_entry_text("/opt/my apps/a\"b$c`d\\e%f/quorvex"),
            "[Desktop Entry]\nType=Application\nName=Quorvex\n"
            "Exec=\"/opt/my apps/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e%%f/quorvex\" --autostart\n");
}

TEST_F(LaunchAtLoginTest, EnableWritesAPrivateEntryAndDisableRemovesIt) {
  ASSERT_TRUE(set_launch_at_login(true));
  const auto entry = *autostart_entry_path();
  const auto text = read_text(entry);
  EXPECT_NE(text.find("\nExec=\"/"), std::string::npos) << text;
  EXPECT_NE(text.find("\" --autostart\n"), std::string::npos) << text;
  // Linux adds "(deleted)" to the /proc/self/exe target of a program whose file is gone; that
  // suffix must not reach Exec.
  EXPECT_EQ(text.find("(deleted)"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat(entry.c_str(), &info), 0);
  // The mask drops the file type bits, leaving read and write for the owner and nothing for group
  // or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(fs::directory_iterator(entry.parent_path())->path(), entry) << "no temporary file is left";

  ASSERT_TRUE(set_launch_at_login(false));
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_TRUE(set_launch_at_login(false)) << "absent is fine";

  ::setenv("XDG_CONFIG_HOME", config_.write("file", "x").c_str(), 1);
  // The config path is now a regular file, so no autostart folder can be made below it and
  // enabling has to report failure.
  EXPECT_FALSE(set_launch_at_login(true));
}

}  // namespace
}  // namespace quorvex_test
