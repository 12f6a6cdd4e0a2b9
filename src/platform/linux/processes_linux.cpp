/*
 * Names the program a process runs by taking the last part of its /proc exe link; a link that
 * cannot be read gives none.
 */
#include "platform/processes.hpp"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace quorvex_lib::platform {
namespace {

constexpr std::string_view kReplacedMark = " (deleted)";

}  // namespace

std::optional<std::string> executable_name(std::uint32_t pid) {
  std::error_code error;
  const auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  if (error || target.empty()) return std::nullopt;
  std::string name = target.filename().string();
  // The kernel marks an unlinked program file, so "/usr/bin/app (deleted)" still gives "app".
  if (name.ends_with(kReplacedMark)) name.resize(name.size() - kReplacedMark.size());
  if (name.empty()) return std::nullopt;
  return name;
}

}  // namespace quorvex_lib::platform
