// Where the user's folders are. Looked up afresh at every call: the
// command-line tool and the tests change the environment before use.
#pragma once

#include "core/error.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace quorvex_lib::platform {

// The user's home folder; absent when none is known.
std::optional<std::filesystem::path> home_dir();

// The per-user folder applications keep their data in; absent when the
// platform names none (then callers fall back to the working directory).
std::optional<std::filesystem::path> user_data_dir();

// The per-user configuration folder.
std::optional<std::filesystem::path> user_config_dir();

// The per-user folder for logs and other state that is not data.
std::optional<std::filesystem::path> user_state_dir();

// The path this program was started by, as given to exec (links kept, so
// an upgraded program is found by its name, not as a "(deleted)" inode); a
// relative one is taken from the working directory.
Result<std::filesystem::path> own_executable();

// The XDG base-directory rule: the variable's value when it is an absolute
// path, else `home` joined with `fallback`, else nothing.
std::optional<std::filesystem::path> xdg_base_dir(std::optional<std::string_view> variable_value,
                                                  const std::optional<std::filesystem::path>& home,
                                                  std::string_view fallback);

}  // namespace quorvex_lib::platform
