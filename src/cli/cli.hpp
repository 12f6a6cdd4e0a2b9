// The command-line tool: parse the arguments, prepare the environment,
// install the log and run one command.
#pragma once

#include "core/error.hpp"

namespace quorvex_lib {
namespace cli {

// Runs the tool. Help, version and usage errors end the process at once with
// status 0 or 2; otherwise the command's outcome is returned.
Result<void> run(int argc, char** argv);

}  // namespace cli

// The tool's entry into the library.
Result<void> run_cli(int argc, char** argv);

}  // namespace quorvex_lib
