// timeline, export and platform.
#include "cli/commands.hpp"
#include "cli/output.hpp"
#include "platform/profile.hpp"

namespace quorvex_lib::cli {

void add_platform_command(Grammar& grammar) {
  CLI::App& command = grammar.command(grammar.root(), "platform", "Print the detected platform");
  grammar.on_run(command, []() -> Result<void> {
    say("{}\n", platform::current_profile().platform_name);
    return {};
  });
}

}  // namespace quorvex_lib::cli
