// What may stand under one of the data folder's own names when someone else
// made the folder first, or wrote into it: each kind holds the content a
// good file would, so only the kind itself can be why the file is refused.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex_test {

enum class Planted {
  link_to_outside_file,  // a link to a file of the user's elsewhere
  fifo,                  // a named pipe nobody writes
  link_to_dev_zero,      // a link to an endless device
  other_owner,           // the right content, owned by uid 65534
  oversize,              // the right content, padded with line breaks past a bound
};

inline constexpr Planted kPlantedKinds[] = {Planted::link_to_outside_file, Planted::fifo, Planted::link_to_dev_zero,
                                            Planted::other_owner, Planted::oversize};

std::string_view planted_name(Planted kind);

// Leaves `kind` at `path`. A link to an outside file points at `outside`,
// which is written with `content` first; `oversize_bytes` is the size the
// padded file reaches.
void plant(Planted kind, const std::filesystem::path& path, const std::filesystem::path& outside,
           std::string_view content, std::uintmax_t oversize_bytes = 0);

// A data folder someone else could have filled, and the refusal the programs
// give for it.
struct ForeignFolder {
  std::string_view name;
  uid_t owner;
  mode_t mode;

  // Gives `dir` this owner and mode.
  void apply(const std::filesystem::path& dir) const;
  // The error both programs give for `dir`.
  std::string refusal(const std::filesystem::path& dir) const;
};

// Another user's folder, one writable by its group, one writable by others.
std::vector<ForeignFolder> foreign_folders();

}  // namespace quorvex_test
