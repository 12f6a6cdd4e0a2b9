/*
 * Writes or removes the desktop entry that starts the program at login. Enabling takes the
 * program's path through two layers of escaping, first for Exec's quotes and then for the key
 * file's strings, and ends in an atomic write. Disabling needs only the entry's path, so it works
 * even when the program's own path cannot be found.
 */
#include "core/files.hpp"
#include "platform/directories.hpp"
#include "platform/launch_at_login.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorvex_lib::platform {
namespace {

constexpr std::string_view kEntryName = "com.quorvex.health.desktop";

// Inside Exec's double quotes, '"', '`', '$' and '\' take a backslash; '%'
// starts a field code anywhere and is doubled.
std::string quoted_exec_argument(std::string_view argument) {
  std::string quoted = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    // One extra here and the character itself below: "50%" becomes "50%%".
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

// The key file's own string escapes, applied to the whole Exec value.
std::string escaped_value(std::string_view value) {
  std::string escaped;
  for (const char c : value) {
    switch (c) {
      case '\\': escaped += "\\\\"; break;
      case '\n': escaped += "\\n"; break;
      case '\t': escaped += "\\t"; break;
      case '\r': escaped += "\\r"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

}  // namespace

std::optional<std::filesystem::path> autostart_entry_path() {
  const auto config = user_config_dir();
  if (!config) return std::nullopt;
  return *config / "autostart" / kEntryName;
}

std::string autostart_entry_text(const std::filesystem::path& program) {
  // The argument stays outside the quotes, or it would be read as part of the path.
  const std::string exec = quoted_exec_argument(program.string()) + " --autostart";
  // Escaping comes last because a reader undoes it first: `$` in the path is `\$` after quoting
  // and `\\$` in the file, and one backslash ends as four.
  return fmt::format("[Desktop Entry]\nType=Application\nName=Quorvex\nExec={}\n", escaped_value(exec));
}

Result<void> set_launch_at_login(bool enabled) {
  const auto entry = autostart_entry_path();
  if (!entry) return fail("no configuration folder is known");
  if (!enabled) {
    if (::unlink(entry->c_str()) != 0 && errno != ENOENT) return fail(std::strerror(errno));
    return {};
  }
  const auto program = TRY(own_executable());
  std::error_code error;
  // Folders that already exist leave `error` clear.
  std::filesystem::create_directories(entry->parent_path(), error);
  if (error) return fail(error.message());
  return files::write_private_file_atomic(*entry, autostart_entry_text(program));
}

}  // namespace quorvex_lib::platform
