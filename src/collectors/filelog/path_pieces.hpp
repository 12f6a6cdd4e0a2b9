// Paths as text, split the way a path reader sees them: a leading "/" is the
// root; empty pieces (doubled or trailing slashes) and "." after the start
// are not components. Used for the names and folders shown to the user,
// which must follow the text as written, not the file system.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace quorvex_lib::collectors::filelog::detail {

struct PathPiece {
  std::string_view text;
  std::size_t begin = 0;  // byte offset in the whole path
};

// Every component, the root excluded, a leading "." included.
std::vector<PathPiece> path_pieces(std::string_view path);

// The final component when it is a name (not "." or ".."), as written.
std::optional<std::string_view> final_component(std::string_view path);

// The path without its final component; absent for the root and the empty
// path. A single relative component has the empty parent.
std::optional<std::string_view> parent_text(std::string_view path);

}  // namespace quorvex_lib::collectors::filelog::detail
