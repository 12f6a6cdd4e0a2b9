#include "ipc/ipc.hpp"
#include "core/files.hpp"
#include "support/child_process.hpp"
#include "support/foreign_files.hpp"
#include "support/lock_holder.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace quorvex_lib::ipc {
namespace {

namespace fs = std::filesystem;
using quorvex_test::read_text;
using quorvex_test::TempDir;

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// Names in the folder other than the expected ones: no temporary or claimed
// file may be left behind.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(dir)) names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class IpcTest : public testing::Test {
 protected:
  void SetUp() override { ::setenv("QUORVEX_DATA_DIR", data_.c_str(), 1); }
  void use_data_dir(const fs::path& dir) {
    data_ = dir;
    ::setenv("QUORVEX_DATA_DIR", data_.c_str(), 1);
  }
  void write_control_bytes(std::string_view bytes) const { root_.write("cli-control.json", bytes); }

  TempDir root_;
  fs::path data_ = root_.path();
};

// ---------------------------------------------------------------- pid file

TEST_F(IpcTest, PidFileHoldsJustTheDecimalIdAndCreatesTheFolder) {
  use_data_dir(root_ / "new" / "Quorvex");
  ASSERT_TRUE(write_pid());
  EXPECT_EQ(read_text(data_ / "quorvex-agent.pid"), std::to_string(::getpid()));
  EXPECT_EQ(mode_of(data_), 0700u);
  EXPECT_EQ(mode_of(data_ / "quorvex-agent.pid"), 0600u);
  EXPECT_EQ(read_pid(), static_cast<std::uint32_t>(::getpid()));
  EXPECT_FALSE(agent_running()) << "a test program is not the desktop program";
  clear_pid();
  EXPECT_FALSE(fs::exists(data_ / "quorvex-agent.pid"));
  clear_pid();  // nothing left to remove: still no complaint
  EXPECT_EQ(read_pid(), std::nullopt);
  EXPECT_FALSE(agent_running());
}

TEST_F(IpcTest, PidFileThatCannotBeWrittenReportsAndLeavesNothingBehind) {
  fs::create_directory(root_ / "quorvex-agent.pid");
  const auto written = write_pid();
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().chain().find("quorvex-agent.pid"), std::string::npos) << written.error().chain();
  EXPECT_EQ(names_in(root_.path()), std::vector<std::string>{"quorvex-agent.pid"});

  use_data_dir(root_.write("plain-file", "") / "Quorvex");
  EXPECT_FALSE(write_pid());
}

// The pid file and a command are renamed into place: a link, a FIFO or
// another user's file under their names is replaced, never written through.
TEST_F(IpcTest, WritesReplaceWhateverStandsUnderTheirNames) {
  const TempDir outside;
  const struct {
    const char* file;
    std::function<Result<void>()> write;
    std::string written;
  } writers[] = {
      {"quorvex-agent.pid", [] { return write_pid(); }, std::to_string(::getpid())},
      {"cli-control.json",
       [] {
         return write_control({"quit", std::nullopt});
       },
       R"({"action":"quit","view":null})"},
  };
  for (const auto& writer : writers) {
    for (const auto kind : {quorvex_test::ForeignFile::link_to_outside_file, quorvex_test::ForeignFile::fifo,
                            quorvex_test::ForeignFile::link_to_dev_zero, quorvex_test::ForeignFile::other_owner}) {
      SCOPED_TRACE(std::string(writer.file) + ", " + std::string(quorvex_test::foreign_file_name(kind)));
      quorvex_test::place_foreign_file(kind, data_ / writer.file, outside / "theirs", "theirs");
      ASSERT_TRUE(writer.write());
      EXPECT_TRUE(quorvex_lib::files::is_own_regular_file(data_ / writer.file, 4096));
      EXPECT_EQ(read_text(data_ / writer.file), writer.written);
    }
  }
  EXPECT_EQ(read_text(outside / "theirs"), "theirs");
}

TEST_F(IpcTest, OwnPidFileIsRemovedButAnotherProcesssIsKept) {
  const auto pid_file = data_ / "quorvex-agent.pid";
  const std::vector<std::pair<std::string, bool>> cases = {{std::to_string(::getpid()), false},
                                                           {" " + std::to_string(::getpid()) + "\n", false},
                                                           {std::to_string(::getpid() + 1), true},
                                                           {"1", true},
                                                           {"not a pid", true}};
  for (const auto& [text, kept] : cases) {
    root_.write("quorvex-agent.pid", text);
    clear_own_pid();
    EXPECT_EQ(fs::exists(pid_file), kept) << text;
  }
  fs::remove(pid_file);
  clear_own_pid();  // nothing there: no complaint
  EXPECT_FALSE(fs::exists(pid_file));
}

TEST(IpcPid, ReaderAcceptsOnlyAPlainDecimalThatFits) {
  struct Case {
    std::string_view text;
    std::optional<std::uint32_t> pid;
  };
  const Case cases[] = {
      {"4242", 4242},          {"  4242 \n", 4242},     {"+4242", 4242},
      {"\t+4242\r\n", 4242},   {"0004242", 4242},       {"4294967295", 4294967295u},
      {"4242a", std::nullopt}, {"-4242", std::nullopt}, {"4294967296", std::nullopt},
      {"", std::nullopt},      {"+", std::nullopt},     {"   ", std::nullopt},
      {"42 42", std::nullopt}, {"++42", std::nullopt},  {"0x10", std::nullopt},
      {"\u00a042\u00a0", 42},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_pid(c.text), c.pid) << '"' << c.text << '"';
}

TEST_F(IpcTest, LivenessNeedsALiveDesktopProgramWithAUsableId) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);  // reaped: that id names no process now
  const auto programs = root_ / "programs";
  quorvex_test::Child desktop(quorvex_test::sleep_named(programs / "current", "quorvex"), {.args = {"120"}});
  quorvex_test::Child upgraded(quorvex_test::sleep_named(programs / "old", "quorvex"), {.args = {"120"}});
  quorvex_test::Child other(quorvex_test::sleep_named(programs / "other", "quorvex-cli"), {.args = {"120"}});
  quorvex_test::Child sleeper("/usr/bin/sleep", {.args = {"120"}});
  for (const auto* started : {&desktop, &upgraded, &other, &sleeper}) ASSERT_TRUE(started->wait_for_exec());
  // Replaced on disk while it runs, as an upgrade does: "quorvex (deleted)".
  fs::remove(programs / "old" / "quorvex");
  struct Case {
    std::string text;
    bool running;
  };
  const Case cases[] = {
      {std::to_string(desktop.pid()), true},
      {" +" + std::to_string(desktop.pid()) + "\n", true},
      {std::to_string(upgraded.pid()), true},
      {std::to_string(other.pid()), false},  // a number reused by another program
      {std::to_string(sleeper.pid()), false},
      {std::to_string(::getpid()), false},
      {std::to_string(child), false},
      {"0", false},           // would probe our own process group
      {"4294967295", false},  // would wrap to -1, every process
      {"2147483648", false},
      {"not a pid", false},
      {"\xff\xfe", false},
  };
  for (const auto& c : cases) {
    root_.write("quorvex-agent.pid", c.text);
    EXPECT_EQ(agent_running(), c.running) << c.text;
    EXPECT_EQ(running_pid().has_value(), c.running) << c.text;
  }
  root_.write("quorvex-agent.pid", std::to_string(desktop.pid()));
  EXPECT_EQ(running_pid(), static_cast<std::uint32_t>(desktop.pid()));
}

// A pid file planted in the data folder names no program, however live the
// process it holds: the reader answers at once and reads nothing through it.
TEST_F(IpcTest, APidFileThatIsNoRegularFileOfTheUsersNamesNoProgram) {
  const TempDir programs;
  quorvex_test::Child desktop(quorvex_test::sleep_named(programs.path(), "quorvex"), {.args = {"120"}});
  ASSERT_TRUE(desktop.wait_for_exec());
  const std::string pid = std::to_string(desktop.pid());
  for (const auto kind : quorvex_test::kForeignFiles) {
    SCOPED_TRACE(std::string(quorvex_test::foreign_file_name(kind)));
    quorvex_test::place_foreign_file(kind, pid_path(), programs / "elsewhere.pid", pid, 65);
    EXPECT_EQ(read_pid(), std::nullopt);
    EXPECT_FALSE(agent_running());
  }
  root_.write("quorvex-agent.pid", pid + std::string(64 - pid.size(), '\n'));
  EXPECT_EQ(running_pid(), static_cast<std::uint32_t>(desktop.pid())) << "64 bytes are still a pid file";
}

// ---------------------------------------------------------------- instance lock

TEST_F(IpcTest, TheInstanceLockIsTakenOnlyOnARegularFileOfTheUsers) {
  const TempDir outside;
  for (const auto kind : {quorvex_test::ForeignFile::link_to_outside_file, quorvex_test::ForeignFile::fifo,
                          quorvex_test::ForeignFile::link_to_dev_zero, quorvex_test::ForeignFile::other_owner}) {
    SCOPED_TRACE(std::string(quorvex_test::foreign_file_name(kind)));
    quorvex_test::place_foreign_file(kind, lock_path(), outside / "target", "theirs");
    const auto held = hold_instance_lock();
    ASSERT_FALSE(held);
    EXPECT_NE(held.error().chain().find(lock_path().string()), std::string::npos) << held.error().chain();
  }
  EXPECT_EQ(read_text(outside / "target"), "theirs");
  // A link to a file not there yet would have it made.
  fs::remove(lock_path());
  fs::create_symlink(outside / "made-through-the-link", lock_path());
  EXPECT_FALSE(hold_instance_lock());
  EXPECT_FALSE(fs::exists(outside / "made-through-the-link"));
}

TEST_F(IpcTest, InstanceLockIsHeldByOneOpeningAtATime) {
  use_data_dir(root_ / "new" / "Quorvex");
  ASSERT_EQ(hold_instance_lock(), true);
  EXPECT_EQ(mode_of(data_), 0700u);
  EXPECT_EQ(mode_of(data_ / "quorvex-agent.lock"), 0600u);
  // The lock belongs to an opening of the file, so a second one in the same
  // process meets the first as another program would.
  EXPECT_EQ(hold_instance_lock(), false);
  EXPECT_EQ(hold_instance_lock(), false);

  // A program started afterwards does not inherit the lock.
  quorvex_test::Child child("/usr/bin/sleep", {.args = {"120"}});
  ASSERT_TRUE(child.wait_for_exec());
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(child.pid()) + "/fd")) {
    std::error_code ignored;
    EXPECT_NE(fs::read_symlink(fd.path(), ignored), data_ / "quorvex-agent.lock") << fd.path();
  }
}

TEST_F(IpcTest, InstanceLockInAFolderThatCannotBeMadeFails) {
  use_data_dir(root_.write("plain-file", "") / "Quorvex");
  EXPECT_FALSE(hold_instance_lock());
}

// A program holds its lock from its first moment and writes its pid file only
// after its first scan: it runs all the same, with no pid to show, and a pid
// file left by an earlier run names no program meanwhile.
TEST_F(IpcTest, AHeldInstanceLockCountsAsRunningBeforeAnyPidFile) {
  quorvex_test::InstanceLockHolder holder(data_);
  ASSERT_TRUE(holder.held());
  EXPECT_TRUE(instance_lock_held());
  EXPECT_TRUE(agent_running());
  EXPECT_EQ(running_pid(), std::nullopt);
  root_.write("quorvex-agent.pid", std::to_string(::getpid()));
  EXPECT_TRUE(agent_running());
  EXPECT_EQ(running_pid(), std::nullopt);
  // Asking left the lock to its holder: a second program still meets it.
  EXPECT_EQ(hold_instance_lock(), false);

  holder.let_go();
  ASSERT_TRUE(fs::exists(lock_path()));
  EXPECT_FALSE(instance_lock_held()) << "the lock file of a program that ended";
  EXPECT_FALSE(agent_running());
  EXPECT_EQ(hold_instance_lock(), true);
}

// Only the data folder's own lock file, held, counts: a link to a held lock
// elsewhere, a FIFO (answered at once, with no wait for a writer) or another
// user's file under its name is no program's, and asking makes nothing, not
// even the folder.
TEST_F(IpcTest, OnlyAHeldLockFileOfTheUsersOwnCounts) {
  const TempDir outside;
  quorvex_test::InstanceLockHolder elsewhere(outside.path());
  ASSERT_TRUE(elsewhere.held());
  fs::create_symlink(outside / "quorvex-agent.lock", lock_path());
  EXPECT_FALSE(instance_lock_held()) << "a link to a held lock";
  EXPECT_FALSE(agent_running());

  fs::remove(lock_path());
  ASSERT_EQ(::mkfifo(lock_path().c_str(), 0600), 0);
  EXPECT_FALSE(instance_lock_held()) << "a FIFO";
  EXPECT_FALSE(agent_running());

  fs::remove(lock_path());
  quorvex_test::InstanceLockHolder here(data_);
  ASSERT_TRUE(here.held());
  ASSERT_EQ(::chown(lock_path().c_str(), quorvex_test::kNobodyId, quorvex_test::kNobodyId), 0);
  EXPECT_FALSE(instance_lock_held()) << "another user's file";
  EXPECT_FALSE(agent_running());

  use_data_dir(root_ / "not-made");
  EXPECT_FALSE(instance_lock_held());
  EXPECT_FALSE(agent_running());
  EXPECT_FALSE(fs::exists(data_));
}

// ---------------------------------------------------------------- control file

TEST(IpcControl, ReaderTakesObjectsAndTwoElementArrays) {
  struct Case {
    std::string_view text;
    std::optional<ControlCommand> command;
  };
  const ControlCommand open{"open", std::nullopt};
  const ControlCommand open_logs{"open", "logs"};
  const Case cases[] = {
      {R"({"action":"open"})", open},
      {R"({"view":"logs","action":"open","extra":1})", open_logs},
      {" {\n \"action\" : \"open\" , \"view\" : null }\n", open},
      {R"({"action":"quit","view":null,"extra":{"nested":[1,2]}})", ControlCommand{"quit", std::nullopt}},
      {R"({"action":"OPEN"})", ControlCommand{"OPEN", std::nullopt}},
      {R"({"action":""})", ControlCommand{"", std::nullopt}},
      {R"(["open","logs"])", open_logs},
      {R"(["scan",null])", ControlCommand{"scan", std::nullopt}},
      {R"({"action":"open","view":"\u00e9t\u00e9"})", ControlCommand{"open", "\u00e9t\u00e9"}},
      {R"({"action":"open","view":5})", std::nullopt},
      {R"({"view":"logs"})", std::nullopt},
      {R"({"action":5})", std::nullopt},
      {R"({"action":null})", std::nullopt},
      {R"({"action":"open","action":"quit"})", std::nullopt},
      {R"({"action":"open","view":"a","view":"a"})", std::nullopt},
      {R"({"action":"open","extra":{"k":1,"k":2}})", std::nullopt},
      {R"({"action":"open","view":["logs"]})", std::nullopt},
      {R"(["open"])", std::nullopt},
      {R"(["open","logs","extra"])", std::nullopt},
      {R"([5,"logs"])", std::nullopt},
      {R"(["open",5])", std::nullopt},
      {R"([])", std::nullopt},
      {R"("open")", std::nullopt},
      {"null", std::nullopt},
      {"", std::nullopt},
      {R"({"action":"open"} trailing)", std::nullopt},
      {R"({"action":"open",})", std::nullopt},
      {"{\"action\":\"op\xff\"}", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_control(c.text);
    EXPECT_EQ(parsed ? std::optional(*parsed) : std::nullopt, c.command) << c.text;
  }
}

TEST(IpcControl, ReadErrorsSayWhatIsWrongAndWhere) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  const Case cases[] = {
      {R"({"action":"open","action":"quit"})", "duplicate field `action` at line 1 column 25"},
      {R"({"view":"logs"})", "missing field `action` at line 1 column 15"},
      {R"({"action":5})", "invalid type: integer `5`, expected a string at line 1 column 11"},
      {R"(["open"])", "invalid length 1, expected an array of two elements at line 1 column 8"},
      {"\xff", "not valid UTF-8"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_control(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().chain(), "read control command: " + std::string(c.error));
  }
}

TEST_F(IpcTest, WrittenCommandsAreCompactPrivateAndLogged) {
  struct Case {
    ControlCommand command;
    std::string_view bytes;
  };
  const Case cases[] = {
      {{"open", "issues"}, R"({"action":"open","view":"issues"})"},
      {{"quit", std::nullopt}, R"({"action":"quit","view":null})"},
      {{"open", "a\"b"}, R"({"action":"open","view":"a\"b"})"},
  };
  for (const auto& c : cases) {
    quorvex_test::LogCapture capture;
    ASSERT_TRUE(write_control(c.command));
    EXPECT_EQ(read_text(data_ / "cli-control.json"), c.bytes);
    EXPECT_EQ(mode_of(data_ / "cli-control.json"), 0600u);
    const auto* event = capture.find("writing CLI control command");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->target, "quorvex_lib::ipc");
    EXPECT_EQ(event->text("action"), c.command.action);
  }
  EXPECT_EQ(names_in(data_), std::vector<std::string>{"cli-control.json"});
}

TEST_F(IpcTest, WritingCreatesTheFolderAndReportsWhatStopsIt) {
  use_data_dir(root_ / "a" / "b");
  ASSERT_TRUE(write_control({"open", std::nullopt}));
  EXPECT_EQ(mode_of(data_), 0700u);
  use_data_dir(root_.write("file", "") / "sub");
  EXPECT_FALSE(write_control({"open", std::nullopt}));
}

TEST_F(IpcTest, TakingConsumesTheFileWhetherOrNotItHoldsACommand) {
  struct Case {
    std::string_view bytes;
    std::optional<ControlCommand> command;
  };
  const Case cases[] = {
      {R"({"action":"open"})", ControlCommand{"open", std::nullopt}},
      {R"({"view":"logs","action":"open","extra":1})", ControlCommand{"open", "logs"}},
      {R"({"view":"logs"})", std::nullopt},
      {"not json at all", std::nullopt},
  };
  for (const auto& c : cases) {
    write_control_bytes(c.bytes);
    EXPECT_EQ(take_control(), c.command) << c.bytes;
    EXPECT_EQ(names_in(data_), std::vector<std::string>{}) << c.bytes;
  }
  EXPECT_EQ(take_control(), std::nullopt);
  EXPECT_EQ(take_control(), std::nullopt);
}

TEST_F(IpcTest, TextThatIsNotUtf8StaysUntilTheNextCommandReplacesIt) {
  const std::string invalid = "{\"action\":\"open\xc3\x28\"}";
  write_control_bytes(invalid);
  EXPECT_EQ(take_control(), std::nullopt);
  EXPECT_EQ(take_control(), std::nullopt);
  EXPECT_EQ(read_text(data_ / "cli-control.json"), invalid);
  EXPECT_EQ(names_in(data_), std::vector<std::string>{"cli-control.json"});
  ASSERT_TRUE(write_control({"quit", std::nullopt}));
  EXPECT_EQ(take_control(), (ControlCommand{"quit", std::nullopt}));
}

// Whatever is no regular file of the user's, or too large to be a command,
// is taken away unread, as a malformed command is; what a link points at
// stays as it was.
TEST_F(IpcTest, AControlFileThatIsNoRegularFileOfTheUsersIsRemovedUnread) {
  const TempDir outside;
  const quorvex_test::LogCapture capture;
  for (const auto kind : quorvex_test::kForeignFiles) {
    SCOPED_TRACE(std::string(quorvex_test::foreign_file_name(kind)));
    quorvex_test::place_foreign_file(kind, control_path(), outside / "command.json", R"({"action":"quit"})", 4097);
    EXPECT_EQ(take_control(), std::nullopt);
    EXPECT_EQ(names_in(data_), std::vector<std::string>{});
  }
  EXPECT_EQ(read_text(outside / "command.json"), R"({"action":"quit"})");
  EXPECT_TRUE(capture.events().empty()) << "removed without a log line";

  write_control_bytes(std::string(R"({"action":"scan"})") + std::string(4096 - 17, ' '));
  EXPECT_EQ(take_control(), (ControlCommand{"scan", std::nullopt})) << "4096 bytes are still a command";
}

TEST_F(IpcTest, AFolderInPlaceOfTheControlFileIsLeftAlone) {
  fs::create_directory(data_ / "cli-control.json");
  EXPECT_EQ(take_control(), std::nullopt);
  EXPECT_TRUE(fs::is_directory(data_ / "cli-control.json"));
}

TEST_F(IpcTest, ClaimsLeftByACrashedTakeAreRemoved) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  const std::string dead = ".cli-control.json.taken." + std::to_string(child);
  const std::string own = ".cli-control.json.taken." + std::to_string(::getpid());
  const std::string live = ".cli-control.json.taken.1";  // init: alive, and not ours to touch
  for (const auto& name : {dead, own, live}) root_.write(name, R"({"action":"open"})");
  write_control_bytes(R"({"action":"scan"})");
  EXPECT_EQ(take_control(), (ControlCommand{"scan", std::nullopt}));
  EXPECT_EQ(names_in(data_), std::vector<std::string>{live});
}

// One writer replaces the command back to back while one taker polls: every
// take sees a whole command, never one twice, always newer than the last, and
// the final command is either taken or still waiting.
TEST_F(IpcTest, WriterAndTakerRacingLoseOnlyOverwrittenCommands) {
  constexpr int kCommands = 2000;
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    for (int n = 1; n <= kCommands; ++n) EXPECT_TRUE(write_control({"open", std::to_string(n)}));
    writing = false;
  });
  std::vector<int> taken;
  std::vector<std::string> unreadable;
  auto take_once = [&] {
    const auto text = claim_control_text();
    if (!text) return;
    const auto command = parse_control(*text);
    if (!command || !command->view) {
      unreadable.push_back(*text);
      return;
    }
    taken.push_back(std::stoi(*command->view));
  };
  while (writing) take_once();
  writer.join();
  const bool last_waiting = fs::exists(data_ / "cli-control.json");
  const std::string waiting = last_waiting ? read_text(data_ / "cli-control.json") : "";

  EXPECT_TRUE(unreadable.empty()) << unreadable.front();
  for (std::size_t i = 1; i < taken.size(); ++i) ASSERT_LT(taken[i - 1], taken[i]) << "at take " << i;
  const bool last_taken = !taken.empty() && taken.back() == kCommands;
  EXPECT_TRUE(last_taken || waiting == R"({"action":"open","view":"2000"})") << waiting;
  EXPECT_FALSE(taken.empty());
  take_once();
  EXPECT_EQ(names_in(data_), std::vector<std::string>{});
}

// ---------------------------------------------------------------- data folder

// Each writer that makes the data folder holds the folder it made or found to
// the data folder's rule, whoever made it: one someone else could have filled
// is refused and left as it was. Each runs as a process of its own, so that
// the folder made by another user in the moment before the writer's own
// mkdir (foreign_mkdir.so) meets the writer itself and not an earlier check.
TEST(IpcDataFolder, EachWriterRefusesAFolderOthersCouldHaveFilled) {
  const char* binary_dir = std::getenv("QUORVEX_BINARY_DIR");
  ASSERT_NE(binary_dir, nullptr);
  const fs::path writer_program = fs::path(binary_dir) / "bin" / "data_folder_writer";
  const struct {
    const char* writer;
    const char* file;
    // The log bus never fails its caller: a refused folder shows only in
    // what is left there.
    bool reports_refusal;
  } writers[] = {{"pid", "quorvex-agent.pid", true},
                 {"lock", "quorvex-agent.lock", true},
                 {"control", "cli-control.json", true},
                 {"log", "quorvex.log", false}};
  for (const auto& writer : writers) {
    SCOPED_TRACE(writer.writer);
    {
      // The user's own folder, made by the writer: the file is written.
      const TempDir root;
      const auto dir = root / "data";
      quorvex_test::Child child(writer_program, {.args = {writer.writer}, .env = {{"QUORVEX_DATA_DIR", dir}}});
      ASSERT_EQ(child.wait(std::chrono::seconds(60)), 0) << child.err();
      EXPECT_TRUE(fs::exists(dir / writer.file));
    }
    for (const auto& folder : quorvex_test::foreign_folders()) {
      SCOPED_TRACE(std::string(folder.name));
      const TempDir root;
      const auto dir = root / "data";
      std::map<std::string, std::string> env{{"QUORVEX_DATA_DIR", dir}};
      folder.arrange_for_process(dir, env);
      quorvex_test::Child child(writer_program, {.args = {writer.writer}, .env = env});
      const auto status = child.wait(std::chrono::seconds(60));
      if (writer.reports_refusal) {
        EXPECT_EQ(status, 1);
        EXPECT_EQ(child.err(), folder.refusal(dir) + "\n");
      } else {
        EXPECT_EQ(status, 0) << child.err();
      }
      ASSERT_TRUE(fs::is_directory(dir));
      EXPECT_EQ(names_in(dir), std::vector<std::string>{}) << "nothing was made in the folder";
    }
  }
}

}  // namespace
}  // namespace quorvex_lib::ipc
