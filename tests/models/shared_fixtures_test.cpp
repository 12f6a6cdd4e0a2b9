// Tables shared with the web interface's tests: both suites read the same
// files, so the page and the library cannot drift apart.
#include "models/paths.hpp"
#include "models/settings.hpp"

#include <gtest/gtest.h>

#include "support/shared_fixture.hpp"

namespace quorvex_lib::models {
namespace {

using quorvex_test::read_shared_fixture;

TEST(SharedFixtures, GroupKeysMatchTheWebTable) {
  const auto fixture = read_shared_fixture("group_keys.json");
  ASSERT_FALSE(fixture.at("rows").empty());
  for (const auto& row : fixture.at("rows")) {
    const auto source = row.at("source").get<std::string>();
    EXPECT_EQ(issue_group_key(source), row.at("key").get<std::string>()) << source;
  }
}

TEST(SharedFixtures, DefaultLatencyTargetsMatchTheDemoList) {
  const auto fixture = read_shared_fixture("default_latency_targets.json");
  const auto targets = default_latency_targets();
  ASSERT_EQ(targets.size(), fixture.at("targets").size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    EXPECT_EQ(targets[i].url, fixture.at("targets").at(i).at("url").get<std::string>());
    EXPECT_EQ(targets[i].label, fixture.at("targets").at(i).at("label").get<std::string>());
  }
}

}  // namespace
}  // namespace quorvex_lib::models
