// timeline, export and platform.
#include "cli/commands.hpp"
#include "cli/output.hpp"

namespace quorvex_lib::cli {
namespace {

#ifdef __APPLE__
constexpr const char* kPlatformName = "macos";
#else
constexpr const char* kPlatformName = "linux";
#endif

}  // namespace

void add_platform_command(Grammar& grammar) {
  CLI::App& command = grammar.command(grammar.root(), "platform", "Print the detected platform");
  grammar.on_run(command, []() -> Result<void> {
    say("{}\n", kPlatformName);
    return {};
  });
}

}  // namespace quorvex_lib::cli
