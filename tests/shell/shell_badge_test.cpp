// The tray badge: the image and tooltip for each count, and the developer
// test hook that injects a critical issue. The images themselves are checked
// in badge_images_test.cpp.
#include "agent/agent.hpp"
#include "logbook/bus.hpp"
#include "shell/badge_images.hpp"
#include "support/shell_fixture.hpp"
#include "support/sql_probe.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace quorvex_test {
namespace {

using quorvex_lib::shell::badge_image;

// Drives the tray badge through a started core and reads back what the fake shell received. The
// fixture starts the core once the base fixture is set up; the tests then call update_tray_badge
// or simulate_critical_issue and look at the tray image, the tooltip and the recorded calls. The
// last test also reads the database and the log bus, because a simulated issue is stored and
// logged as well.
class ShellBadgeTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    start_core();
  }
};

TEST_F(ShellBadgeTest, CountChoosesImageAndTooltip) {
  const std::string dash = " \xE2\x80\x94 ";
  // The columns are count, image index and tooltip. From 10 up the index stays at 10 while the
  // tooltip keeps the exact number, so 250 gives image 10 and "250 critical issues". Only a count
  // of 1 takes the singular.
  const std::vector<std::tuple<std::uint64_t, std::size_t, std::string>> cases = {
      {0, 0, "Quorvex" + dash + "Device Health"},
      {1, 1, "Quorvex" + dash + "1 critical issue"},
      {2, 2, "Quorvex" + dash + "2 critical issues"},
      {9, 9, "Quorvex" + dash + "9 critical issues"},
      {10, 10, "Quorvex" + dash + "10 critical issues"},
      {11, 10, "Quorvex" + dash + "11 critical issues"},
      {250, 10, "Quorvex" + dash + "250 critical issues"},
      {4294967295u, 10, "Quorvex" + dash + "4294967295 critical issues"},
  };
  for (const auto& [count, index, tooltip] : cases) {
    SCOPED_TRACE(count);
    // From another thread, as the loop and the triage worker call it.
    core().update_tray_badge(count);
    const auto image = shell().tray_image();
    ASSERT_TRUE(image);
    // The pointers match only if the tray image uses the very pixel buffer of badge_image, so an
    // equal-looking copy would fail.
    EXPECT_EQ(image->rgba.data(), badge_image(index).rgba.data());
    EXPECT_EQ(image->width, badge_image(index).width);
    EXPECT_EQ(shell().tray_tooltip(), tooltip);
  }
  const auto calls = shell().calls();
  // The updates come from the test's own thread, so this holds only if each shell call is handed
  // over to the main thread.
  EXPECT_TRUE(std::ranges::all_of(calls, [&](const ShellCall& call) { return call.thread == shell().main_thread(); }));
}

TEST_F(ShellBadgeTest, EachStepRunsWhateverTheOneBeforeDid) {
  // The image step is made to fail, and the tooltip must still show the new count.
  shell().fail("set_tray_image");
  core().update_tray_badge(3);
  EXPECT_EQ(shell().tray_tooltip(), "Quorvex \xE2\x80\x94 3 critical issues");
  shell().set_tray_exists(false);
  const auto before = shell().calls().size();
  core().update_tray_badge(4);
  EXPECT_EQ(shell().calls().size(), before) << "no tray, no call";
}

TEST_F(ShellBadgeTest, SimulatedIssueCountsOnceAndShowsNoNotification) {
  // The second round meets the same fingerprint: open_critical stays at 1 while occurrence_count
  // goes to 2.
  for (int i = 0; i < 2; ++i) {
    std::optional<quorvex_lib::Result<quorvex_lib::models::HealthSummary>> simulated;
    on_main([&] { simulated = core().simulate_critical_issue(); });
    ASSERT_TRUE(*simulated) << simulated->error().chain();
    EXPECT_EQ((*simulated)->open_critical, 1u);
  }
  EXPECT_EQ(SqlProbe(db_path()).integer("SELECT occurrence_count FROM issues WHERE fingerprint = 'test:critical'"), 2);
  std::size_t injected = 0;
  for (const auto& entry : quorvex_lib::logbook::bus().query(100000, std::nullopt, std::nullopt)) {
    if (entry.level == "ERROR" && entry.message.starts_with("TEST critical issue injected")) ++injected;
  }
  EXPECT_EQ(injected, 2u);
  // One event for each injection, though the open count did not change the second time.
  EXPECT_EQ(shell().events("health://changed").size(), 2u);
  EXPECT_EQ(shell().tray_tooltip(), "Quorvex \xE2\x80\x94 1 critical issue");
  EXPECT_THAT(shell().log(), testing::Not(testing::Contains(testing::StartsWith("show_notification"))));
  EXPECT_EQ(threads_.starts().size(), 0u) << "no triage for the simulated issue";

  // A third injection, this time through the command router, still leaves one open issue.
  const auto answered = call("insert_test_critical_issue");
  EXPECT_TRUE(answered.ok);
  EXPECT_THAT(answered.json, testing::HasSubstr(R"("open_critical":1)"));
}

}  // namespace
}  // namespace quorvex_test
