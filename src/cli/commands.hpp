// Each command registers its grammar and its body; run() adds them in the
// order of the help listing.
#pragma once

#include "cli/grammar.hpp"

namespace quorvex_lib::cli {

void add_start_command(Grammar& grammar);
void add_stop_command(Grammar& grammar);
void add_open_command(Grammar& grammar);
void add_platform_command(Grammar& grammar);

}  // namespace quorvex_lib::cli
