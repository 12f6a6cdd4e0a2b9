// The terminate signals from the desktop program's first instruction: each
// one waits in the pipe until the toolkit's loop reads it, and nothing of the
// handlers reaches a program started afterwards.
#include "shell/signal_pipe.hpp"
#include "support/child_process.hpp"

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

namespace quorvex_test {
namespace {

using quorvex_lib::shell::drain_terminate_signal_pipe;
using quorvex_lib::shell::terminate_signal_pipe;

constexpr std::uint64_t kTerminateAndInterrupt = (1ull << (SIGTERM - 1)) | (1ull << (SIGINT - 1));

bool readable(int fd) {
  pollfd waiting{fd, POLLIN, 0};
  return ::poll(&waiting, 1, 0) == 1 && (waiting.revents & POLLIN) != 0;
}

TEST(ShellSignalPipe, SignalsWaitInThePipeUntilTheyAreRead) {
  const int pipe = terminate_signal_pipe();
  ASSERT_GE(pipe, 0);
  EXPECT_EQ(terminate_signal_pipe(), pipe) << "one pipe per process";
  EXPECT_FALSE(readable(pipe));
  for (const int number : {SIGTERM, SIGINT, SIGTERM}) {
    ASSERT_EQ(::raise(number), 0);
    EXPECT_TRUE(readable(pipe)) << "the process lives on and the pipe holds the signal";
  }
  drain_terminate_signal_pipe();
  EXPECT_FALSE(readable(pipe)) << "one reading takes every signal so far";
}

// The web engine's helpers and anything else the program starts begin with
// the default actions and with neither signal blocked, and without the pipe.
TEST(ShellSignalPipe, AProgramStartedAfterwardsBeginsWithTheDefaults) {
  const int pipe = terminate_signal_pipe();
  ASSERT_GE(pipe, 0);
  const std::string pipe_name = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(pipe)).string();
  Child child("/usr/bin/sh", {.args = {"-c", "grep -E '^Sig(Blk|Ign|Cgt):' /proc/self/status; ls -l /proc/self/fd"}});
  ASSERT_EQ(child.wait(std::chrono::seconds(60)), 0) << child.err();
  std::map<std::string, std::uint64_t> masks;
  std::istringstream lines(child.out());
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("Sig"))
      masks[line.substr(0, line.find(':'))] = std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
  }
  for (const char* name : {"SigBlk", "SigIgn", "SigCgt"}) {
    ASSERT_TRUE(masks.contains(name)) << child.out();
    EXPECT_EQ(masks[name] & kTerminateAndInterrupt, 0u) << name;
  }
  EXPECT_EQ(child.out().find(pipe_name), std::string::npos) << "the pipe is closed on exec";
}

}  // namespace
}  // namespace quorvex_test
