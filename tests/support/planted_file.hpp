// What another user could leave under the name of one of the data folder's
// files before the programs first run: a link (to an empty file of the
// user's, or to nothing), a FIFO, or an empty file of their own that anyone
// may write. A program must neither follow nor use any of them.
#pragma once

#include <filesystem>
#include <string>

namespace quorvex_test {

enum class Planted { link_to_empty_file, dangling_link, fifo, other_users_file };

struct PlantedCase {
  const char* name;
  Planted planted;
  // How the error for quorvex.db names what sits there, after the file's
  // path.
  const char* error_text;
};

inline constexpr PlantedCase kPlantedCases[] = {
    {"a link to an empty file of the user's", Planted::link_to_empty_file,
     "is a symbolic link; link the data folder instead of its files"},
    {"a link to nothing", Planted::dangling_link, "is a symbolic link; link the data folder instead of its files"},
    {"a FIFO", Planted::fifo, "is a FIFO"},
    {"another user's empty file open to all", Planted::other_users_file, "belongs to another user"},
};

// Puts `planted` at `path`; a link points into `elsewhere`, a folder of its
// own. False when the file system refuses (no other user to give a file to).
bool plant(Planted planted, const std::filesystem::path& path, const std::filesystem::path& elsewhere);

// What sits at `path` and, for a link, at its target, contents included:
// the same text before and after shows nothing was written, created or
// followed. Never opens a FIFO.
std::string planted_state(const std::filesystem::path& path);

}  // namespace quorvex_test
