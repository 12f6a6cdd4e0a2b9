/*
 * Plants one unwelcome file at a path and describes what sits at a path as text. A test can call
 * plant, take planted_state, run the program and compare the text afterwards.
 */
#include "support/planted_file.hpp"

#include "support/temp_dir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace quorvex_test {
namespace fs = std::filesystem;

bool plant(Planted planted, const fs::path& path, const fs::path& elsewhere) {
  std::error_code error;
  switch (planted) {
    case Planted::link_to_empty_file: {
      const fs::path target = elsewhere / "empty";
      // The temporary stream creates the empty file and closes it at once.
      std::ofstream{target};
      fs::create_symlink(target, path, error);
      return !error;
    }
    case Planted::dangling_link: fs::create_symlink(elsewhere / "missing", path, error); return !error;
    case Planted::fifo: return ::mkfifo(path.c_str(), 0666) == 0;
    case Planted::other_users_file:
      std::ofstream{path};
      // chmod lifts the umask's limits and comes first, while the file is still the caller's own.
      return ::chmod(path.c_str(), 0666) == 0 && ::chown(path.c_str(), 65534, 65534) == 0;
  }
  return false;
}

std::string planted_state(const fs::path& path) {
  struct stat info {};
  // lstat looks at the link itself, where stat would describe its target.
  if (::lstat(path.c_str(), &info) != 0) return "nothing";
  // This returns before any read, since opening a FIFO without a writer would block.
  if (S_ISFIFO(info.st_mode)) return "a FIFO";
  if (S_ISLNK(info.st_mode)) {
    const fs::path target = fs::read_symlink(path);
    if (!fs::exists(fs::symlink_status(target))) return "a link to " + target.string() + ", which is missing";
    return "a link to " + target.string() + " holding '" + read_text(target) + "'";
  }
  return "a file of uid " + std::to_string(info.st_uid) + " holding '" + read_text(path) + "'";
}

}  // namespace quorvex_test
