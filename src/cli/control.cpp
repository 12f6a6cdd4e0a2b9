// start, stop and open: the commands that steer the desktop program through
// its pid file and control file. status lives in status.cpp.
#include "cli/commands.hpp"
#include "cli/output.hpp"
#include "ipc/ipc.hpp"
#include "platform/directories.hpp"

#include <spawn.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>

// Starts, stops and focuses the desktop program from the terminal. Each command first asks whether
// the program is running. If it is, a request is written with ipc::write_control() and the command
// returns without waiting for an answer; if not, `start` launches the program found beside the
// tool, `stop` only prints a note and `open` fails. The declaration below is needed because POSIX
// leaves it to the program; launch() uses it to pass on the tool's environment.
extern char** environ;

namespace quorvex_lib::cli {
namespace {

constexpr const char* kAlreadyRunning = "Quorvex is already running; brought the window to the front.\n";
constexpr const char* kNotRunningNote = "Quorvex agent is not running.\n";
constexpr const char* kNotRunningError = "Quorvex agent is not running. Start it with `quorvex-cli start`.";
constexpr const char* kMissingDesktopProgram =
    "Could not find the Quorvex app binary at {}. Launch the app manually, then use `quorvex-cli open`.";
// The views a user may ask for, in the order the error lists them.
constexpr std::array<std::string_view, 5> kOpenViews{"home", "issues", "timeline", "logs", "settings"};

struct StartArgs {
  bool autostart = false;
};

struct OpenArgs {
  std::optional<std::string> view;
};

Result<void> launch(const std::filesystem::path& program, bool autostart) {
  std::vector<std::string> words{program.string()};
  if (autostart) words.emplace_back("--autostart");
  // These pointers lead into the strings of `words`, so that vector must be complete before they
  // are taken and must outlive the spawn call. The null pointer ends the list, as posix_spawn
  // requires.
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  // The tool ignores SIGPIPE; the desktop program must not inherit that.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // The set of signals given above takes effect only with this flag.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int status = ::posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number instead of setting errno. Zero means the child was
  // created; the tool does not wait for it or learn how it fares.
  if (status != 0) return fail(Error(std::strerror(status)).context("failed to launch Quorvex app"));
  return {};
}

Result<void> start(const StartArgs& args) {
  // A running program is asked to open its window instead of being launched a second time;
  // --autostart has no effect on this path.
  if (ipc::agent_running()) {
    TRY(ipc::write_control({"open", std::nullopt}));
    say(kAlreadyRunning);
    return {};
  }
  const auto tool = TRY_CONTEXT(platform::own_executable(), "resolve CLI path");
  const auto folder = tool.parent_path();
  if (folder.empty()) return fail("cannot resolve CLI directory");
  const auto program = folder / ipc::kDesktopProgramName;
  struct stat info {};
  // Looking first gives a missing program its own message, with the path and a way forward,
  // instead of a bare launch error.
  if (::stat(program.c_str(), &info) != 0) return fail(fmt::format(kMissingDesktopProgram, program.string()));
  TRY(launch(program, args.autostart));
  say("Launched Quorvex ({}).\n", program.string());
  return {};
}

Result<void> stop() {
  // Having nothing to stop counts as success, so `stop` can be repeated.
  if (!ipc::agent_running()) {
    say(kNotRunningNote);
    return {};
  }
  TRY(ipc::write_control({"quit", std::nullopt}));
  say("Stop signal sent to the Quorvex agent.\n");
  return {};
}

std::string view_list() {
  std::string names;
  for (const auto view : kOpenViews) {
    // The separator goes in front of each name but the first, giving "home, issues, timeline,
    // logs, settings".
    if (!names.empty()) names += ", ";
    names += view;
  }
  return names;
}

Result<void> open(const OpenArgs& args) {
  if (!ipc::agent_running()) return fail(kNotRunningError);
  // An unknown view is reported only while the program runs, since the check above comes first.
  // Without --view the absent value is passed on in the request.
  if (args.view && std::ranges::find(kOpenViews, std::string_view(*args.view)) == kOpenViews.end()) {
    return fail(fmt::format("Unknown view '{}'. Use one of: {}", *args.view, view_list()));
  }
  TRY(ipc::write_control({"open", args.view}));
  say("Requested the Quorvex window.\n");
  return {};
}

}  // namespace

void add_start_command(Grammar& grammar) {
  auto args = std::make_shared<StartArgs>();
  CLI::App& command =
      grammar.command(grammar.root(), "start", "Launch the tray agent (or focus it if already running)");
  command.add_flag("--autostart", args->autostart, "Pass through the autostart flag to the launched app");
  grammar.on_run(command, [args] { return start(*args); });
}

void add_stop_command(Grammar& grammar) {
  CLI::App& command = grammar.command(grammar.root(), "stop", "Ask the running tray agent to quit");
  grammar.on_run(command, [] { return stop(); });
}

void add_open_command(Grammar& grammar) {
  auto args = std::make_shared<OpenArgs>();
  CLI::App& command =
      grammar.command(grammar.root(), "open", "Focus the running app window, optionally on a specific view");
  grammar.text_option(command, "--view", "VIEW", args->view, "View to open: home | issues | timeline | settings");
  grammar.on_run(command, [args] { return open(*args); });
}

}  // namespace quorvex_lib::cli
