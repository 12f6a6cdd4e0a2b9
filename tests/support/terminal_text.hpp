// Whether text that reached a terminal or a log file carries anything that
// would act on the terminal showing it.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorvex_test {

// The offset of the first byte of `text` that a terminal would act on or
// that is not UTF-8: a C0 control other than line feed and tab, DEL, a C1
// control (U+0080 to U+009F) or the start of an invalid sequence; npos when
// there is none.
std::size_t first_raw_control(std::string_view text);

}  // namespace quorvex_test
