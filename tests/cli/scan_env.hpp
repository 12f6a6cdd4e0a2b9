// What every scanning test needs first: reachability targets on a local
// HTTP server and watched logs in a fixture folder, never the internet.
#pragma once

#include "cli/tool.hpp"
#include "support/loopback_server.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace quorvex_test::cli {

inline nlohmann::json run_json(const ToolEnv& env, const std::vector<std::string>& args) {
  const ToolRun run = env.run(args);
  EXPECT_EQ(run.status, 0) << run.err;
  return nlohmann::json::parse(run.out);
}

inline void run_ok(const ToolEnv& env, const std::vector<std::string>& args) {
  const ToolRun run = env.run(args);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
}

// Points the tool's settings at the one target `target_url` (labelled
// "local") and at `logs` only. The local target is added before the others
// go, so the list is never empty (an empty list is refilled with the defaults
// when the store next opens).
inline void prepare_for_scans(const ToolEnv& env, const std::string& target_url, const std::filesystem::path& logs) {
  run_ok(env, {"latency", "add", target_url, "--label", "local"});
  for (const auto& target : run_json(env, {"latency", "list", "--json"})) {
    const std::string url = target["url"];
    if (url != target_url) run_ok(env, {"latency", "remove", url});
  }
  const auto listed = run_json(env, {"sources", "list", "--json"});
  for (const auto& path : listed["watched"]) {
    run_ok(env, {"sources", "watch", "remove", path.get<std::string>()});
  }
  std::filesystem::create_directories(logs);
  run_ok(env, {"sources", "watch", "add", logs.string()});
}

inline void prepare_for_scans(const ToolEnv& env, const LoopbackServer& site, const std::filesystem::path& logs) {
  prepare_for_scans(env, site.url(), logs);
}

}  // namespace quorvex_test::cli
