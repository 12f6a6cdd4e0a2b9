#include "store/data_dir.hpp"

#include "core/files.hpp"
#include "core/text.hpp"
#include "platform/profile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <fmt/format.h>
#include <string_view>

namespace quorvex_lib::store {
namespace {

constexpr const char* kDataDirVariable = "QUORVEX_DATA_DIR";
constexpr std::string_view kFolderName = "Quorvex";

// What fstat says of the folder `dir` names (a last link followed, as every
// later open there follows it), or the errno of the open that failed. The
// descriptor needs no permission on the folder and is closed at once.
std::expected<struct stat, int> examine_folder(const std::filesystem::path& dir) {
  const int fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  struct stat info {};
  const int examined = ::fstat(fd, &info);
  const int error_number = errno;
  ::close(fd);
  if (examined != 0) return std::unexpected(error_number);
  return info;
}

// The folder as a command's operand: a name beginning with "-" would be
// read as an option.
std::string operand_text(const std::filesystem::path& dir) {
  const std::string name = dir.string();
  return name.starts_with('-') ? "./" + name : name;
}

// A group may hold other users, so a folder it can write is refused as one
// that others can write is; the text says which of the two it is. The
// folder is named as it was given, and the mend offered pastes into a shell
// whatever the name holds.
Result<void> judge_data_dir(const std::filesystem::path& dir, const struct stat& info) {
  if (info.st_uid != ::geteuid()) {
    return fail(fmt::format("the data folder {} belongs to another user (uid {}); use a folder of your own",
                            dir.string(), info.st_uid));
  }
  const mode_t mode = info.st_mode & 07777;
  if ((mode & (S_IWGRP | S_IWOTH)) == 0) return {};
  const std::string_view writers = (mode & S_IWOTH) != 0 ? "other users" : "its group";
  return fail(fmt::format("the data folder {} is writable by {} (mode {:04o}); `chmod 700 {}` mends it", dir.string(),
                          writers, mode, text::shell_quoted(operand_text(dir))));
}

}  // namespace

std::filesystem::path data_dir() {
  if (const char* raw = std::getenv(kDataDirVariable)) {
    const std::string_view value(raw);
    if (text::is_valid_utf8(value) && !text::is_blank(value))
      return std::filesystem::path(std::string(text::trim(value)));
  }
  const auto base = platform::current_profile().app_data_dir;
  return base.value_or(std::filesystem::path(".")) / kFolderName;
}

Result<void> check_data_dir(const std::filesystem::path& dir) {
  // Whatever cannot be examined, or is no folder, is reported by the first
  // step that makes or opens something there.
  const auto examined = examine_folder(dir);
  if (!examined) return {};
  return judge_data_dir(dir, *examined);
}

Result<void> ensure_data_dir(const std::filesystem::path& dir) {
  TRY(files::ensure_private_dir(dir));
  // Someone else may have made the folder between any earlier look and this
  // one, and a mkdir that met their folder says no more than EEXIST.
  const auto examined = examine_folder(dir);
  if (!examined) return fail(fmt::format("examine {}: {}", dir.string(), std::strerror(examined.error())));
  return judge_data_dir(dir, *examined);
}

}  // namespace quorvex_lib::store
