/*
 * Resolves user-typed path text, compares paths and derives group keys from issue sources. A
 * comparison sends both sides through expand_user_path first and comparison_form second, so both
 * are folded alike before any character is compared. Nothing is looked up on disk except the home
 * folder, and no state is kept between calls.
 */
#include "models/paths.hpp"

#include "core/text.hpp"
#include "platform/directories.hpp"

#include <algorithm>

namespace quorvex_lib::models {
namespace {

constexpr std::string_view kFileLogPrefix = "filelog:";
constexpr std::string_view kEventLogPrefix = "eventlog:";

// Backslashes as slashes and ASCII letters lowercased, the form both sides of
// a path comparison are brought to.
std::string comparison_form(std::string_view path) {
  std::string out = text::ascii_lower(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

}  // namespace

std::string path_text(const std::filesystem::path& path) { return text::decode_lossy(path.native()); }

std::string expand_user_path(std::string_view path) {
  const std::string_view trimmed = text::trim(path);
  const bool bare_tilde = trimmed == "~";
  // Only a forward slash counts after the tilde here, so "~\x" comes back unexpanded.
  if (!bare_tilde && !trimmed.starts_with("~/")) return std::string(trimmed);
  const auto home = platform::home_dir();
  if (!home) return std::string(trimmed);
  if (bare_tilde) return path_text(*home);
  // Dropping both characters leaves a relative rest; with its slash kept, the join would discard
  // the home folder.
  return path_text(*home / std::filesystem::path(std::string(trimmed.substr(2))));
}

bool path_matches_prefix(std::string_view path, std::string_view prefix) {
  const std::string expanded_path = expand_user_path(path);
  const std::string expanded_prefix = expand_user_path(prefix);
  // An empty prefix would otherwise match every path that begins with a slash.
  if (expanded_path.empty() || expanded_prefix.empty()) return false;
  const std::string normal_path = comparison_form(expanded_path);
  const std::string normal_prefix = comparison_form(expanded_prefix);
  if (normal_path == normal_prefix) return true;
  // The size test keeps the index valid. The slash test makes "/var/log" match "/var/log/a" but
  // not "/var/logs".
  return normal_path.size() > normal_prefix.size() && normal_path.starts_with(normal_prefix) &&
         normal_path[normal_prefix.size()] == '/';
}

std::string issue_group_key(std::string_view source) {
  if (source.starts_with(kFileLogPrefix)) {
    std::string_view file = source.substr(kFileLogPrefix.size());
    // "filelog:/var/log/App.log" gives "log:/var/log"; a name without a separator is kept whole.
    const auto cut = file.find_last_of("/\\");
    if (cut != std::string_view::npos) file = file.substr(0, cut);
    return "log:" + text::ascii_lower(file);
  }
  // The prefix stays in, so "eventlog:System" gives "event:eventlog:System".
  if (source.starts_with(kEventLogPrefix)) return "event:" + std::string(source);
  if (source == "threshold") return "live";
  return "other:" + std::string(source);
}

}  // namespace quorvex_lib::models
