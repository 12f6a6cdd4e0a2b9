#include "support/doubles.hpp"

namespace quorvex_test {

void install_test_doubles() {}

}  // namespace quorvex_test
