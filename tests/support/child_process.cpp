/*
 * Runs a program by fork and exec with its output sent to files in a private folder, then follows
 * it by polling those files, /proc and waitpid. Arguments and environment are built before the
 * fork, because the child may not allocate memory between fork and exec. Once status_ is set, the
 * child has been reaped or never started, and its pid is no longer signalled or waited for.
 */
#include "support/child_process.hpp"

#include "support/temp_dir.hpp"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace quorvex_test {

namespace {

// Overridden names are left out of the inherited entries before the new values are added, since a
// duplicate name would leave it open which value the child sees.
std::vector<std::string> child_environment(const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const auto name = text.substr(0, text.find('='));
    if (!overrides.contains(name)) env.push_back(text);
  }
  for (const auto& [name, value] : overrides) env.push_back(name + "=" + value);
  return env;
}

// The pointers lead into the strings' own buffers, so `texts` must outlive the result and stay
// unmodified. execve needs the closing null.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// Runs in the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void become(const ChildOptions& options, int out_fd, int err_fd, char* program, char** argv, char** envp) {
  ::dup2(out_fd, STDOUT_FILENO);
  ::dup2(err_fd, STDERR_FILENO);
  const int null_fd = ::open("/dev/null", O_RDONLY);
  if (null_fd >= 0) ::dup2(null_fd, STDIN_FILENO);
  if (options.file_size_limit) {
    ::signal(SIGXFSZ, SIG_IGN);
    // The soft and hard limits are equal, so an unprivileged child cannot raise its own again. The
    // ignored signal set above survives exec.
    const rlimit limit{*options.file_size_limit, *options.file_size_limit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(kCannotDropStatus);
  }
  if (options.as_nobody) {
    // The uid goes last: after giving it up, the process may no longer change its groups or gid.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobodyId) != 0 || ::setuid(kNobodyId) != 0) {
      ::_exit(kCannotDropStatus);
    }
  }
  ::execve(program, argv, envp);
  ::_exit(127);
}

}  // namespace

Child::Child(const std::filesystem::path& program, const ChildOptions& options)
    : program_(program), streams_(std::make_unique<TempDir>()) {
  const auto out_path = *streams_ / "out";
  const auto err_path = *streams_ / "err";
  // Close-on-exec drops these descriptors in the new program, while the dup2 copies on standard
  // output and error stay open.
  const int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  std::string program_text = program.string();
  std::vector<std::string> args{program_text};
  args.insert(args.end(), options.args.begin(), options.args.end());
  auto env = child_environment(options.env);
  auto argv = pointers(args);
  auto envp = pointers(env);
  pid_ = (out_fd >= 0 && err_fd >= 0) ? ::fork() : -1;
  if (pid_ == 0) {
    become(options, options.output_fd.value_or(out_fd), err_fd, program_text.data(), argv.data(), envp.data());
  }
  if (out_fd >= 0) ::close(out_fd);
  if (err_fd >= 0) ::close(err_fd);
  if (pid_ < 0) {
    ADD_FAILURE() << "cannot start " << program_text;
    // A status set here makes wait() return at once. The child uses the same 127 when execve
    // fails.
    status_ = 127;
  }
}

Child::~Child() {
  // A reaped pid may already belong to another process, so it must not be killed.
  if (status_ || pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

bool Child::wait_for_exec(std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const auto exe = "/proc/" + std::to_string(pid_) + "/exe";
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code error;
    // Before exec the link names the test binary. Read errors count as "not yet" and are retried
    // until the deadline.
    if (std::filesystem::equivalent(std::filesystem::read_symlink(exe, error), program_, error) && !error) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Counts newlines, so a last line still being written is not included.
std::size_t Child::out_lines() const { return static_cast<std::size_t>(std::ranges::count(out(), '\n')); }

bool Child::wait_for_lines(std::size_t lines, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (out_lines() < lines) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

void Child::signal(int number) const {
  // The pid check matters: kill with -1 would signal every process it may reach.
  if (!status_ && pid_ > 0) ::kill(pid_, number);
}

std::optional<int> Child::wait(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!status_) {
    int raw = 0;
    const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      // Exit code 3 gives 3; death by SIGKILL, signal 9, gives 137.
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      // This call reports the time-out as absent, but a later wait() returns the stored 137.
      status_ = 128 + SIGKILL;
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

std::string Child::out() const { return read_text(*streams_ / "out"); }

std::string Child::err() const { return read_text(*streams_ / "err"); }

bool give_to_nobody(const std::filesystem::path& path) {
  if (::lchown(path.c_str(), kNobodyId, kNobodyId) != 0) return false;
  // Links are neither followed by lchown nor descended into, so targets outside the tree keep
  // their owner.
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(path))) return true;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
    if (::lchown(entry.path().c_str(), kNobodyId, kNobodyId) != 0) return false;
  }
  return true;
}

std::filesystem::path built_cli() {
  const char* dir = std::getenv("QUORVEX_BINARY_DIR");
  return std::filesystem::path(dir != nullptr ? dir : ".") / "bin" / "quorvex-cli";
}

std::filesystem::path sleep_named(const std::filesystem::path& folder, const std::string& name) {
  std::filesystem::create_directories(folder);
  const auto copy = folder / name;
  // It has to be a real copy, because /proc shows the target of a symlink and the chosen name
  // would be lost.
  std::filesystem::copy_file("/usr/bin/sleep", copy, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  return copy;
}

}  // namespace quorvex_test
