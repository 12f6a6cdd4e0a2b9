#include "cli/cli.hpp"
#include "cli/commands.hpp"
#include "cli/grammar.hpp"
#include "cli/output.hpp"
#include "logbook/install.hpp"
#include "store/data_dir.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace quorvex_lib {
namespace cli {
namespace {

constexpr const char* kDataDirVariable = "QUORVEX_DATA_DIR";
constexpr const char* kConsoleFilterVariable = "QUORVEX_CONSOLE_LOG";
constexpr const char* kToolConsoleFilter = "warn";

void add_commands(Grammar& grammar) {
  add_start_command(grammar);
  add_stop_command(grammar);
  add_status_command(grammar);
  add_open_command(grammar);
  add_scan_command(grammar);
  add_watch_command(grammar);
  add_health_command(grammar);
  add_metrics_command(grammar);
  add_issues_command(grammar);
  add_groups_command(grammar);
  add_sources_command(grammar);
  add_channels_command(grammar);
  add_latency_command(grammar);
  add_timeline_command(grammar);
  add_config_command(grammar);
  add_gemini_command(grammar);
  add_export_command(grammar);
  add_platform_command(grammar);
}

// The tool's own environment, which a launched desktop program inherits.
void prepare_environment(const Grammar& grammar) {
  if (const auto& dir = grammar.data_dir()) ::setenv(kDataDirVariable, dir->c_str(), 1);
  if (std::getenv(kConsoleFilterVariable) == nullptr) ::setenv(kConsoleFilterVariable, kToolConsoleFilter, 1);
}

// The command's body and whether it uses the data folder; the grammar,
// every command's options and texts, is gone before the body runs (`watch`
// runs for as long as it is left to).
ParseOutcome parse_command_line(int argc, char** argv) {
  Grammar grammar;
  add_commands(grammar);
  ParseOutcome outcome = grammar.parse(argc, argv);
  if (!outcome.action) {
    (void)flush_output();
    std::fflush(stderr);
    std::exit(outcome.exit_status);
  }
  prepare_environment(grammar);
  return outcome;
}

}  // namespace

Result<void> run(int argc, char** argv) {
  // A closed pipe becomes a write error of the command instead of a signal.
  std::signal(SIGPIPE, SIG_IGN);
  const ParseOutcome command = parse_command_line(argc, argv);
  if (command.data_dir_use == DataDirUse::used) TRY(store::check_data_dir(store::data_dir()));
  logbook::init_tracing(command.console);
  auto result = command.action();
  auto flushed = flush_output();
  if (!result) return result;
  return flushed;
}

}  // namespace cli

Result<void> run_cli(int argc, char** argv) { return cli::run(argc, argv); }

}  // namespace quorvex_lib
