// Tables shared with the web interface's tests: both suites read the same
// files, so the page and the library cannot drift apart.
#include "models/paths.hpp"
#include "models/settings.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

namespace quorvex_lib::models {
namespace {

nlohmann::json read_fixture(const char* name) {
  const auto path = std::filesystem::path(QUORVEX_SOURCE_DIR) / "tests" / "fixtures" / name;
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  return nlohmann::json::parse(in);
}

TEST(SharedFixtures, GroupKeysMatchTheWebTable) {
  const auto fixture = read_fixture("group_keys.json");
  ASSERT_FALSE(fixture.at("rows").empty());
  for (const auto& row : fixture.at("rows")) {
    const auto source = row.at("source").get<std::string>();
    EXPECT_EQ(issue_group_key(source), row.at("key").get<std::string>()) << source;
  }
}

TEST(SharedFixtures, DefaultLatencyTargetsMatchTheDemoList) {
  const auto fixture = read_fixture("default_latency_targets.json");
  const auto targets = default_latency_targets();
  ASSERT_EQ(targets.size(), fixture.at("targets").size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    EXPECT_EQ(targets[i].url, fixture.at("targets").at(i).at("url").get<std::string>());
    EXPECT_EQ(targets[i].label, fixture.at("targets").at(i).at("label").get<std::string>());
  }
}

}  // namespace
}  // namespace quorvex_lib::models
