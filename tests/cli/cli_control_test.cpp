// start, stop and open against a stand-in desktop program: a script beside
// a link to the built tool that records how it was started, and a live
// process whose executable is called quorvex for a program that runs.
#include "cli/tool.hpp"
#include "support/child_process.hpp"
#include "support/foreign_files.hpp"
#include "support/lock_holder.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace quorvex_test::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFakeDesktop = R"(#!/bin/sh
here=$(dirname "$0")
sigign=$(grep '^SigIgn:' /proc/$$/status | cut -f2)
exec >/dev/null 2>&1 </dev/null
printf 'args=%s\ndata=%s\nconsole=%s\nsigign=%s\n' "$*" "$QUORVEX_DATA_DIR" "$QUORVEX_CONSOLE_LOG" "$sigign" > "$here/launched.tmp"
mv "$here/launched.tmp" "$here/launched.txt"
)";

pid_t spawn_child(const char* program, std::vector<std::string> args) {
  std::vector<char*> argv{const_cast<char*>(program)};
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, program, nullptr, nullptr, argv.data(), environ) != 0) throw std::runtime_error("spawn");
  return pid;
}

// The id of a process that has ended and been reaped.
pid_t stale_pid() {
  const pid_t pid = spawn_child("true", {});
  ::waitpid(pid, nullptr, 0);
  return pid;
}

class CliControl : public testing::Test {
 protected:
  CliControl() {
    fs::create_directories(bin_dir());
    fs::create_symlink(built_tool(), bin_dir() / "quorvex-cli");
    env_.use_tool(bin_dir() / "quorvex-cli");
  }

  fs::path bin_dir() const { return env_.root().path() / "bin"; }
  fs::path control_file() const { return env_.data_dir() / "cli-control.json"; }

  void write_pid(const std::string& text) const {
    fs::create_directories(env_.data_dir());
    env_.root().write("data/quorvex-agent.pid", text);
  }

  // A live process that stands for the running desktop program: its
  // executable is called quorvex. Killed and reaped at the end.
  Child live_desktop() const {
    return Child(sleep_named(env_.root().path() / "running", "quorvex"), {.args = {"120"}});
  }

  // Records `process` in the pid file once it runs its program.
  void write_pid_of(const Child& process, const std::string& before = "", const std::string& after = "") const {
    ASSERT_TRUE(process.wait_for_exec());
    write_pid(before + std::to_string(process.pid()) + after);
  }

  void install_fake_desktop(fs::perms permissions = fs::perms::owner_all) const {
    const fs::path script = env_.root().write("bin/quorvex", kFakeDesktop);
    fs::permissions(script, permissions);
  }

  // Waits for the stand-in to report; it runs detached from the tool.
  std::string launched_report() const {
    const fs::path report = bin_dir() / "launched.txt";
    for (int attempt = 0; attempt < 1000 && !fs::exists(report); ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return read_text(report);
  }

  ToolEnv env_;
};

TEST_F(CliControl, NotRunningGivesNotesAndErrors) {
  run_check_text(env_, R"(
$ stop
> Quorvex agent is not running.

$ open
! error: Quorvex agent is not running. Start it with `quorvex-cli start`.
? 1

$ open --view gemini
! error: Quorvex agent is not running. Start it with `quorvex-cli start`.
? 1
)");
  EXPECT_FALSE(fs::exists(control_file()));
}

TEST_F(CliControl, StalePidCountsAsNotRunning) {
  for (const std::string& pid : std::vector<std::string>{std::to_string(stale_pid()), "0", "4294967295", "junk"}) {
    write_pid(pid);
    run_check_text(env_, "$ stop\n> Quorvex agent is not running.\n");
  }
  EXPECT_FALSE(fs::exists(control_file()));
}

// Whatever stands under the pid file's name that is no regular file of the
// user's names no program, even with a running program's id in it, and is
// answered at once: a FIFO nobody writes never holds the tool.
TEST_F(CliControl, APlantedPidFileCountsAsNotRunning) {
  const Child desktop = live_desktop();
  ASSERT_TRUE(desktop.wait_for_exec());
  fs::create_directories(env_.data_dir());
  for (const auto kind : kForeignFiles) {
    SCOPED_TRACE(std::string(foreign_file_name(kind)));
    place_foreign_file(kind, env_.data_dir() / "quorvex-agent.pid", env_.root() / "elsewhere.pid",
                       std::to_string(desktop.pid()), 65);
    run_check_text(env_, R"(
$ status
> Agent: stopped
> Open:  {{\d+}} critical, {{\d+}} warning, {{\d+}} info
> Score: no samples recorded yet

$ stop
> Quorvex agent is not running.

$ open
! error: Quorvex agent is not running. Start it with `quorvex-cli start`.
? 1
)");
  }
  EXPECT_FALSE(fs::exists(control_file()));
}

TEST_F(CliControl, PidOfAnotherProgramCountsAsNotRunning) {
  install_fake_desktop();
  // The number in a file left behind, reused after a reboot by any program.
  const Child other("/usr/bin/sleep", {.args = {"120"}});
  write_pid_of(other);
  run_check_text(env_, R"(
$ status
> Agent: stopped
> Open:  0 critical, 0 warning, 0 info
> Score: no samples recorded yet

$ stop
> Quorvex agent is not running.
)");
  EXPECT_FALSE(fs::exists(control_file()));
  run_check_text(env_, "$ start\n> Launched Quorvex (" + (bin_dir() / "quorvex").string() + ").\n");
  EXPECT_NE(launched_report().find("args=\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(control_file()));
}

TEST_F(CliControl, RunningProgramGetsOneCommandAtATime) {
  const Child desktop = live_desktop();
  write_pid_of(desktop, " ", "\n");
  run_check_text(env_, R"(
$ open --view logs
> Requested the Quorvex window.
)");
  EXPECT_EQ(read_text(control_file()), R"({"action":"open","view":"logs"})");

  run_check_text(env_, R"(
$ open --view Issues
! error: Unknown view 'Issues'. Use one of: home, issues, timeline, logs, settings
? 1

$ open --view gemini
! error: Unknown view 'gemini'. Use one of: home, issues, timeline, logs, settings
? 1
)");
  EXPECT_EQ(read_text(control_file()), R"({"action":"open","view":"logs"})");

  run_check_text(env_,
                 "$ open --view timeline\n> Requested the Quorvex window.\n"
                 "$ open --view issues\n> Requested the Quorvex window.\n");
  EXPECT_EQ(read_text(control_file()), R"({"action":"open","view":"issues"})");

  run_check_text(env_, "$ open\n> Requested the Quorvex window.\n");
  EXPECT_EQ(read_text(control_file()), R"({"action":"open","view":null})");

  run_check_text(env_, "$ stop\n> Stop signal sent to the Quorvex agent.\n");
  EXPECT_EQ(read_text(control_file()), R"({"action":"quit","view":null})");
  EXPECT_EQ(fs::status(control_file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// Rows of the activity log with this message.
int activity_rows(const fs::path& database, const std::string& message) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return -1;
  }
  sqlite3_stmt* statement = nullptr;
  int count = -1;
  if (sqlite3_prepare_v2(db, "SELECT count(*) FROM activity_log WHERE message = ?1", -1, &statement, nullptr) ==
      SQLITE_OK) {
    sqlite3_bind_text(statement, 1, message.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(statement) == SQLITE_ROW) count = sqlite3_column_int(statement, 0);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return count;
}

TEST_F(CliControl, InfoEventsReachTheConsoleOnlyWhenAskedFor) {
  const Child desktop = live_desktop();
  write_pid_of(desktop);
  const ToolRun quiet = env_.run({"open"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(activity_rows(env_.data_dir() / "quorvex.db", "writing CLI control command"), 1);

  env_.set("QUORVEX_CONSOLE_LOG", "info");
  const ToolRun loud = env_.run({"open"});
  EXPECT_EQ(loud.status, 0);
  EXPECT_EQ(loud.out, "Requested the Quorvex window.\n");
  EXPECT_TRUE(matches_golden(loud.err, "{{\\S+ +INFO .*writing CLI control command.*action=open.*\\n}}")) << loud.err;
  EXPECT_EQ(activity_rows(env_.data_dir() / "quorvex.db", "writing CLI control command"), 2);
}

TEST_F(CliControl, StatusNamesTheRunningProgram) {
  const Child desktop = live_desktop();
  write_pid_of(desktop, "+", "\n");
  run_check_text(env_, "$ status\n> Agent: running\n> PID:   " + std::to_string(desktop.pid()) +
                           "\n> Open:  0 critical, 0 warning, 0 info\n> Score: no samples recorded yet\n");
}

TEST_F(CliControl, StartWhileRunningBringsTheWindowForward) {
  install_fake_desktop();
  const Child desktop = live_desktop();
  write_pid_of(desktop);
  run_check_text(env_, "$ start --autostart\n> Quorvex is already running; brought the window to the front.\n");
  EXPECT_EQ(read_text(control_file()), R"({"action":"open","view":null})");
  EXPECT_FALSE(fs::exists(bin_dir() / "launched.txt"));
}

// A program still in its first scan holds its lock but has written no pid
// file yet; one left by an earlier run names another program by then. The
// program runs all the same: no pid to show, no second one launched, and the
// commands wait in the control file for its watcher. Once the lock is let go,
// the file left behind names nobody.
TEST_F(CliControl, AProgramHoldingItsLockRunsBeforeItsPidFile) {
  install_fake_desktop();
  const Child other("/usr/bin/sleep", {.args = {"120"}});
  write_pid_of(other);
  InstanceLockHolder starting(env_.data_dir());
  ASSERT_TRUE(starting.held());
  run_check_text(env_, R"(
$ status
> Agent: running
> Open:  0 critical, 0 warning, 0 info
> Score: no samples recorded yet

$ start
> Quorvex is already running; brought the window to the front.
)");
  EXPECT_EQ(read_text(control_file()), R"({"action":"open","view":null})");
  EXPECT_FALSE(fs::exists(bin_dir() / "launched.txt"));
  run_check_text(env_, "$ open --view issues\n> Requested the Quorvex window.\n");
  EXPECT_EQ(read_text(control_file()), R"({"action":"open","view":"issues"})");
  run_check_text(env_, "$ stop\n> Stop signal sent to the Quorvex agent.\n");
  EXPECT_EQ(read_text(control_file()), R"({"action":"quit","view":null})");

  starting.let_go();
  fs::remove(control_file());
  run_check_text(env_, "$ stop\n> Quorvex agent is not running.\n");
  EXPECT_FALSE(fs::exists(control_file()));
}

TEST_F(CliControl, StartWithoutTheDesktopProgramFails) {
  run_check_text(env_, "$ start\n! error: Could not find the Quorvex app binary at " +
                           (bin_dir() / "quorvex").string() +
                           ". Launch the app manually, then use `quorvex-cli open`.\n? 1\n");
}

TEST_F(CliControl, StartOfAProgramThatCannotRunFails) {
  install_fake_desktop(fs::perms::owner_read | fs::perms::owner_write);
  run_check_text(env_, "$ start\n! error: failed to launch Quorvex app: Permission denied\n? 1\n");
}

TEST_F(CliControl, StartLaunchesTheProgramBesideTheTool) {
  install_fake_desktop();
  const std::string data = (env_.root().path() / "other-data").string();
  run_check_text(env_, "$ --data-dir " + data + " start --autostart\n> Launched Quorvex (" +
                           (bin_dir() / "quorvex").string() + ").\n");
  const std::string report = launched_report();
  EXPECT_NE(report.find("args=--autostart\n"), std::string::npos) << report;
  EXPECT_NE(report.find("data=" + data + "\n"), std::string::npos) << report;
  EXPECT_NE(report.find("console=warn\n"), std::string::npos) << report;
  // SIGPIPE (signal 13) is back at its default in the launched program.
  const auto sigign = report.substr(report.find("sigign=") + 7);
  EXPECT_EQ(std::stoull(sigign, nullptr, 16) & (1ull << 12), 0u) << report;
}

TEST_F(CliControl, StartKeepsAConsoleFilterThatIsSet) {
  install_fake_desktop();
  env_.set("QUORVEX_CONSOLE_LOG", "");
  run_check_text(env_, "$ start\n> Launched Quorvex (" + (bin_dir() / "quorvex").string() + ").\n");
  const std::string report = launched_report();
  EXPECT_NE(report.find("args=\n"), std::string::npos) << report;
  EXPECT_NE(report.find("console=\n"), std::string::npos) << report;
}

}  // namespace
}  // namespace quorvex_test::cli
