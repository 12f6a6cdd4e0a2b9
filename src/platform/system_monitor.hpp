// Opening the system's own process monitor, without waiting for it.
#pragma once

#include "core/error.hpp"

namespace quorvex_lib::platform {

// Starts the first monitor program found on PATH. Fails with the system's
// description of the start failure, e.g. "No such file or directory (os error 2)".
Result<void> open_system_monitor();

}  // namespace quorvex_lib::platform
