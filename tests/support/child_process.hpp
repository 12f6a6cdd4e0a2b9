// A program run as a child process under conditions a test sets up: as the
// unprivileged uid/gid 65534 (tests run as root, which ignores permission
// bits), with a file-size limit (a full disk without touching the disk), or
// to be killed at a chosen moment. Standard output and error go to files in
// a private folder, so a child never blocks on a full pipe. A child still
// running when its object goes away is killed and reaped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvex_test {

class TempDir;

// The uid and gid a child drops to for conditions that need a denied
// permission.
inline constexpr unsigned kNobodyId = 65534;

// The status of a child that could not drop its privileges: the condition
// could not be made, and the test skips itself.
inline constexpr int kCannotDropStatus = 120;

struct ChildOptions {
  std::vector<std::string> args{};
  // Set over the test's own environment.
  std::map<std::string, std::string> env{};
  bool as_nobody = false;
  // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored: writes past it fail with
  // EFBIG.
  std::optional<std::uint64_t> file_size_limit{};
  // Standard output to this descriptor (still the caller's) instead of the
  // file out() reads, which then stays empty.
  std::optional<int> output_fd{};
};

class Child {
 public:
  // Starts `program`; fails the current test (and gives a child that has
  // already ended with status 127) when it cannot.
  Child(const std::filesystem::path& program, const ChildOptions& options);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // Waits at most `limit` until the child runs its program: between fork
  // and exec it is still a copy of the test. False after a time-out.
  bool wait_for_exec(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  // The lines the child has written to standard output so far.
  std::size_t out_lines() const;
  // Waits at most `limit` until the child has written `lines` lines to
  // standard output. False after a time-out.
  bool wait_for_lines(std::size_t lines, std::chrono::milliseconds limit = std::chrono::seconds(60)) const;
  void signal(int number) const;
  // Waits at most `limit` for the end; a child still running then is
  // killed. Gives the exit status, 128 + the signal for a killed child, or
  // absent after a time-out.
  std::optional<int> wait(std::chrono::milliseconds limit);

  std::string out() const;
  std::string err() const;

 private:
  std::filesystem::path program_;
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::unique_ptr<TempDir> streams_;
};

// Gives `path` and everything below it to uid/gid 65534; false when the
// file system refuses.
bool give_to_nobody(const std::filesystem::path& path);

// The built quorvex-cli (QUORVEX_BINARY_DIR/bin/quorvex-cli).
std::filesystem::path built_cli();

// A copy of the system's sleep named `name` in `folder`: run as a Child it
// is a live process whose executable has that file name.
std::filesystem::path sleep_named(const std::filesystem::path& folder, const std::string& name);

}  // namespace quorvex_test
