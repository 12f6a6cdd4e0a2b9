// The part of the process environment the web engine reads or writes, set
// in the program's entry: the environment may change only while the
// program runs no thread yet (a write that adds or replaces an entry can
// free the array or the text that a getenv on another thread walks).
#pragma once

namespace quorvex_lib::shell::qt {

// Adds the program's switches to QTWEBENGINE_CHROMIUM_FLAGS and gives every
// variable the engine writes as it starts the value it writes there. Called
// first in main, before any thread exists.
void set_up_engine_environment();

}  // namespace quorvex_lib::shell::qt
