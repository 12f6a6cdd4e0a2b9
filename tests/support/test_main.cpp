// The main of every test executable. Each case runs as its own process with
// its own fresh data directory and configuration folder, set before anything
// can log or open a store.
#include "support/doubles.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const quorvex_test::TempDir data_dir;
  ::setenv("QUORVEX_DATA_DIR", data_dir.path().c_str(), 1);
  // The desktop shell registers launch at login at every start.
  const quorvex_test::TempDir config_dir;
  ::setenv("XDG_CONFIG_HOME", config_dir.path().c_str(), 1);
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::setenv("NO_COLOR", "1", 1);
  quorvex_test::install_test_doubles();
  return RUN_ALL_TESTS();
}
