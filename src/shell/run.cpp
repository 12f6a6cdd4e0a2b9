// The desktop program from its entry to the end of the process.
#include "agent/agent.hpp"
#include "ipc/ipc.hpp"
#include "logbook/install.hpp"
#include "logbook/log.hpp"
#include "shell/shell_core.hpp"
#include "shell/signal_pipe.hpp"
#include "shell/window_shell.hpp"
#include "store/data_dir.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include <cstdio>
#include <string>

namespace quorvex_lib::shell {
namespace {

constexpr std::string_view kAgentFailed = "failed to initialize Quorvex agent";

void print_fatal(const std::string& text) {
  const std::string line = text + "\n";
  std::fputs(line.c_str(), stderr);
}

// Two programs on one store would double every scan and notification, and
// the pid file would name only one of them. The lock is taken before the
// agent exists because the pid file is written only after the first scan.
// True when another program holds the data directory: it has been asked to
// show its window (unless this start was at login) and this one ends.
bool hand_over_to_running_program(int argc, const char* const* argv) {
  const auto held = ipc::hold_instance_lock();
  if (!held) {
    // A file system without locks: run as before rather than not at all.
    LOG_WARN(kLogTarget, "could not take the instance lock", {"error", held.error().chain()});
    return false;
  }
  if (*held) return false;
  if (const auto pid = ipc::running_pid()) {
    LOG_INFO(kLogTarget, fmt::format("Quorvex is already running (pid {})", *pid));
  }
  if (started_via_autostart(argc, argv)) return true;
  if (auto written = ipc::write_control({"open", std::nullopt}); !written) {
    LOG_WARN(kLogTarget, "could not ask the running Quorvex to show its window", {"error", written.error().chain()});
  }
  return true;
}

}  // namespace

int run_until_exit(int argc, char** argv, const MakeShell& make_shell, const MakeAgent& make_agent,
                   ShellOptions options) {
  // Before the first log line, which opens the activity log in the folder.
  if (auto checked = store::check_data_dir(store::data_dir()); !checked) {
    print_fatal(fmt::format("{}: {}", kAgentFailed, checked.error().chain()));
    return 1;
  }
  logbook::init_tracing();
  LOG_INFO(kLogTarget, "Quorvex starting up");
  if (hand_over_to_running_program(argc, argv)) return 0;
  auto agent = make_agent();
  if (!agent) {
    print_fatal(fmt::format("{}: {}", kAgentFailed, agent.error().chain()));
    return 1;
  }
  // The threads hold the core and the log listener holds the shell, for as
  // long as the process runs.
  auto core = std::make_shared<ShellCore>(std::move(*agent), std::move(options));
  // The toolkit keeps a reference to the count for its whole life.
  static int shell_argc = 0;
  shell_argc = argc;
  auto shell = make_shell(shell_argc, argv, *core);
  if (!shell) {
    print_fatal(fmt::format("{}: {}", kShellFailed, shell.error().chain()));
    return 1;
  }
  core->attach(std::shared_ptr<WindowShell>(std::move(*shell)));
  if (auto set_up = core->setup(argc, argv); !set_up) {
    print_fatal(set_up.error().chain());
    return 1;
  }
  const int status = core->window().run_event_loop();
  // The process ends without destroying the agent (its threads may still
  // reach it), so the store is closed here: the last program out leaves an
  // empty write-ahead log.
  core->agent().store().close();
  return status;
}

[[noreturn]] void end_process(int status) {
  // Every log line is written when it is logged; only the C streams buffer.
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}

int run(int argc, char** argv, const MakeShell& make_shell, const MakeAgent& make_agent) {
  // A logout or a service manager's stop may come while the store opens or
  // the first scan runs, before the toolkit has a loop to hear it; held in
  // the pipe until then, it still ends the program as a later one does.
  (void)terminate_signal_pipe();
  end_process(run_until_exit(argc, argv, make_shell, make_agent, {}));
}

}  // namespace quorvex_lib::shell
