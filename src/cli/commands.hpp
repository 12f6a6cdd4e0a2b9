// Each command registers its grammar and its body; run() adds them in the
// order of the help listing.
#pragma once

#include "cli/grammar.hpp"

namespace quorvex_lib::cli {

void add_start_command(Grammar& grammar);
void add_stop_command(Grammar& grammar);
void add_status_command(Grammar& grammar);
void add_open_command(Grammar& grammar);
void add_scan_command(Grammar& grammar);
void add_watch_command(Grammar& grammar);
void add_health_command(Grammar& grammar);
void add_metrics_command(Grammar& grammar);
void add_issues_command(Grammar& grammar);
void add_groups_command(Grammar& grammar);
void add_sources_command(Grammar& grammar);
void add_channels_command(Grammar& grammar);
void add_latency_command(Grammar& grammar);
void add_timeline_command(Grammar& grammar);
void add_config_command(Grammar& grammar);
void add_gemini_command(Grammar& grammar);
void add_export_command(Grammar& grammar);
void add_platform_command(Grammar& grammar);

}  // namespace quorvex_lib::cli
