// The command-line tool: parse the arguments, prepare the environment,
// install the log and run one command.
#pragma once

#include "core/error.hpp"

#include <string>

namespace quorvex_lib {
namespace cli {

// Runs the tool. Help, version and usage errors end the process at once with
// status 0 or 2; otherwise the command's outcome is returned.
Result<void> run(int argc, char** argv);

// The line the tool ends with when a command fails: "error: ", the error's
// whole chain, shown as the console shows outside text, and a line end.
std::string error_line(const Error& error);

}  // namespace cli

// The tool's entry into the library.
Result<void> run_cli(int argc, char** argv);

}  // namespace quorvex_lib
