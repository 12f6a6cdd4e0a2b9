// quorvex: the desktop program, the shell core on its Qt adapter.
#include "agent/agent.hpp"
#include "shell/qt/engine_environment.hpp"
#include "shell/qt/qt_shell.hpp"
#include "shell/window_shell.hpp"

int main(int argc, char** argv) {
  quorvex_lib::shell::qt::set_up_engine_environment();
  quorvex_lib::shell::run(argc, argv, quorvex_lib::shell::qt::make_qt_shell,
                          [] { return quorvex_lib::agent::AgentState::init(); });
}
