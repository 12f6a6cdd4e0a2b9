// Where the activity log and the control files live.
#pragma once

#include <filesystem>

namespace quorvex_lib::logbook::detail {

// The shared data directory, read afresh at each call.
std::filesystem::path data_dir();

}  // namespace quorvex_lib::logbook::detail
