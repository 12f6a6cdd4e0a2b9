// What the system tells about another process of this user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvex_lib::platform {

// The file name of the program that process `pid` runs: the last component
// of its executable's path, without the " (deleted)" that follows a program
// replaced on disk while it runs (an upgrade). None when there is no such
// process, it has ended (a zombie), or this user may not look at it.
std::optional<std::string> executable_name(std::uint32_t pid);

}  // namespace quorvex_lib::platform
