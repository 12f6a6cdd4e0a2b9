// Tables in tests/fixtures/ that the web interface's tests read too: both
// suites check the same rows, so the page and the library cannot drift apart.
#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

namespace quorvex_test {

// The parsed file tests/fixtures/<name>; a missing file fails the test.
nlohmann::json read_shared_fixture(std::string_view name);

}  // namespace quorvex_test
