// The desktop program from its entry to the end of the process.
#include "logbook/install.hpp"
#include "logbook/log.hpp"
#include "shell/shell_core.hpp"
#include "shell/window_shell.hpp"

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

}  // namespace

int run_until_exit(int argc, char** argv, const MakeShell& make_shell, const MakeAgent& make_agent,
                   ShellOptions options) {
  logbook::init_tracing();
  LOG_INFO(kLogTarget, "Quorvex starting up");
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
  return core->window().run_event_loop();
}

[[noreturn]] void end_process(int status) {
  // Every log line is written when it is logged; only the C streams buffer.
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}

int run(int argc, char** argv, const MakeShell& make_shell, const MakeAgent& make_agent) {
  end_process(run_until_exit(argc, argv, make_shell, make_agent, {}));
}

}  // namespace quorvex_lib::shell
