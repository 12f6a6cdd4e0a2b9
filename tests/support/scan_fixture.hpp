// An agent on the test's data directory whose engine reads scripted system
// and Wi-Fi readings, sleeps on a fake clock, probes a loopback server and
// watches a fixture log folder. Nothing a scan does here leaves the machine.
#pragma once

#include "agent/agent.hpp"
#include "support/engine_doubles.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quorvex_test {

struct ScanSeams {
  std::shared_ptr<FakeMonotonicClock> clock = std::make_shared<FakeMonotonicClock>();
  std::shared_ptr<FakeSleeper> sleeper = std::make_shared<FakeSleeper>(clock);
  std::shared_ptr<FakeSystemSampler> sampler = std::make_shared<FakeSystemSampler>();
  std::shared_ptr<FakeWifiReader> wifi = std::make_shared<FakeWifiReader>();

  quorvex_lib::rules::EngineSeams engine_seams() const { return {sampler, wifi, clock, sleeper}; }
};

class ScanTest : public testing::Test {
 protected:
  // Creates the agent and points its targets at the loopback server and its
  // watched logs at the fixture folder, before any scan.
  std::shared_ptr<quorvex_lib::agent::AgentState> make_agent(const ScanSeams& seams) {
    auto agent = quorvex_lib::agent::AgentState::init(seams.engine_seams());
    EXPECT_TRUE(agent) << agent.error().chain();
    if (!agent) return nullptr;
    auto saved = (*agent)->store().modify_settings([&](quorvex_lib::models::AppSettings& settings) {
      settings.latency_targets = {quorvex_lib::models::LatencyTarget::make(server_.url(), "Loopback")};
      settings.file_log_paths = {logs_.path().string()};
      settings.excluded_log_paths.clear();
      return quorvex_lib::Result<bool>(true);
    });
    EXPECT_TRUE(saved) << saved.error().chain();
    return *agent;
  }

  // Runs a scan and fails the test on an error.
  quorvex_lib::rules::ScanResult scan(quorvex_lib::agent::AgentState& agent) {
    auto result = agent.run_scan();
    EXPECT_TRUE(result) << result.error().chain();
    return result ? std::move(*result) : quorvex_lib::rules::ScanResult{};
  }

  // Appends text to a fixture log file (created when missing).
  std::filesystem::path append_log(std::string_view name, std::string_view text);

  std::filesystem::path data_dir() const;
  std::filesystem::path db_path() const { return data_dir() / "quorvex.db"; }

  LoopbackServer server_;
  TempDir logs_;
};

}  // namespace quorvex_test
