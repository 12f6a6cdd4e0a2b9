// quorvex-cli: the terminal front end of the agent.
#include "cli/cli.hpp"

#include <cstdio>

int main(int argc, char** argv) {
  const auto outcome = quorvex_lib::run_cli(argc, argv);
  if (!outcome) {
    std::fputs(quorvex_lib::cli::error_line(outcome.error()).c_str(), stderr);
    return 1;
  }
  return 0;
}
