// Runs the built quorvex-cli as a process and compares what it wrote with
// golden text. Check files hold cases of the form
//
//   # a comment
//   $ config get poll_seconds        the arguments ('' for an empty one)
//   > 15                             one expected line of standard output
//   ! error: Unknown setting 'x'.    one expected line of standard error
//   ? 1                              the exit status (0 when left out)
//
// Expected text is matched byte for byte except inside {{...}}, which holds
// a regular expression (ECMAScript) for machine-dependent parts. No ">" line
// means no output at all, no "!" line an empty standard error; the console
// log's time-stamped lines on standard error are left out before matching.
// "<" lines are fed to standard input. ${NAME} in any line is replaced by the
// runner's variables.
#pragma once

#include "support/temp_dir.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace quorvex_test::cli {

struct ToolRun {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal
};

inline std::filesystem::path built_tool() {
  const char* dir = std::getenv("QUORVEX_BINARY_DIR");
  if (dir == nullptr) throw std::runtime_error("QUORVEX_BINARY_DIR is not set");
  return std::filesystem::path(dir) / "bin" / "quorvex-cli";
}

// What to do with a process that never ends by itself (watch) once its
// output satisfies a condition.
struct StopWhen {
  std::function<bool(const std::string& out)> condition;
  // Close the reading end of its standard output instead of signalling it.
  bool close_output = false;
};

// Runs `program` with `args` and exactly the environment `env`, feeding it
// `input`, and collects both streams until it exits. It starts in
// `working_dir`, or in this process's working directory when that is empty.
inline ToolRun run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env, std::string_view input = "",
                           const StopWhen& stop = {}, const std::filesystem::path& working_dir = {}) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  if (!working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());

  std::vector<std::string> argv_text{program.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (spawned != 0) throw std::runtime_error("spawn failed");

  ToolRun run;
  std::size_t written = 0;
  int in_fd = in_pipe[1];
  if (input.empty()) {
    ::close(in_fd);
    in_fd = -1;
  }
  int fds[2] = {out_pipe[0], err_pipe[0]};
  std::string* sinks[2] = {&run.out, &run.err};
  bool stopped = false;
  while (fds[0] >= 0 || fds[1] >= 0) {
    if (!stopped && stop.condition && stop.condition(run.out)) {
      stopped = true;
      if (stop.close_output) {
        ::close(fds[0]);
        fds[0] = -1;
      } else {
        ::kill(pid, SIGTERM);
      }
    }
    pollfd polled[3] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}, {in_fd, POLLOUT, 0}};
    if (::poll(polled, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int index = 0; index < 2; ++index) {
      if (fds[index] < 0 || polled[index].revents == 0) continue;
      char buffer[65536];
      const ssize_t got = ::read(fds[index], buffer, sizeof buffer);
      if (got > 0) {
        sinks[index]->append(buffer, static_cast<std::size_t>(got));
      } else {
        ::close(fds[index]);
        fds[index] = -1;
      }
    }
    if (in_fd >= 0 && polled[2].revents != 0) {
      const ssize_t put = ::write(in_fd, input.data() + written, input.size() - written);
      if (put > 0) written += static_cast<std::size_t>(put);
      if (put <= 0 || written == input.size()) {
        ::close(in_fd);
        in_fd = -1;
      }
    }
  }
  if (in_fd >= 0) ::close(in_fd);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// A home folder and a data directory of their own, and the environment the
// tool runs in: nothing of the caller's session, no desktop bus.
class ToolEnv {
 public:
  ToolEnv() {
    std::filesystem::create_directories(root_.path() / "home");
    env_["HOME"] = (root_.path() / "home").string();
    env_["QUORVEX_DATA_DIR"] = data_dir().string();
    env_["NO_COLOR"] = "1";
    env_["PATH"] = "/usr/local/bin:/usr/bin:/bin";
    env_["XDG_DATA_HOME"] = (root_.path() / "home" / ".local" / "share").string();
    env_["XDG_STATE_HOME"] = (root_.path() / "home" / ".local" / "state").string();
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TMPDIR"}) {
      if (const char* value = std::getenv(name)) env_[name] = value;
    }
  }

  const TempDir& root() const { return root_; }
  std::filesystem::path data_dir() const { return root_.path() / "data"; }
  std::map<std::string, std::string>& env() { return env_; }
  void set(const std::string& name, const std::string& value) { env_[name] = value; }
  void unset(const std::string& name) { env_.erase(name); }
  // Where the tool starts, for relative paths; the test's own by default.
  void set_working_dir(std::filesystem::path dir) { working_dir_ = std::move(dir); }

  ToolRun run(const std::vector<std::string>& args, std::string_view input = "", const StopWhen& stop = {}) const {
    return run_process(tool_, args, env_, input, stop, working_dir_);
  }
  void use_tool(std::filesystem::path tool) { tool_ = std::move(tool); }

 private:
  TempDir root_;
  std::map<std::string, std::string> env_;
  std::filesystem::path tool_ = built_tool();
  std::filesystem::path working_dir_;
};

inline std::string regex_escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (std::string_view(R"(\^$.|?*+()[]{}/-)").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// Literal text with {{regex}} holes, as one regular expression.
inline std::regex golden_pattern(std::string_view expected) {
  std::string pattern;
  std::size_t pos = 0;
  while (pos < expected.size()) {
    const auto open = expected.find("{{", pos);
    if (open == std::string_view::npos) {
      pattern += regex_escape(expected.substr(pos));
      break;
    }
    const auto close = expected.find("}}", open + 2);
    if (close == std::string_view::npos) throw std::runtime_error("unclosed {{ in golden text");
    pattern += regex_escape(expected.substr(pos, open - pos));
    pattern += "(?:" + std::string(expected.substr(open + 2, close - open - 2)) + ")";
    pos = close + 2;
  }
  return std::regex(pattern);
}

inline bool matches_golden(const std::string& actual, std::string_view expected) {
  return std::regex_match(actual, golden_pattern(expected));
}

// Standard error without the console log's time-stamped lines.
inline std::string without_log_lines(const std::string& err) {
  static const std::regex log_line(R"(^\d{4}-\d\d-\d\dT\S+\s+(TRACE|DEBUG|INFO|WARN|ERROR)\b.*$)");
  std::istringstream lines(err);
  std::string kept;
  std::string line;
  while (std::getline(lines, line)) {
    if (std::regex_match(line, log_line)) continue;
    kept += line + "\n";
  }
  if (!err.empty() && err.back() != '\n' && !kept.empty()) kept.pop_back();
  return kept;
}

struct CheckCase {
  int line = 0;
  std::vector<std::string> args;
  std::string input;
  std::string out;
  std::string err;
  int status = 0;
};

// Splits an argument line: blanks separate words, '...' quotes a word (''
// is the empty word).
inline std::vector<std::string> split_args(std::string_view line) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    if (pos >= line.size()) break;
    std::string word;
    while (pos < line.size() && line[pos] != ' ') {
      if (line[pos] == '\'') {
        const auto close = line.find('\'', pos + 1);
        if (close == std::string_view::npos) throw std::runtime_error("unclosed quote");
        word.append(line.substr(pos + 1, close - pos - 1));
        pos = close + 1;
        continue;
      }
      word += line[pos++];
    }
    words.push_back(std::move(word));
  }
  return words;
}

inline std::string substitute(std::string line, const std::map<std::string, std::string>& vars) {
  for (const auto& [name, value] : vars) {
    const std::string key = "${" + name + "}";
    for (auto at = line.find(key); at != std::string::npos; at = line.find(key, at + value.size())) {
      line.replace(at, key.size(), value);
    }
  }
  return line;
}

inline std::vector<CheckCase> read_check_text(const std::string& text, const std::map<std::string, std::string>& vars) {
  std::vector<CheckCase> cases;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    line = substitute(line, vars);
    const char kind = line[0];
    const std::string rest = line.size() > 2 ? line.substr(2) : "";
    if (kind == '$') {
      cases.push_back(CheckCase{number, split_args(rest), "", "", "", 0});
      continue;
    }
    if (cases.empty()) throw std::runtime_error("check line before the first $ line");
    CheckCase& current = cases.back();
    if (kind == '<') current.input += rest + "\n";
    if (kind == '>') current.out += rest + "\n";
    if (kind == '!') current.err += rest + "\n";
    if (kind == '?') current.status = std::stoi(rest);
  }
  return cases;
}

inline std::string describe(const CheckCase& check) {
  std::string text = "line " + std::to_string(check.line) + ": $";
  for (const auto& arg : check.args) text += " '" + arg + "'";
  return text;
}

// Runs every case of the text in order in one environment.
inline void run_check_text(ToolEnv& env, const std::string& text, const std::map<std::string, std::string>& vars = {}) {
  for (const auto& check : read_check_text(text, vars)) {
    const ToolRun run = env.run(check.args, check.input);
    SCOPED_TRACE(describe(check));
    EXPECT_EQ(run.status, check.status) << "stdout:\n" << run.out << "stderr:\n" << run.err;
    EXPECT_TRUE(matches_golden(run.out, check.out)) << "expected stdout:\n" << check.out << "actual:\n" << run.out;
    const std::string err = without_log_lines(run.err);
    EXPECT_TRUE(matches_golden(err, check.err)) << "expected stderr:\n" << check.err << "actual:\n" << run.err;
  }
}

inline std::string read_check_file(const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(QUORVEX_SOURCE_DIR) / "tests" / "cli" / name;
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace quorvex_test::cli
