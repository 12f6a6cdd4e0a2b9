// What may stand under one of the data folder's own names when someone else
// made the folder first, or wrote into it: each kind holds the content a
// good file would, so only the kind itself can be why the file is refused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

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

}  // namespace quorvex_test
