/*
 * Finds the user's folders and the program's own path on Linux. The data, configuration and state
 * lookups each hand one XDG variable and the home folder to xdg_base_dir, which picks between
 * them. The home folder is worked out before the variable is judged, so the account database may
 * be read even when the variable decides.
 */
#include "platform/directories.hpp"

#include <pwd.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace quorvex_lib::platform {
namespace {

// The view points into the environment's own storage, so use it before the variable changes.
std::optional<std::string_view> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

// The account database's home folder, for processes started without HOME
// (services, cron).
std::optional<std::filesystem::path> account_home() {
  long size_hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it knows no limit; 16384 bytes are used then.
  std::vector<char> buffer(size_hint > 0 ? static_cast<std::size_t>(size_hint) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry is no error to getpwuid_r: it returns 0 and leaves `found` null.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  if (found->pw_dir == nullptr || found->pw_dir[0] == '\0') return std::nullopt;
  // pw_dir points into `buffer`; the path takes its own copy before that is freed.
  return std::filesystem::path(found->pw_dir);
}

}  // namespace

std::optional<std::filesystem::path> home_dir() {
  const auto home = environment("HOME");
  if (home && !home->empty()) return std::filesystem::path(*home);
  return account_home();
}

std::optional<std::filesystem::path> user_data_dir() {
  return xdg_base_dir(environment("XDG_DATA_HOME"), home_dir(), ".local/share");
}

std::optional<std::filesystem::path> user_config_dir() {
  return xdg_base_dir(environment("XDG_CONFIG_HOME"), home_dir(), ".config");
}

Result<std::filesystem::path> own_executable() {
  std::error_code error;
  if (const auto* given = reinterpret_cast<const char*>(::getauxval(AT_EXECFN)); given != nullptr && *given != '\0') {
    auto path = std::filesystem::absolute(given, error);
    if (!error) return path;
  }
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail(error.message());
  return path;
}

std::optional<std::filesystem::path> user_state_dir() {
  return xdg_base_dir(environment("XDG_STATE_HOME"), home_dir(), ".local/state");
}

}  // namespace quorvex_lib::platform
