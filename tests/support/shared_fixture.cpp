/*
 * Parses a JSON table from the source tree; a missing file is first reported with its path, then
 * the parse throws.
 */
#include "support/shared_fixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quorvex_test {

nlohmann::json read_shared_fixture(std::string_view name) {
  const auto path = std::filesystem::path(QUORVEX_SOURCE_DIR) / "tests" / "fixtures" / name;
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  return nlohmann::json::parse(in);
}

}  // namespace quorvex_test
