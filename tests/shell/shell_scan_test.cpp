// The four scanning places and what follows a scan: notifications, the
// change event, the badge and triage, in that order; the background loop's
// pause; the control-file watcher's actions; the tray menu; and no dead-lock
// between the main thread and the threads that scan and log.
#include "agent/agent.hpp"
#include "core/files.hpp"
#include "ipc/ipc.hpp"
#include "logbook/bus.hpp"
#include "support/foreign_files.hpp"
#include "support/shell_fixture.hpp"
#include "support/sql_probe.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <future>

namespace quorvex_test {
namespace {

using quorvex_lib::models::AppSettings;
using quorvex_lib::platform::DiskReading;
using testing::ElementsAre;
using testing::StartsWith;

// Appended to a CBS.log between two scans, this is the line that brings up the component store
// notification. It ends in a newline, as a finished log line does.
constexpr std::string_view kCbsLine =
    "2026-03-01 10:00:00, Error CBS Failed to resolve package [HRESULT = 0x800f0831]\n";

// 2 GiB against 100 GiB is 2 percent, enough for the "Storage is running low" notification. The
// ull suffix is needed because 100 << 30 does not fit into a 32-bit int.
DiskReading nearly_full_root() { return {"/", false, 100ull << 30, 2ull << 30}; }

// What the page and the tray saw, without the log's own events.
std::vector<std::string> visible_calls(const FakeWindowShell& shell) {
  // Log lines reach the page as events too, and would otherwise turn up between the calls a test
  // lists. A test that remembers a size and later slices from it relies on the order being kept
  // here.
  std::vector<std::string> calls;
  for (const auto& line : shell.log()) {
    if (!line.starts_with("emit_event logs://entry")) calls.push_back(line);
  }
  return calls;
}

// The notifications the desktop was asked to show, in order.
std::vector<std::string> shown_notifications(const FakeWindowShell& shell) {
  std::vector<std::string> shown;
  for (const auto& line : shell.log()) {
    if (line.starts_with("show_notification")) shown.push_back(line);
  }
  return shown;
}

// Each test of this fixture begins with a started core. The base SetUp has to run first, since it
// prepares what start_core works with.
class ShellScanTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    start_core();
  }
};

TEST_F(ShellScanTest, PostScanStepsShowNotificationsThenSignalThenBadge) {
  // The result is made by hand and no scan runs, so the calls below come from the steps after a
  // scan alone.
  quorvex_lib::rules::ScanResult scanned;
  scanned.summary.open_critical = 2;
  // Markup characters and empty parts must arrive unchanged. The third entry has no title, which
  // leaves two spaces in a row in its expected line.
  scanned.notifications = {{"First <b>", "one & all"}, {"Second", ""}, {"", "third body"}};
  const auto before = shell().calls().size();
  core().apply_post_scan_steps(scanned);
  // The log is read only after draining, so that work handed to the main thread has been recorded.
  ASSERT_TRUE(shell().drain());

  const auto calls = visible_calls(shell());
  const auto after = std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end());
  // The order is part of the check: notifications, then the change event, then the badge. The
  // image and the tooltip both follow open_critical, here 2, which gives the plural "issues";
  // other tests show the narrower image and "issue" for 1, and "Device Health" for 0.
  EXPECT_THAT(after, ElementsAre("show_notification First <b> | one & all", "show_notification Second | ",
                                 "show_notification  | third body", "emit_event health://changed null",
                                 "set_tray_image 275x138", "set_tray_template true",
                                 "set_tray_tooltip Quorvex \xE2\x80\x94 2 critical issues"));
  // Called from a thread that is not the main thread, like the loop's.
  auto from_loop = std::async(std::launch::async, [&] { core().apply_post_scan_steps(scanned); });
  from_loop.wait();
  // Looks at the tray calls of both rounds, the direct one and the one from the other thread.
  // Whoever applies the steps, tray changes have to run on the main thread.
  for (const auto& call : shell().calls()) {
    if (!call.name.starts_with("set_tray")) continue;
    EXPECT_EQ(call.thread, shell().main_thread()) << call.name;
  }
}

// The first scan sees an unremarkable log and disk. The disk reading and the log line then change
// together, so a single cycle has to produce both notifications, storage first.
TEST_F(ShellScanTest, ScanNotificationsReachTheDesktopInOrder) {
  // The tests that expect a notification from a real scan turn this setting on first.
  change_settings([](AppSettings& settings) { settings.notify_warning = true; });
  append_log("CBS.log", "start\n");
  ASSERT_TRUE(agent().run_scan());
  seams_.sampler->disk_list = {nearly_full_root()};
  append_log("CBS.log", kCbsLine);
  core().scan_cycle();
  ASSERT_TRUE(shell().drain());
  const auto shown = shown_notifications(shell());
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_THAT(shown[0], StartsWith("show_notification Storage is running low | "));
  EXPECT_THAT(shown[1], testing::HasSubstr("Component store repair may be needed | "));
}

// U+202E makes the text after it run from right to left, so "gpj.exe" is drawn as "exe.jpg" and an
// executable looks like a picture. The notification has to show the character as a visible mark
// instead.
TEST_F(ShellScanTest, NotificationsShowDirectionalControlsAsMarks) {
  // A folder whose name, drawn plainly, reads "invoice" + "exe.jpg".
  const auto folder = logs_.path() / "invoice\u202Egpj.exe";
  std::filesystem::create_directories(folder);
  // Only the oddly named folder is watched, so the one expected notification must carry its path.
  change_settings([&](AppSettings& settings) {
    settings.notify_warning = true;
    settings.file_log_paths = {folder.string()};
  });
  append_log("invoice\u202Egpj.exe/CBS.log", "start\n");
  ASSERT_TRUE(agent().run_scan());
  append_log("invoice\u202Egpj.exe/CBS.log", kCbsLine);
  core().scan_cycle();
  ASSERT_TRUE(shell().drain());
  const auto shown = shown_notifications(shell());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_THAT(shown[0], testing::HasSubstr("/invoice\u27E8U+202E\u27E9gpj.exe/CBS.log"));
  // The mark has to replace the raw character; showing both would still reorder the text.
  EXPECT_THAT(shown[0], testing::Not(testing::HasSubstr("\u202E")));
}

// Text that is not JSON makes the settings unreadable, and the scan fails on them. The cycle still
// returns a pause, the 15 seconds scan_pause gives for a failed read, so the loop can go on.
TEST_F(ShellScanTest, FailedLoopScanWritesOneWarningAndChangesNothing) {
  SqlProbe(db_path()).exec("UPDATE settings SET json = 'not json'");
  const auto before_id = newest_log_id();
  const auto before = visible_calls(shell()).size();
  EXPECT_EQ(core().scan_cycle(), std::chrono::seconds(15));
  ASSERT_TRUE(shell().drain());
  const auto rows = shell_rows(before_id);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_THAT(rows[0], StartsWith("WARN scan failed: "));
  EXPECT_EQ(visible_calls(shell()).size(), before) << "no event, notification or badge";
}

TEST_F(ShellScanTest, LoopCycleLogsItsScoreAfterThePostScanSteps) {
  // 6 lies just above the floor of 5, so the returned pause can only come from the setting.
  change_settings([](AppSettings& settings) { settings.poll_seconds = 6; });
  const auto before_id = newest_log_id();
  EXPECT_EQ(core().scan_cycle(), std::chrono::seconds(6));
  EXPECT_THAT(shell_rows(before_id), ElementsAre("DEBUG scan complete score=100"));
}

// 0 and 1 are raised to 5, while 3600 passes unchanged. UINT64_MAX has no signed counterpart and
// would turn into -1 in a plain conversion, so it is held at the largest count of seconds.
// Settings that could not be read give 15.
TEST(ShellScanPause, PollSecondsWithAFloorOfFive) {
  const std::vector<std::pair<std::uint64_t, std::int64_t>> cases = {
      {0, 5}, {1, 5}, {5, 5}, {6, 6}, {3600, 3600}, {UINT64_MAX, std::chrono::seconds::max().count()}};
  for (const auto& [poll, pause] : cases) {
    AppSettings settings;
    settings.poll_seconds = poll;
    EXPECT_EQ(quorvex_lib::shell::scan_pause(settings).count(), pause) << poll;
  }
  EXPECT_EQ(quorvex_lib::shell::scan_pause(quorvex_lib::fail("unreadable")).count(), 15);
}

// 7300 seconds are two full hours and a remainder of 100 seconds, recorded in milliseconds. The
// sleeper notes each duration instead of waiting, so the test takes no real time.
TEST(ShellScanPause, LongPausesSleepInChunksOfAnHour) {
  std::vector<std::int64_t> chunks;
  const quorvex_lib::shell::Sleeper sleeper = [&](std::chrono::milliseconds duration) {
    chunks.push_back(duration.count());
  };
  quorvex_lib::shell::sleep_in_chunks(sleeper, std::chrono::seconds(7300));
  EXPECT_EQ(chunks, (std::vector<std::int64_t>{3'600'000, 3'600'000, 100'000}));
}

// The inserted issue is still open after the scan, so the reply's open_critical and the tooltip
// must both say 1. A reply counted at another moment than the badge could differ from it.
TEST_F(ShellScanTest, RunScanNowAnswersTheSummaryItsBadgeShows) {
  ASSERT_TRUE(agent().insert_test_critical_issue());
  const auto before = visible_calls(shell()).size();
  const auto reply = call("run_scan_now");
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_THAT(reply.json, testing::HasSubstr(R"("open_critical":1)"));
  const auto calls = visible_calls(shell());
  EXPECT_THAT(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()),
              ElementsAre("emit_event health://changed null", "set_tray_image 258x138", "set_tray_template true",
                          "set_tray_tooltip Quorvex \xE2\x80\x94 1 critical issue"));

  SqlProbe(db_path()).exec("UPDATE settings SET json = 'not json'");
  const auto failed = call("run_scan_now");
  EXPECT_FALSE(failed.ok);
  // A cause appended to the message would bring a ": " with it, so its absence shows that the page
  // gets no inner detail.
  EXPECT_THAT(failed.json, testing::Not(testing::HasSubstr(": "))) << "the outermost message only: " << failed.json;
}

// One control file with the window calls and the log rows a single pass of the watcher should add.
struct WatcherCase {
  std::string control;  // the file's text
  std::vector<std::string> calls;
  std::vector<std::string> rows;
};

TEST_F(ShellScanTest, WatcherActsOnEachControlAction) {
  const std::string received = "INFO CLI control command received";
  const std::vector<std::string> shown = {"show_window", "unminimize_window", "focus_window"};
  // Takes the list by value, so `shown` itself stays as it is for the next row.
  auto with = [](std::vector<std::string> calls, std::initializer_list<std::string> more) {
    calls.insert(calls.end(), more);
    return calls;
  };
  // A view is passed to the page unchecked, as "nowhere" shows, but "settings" ignores the view it
  // is given. Actions are matched with their case, so "OPEN" does nothing. An unknown or empty
  // action still logs the received row, whereas text that does not parse leaves no row at all.
  const std::vector<WatcherCase> cases = {
      {R"({"action":"open"})", shown, {received}},
      {R"({"action":"open","view":"timeline"})", with(shown, {R"(emit_event app://navigate "timeline")"}), {received}},
      {R"({"action":"open","view":"nowhere"})", with(shown, {R"(emit_event app://navigate "nowhere")"}), {received}},
      {R"({"action":"settings","view":"home"})", with(shown, {R"(emit_event app://navigate "settings")"}), {received}},
      {R"({"action":"OPEN"})", {}, {received}},
      {R"({"action":""})", {}, {received}},
      {R"({"action":"reboot"})", {}, {received}},
      {"not json", {}, {}},
      {R"({"action":"scan"})",
       {"emit_event health://changed null", "set_tray_image 231x188", "set_tray_template true",
        "set_tray_tooltip Quorvex \xE2\x80\x94 Device Health"},
       {received}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.control);
    // Written as raw text and not through write_control, since some rows are not a valid command.
    ASSERT_TRUE(quorvex_lib::files::write_private_file_atomic(quorvex_lib::ipc::control_path(), test.control));
    const auto before_calls = visible_calls(shell()).size();
    const auto before_id = newest_log_id();
    core().watch_once();
    ASSERT_TRUE(shell().drain());
    const auto calls = visible_calls(shell());
    EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(before_calls), calls.end()),
              test.calls);
    EXPECT_EQ(shell_rows(before_id), test.rows);
    // The file goes in every case, also when its text was unusable; left in place, it would be
    // acted on again at the next pass.
    EXPECT_FALSE(std::filesystem::exists(quorvex_lib::ipc::control_path()));
  }
}

// What another user or a runaway writer leaves under the control file's name
// is no command: it goes without a word, and the watcher never reads it into
// memory, however large it claims to be.
TEST_F(ShellScanTest, WatcherRemovesWhatIsNoCommandFileOfTheUsersUnread) {
  // Holds the file that a foreign entry may lead to, away from the control file's own folder, so
  // that the end of the test can tell whether it was touched.
  const TempDir outside;
  const auto control = quorvex_lib::ipc::control_path();
  // A command with a plain effect: were any of these files obeyed, an exit request would appear
  // among the calls.
  const std::string quit = R"({"action":"quit","view":null})";
  std::vector<std::pair<std::string, std::function<void()>>> cases;
  // `kind` is captured by value because the lambdas run in the later loop, when this loop's
  // variable is gone.
  for (const auto kind : kForeignFiles) {
    cases.emplace_back(foreign_file_name(kind),
                       [&, kind] { place_foreign_file(kind, control, outside / "command.json", quit, 4097); });
  }
  // The file starts with a valid command and is then grown without data being written, so only its
  // size speaks against it.
  cases.emplace_back("a sparse file of 1 GiB", [&] {
    ASSERT_TRUE(quorvex_lib::files::write_private_file_atomic(control, quit));
    std::filesystem::resize_file(control, std::uintmax_t{1} << 30);
  });
  for (const auto& [name, planting] : cases) {
    SCOPED_TRACE(name);
    planting();
    const auto before_calls = visible_calls(shell()).size();
    const auto before_id = newest_log_id();
    core().watch_once();
    ASSERT_TRUE(shell().drain());
    EXPECT_EQ(visible_calls(shell()).size(), before_calls);
    EXPECT_EQ(shell_rows(before_id), std::vector<std::string>{});
    // symlink_status looks at the entry itself. A plain exists() follows links and would report a
    // dangling one as gone although it is still there.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(control)));
  }
  // Removing the entry must not reach through it: the file outside keeps its text.
  EXPECT_EQ(read_text(outside / "command.json"), quit);
}

// The window must be shown before the page is told where to go. watch_once is called directly
// here, so the test's thread stands in for the watcher's, and the two calls are expected on
// different threads.
TEST_F(ShellScanTest, WatcherShowsTheWindowOnTheMainThreadBeforeNavigating) {
  ASSERT_TRUE(quorvex_lib::ipc::write_control({"settings", std::nullopt}));
  core().watch_once();
  ASSERT_TRUE(shell().drain());
  std::vector<ShellCall> calls;
  for (const auto& call : shell().calls()) {
    if (call.name == "show_window" || call.detail.starts_with("app://navigate")) calls.push_back(call);
  }
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].name, "show_window");
  EXPECT_EQ(calls[0].thread, shell().main_thread());
  EXPECT_NE(calls[1].thread, shell().main_thread()) << "emitted from the watcher's thread";
}

// "quit" removes the pid file only while it is this process's.
TEST_F(ShellScanTest, WatcherQuitRemovesOnlyOurOwnPidFile) {
  // Our own pid lets the file go, "1" belongs to another process and keeps it, and with no file
  // there is nothing to remove. The exit is requested in all three cases.
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {std::to_string(::getpid()), false}, {"1", true}, {std::nullopt, false}};
  for (const auto& [pid_text, kept] : cases) {
    SCOPED_TRACE(pid_text.value_or("no pid file"));
    std::error_code ignored;
    // The "1" case leaves its file behind, which would otherwise still be there for the case
    // without one.
    std::filesystem::remove(quorvex_lib::ipc::pid_path(), ignored);
    if (pid_text) {
      ASSERT_TRUE(quorvex_lib::files::write_private_file_atomic(quorvex_lib::ipc::pid_path(), *pid_text));
    }
    ASSERT_TRUE(quorvex_lib::ipc::write_control({"quit", std::nullopt}));
    const auto before = shell().calls().size();
    core().watch_once();
    EXPECT_EQ(std::filesystem::exists(quorvex_lib::ipc::pid_path()), kept);
    const auto calls = shell().log();
    // Contains rather than an exact list, since other calls may be recorded along with the exit
    // request.
    EXPECT_THAT(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()),
                testing::Contains("request_exit 0"));
  }
  EXPECT_TRUE(shell().wait_for_exit(std::chrono::seconds(1)));
  EXPECT_EQ(shell().exit_status(), 0);
}

TEST_F(ShellScanTest, TrayMenuItems) {
  const std::vector<std::string> shown = {"show_window", "unminimize_window", "focus_window"};
  struct MenuCase {
    std::string id;
    std::vector<std::string> calls;
    std::vector<std::string> rows;
  };
  std::vector<std::string> settings_calls = shown;
  settings_calls.emplace_back(R"(emit_event app://navigate "settings")");
  // The order matters: "scan" expects no open issue and a score of 100, so it has to come before
  // "simulate_critical", whose issue stays open. Ids are matched exactly, and an unknown one
  // leaves neither a call nor a row.
  const std::vector<MenuCase> cases = {
      {"open", shown, {"INFO tray menu: open"}},
      {"settings", settings_calls, {"INFO tray menu: settings"}},
      {"scan",
       {"emit_event health://changed null", "set_tray_image 231x188", "set_tray_template true",
        "set_tray_tooltip Quorvex \xE2\x80\x94 Device Health"},
       {"INFO tray menu: check now", "INFO manual scan score=100"}},
      {"simulate_critical",
       {"emit_event health://changed null", "set_tray_image 258x138", "set_tray_template true",
        "set_tray_tooltip Quorvex \xE2\x80\x94 1 critical issue"},
       {"INFO tray menu: simulate critical issue",
        "ERROR TEST critical issue injected \xE2\x80\x94 simulating a critical device-health fault"}},
      {"Open", {}, {}},
      {"", {}, {}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.id);
    const auto before_calls = visible_calls(shell()).size();
    const auto before_id = newest_log_id();
    // The menu handler is run on the main thread, as the close and show handlers are in the tests
    // below.
    on_main([&] { core().on_tray_menu(test.id); });
    ASSERT_TRUE(shell().drain());
    const auto calls = visible_calls(shell());
    EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(before_calls), calls.end()),
              test.calls);
    EXPECT_EQ(shell_rows(before_id), test.rows);
  }
  // Checks the whole log, so it covers every menu item above and not just the last.
  EXPECT_THAT(shell().log(), testing::Not(testing::Contains(StartsWith("show_notification"))))
      << "the simulated issue shows no notification";
}

// Nothing here writes a pid file, so a missing one must not keep the exit from being requested or
// change its status.
TEST_F(ShellScanTest, TrayExitWithoutPidFileStillEndsWithZero) {
  on_main([&] { core().on_tray_menu("quit"); });
  EXPECT_TRUE(shell().wait_for_exit(std::chrono::seconds(1)));
  EXPECT_EQ(shell().exit_status(), 0);
}

// A return of true tells the caller to cancel the close. It has to be true even when hiding fails,
// or the close would go ahead and take the window with it.
TEST_F(ShellScanTest, ClosingTheWindowOnlyHidesIt) {
  on_main([&] { core().show_main_window(); });
  bool cancel = false;
  on_main([&] { cancel = core().on_close_requested(); });
  EXPECT_TRUE(cancel);
  EXPECT_FALSE(shell().window_visible());
  shell().fail("hide_window");
  on_main([&] { cancel = core().on_close_requested(); });
  EXPECT_TRUE(cancel) << "the close is cancelled also when hiding failed";
}

// A run_scan_now on the main thread while the loop thread scans and logs
// (each log line emitted under the engine lock) and a triage worker sets
// the badge: both scans finish, and "quit" ends everything at once.
TEST_F(ShellScanTest, NoDeadLockBetweenTheMainThreadAndScanningThreads) {
  // A second latency target gives each scan more to probe while the other threads are at work.
  LoopbackServer second_target;
  change_settings([&](AppSettings& settings) {
    settings.latency_targets.push_back(quorvex_lib::models::LatencyTarget::make(second_target.url(), "Second"));
  });
  std::vector<std::future<void>> scanners;
  scanners.push_back(std::async(std::launch::async, [&] {
    for (int i = 0; i < 3; ++i) core().scan_cycle();
  }));
  scanners.push_back(std::async(std::launch::async, [&] {
    for (int i = 0; i < 3; ++i) core().update_tray_badge(static_cast<std::uint64_t>(i));
  }));
  std::vector<quorvex_lib::shell::CommandReply> replies;
  for (int i = 0; i < 3; ++i) replies.push_back(call("run_scan_now"));
  for (auto& scanner : scanners) {
    ASSERT_EQ(scanner.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "a scanning thread is stuck";
  }
  for (const auto& reply : replies) EXPECT_TRUE(reply.ok) << reply.json;
  // Three loop cycles and three run_scan_now calls make 6 samples: each scan stores one row, and
  // none is lost or stored twice.
  EXPECT_EQ(SqlProbe(db_path()).integer("SELECT count(*) FROM samples"), 6);

  // "quit" while a thread waits on a tray change (the main thread busy):
  // the loop ends with 0 and the waiting thread returns.
  std::promise<void> release_main;
  // Shared because the posted task keeps its own copy of the future, and a plain future cannot be
  // copied.
  auto released = release_main.get_future().share();
  // Keeps the main thread busy until the promise is set, so the tray change below cannot be
  // carried out yet.
  shell().post([released] { released.wait(); });
  auto waiter = std::async(std::launch::async, [&] { core().update_tray_badge(5); });
  ASSERT_TRUE(quorvex_lib::ipc::write_control({"quit", std::nullopt}));
  auto watcher = std::async(std::launch::async, [&] { core().watch_once(); });
  // The watcher has to come back while the main thread is still blocked, so handling "quit" must
  // not wait for that thread.
  ASSERT_EQ(watcher.wait_for(std::chrono::seconds(1)), std::future_status::ready);
  // The main loop can end only after this, so the release comes before the wait for the exit.
  release_main.set_value();
  EXPECT_TRUE(shell().wait_for_exit(std::chrono::seconds(1)));
  EXPECT_EQ(shell().exit_status(), 0);
  // The thread that asked for the tray change must not be left waiting on a main loop that has
  // ended.
  EXPECT_EQ(waiter.wait_for(std::chrono::seconds(1)), std::future_status::ready);
}

}  // namespace
}  // namespace quorvex_test
