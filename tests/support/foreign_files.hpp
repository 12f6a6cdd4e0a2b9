// What someone else may have left where the programs keep their data: a
// file under one of the data folder's own names, each kind holding the
// content a good file would (so only the kind itself can be why it is
// refused), and a data folder that is not the user's alone.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex_test {

enum class ForeignFile {
  link_to_outside_file,  // a link to a file of the user's elsewhere
  fifo,                  // a named pipe nobody writes
  link_to_dev_zero,      // a link to an endless device
  other_owner,           // the right content, owned by uid 65534
  oversize,              // the right content, padded with line breaks past a bound
};

inline constexpr ForeignFile kForeignFiles[] = {ForeignFile::link_to_outside_file, ForeignFile::fifo,
                                                ForeignFile::link_to_dev_zero, ForeignFile::other_owner,
                                                ForeignFile::oversize};

std::string_view foreign_file_name(ForeignFile kind);

// Leaves `kind` at `path`. A link to an outside file points at `outside`,
// which is written with `content` first; `oversize_bytes` is the size the
// padded file reaches.
void place_foreign_file(ForeignFile kind, const std::filesystem::path& path, const std::filesystem::path& outside,
                        std::string_view content, std::uintmax_t oversize_bytes = 0);

// A data folder someone else could have filled, and the refusal the programs
// give for it.
struct ForeignFolder {
  std::string_view name;
  uid_t owner;
  mode_t mode;
  // Missing when the program starts, and made by its owner only after the
  // program's check found none: only a process that runs under
  // foreign_mkdir.so (process_env) meets it.
  bool made_in_the_gap = false;

  // Gives `dir` this owner and mode.
  void apply(const std::filesystem::path& dir) const;
  // Leaves the folder at `dir` for a process started with `env`: made and
  // handed over now, or by the preloaded mkdir once the process makes it.
  void arrange_for_process(const std::filesystem::path& dir, std::map<std::string, std::string>& env) const;
  // The error both programs give for `dir`.
  std::string refusal(const std::filesystem::path& dir) const;
};

// Another user's folder, one writable by its group, by others, by both, and
// another user's made in the moment after the check.
std::vector<ForeignFolder> foreign_folders();

// Names of a data folder that a shell reads as two words, as an unfinished
// quote or as a variable, or a command as an option: a command offered to
// paste must quote them, or lead the last one in with "./".
inline constexpr std::string_view kFolderNamesToQuote[] = {"My Files", "Bob's data", "$HOME", "-data"};

}  // namespace quorvex_test
