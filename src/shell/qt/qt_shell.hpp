// The Qt 6 side of the WindowShell seam: the application, the window
// "main", the tray icon "main", notifications and the page bridge. The only
// code of the program that includes Qt.
#pragma once

#include "shell/window_shell.hpp"

#include <memory>

namespace quorvex_lib::shell::qt {

// Builds the application (registering the page's scheme first), the hidden
// window and the tray icon. Matches shell::MakeShell.
Result<std::unique_ptr<WindowShell>> make_qt_shell(int& argc, char** argv, ShellHandlers& handlers);

}  // namespace quorvex_lib::shell::qt
