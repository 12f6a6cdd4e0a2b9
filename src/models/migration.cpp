// Settings rules that look at the whole record: the one-time clean-up for
// this platform and the suppression of issues the user chose not to see.
#include "core/text.hpp"
#include "models/paths.hpp"
#include "models/settings.hpp"
#include "platform/profile.hpp"

#include <algorithm>
#include <array>

namespace quorvex_lib::models {
namespace {

constexpr std::string_view kFileLogPrefix = "filelog:";

// Model names that the Gemini service no longer serves.
constexpr std::array<std::string_view, 4> kRetiredModels{"gemini-2.0-flash", "gemini-1.5-flash", "gemini-2.0-flash-001",
                                                         "gemini-1.5-flash-latest"};

// Event channels only a Windows machine has; one of them in the list means
// the list came from there.
constexpr std::array<std::string_view, 2> kWindowsChannels{"system", "application"};
constexpr std::string_view kWindowsChannelMarker = "Microsoft-Windows";

constexpr std::array<std::string_view, 2> kWindowsFolderVariables{"%WINDIR%", "%SystemRoot%"};

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_windows_like_path(std::string_view entry) {
  const std::string_view path = text::trim(entry);
  const bool drive_path =
      path.size() >= 3 && is_ascii_letter(path[0]) && path[1] == ':' && (path[2] == '/' || path[2] == '\\');
  if (drive_path || path.starts_with("\\\\")) return true;
  return std::any_of(kWindowsFolderVariables.begin(), kWindowsFolderVariables.end(),
                     [&](std::string_view variable) { return path.find(variable) != std::string_view::npos; });
}

// Whether a non-Windows entry survives the clean-up: an absolute or
// home-relative path, or anything else that exists on this machine.
bool keeps_after_cleanup(const std::string& entry) {
  if (is_windows_like_path(entry)) return false;
  const std::string_view path = text::trim(entry);
  if (path.starts_with("/") || path.starts_with("~/")) return true;
  return platform::path_exists(entry);
}

bool migrate_file_log_paths(std::vector<std::string>& paths) {
  if (std::none_of(paths.begin(), paths.end(), [](const std::string& p) { return is_windows_like_path(p); })) {
    return false;
  }
  std::vector<std::string> migrated = default_file_log_paths();
  for (const auto& entry : paths) {
    if (!keeps_after_cleanup(entry)) continue;
    if (std::find(migrated.begin(), migrated.end(), entry) != migrated.end()) continue;
    migrated.push_back(entry);
  }
  paths = std::move(migrated);
  return true;
}

bool is_windows_channel(const std::string& channel) {
  if (channel.find(kWindowsChannelMarker) != std::string::npos) return true;
  return std::any_of(kWindowsChannels.begin(), kWindowsChannels.end(),
                     [&](std::string_view name) { return text::equals_ignore_ascii_case(channel, name); });
}

bool migrate_event_channels(std::vector<std::string>& channels) {
  if (std::none_of(channels.begin(), channels.end(), is_windows_channel)) return false;
  channels.clear();
  return true;
}

// A log path in the form ignored paths are compared in: expanded, "\" as
// "/"; the comparison itself folds ASCII case.
std::string ignored_path_form(std::string_view path) {
  std::string out = expand_user_path(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

bool any_equal_ignoring_case(const std::vector<std::string>& entries, std::string_view value,
                             std::string (*normalise)(std::string_view)) {
  return std::any_of(entries.begin(), entries.end(),
                     [&](const std::string& entry) { return text::equals_ignore_ascii_case(normalise(entry), value); });
}

std::string as_is(std::string_view text) { return std::string(text); }

}  // namespace

std::optional<std::string> migrate_gemini_model(std::string_view model) {
  const std::string_view trimmed = text::trim(model);
  const bool retired = std::find(kRetiredModels.begin(), kRetiredModels.end(), trimmed) != kRetiredModels.end();
  if (trimmed.empty() || retired) return default_gemini_model();
  return std::nullopt;
}

bool migrate_settings_for_platform(AppSettings& settings) {
  bool changed = migrate_file_log_paths(settings.file_log_paths);
  changed = migrate_event_channels(settings.event_channels) || changed;
  if (settings.latency_targets.empty()) {
    settings.latency_targets = default_latency_targets();
    changed = true;
  }
  if (auto model = migrate_gemini_model(settings.gemini_model)) {
    settings.gemini_model = std::move(*model);
    changed = true;
  }
  if (!settings.self_log_watched_seeded) {
    push_self_log_path(settings.file_log_paths);
    settings.self_log_watched_seeded = true;
    changed = true;
  }
  return changed;
}

bool issue_is_suppressed(std::string_view source, const AppSettings& settings) {
  if (any_equal_ignoring_case(settings.ignored_group_keys, issue_group_key(source), as_is)) return true;
  if (!source.starts_with(kFileLogPrefix)) return false;
  const std::string_view path = source.substr(kFileLogPrefix.size());
  if (any_equal_ignoring_case(settings.ignored_log_paths, ignored_path_form(path), ignored_path_form)) return true;
  return std::any_of(settings.excluded_log_paths.begin(), settings.excluded_log_paths.end(),
                     [&](const std::string& entry) { return path_matches_prefix(path, entry); });
}

}  // namespace quorvex_lib::models
