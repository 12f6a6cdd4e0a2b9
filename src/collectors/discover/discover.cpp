/*
 * Builds a list of places likely to hold logs, keeps those that exist and describes each against
 * the current settings. The platform's candidates come first, with child-folder patterns expanded
 * into real paths. Each path then has "~" expanded, is checked on disk and is reduced to a
 * comparison key that drops repeats and finds watched entries. The original spelling is kept
 * beside the key, since the key is unfit for opening or showing. Sorting comes last, once counts
 * and flags are known.
 */
#include "collectors/discover/discover.hpp"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "collectors/filelog/filelog.hpp"
#include "core/text.hpp"
#include "logbook/log.hpp"
#include "models/paths.hpp"
#include "platform/directories.hpp"
#include "platform/profile.hpp"

namespace quorvex_lib::collectors::discover {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFolderKind = "folder";
constexpr std::string_view kFileKind = "file";

// An absent folder stays absent instead of becoming empty text, so the candidate builders can
// leave its places out.
std::optional<std::string> as_text(const std::optional<fs::path>& path) {
  if (!path) return std::nullopt;
  return models::path_text(*path);
}

std::string display_path_for(const std::string& path, const std::optional<std::string>& home) {
  if (!home || !path.starts_with(*home)) return path;
  const std::string_view rest = std::string_view(path).substr(home->size());
  if (rest.empty()) return "~";
  // The prefix must end at a separator. With home "/home/u", "/home/u/logs" becomes "~/logs",
  // while "/home/user2/logs" also starts with the home text but stays whole.
  if (rest.front() != '/' && rest.front() != '\\') return path;
  std::string shortened = "~";
  shortened.append(rest);
  return shortened;
}

// `key` must already be normalised; the stored entries are expanded and normalised here to match.
// With home "/home/u", a stored "~/Logs" equals the key "/home/u/logs". Only the exact place
// counts: watching a parent folder does not mark its children.
bool is_watched(const std::string& key, const std::vector<std::string>& watched_paths) {
  return std::ranges::any_of(watched_paths, [&](const std::string& watched) {
    return normalize_key(models::expand_user_path(watched)) == key;
  });
}

// The candidates with their globs resolved, in order.
std::vector<std::string> candidate_paths(const std::vector<Candidate>& candidates) {
  std::vector<std::string> paths;
  for (const auto& candidate : candidates) {
    if (candidate.child) {
      glob_child_subdir(candidate.path, paths, *candidate.child);
    } else {
      // Plain candidates pass through unchecked; discover_log_locations tests later whether they
      // exist.
      paths.push_back(candidate.path);
    }
  }
  return paths;
}

DiscoveredLocation describe(const std::string& path, const std::string& key, bool folder,
                            const models::AppSettings& settings, const std::optional<std::string>& home) {
  DiscoveredLocation location;
  location.path = path;
  location.display_path = display_path_for(path, home);
  location.label = filelog::location_label(path);
  location.kind = std::string(folder ? kFolderKind : kFileKind);
  // A folder is counted by the log collector's own lister, with the excluded paths applied. A
  // single file counts as 1 without being looked into, even when it is excluded.
  location.log_file_count = folder ? filelog::list_watched_log_files({path}, settings.excluded_log_paths).size() : 1;
  location.already_watched = is_watched(key, settings.file_log_paths);
  location.excluded = filelog::is_under_excluded_path(path, settings.excluded_log_paths);
  return location;
}

// An unwatched folder with 2 log files comes before a watched one with 40, as the counts are
// compared only when the watched flags agree.
bool sorts_before(const DiscoveredLocation& a, const DiscoveredLocation& b) {
  if (a.already_watched != b.already_watched) return !a.already_watched;
  if (a.log_file_count != b.log_file_count) return a.log_file_count > b.log_file_count;
  return text::ascii_lower(a.label) < text::ascii_lower(b.label);
}

}  // namespace

json::Json to_json(const DiscoveredLocation& location) {
  json::Json out = json::Json::object();
  out["path"] = location.path;
  out["display_path"] = location.display_path;
  out["label"] = location.label;
  out["kind"] = location.kind;
  out["log_file_count"] = location.log_file_count;
  out["already_watched"] = location.already_watched;
  out["excluded"] = location.excluded;
  return out;
}

std::vector<Candidate> macos_candidates(const std::optional<std::string>& home, std::string_view root) {
  std::vector<Candidate> candidates;
  // Without a home folder the per-user places are skipped and the system-wide ones remain.
  if (home) {
    candidates.push_back({*home + "/Library/Logs", std::nullopt});
    candidates.push_back({*home + "/Library/Logs/DiagnosticReports", std::nullopt});
    candidates.push_back({*home + "/Library/Application Support", "Logs"});
  }
  const std::string system(root);
  candidates.push_back({system + "/Library/Logs", std::nullopt});
  candidates.push_back({system + "/var/log", std::nullopt});
  // Lies inside the folder just above, yet is suggested separately: repeats are judged by whole
  // path, so both can appear.
  candidates.push_back({system + "/var/log/install.log", std::nullopt});
  candidates.push_back({system + "/Library/Application Support", "Logs"});
  return candidates;
}

std::vector<Candidate> linux_candidates(const std::optional<std::string>& user_state_dir,
                                        const std::optional<std::string>& user_data_dir, std::string_view root) {
  std::vector<Candidate> candidates;
  if (user_state_dir) candidates.push_back({*user_state_dir, std::nullopt});
  if (user_data_dir) candidates.push_back({*user_data_dir, "logs"});
  const std::string system(root);
  candidates.push_back({system + "/var/log", std::nullopt});
  candidates.push_back({system + "/var/log/dpkg.log", std::nullopt});
  return candidates;
}

// For comparing only: "C:\Logs" becomes "c:/logs". Links are not resolved and a trailing slash
// stays, so "/var/log/" and "/var/log" have different keys.
std::string normalize_key(std::string_view path) {
  std::string key(path);
  for (char& c : key) c = c == '\\' ? '/' : text::ascii_lower(c);
  return key;
}

void glob_child_subdir(std::string_view folder, std::vector<std::string>& out, std::string_view child) {
  std::error_code ec;
  fs::directory_iterator entries(fs::path(folder), ec);
  if (ec) return;
  // Advanced by hand because a range-for would throw when reading the folder fails midway. Here
  // such a failure ends the walk and keeps what was already appended.
  for (const fs::directory_iterator end; entries != end; entries.increment(ec)) {
    if (ec) return;
    // Separate from `ec`, so one entry that can't be examined is passed over without ending the
    // walk.
    std::error_code entry_ec;
    if (!fs::is_directory(entries->path(), entry_ec)) continue;
    const fs::path logs = entries->path() / child;
    if (fs::is_directory(logs, entry_ec)) out.push_back(models::path_text(logs));
  }
}

std::vector<DiscoveredLocation> discover_log_locations(const models::AppSettings& settings,
                                                       const std::vector<Candidate>& candidates,
                                                       const std::optional<std::string>& home) {
  std::vector<DiscoveredLocation> locations;
  std::set<std::string> seen_keys;
  for (const auto& candidate : candidate_paths(candidates)) {
    const std::string path = models::expand_user_path(candidate);
    std::error_code ec;
    // One query answers both the existence test and the folder test below, and it follows links,
    // so a link to a folder counts as a folder.
    const auto status = fs::status(path, ec);
    if (ec || !fs::exists(status)) continue;
    std::string key = normalize_key(path);
    // The first spelling wins. Keys ignore case, so "/var/Log" after "/var/log" is dropped even
    // where the file system tells them apart.
    if (!seen_keys.insert(key).second) continue;
    locations.push_back(describe(path, key, fs::is_directory(status), settings, home));
  }
  // Stable, so locations equal in flag, count and label keep the order of the candidates.
  std::ranges::stable_sort(locations, sorts_before);
  LOG_DEBUG(kLogTarget, "log location discovery complete", {"locations", locations.size()});
  return locations;
}

std::vector<DiscoveredLocation> discover_log_locations(const models::AppSettings& settings) {
  const auto home = as_text(platform::home_dir());
  const bool macos = platform::current_profile().platform_name == "macos";
  // Any platform other than "macos" gets the Linux places. `root` keeps its empty default, so the
  // system-wide paths are the machine's real ones.
  const auto candidates =
      macos ? macos_candidates(home)
            : linux_candidates(as_text(platform::user_state_dir()), as_text(platform::user_data_dir()));
  return discover_log_locations(settings, candidates, home);
}

}  // namespace quorvex_lib::collectors::discover
