#include "store/data_dir.hpp"

#include "core/text.hpp"
#include "platform/profile.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fmt/format.h>
#include <string_view>

namespace quorvex_lib::store {
namespace {

constexpr const char* kDataDirVariable = "QUORVEX_DATA_DIR";
constexpr std::string_view kFolderName = "Quorvex";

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
  struct stat info {};
  // Whatever cannot be examined, or is no folder, is reported by the first
  // step that makes or opens something there.
  if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
  if (info.st_uid != ::geteuid()) {
    return fail(
        fmt::format("the data folder {} belongs to another user (uid {}); use a folder of your own, "
                    "made or mended with `chmod 700`",
                    dir.string(), info.st_uid));
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return fail(fmt::format("the data folder {} is writable by other users (mode {:04o}); `chmod 700 {}` mends it",
                            dir.string(), info.st_mode & 07777, dir.string()));
  }
  return {};
}

}  // namespace quorvex_lib::store
