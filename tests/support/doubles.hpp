// Process-wide test doubles the test main installs before any test runs.
#pragma once

namespace quorvex_test {

void install_test_doubles();

}  // namespace quorvex_test
