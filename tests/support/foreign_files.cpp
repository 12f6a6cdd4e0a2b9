/*
 * Puts files and folders on disk that a data folder check has to turn down, and builds the refusal
 * text expected for the folders. place_foreign_file clears the path and then makes one kind of
 * file. For a ForeignFolder, arrange_for_process either makes and hands over the directory at once
 * through apply, or fills the environment of a process still to be started. Failures throw
 * std::runtime_error or the filesystem library's own exception.
 */
#include "support/foreign_files.hpp"

#include "core/text.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fmt/format.h>
#include <fstream>
#include <stdexcept>
#include <string>

namespace quorvex_test {
namespace {

void write_file(const std::filesystem::path& path, std::string_view content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

std::string_view foreign_file_name(ForeignFile kind) {
  switch (kind) {
    case ForeignFile::link_to_outside_file: return "a link to a file outside";
    case ForeignFile::fifo: return "a FIFO";
    case ForeignFile::link_to_dev_zero: return "a link to /dev/zero";
    case ForeignFile::other_owner: return "another user's file";
    case ForeignFile::oversize: return "a file past the bound";
  }
  return "?";
}

void place_foreign_file(ForeignFile kind, const std::filesystem::path& path, const std::filesystem::path& outside,
                        std::string_view content, std::uintmax_t oversize_bytes) {
  // Making a link or a FIFO fails when the name is taken, and writing through an old link would
  // change its target. The removal takes the link itself and accepts a missing path.
  std::filesystem::remove(path);
  switch (kind) {
    case ForeignFile::link_to_outside_file:
      write_file(outside, content);
      std::filesystem::create_symlink(outside, path);
      return;
    case ForeignFile::fifo:
      if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path.string());
      return;
    case ForeignFile::link_to_dev_zero: std::filesystem::create_symlink("/dev/zero", path); return;
    case ForeignFile::other_owner:
      write_file(path, content);
      // Giving a file to another uid takes privilege, so an ordinary user's run throws here.
      if (::chown(path.c_str(), 65534, 65534) != 0) throw std::runtime_error("chown " + path.string());
      return;
    case ForeignFile::oversize: {
      std::string padded(content);
      // Ten bytes of content with a bound of 16 get six line breaks; content already that long
      // stays as it is.
      if (padded.size() < oversize_bytes) padded.append(oversize_bytes - padded.size(), '\n');
      write_file(path, padded);
      return;
    }
  }
}

void ForeignFolder::apply(const std::filesystem::path& dir) const {
  // chmod sets the exact mode whatever the umask is. The group argument of -1 leaves the group
  // unchanged.
  if (::chmod(dir.c_str(), mode) != 0 || ::chown(dir.c_str(), owner, static_cast<gid_t>(-1)) != 0) {
    throw std::runtime_error("cannot hand over " + dir.string());
  }
}

void ForeignFolder::arrange_for_process(const std::filesystem::path& dir,
                                        std::map<std::string, std::string>& env) const {
  if (!made_in_the_gap) {
    std::filesystem::create_directory(dir);
    apply(dir);
    return;
  }
  const char* binary_dir = std::getenv("QUORVEX_BINARY_DIR");
  if (binary_dir == nullptr) throw std::runtime_error("QUORVEX_BINARY_DIR is not set");
  env["LD_PRELOAD"] = (std::filesystem::path(binary_dir) / "bin" / "foreign_mkdir.so").string();
  env["QUORVEX_FOREIGN_MKDIR"] = dir.string();
  // The preloaded module comes before the sanitizer's runtime.
  std::string& sanitizer = env["ASAN_OPTIONS"];
  // Options already in the variable are kept, joined by a colon: "a=1" becomes
  // "a=1:verify_asan_link_order=0".
  sanitizer += sanitizer.empty() ? "verify_asan_link_order=0" : ":verify_asan_link_order=0";
}

std::string ForeignFolder::refusal(const std::filesystem::path& dir) const {
  // Ownership is judged first, so another user's folder with mode 0777 is reported for its owner,
  // not its mode.
  if (owner != ::geteuid()) {
    return fmt::format("the data folder {} belongs to another user (uid {}); use a folder of your own", dir.string(),
                       owner);
  }
  // The write bit for others outranks the group's: 0777 and 0757 give "other users", 0770 gives
  // "its group".
  const std::string_view who = (mode & S_IWOTH) != 0 ? "other users" : "its group";
  // The mode prints as four octal digits, such as 0770. A relative name like "-data" becomes
  // "./-data", so chmod does not read it as an option.
  return fmt::format("the data folder {} is writable by {} (mode {:04o}); `chmod 700 {}` mends it", dir.string(), who,
                     mode, quorvex_lib::text::shell_quoted((dir.string().starts_with('-') ? "./" : "") + dir.string()));
}

std::vector<ForeignFolder> foreign_folders() {
  return {{"another user's", 65534, 0700},
          {"writable by its group", ::geteuid(), 0770},
          {"writable by others", ::geteuid(), 0757},
          {"writable by its group and others", ::geteuid(), 0777},
          {"another user's, made after the check saw none", 65534, 0777, true}};
}

}  // namespace quorvex_test
