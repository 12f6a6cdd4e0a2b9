// What every scanning test needs first: reachability targets on a local
// HTTP server and watched logs in a fixture folder, never the internet.
#pragma once

#include "cli/tool.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace quorvex_test::cli {

// An HTTP server on 127.0.0.1 answering every GET with 200.
class LoopbackSite {
 public:
  LoopbackSite() {
    server_.Get(".*", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("ok", "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LoopbackSite() {
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

inline nlohmann::json run_json(const ToolEnv& env, const std::vector<std::string>& args) {
  const ToolRun run = env.run(args);
  EXPECT_EQ(run.status, 0) << run.err;
  return nlohmann::json::parse(run.out);
}

inline void run_ok(const ToolEnv& env, const std::vector<std::string>& args) {
  const ToolRun run = env.run(args);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
}

// Points the tool's settings at `site` (labelled "local") and at `logs` only.
// The local target is added before the others go, so the list is never empty
// (an empty list is refilled with the defaults when the store next opens).
inline void prepare_for_scans(const ToolEnv& env, const LoopbackSite& site, const std::filesystem::path& logs) {
  run_ok(env, {"latency", "add", site.url(), "--label", "local"});
  for (const auto& target : run_json(env, {"latency", "list", "--json"})) {
    const std::string url = target["url"];
    if (url != site.url()) run_ok(env, {"latency", "remove", url});
  }
  const auto listed = run_json(env, {"sources", "list", "--json"});
  for (const auto& path : listed["watched"]) {
    run_ok(env, {"sources", "watch", "remove", path.get<std::string>()});
  }
  std::filesystem::create_directories(logs);
  run_ok(env, {"sources", "watch", "add", logs.string()});
}

}  // namespace quorvex_test::cli
