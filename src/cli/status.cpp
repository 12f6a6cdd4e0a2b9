// status: whether the desktop program runs, and a snapshot of the database.
#include "agent/agent.hpp"
#include "cli/commands.hpp"
#include "cli/output.hpp"
#include "ipc/ipc.hpp"

namespace quorvex_lib::cli {
namespace {

// A week of samples is enough to find the newest one.
constexpr std::int64_t kStatusHours = 168;

Result<void> status() {
  const bool running = ipc::agent_running();
  say("Agent: {}\n", running ? "running" : "stopped");
  // A program still in its first scan has no pid file yet, and one left by
  // an earlier run names no live desktop program: no pid line then.
  const auto pid = running ? ipc::running_pid() : std::nullopt;
  if (pid) say("PID:   {}\n", *pid);
  TRY(flush_output());
  auto agent = TRY(agent::AgentState::init());
  const auto issues = TRY(agent->store().list_issues(false));
  std::uint64_t counts[3] = {0, 0, 0};
  for (const auto& issue : issues) ++counts[static_cast<int>(issue.severity)];
  say("Open:  {} critical, {} warning, {} info\n", counts[0], counts[1], counts[2]);
  const auto points = TRY(agent->store().timeline(kStatusHours));
  if (points.empty()) {
    say("Score: no samples recorded yet\n");
    return {};
  }
  const auto& newest = points.back();
  const unsigned score = newest.score;
  say("Score: {} ({}) at {}\n", score, score_label(score), newest.timestamp);
  return {};
}

}  // namespace

void add_status_command(Grammar& grammar) {
  CLI::App& command =
      grammar.command(grammar.root(), "status", "Show whether the agent is running plus a health snapshot");
  grammar.on_run(command, [] { return status(); });
}

}  // namespace quorvex_lib::cli
