// Start-up of the desktop program through run(): the order of its steps and
// log lines, the pid file after the first scan, the fatal paths, the hidden
// start at login and the paths that fail without a word.
#include "agent/agent.hpp"
#include "core/files.hpp"
#include "ipc/ipc.hpp"
#include "logbook/bus.hpp"
#include "logbook/install.hpp"
#include "platform/launch_at_login.hpp"
#include "support/child_process.hpp"
#include "support/foreign_files.hpp"
#include "support/planted_file.hpp"
#include "support/shell_fixture.hpp"
#include "support/sql_probe.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace quorvex_test {
namespace {

using quorvex_lib::Result;
using quorvex_lib::agent::AgentState;
using quorvex_lib::shell::ShellHandlers;
using quorvex_lib::shell::ThreadKind;
using quorvex_lib::shell::WindowShell;

// A reachability target that takes a moment and notes whether the pid file
// existed while it was probed.
class PidWatchingTarget {
 public:
  // Returns only once the server is running, so url() names a port that answers and the stop() in
  // the destructor has a running server to end. The port is picked at bind time, which keeps it
  // clear of any port already in use.
  PidWatchingTarget() {
    server_.Get(".*", [this](const httplib::Request&, httplib::Response& response) {
      // The pause comes before the look at the pid file, so a file written while the scan is still
      // waiting for this answer would be noticed.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      probes_ += 1;
      if (std::filesystem::exists(quorvex_lib::ipc::pid_path())) pid_seen_ = true;
      response.status = 204;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop() makes listen_after_bind() return; without it the join would wait forever.
  ~PidWatchingTarget() {
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  // Both are written on the server's threads and read on the test's thread, hence atomic.
  std::atomic<int> probes_{0};
  std::atomic<bool> pid_seen_{false};

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// run() on a thread of its own, which becomes the fake's main thread.
class ShellRunTest : public ScanTest {
 protected:
  // A test that ends early on a failed ASSERT never reaches finish(), so run() may still be in its
  // loop. It is asked to exit here and joined, because destroying a joinable std::thread
  // terminates the whole test program.
  void TearDown() override {
    if (runner_.joinable()) {
      if (auto* shell = shell_.load()) shell->request_exit(0);
      runner_.join();
    }
  }

  // The function handed back is called later, on the thread of run(), so it holds its own copy of
  // the URL. A failure of init() or of the settings change leaves through TRY as the agent's
  // error.
  quorvex_lib::shell::MakeAgent agent_maker(std::string target_url) {
    return [this, target_url]() -> Result<std::shared_ptr<AgentState>> {
      auto agent = TRY(AgentState::init(seams_.engine_seams()));
      TRY(agent->store().modify_settings([&](quorvex_lib::models::AppSettings& settings) {
        // The list is replaced, not extended: the given URL is then the single latency target,
        // which lets a test compare the number of probes with 1.
        settings.latency_targets = {quorvex_lib::models::LatencyTarget::make(target_url, "Loopback")};
        settings.file_log_paths = {logs_.path().string()};
        return Result<bool>(true);
      }));
      return agent;
    };
  }

  // Hands run() a fake window shell and keeps bare pointers to it and to the handlers for the
  // test. The caller of the returned function owns the shell, so shell_ is good only while run()
  // keeps it.
  quorvex_lib::shell::MakeShell shell_maker() {
    return [this](int&, char**, ShellHandlers& handlers) -> Result<std::unique_ptr<WindowShell>> {
      // Set before the failure branch, so that an attempt to build a shell counts even when it
      // fails. The tests that expect no window rely on this flag staying false.
      shell_made_ = true;
      if (shell_failure_) return quorvex_lib::fail(*shell_failure_);
      auto shell = std::make_unique<FakeWindowShell>();
      shell->set_tray_exists(tray_exists_);
      // wait_for_loop() polls shell_, which is set before handlers_. The tests therefore read
      // handlers_ after wait_for_loop() has returned and not as soon as shell_ is there.
      shell_ = shell.get();
      handlers_ = &handlers;
      return shell;
    };
  }

  // Starts run() with these arguments and waits until its loop runs.
  void start(std::vector<std::string> args, std::string target_url) {
    // The strings are kept in the fixture because argv_ points into them and run() reads them on
    // its own thread after start() has returned.
    args_ = std::move(args);
    // By reference: data() of a copy would point at a string that is gone after each turn of the
    // loop.
    for (auto& arg : args_) argv_.push_back(arg.data());
    // As for main(), a null pointer closes the array and is not counted: two arguments make three
    // entries in argv_, while the count passed below is args_.size(), 2.
    argv_.push_back(nullptr);
    // Nothing here waits for the loop; a test calls wait_for_loop() before it uses shell_ or
    // handlers_.
    runner_ = std::thread([this, target_url] {
      // Threads are started through the recorder, which notes their kinds and can refuse one. The
      // second option takes a length of time and returns at once, so waits made through it cost
      // the test nothing.
      quorvex_lib::shell::ShellOptions options{threads_.starter(), [](std::chrono::milliseconds) {}};
      status_ = quorvex_lib::shell::run_until_exit(static_cast<int>(args_.size()), argv_.data(), shell_maker(),
                                                   agent_maker(target_url), options);
    });
  }

  // Blocks until run() has returned, so an exit must have been asked for first, by the tray's quit
  // or a terminate signal. status_ is a plain int written by the other thread; the join is what
  // makes reading it here sound.
  int finish() {
    runner_.join();
    return status_;
  }

  // run() to its end when it fails before the loop; standard error captured.
  std::string run_to_failure(const quorvex_lib::shell::MakeAgent& make_agent) {
    // An argument count of 0 with nothing but the closing null, so no --autostart can be found.
    // run() is called on the test's own thread here, which means a start that does not fail would
    // never come back.
    std::vector<char*> argv{nullptr};
    testing::internal::CaptureStderr();
    status_ = quorvex_lib::shell::run_until_exit(0, argv.data(), shell_maker(), make_agent,
                                                 {threads_.starter(), [](std::chrono::milliseconds) {}});
    // The console sink writes to standard error too; the fatal text is last.
    const std::string errors = testing::internal::GetCapturedStderr();
    // The search starts at the second last character, to step over the newline that ends the text
    // itself. For "log\nfatal\n", 10 characters long, it starts at 8, finds the newline at 3 and
    // returns "fatal\n". Without an earlier newline the whole text is the last line.
    const auto start = errors.rfind('\n', errors.size() >= 2 ? errors.size() - 2 : 0);
    return start == std::string::npos ? errors : errors.substr(start + 1);
  }

  // Gives the shell up to 3000 waits of 10 ms, about 30 seconds, to appear. If run() failed before
  // making one the answer is false, and the null pointer is not followed because the comparison
  // comes first.
  bool wait_for_loop() {
    for (int i = 0; i < 3000 && shell_ == nullptr; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return shell_ != nullptr && shell_.load()->drain();
  }

  ScanSeams seams_;
  ThreadRecorder threads_;
  std::vector<std::string> args_;
  std::vector<char*> argv_;
  std::thread runner_;
  // Neither 0 nor 1, the two results the tests expect, so a status that was never set cannot pass
  // for one.
  int status_ = -1;
  // Set on the thread of run() and read by the test's thread. Neither pointer owns what it points
  // to.
  std::atomic<FakeWindowShell*> shell_{nullptr};
  std::atomic<ShellHandlers*> handlers_{nullptr};
  std::atomic<bool> shell_made_{false};
  // This and shell_failure_ are read when run() calls the shell maker, so a test sets them before
  // it starts run().
  bool tray_exists_ = true;
  std::optional<std::string> shell_failure_;
};

TEST_F(ShellRunTest, StartsInOrderAndWritesThePidFileAfterTheFirstScan) {
  PidWatchingTarget target;
  start({"/usr/bin/quorvex"}, target.url());
  ASSERT_TRUE(wait_for_loop());

  EXPECT_EQ(target.probes_, 1) << "setup ran one whole scan for the first badge";
  EXPECT_FALSE(target.pid_seen_) << "the pid file is written after the first scan";
  EXPECT_EQ(quorvex_lib::ipc::read_pid(), static_cast<std::uint32_t>(::getpid()));
  // The list is compared whole and in order, so a triage worker started during setup would fail
  // here too.
  EXPECT_EQ(threads_.starts(), (std::vector<ThreadKind>{ThreadKind::control_watcher, ThreadKind::scan_loop}));
  EXPECT_THAT(shell_rows(), testing::ElementsAre("INFO Quorvex starting up", "INFO Quorvex UI window ready"));

  std::vector<std::string> log;
  // A log line emits its own event whenever it is written, in between the other calls. With those
  // events left out, the rest has an order that can be compared exactly.
  for (const auto& line : shell_.load()->log()) {
    if (!line.starts_with("emit_event logs://entry")) log.push_back(line);
  }
  // Only the head of the log is compared, since the running loop may add more. The tooltip and the
  // template flag appear twice: once with the menu, and again around the image that the first
  // scan's badge brings. The three escaped bytes are a dash in UTF-8, and the space after them
  // ends the last escape.
  const std::vector<std::string> tray_setup = {
      "set_tray_menu open=Open Quorvex,settings=Settings,scan=Check now,simulate_critical=Simulate critical "
      "issue,quit=Exit",
      "set_tray_menu_on_left_click true", "set_tray_tooltip Quorvex \xE2\x80\x94 Device Health",
      "set_tray_template true",
      // The web engine starts with the view of the window shown once setup
      // ends, in the first scan's wait, before any thread of the program's
      // own runs.
      "prepare_window 0 threads", "set_tray_image 231x188", "set_tray_template true",
      "set_tray_tooltip Quorvex \xE2\x80\x94 Device Health"};
  // A shorter log must stop the test here, as the range built on the next line would run past its
  // end.
  ASSERT_GE(log.size(), tray_setup.size());
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + tray_setup.size()), tray_setup);
  EXPECT_THAT(shell_.load()->log(), testing::Contains(testing::HasSubstr(R"("message":"Quorvex UI window ready")")))
      << "log lines from setup on reach the page";
  EXPECT_THAT(log, testing::Not(testing::Contains(testing::StartsWith("emit_event health://changed"))))
      << "the first badge's scan emits no change";
  EXPECT_TRUE(shell_.load()->window_visible());

  // The pointer is copied into the lambda, which runs later on the loop's thread. Posting it makes
  // the handler run where a real tray click would arrive, not on the test's thread.
  auto* handlers = handlers_.load();
  shell_.load()->post([handlers] { handlers->on_tray_menu("quit"); });
  EXPECT_EQ(finish(), 0);
  // The file was there while the loop ran, as read_pid() showed above, so its absence now means
  // that the exit path removed it.
  EXPECT_FALSE(std::filesystem::exists(quorvex_lib::ipc::pid_path()));
  EXPECT_THAT(shell_rows(), testing::Contains("INFO tray menu: quit"));
}

TEST_F(ShellRunTest, AutostartLeavesTheWindowHidden) {
  LoopbackServer target;
  start({"/usr/bin/quorvex", "--autostart"}, target.url());
  ASSERT_TRUE(wait_for_loop());
  EXPECT_FALSE(shell_.load()->window_visible());
  // window_visible() tells only the present state; the log also rules out a window that was shown
  // for a moment and hidden again.
  EXPECT_THAT(shell_.load()->log(), testing::Not(testing::Contains("show_window")));
  EXPECT_THAT(shell_.load()->log(), testing::Not(testing::Contains(testing::StartsWith("prepare_window"))))
      << "a start in the tray leaves the web engine alone until the window is first shown";
  EXPECT_THAT(shell_rows(), testing::Contains("INFO started via --autostart; window hidden to tray"));
  // This run ends through the terminate signal instead of the tray menu, and that too has to give
  // status 0.
  auto* handlers = handlers_.load();
  shell_.load()->post([handlers] { handlers->on_terminate_signal(); });
  EXPECT_EQ(finish(), 0);
}

// A settings row an older version stored over a bound does not keep the
// program from starting at login: it runs its scans on the row as it stands
// and leaves the row's list whole.
TEST_F(ShellRunTest, StartsOnASettingsRowOverABound) {
  LoopbackServer target;
  // Opening the store once makes the database and its settings row. The UPDATE below would change
  // nothing in an empty table.
  ASSERT_TRUE(quorvex_lib::store::Store::open(db_path()));
  quorvex_test::SqlProbe probe(db_path());
  std::string paths = "[";
  // The bound itself is included, so the list gets one entry more than the bound allows. Only the
  // first entry goes without a leading comma: the text begins
  // ["/var/log/app0.log","/var/log/app1.log" and is closed in the UPDATE.
  for (std::size_t i = 0; i <= quorvex_lib::models::kMaxSettingsListEntries; ++i) {
    paths += (i == 0 ? "\"/var/log/app" : ",\"/var/log/app") + std::to_string(i) + ".log\"";
  }
  // Plain SQL puts the list in place without going through the store's own saving. The inner
  // json() matters: without it json_set would store the list as one string and not as an array.
  probe.exec("UPDATE settings SET json = json_set(json, '$.ignored_log_paths', json('" + paths + "]'))");

  start({"/usr/bin/quorvex", "--autostart"}, target.url());
  ASSERT_TRUE(wait_for_loop());
  auto* handlers = handlers_.load();
  shell_.load()->post([handlers] { handlers->on_terminate_signal(); });
  EXPECT_EQ(finish(), 0);
  // By now agent_maker() has passed this row through modify_settings() as well, so the count also
  // shows that changing other settings does not cut the list short.
  EXPECT_EQ(probe.integer("SELECT json_array_length(json, '$.ignored_log_paths') FROM settings"),
            static_cast<std::int64_t>(quorvex_lib::models::kMaxSettingsListEntries + 1));
}

TEST_F(ShellRunTest, MissingTrayIsFatal) {
  LoopbackServer target;
  // The shell itself is built without an error here; only its tray is missing. That sets this case
  // apart from the next one, where the maker returns the error.
  tray_exists_ = false;
  const auto errors = run_to_failure(agent_maker(target.url()));
  EXPECT_EQ(status_, 1);
  EXPECT_EQ(errors, "error while running Quorvex: default tray icon 'main' missing\n");
  EXPECT_FALSE(std::filesystem::exists(quorvex_lib::ipc::pid_path()));
}

TEST_F(ShellRunTest, ShellThatCannotBeBuiltIsFatal) {
  LoopbackServer target;
  // The maker returns this text as its error, and it comes out unchanged behind the same prefix as
  // a missing tray.
  shell_failure_ = "no display";
  const auto errors = run_to_failure(agent_maker(target.url()));
  EXPECT_EQ(status_, 1);
  EXPECT_EQ(errors, "error while running Quorvex: no display\n");
}

TEST_F(ShellRunTest, ThreadThatCannotStartIsFatal) {
  LoopbackServer target;
  // Only this kind is refused. The control watcher comes before it in the start order, so the
  // failure arrives when one thread may already run, and run() still has to return.
  threads_.refuse(ThreadKind::scan_loop);
  const auto errors = run_to_failure(agent_maker(target.url()));
  EXPECT_EQ(status_, 1);
  EXPECT_EQ(errors, "failed to spawn thread\n");
}

// A data folder someone else could have filled stops the program as an
// agent that cannot be made does, before its first log line opens anything
// in the folder.
TEST_F(ShellRunTest, ADataFolderOthersCanWriteCreatesNoWindow) {
  for (const auto& folder : foreign_folders()) {
    // Only a process started under the preloaded mkdir meets that folder;
    // the built program's test below has it.
    if (folder.made_in_the_gap) continue;
    SCOPED_TRACE(std::string(folder.name));
    // A fresh folder for each case, so that nothing left by one can decide the next.
    const TempDir data;
    folder.apply(data.path());
    ::setenv("QUORVEX_DATA_DIR", data.path().c_str(), 1);
    bool agent_made = false;
    // The maker notes its call before it does anything. An untouched flag therefore shows that
    // run() itself turned the folder down, and not AgentState::init().
    const auto errors = run_to_failure([&]() -> Result<std::shared_ptr<AgentState>> {
      agent_made = true;
      return AgentState::init();
    });
    EXPECT_EQ(status_, 1);
    EXPECT_EQ(errors, "failed to initialize Quorvex agent: " + folder.refusal(data.path()) + "\n");
    EXPECT_FALSE(agent_made);
    EXPECT_FALSE(shell_made_) << "no part of the window shell exists";
    EXPECT_TRUE(std::filesystem::is_empty(data.path())) << "nothing was made in the folder";
  }
}

// The built program, with the data folder made by another user in the moment
// after its check found none: every step that makes the folder (the log,
// the instance lock, the store) meets that folder itself, refuses it and
// writes nothing there, and the program stops before any window exists.
TEST(ShellProgram, ADataFolderMadeInTheGapStopsTheProgram) {
  const char* binary_dir = std::getenv("QUORVEX_BINARY_DIR");
  // The path of the build has to come from the environment of the test run. Stopping here also
  // keeps a null pointer out of the path built below.
  ASSERT_NE(binary_dir, nullptr);
  for (const auto& folder : foreign_folders()) {
    if (!folder.made_in_the_gap) continue;
    SCOPED_TRACE(std::string(folder.name));
    const TempDir root;
    const auto dir = root / "data";
    // The folder is named in the child's environment only; the variable of the test process stays
    // as it is.
    std::map<std::string, std::string> env{{"QUORVEX_DATA_DIR", dir}};
    folder.arrange_for_process(dir, env);
    Child program(std::filesystem::path(binary_dir) / "bin" / "quorvex", {.args = {"--autostart"}, .env = env});
    EXPECT_EQ(program.wait(std::chrono::seconds(60)), 1) << program.err();
    // The newline in front requires the fatal text to be a whole line of its own, and the last
    // one. Lines logged before it are allowed.
    EXPECT_THAT(program.err(),
                testing::EndsWith("\nfailed to initialize Quorvex agent: " + folder.refusal(dir) + "\n"));
    // Proves that the folder really was made during the start. It also has to come first because
    // is_empty() throws on a path that does not exist.
    ASSERT_TRUE(std::filesystem::is_directory(dir));
    EXPECT_TRUE(std::filesystem::is_empty(dir)) << "nothing was made in the folder";
  }
}

TEST_F(ShellRunTest, UnusableDataDirectoryCreatesNoWindow) {
  const TempDir scratch;
  // A regular file stands where the parent folder should be. No user can make a folder below it,
  // so the case also holds when the tests run as root, where missing permissions would not stop
  // anything.
  const auto not_a_folder = scratch.write("file", "x");
  ::setenv("QUORVEX_DATA_DIR", (not_a_folder / "data").c_str(), 1);
  const auto errors = run_to_failure([] { return AgentState::init(); });
  EXPECT_EQ(status_, 1);
  EXPECT_THAT(errors, testing::StartsWith("failed to initialize Quorvex agent: "));
  EXPECT_FALSE(shell_made_) << "no part of the window shell exists";
}

TEST_F(ShellRunTest, PlantedDatabaseIsAFailedStartThatNamesTheFile) {
  const TempDir data;
  const TempDir elsewhere;
  const auto database = data / "quorvex.db";
  ASSERT_TRUE(quorvex_test::plant(quorvex_test::Planted::link_to_empty_file, database, elsewhere.path()));
  // Taken before the start and compared after it, to show that the refused start changed neither
  // the link nor what it leads to.
  const std::string before = quorvex_test::planted_state(database);
  ::setenv("QUORVEX_DATA_DIR", data.path().c_str(), 1);
  const auto errors = run_to_failure([] { return AgentState::init(); });
  EXPECT_EQ(status_, 1);
  // The message names the resolved path, so the expected text has to resolve the temporary folder
  // too; the two would differ where that folder lies behind a link.
  EXPECT_EQ(errors, "failed to initialize Quorvex agent: open " +
                        (std::filesystem::canonical(data.path()) / "quorvex.db").string() +
                        ": is a symbolic link; link the data folder instead of its files\n");
  EXPECT_FALSE(shell_made_) << "no part of the window shell exists";
  EXPECT_EQ(quorvex_test::planted_state(database), before);
}

TEST_F(ShellRunTest, SecondStartHandsOverToTheProgramThatRuns) {
  // The first program: it holds the data directory and its pid file names it.
  ASSERT_EQ(quorvex_lib::ipc::hold_instance_lock(), true);
  const TempDir programs;
  // A sleep of 120 seconds under the program's name stands in for the first program. The pid file
  // is written only after the exec, when the process with that pid carries the name.
  const Child first(sleep_named(programs.path(), "quorvex"), {.args = {"120"}});
  ASSERT_TRUE(first.wait_for_exec());
  ASSERT_TRUE(quorvex_lib::files::write_private_file_atomic(quorvex_lib::ipc::pid_path(), std::to_string(first.pid())));

  bool agent_made = false;
  const quorvex_lib::shell::MakeAgent make_agent = [&]() -> Result<std::shared_ptr<AgentState>> {
    agent_made = true;
    return quorvex_lib::fail("a second agent on the same store");
  };
  // control is the request expected to be left for the first program; no value means that none may
  // be left.
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> control;
  };
  const std::vector<Case> cases = {
      {{"/usr/bin/quorvex"}, R"({"action":"open","view":null})"},
      {{"/usr/bin/quorvex", "--autostart"}, std::nullopt},  // at login: nothing to show
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(testing::PrintToString(test.args));
    // The table is const and argv needs writable characters, so each case works on a copy of its
    // arguments.
    std::vector<std::string> args = test.args;
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Both cases write to the same log. Counting from this id keeps the rows of the first out of
    // the exact comparison made for the second.
    const auto before = newest_log_id();
    const int status =
        quorvex_lib::shell::run_until_exit(static_cast<int>(args.size()), argv.data(), shell_maker(), make_agent,
                                           {threads_.starter(), [](std::chrono::milliseconds) {}});
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(agent_made);
    EXPECT_FALSE(shell_made_);
    EXPECT_EQ(read_text(quorvex_lib::ipc::pid_path()), std::to_string(first.pid())) << "the pid file is left alone";
    // Both cases use the same folder, so the request of the first must be gone once claimed;
    // otherwise the second, which expects none, would find it.
    const auto control = quorvex_lib::ipc::claim_control_text();
    EXPECT_EQ(control, test.control);
    EXPECT_THAT(shell_rows(before),
                testing::ElementsAre("INFO Quorvex starting up",
                                     "INFO Quorvex is already running (pid " + std::to_string(first.pid()) + ")"));
  }
}

// The first argument is looked at like the others, and bytes that are not valid UTF-8 are passed
// over without ending the search. These arrays have no closing null, so the function must keep to
// the count it is given, down to 0.
TEST(ShellAutostartArgument, OnlyTheExactWordCounts) {
  const std::vector<std::pair<std::vector<const char*>, bool>> cases = {
      {{"/usr/bin/quorvex"}, false},
      {{"/usr/bin/quorvex", "--autostart"}, true},
      {{"--autostart"}, true},
      {{"/usr/bin/quorvex", "--verbose", "--autostart"}, true},
      {{"/usr/bin/quorvex", "--AUTOSTART"}, false},
      {{"/usr/bin/quorvex", "--autostart=1"}, false},
      {{"/usr/bin/quorvex", "-autostart"}, false},
      {{"/usr/bin/quorvex", " --autostart"}, false},
      {{"/usr/bin/quorvex", "--autostart\xFF"}, false},
      {{"/usr/bin/quorvex", "\xFF\xFE", "--autostart"}, true},
      {{}, false},
  };
  for (const auto& [args, expected] : cases) {
    EXPECT_EQ(quorvex_lib::shell::started_via_autostart(static_cast<int>(args.size()), args.data()), expected)
        << testing::PrintToString(args);
  }
}

// Setup on the fixture's core, with launch at login following the setting.
class ShellSetupTest : public ShellTest {};

TEST_F(ShellSetupTest, LaunchAtLoginFollowsTheSettingAtEveryStart) {
  start_core();
  const auto entry = quorvex_lib::platform::autostart_entry_path();
  ASSERT_TRUE(entry);
  // The entry lies two levels below the configuration folder of the test's environment, which
  // keeps the test away from another autostart folder.
  EXPECT_EQ(entry->parent_path().parent_path(), std::filesystem::path(std::getenv("XDG_CONFIG_HOME")));
  on_main([&] { ASSERT_TRUE(core().setup(0, nullptr)); });
  // The leading newline asks for Exec at the start of a line, and the quote shows that the
  // program's path is written in quotes.
  EXPECT_THAT(read_text(*entry), testing::HasSubstr("\nExec=\""));
  // The mask drops the file type and keeps the permission bits, which must be exactly read and
  // write for the owner.
  EXPECT_EQ(std::filesystem::status(*entry).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // The stored row says false before update_settings receives the same settings back. The entry
  // has to go even though the command is handed values equal to the stored ones.
  change_settings([](quorvex_lib::models::AppSettings& settings) { settings.start_with_windows = false; });
  const auto settings = call("get_settings");
  ASSERT_TRUE(call("update_settings", R"({"settings":)" + settings.json + "}").ok);
  EXPECT_FALSE(std::filesystem::exists(*entry));
}

// Each of these fails quietly: the shell writes none but the rows named.
TEST_F(ShellSetupTest, SilentFailuresLeaveNoLogRows) {
  start_core();
  // arrange breaks something, act runs one part of the shell, and rows lists what may be logged in
  // between. The two run on the test's thread; a step that belongs on the main thread goes through
  // on_main().
  struct SilentCase {
    std::string name;
    std::function<void()> arrange;
    std::function<void()> act;
    std::vector<std::string> rows;  // the start of each row written, in order
  };
  // The fixture's settings (loopback target, fixture logs) come back after each case.
  const std::string saved = SqlProbe(db_path()).text("SELECT json FROM settings");
  const auto corrupt_settings = [&] { SqlProbe(db_path()).exec("UPDATE settings SET json = 'not json'"); };
  // Deleting and inserting works whatever state the row is in. The saved text is placed between
  // single quotes, so the fixture's settings must not contain one.
  const auto repair_settings = [&] {
    SqlProbe probe(db_path());
    probe.exec("DELETE FROM settings");
    probe.exec("INSERT INTO settings (id, json) VALUES (1, '" + saved + "')");
  };
  // The result is dropped on purpose: these cases look at the log rows alone.
  const auto setup = [&] { on_main([&] { (void)core().setup(0, nullptr); }); };
  const TempDir scratch;
  const std::vector<SilentCase> cases = {
      {"first badge and launch at login, settings unreadable",
       corrupt_settings,
       setup,
       {"INFO Quorvex UI window ready"}},
      {"pid file cannot be written",
       [&] { std::filesystem::create_directories(quorvex_lib::ipc::pid_path()); },
       setup,
       {"INFO Quorvex UI window ready"}},
      {"autostart entry cannot be written",
       [&] { ::setenv("XDG_CONFIG_HOME", scratch.write("config-file", "x").c_str(), 1); },
       setup,
       {"INFO Quorvex UI window ready"}},
      {"loop with settings unreadable",
       corrupt_settings,
       [&] { EXPECT_EQ(core().scan_cycle(), std::chrono::seconds(15)); },
       {"WARN scan failed: "}},
      {"control scan failing",
       [&] {
         // The settings are broken before the request is written, so the scan it asks for cannot
         // start from readable ones.
         corrupt_settings();
         ASSERT_TRUE(quorvex_lib::ipc::write_control({"scan", std::nullopt}));
       },
       [&] { core().watch_once(); },
       {"INFO CLI control command received"}},
      {"tray check now failing",
       corrupt_settings,
       [&] { on_main([&] { core().on_tray_menu("scan"); }); },
       {"INFO tray menu: check now"}},
      {"triage pass of zero",
       [&] {
         repair_settings();
         change_settings([](quorvex_lib::models::AppSettings& settings) {
           settings.gemini_auto_triage = true;
           settings.gemini_key_verified = true;
           // Both switches are on and the key is not empty, only blank. The pass then has nothing
           // to report, and zero assessed issues must not produce a row.
           settings.gemini_api_key = "   ";
         });
       },
       [&] { core().run_triage_worker({}); },
       {}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const auto before = shell_rows().size();
    test.arrange();
    test.act();
    // Work that act left in the loop's queue may still log something, so the queue is emptied
    // before the rows are read.
    ASSERT_TRUE(shell().drain());
    const auto rows = shell_rows();
    // Keeps the rows of this case alone: with 4 rows before and 6 now, the last 2.
    const auto written = std::vector<std::string>(rows.begin() + static_cast<std::ptrdiff_t>(before), rows.end());
    // Stops before the loop below could index past the shorter of the two lists.
    ASSERT_EQ(written.size(), test.rows.size()) << testing::PrintToString(written);
    for (std::size_t i = 0; i < written.size(); ++i) EXPECT_THAT(written[i], testing::StartsWith(test.rows[i]));
    // The next case needs readable settings and a free pid path. remove() takes a file as well as
    // the empty folder that one case puts there, and the error code covers a path with nothing on
    // it. XDG_CONFIG_HOME is not put back by this loop, so a case added after the one that sets it
    // will still meet it.
    repair_settings();
    std::error_code ignored;
    std::filesystem::remove(quorvex_lib::ipc::pid_path(), ignored);
  }
}

}  // namespace
}  // namespace quorvex_test
