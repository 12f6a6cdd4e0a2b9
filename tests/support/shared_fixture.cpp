#include "support/shared_fixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quorvex_test {

nlohmann::json read_shared_fixture(std::string_view name) {
  const auto path = std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures" / name;
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  return nlohmann::json::parse(in);
}

}  // namespace quorvex_test
