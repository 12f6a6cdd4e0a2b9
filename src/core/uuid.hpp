// Random identifiers for new rows.
#pragma once

#include <string>

namespace quorvex_lib::uuid {

// A random (version 4) UUID in its 36-character lowercase hyphenated form.
std::string v4();

}  // namespace quorvex_lib::uuid
