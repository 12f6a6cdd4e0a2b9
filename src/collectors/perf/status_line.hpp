// The one sentence the user reads beside the score.
#pragma once

#include <cstdint>
#include <string>

namespace quorvex_lib::collectors::perf {

std::string status_line(std::uint8_t score, std::uint64_t open_critical, std::uint64_t open_warning);

}  // namespace quorvex_lib::collectors::perf
