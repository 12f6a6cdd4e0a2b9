/*
 * Turns the watched paths into one flat list of log files. A watched folder is walked depth first:
 * collect_log_files goes through its entries and visit_entry either calls it again one level
 * deeper or appends a file that passes the name and size checks. The same vector is passed through
 * the whole walk, and its length is what stops it at kMaxWatchedFiles, so paths listed earlier
 * fill the room first. Read errors shorten the list rather than fail the call.
 */
#include <fmt/format.h>

#include <array>
#include <system_error>

#include "collectors/filelog/filelog.hpp"
#include "core/text.hpp"
#include "logbook/log.hpp"
#include "models/paths.hpp"

namespace quorvex_lib::collectors::filelog {
namespace {

namespace fs = std::filesystem;

// Folders that hold scratch copies, caches or checkouts rather than logs.
constexpr std::array<std::string_view, 6> kSkippedFolderNames = {"tmp",   "temp",   ".git",
                                                                 "cache", "caches", "node_modules"};

bool is_skipped_folder_name(const std::string& name) {
  // A name that is not valid UTF-8 matches no entry here, so such a folder is still walked.
  if (!text::is_valid_utf8(name)) return false;
  const std::string lower = text::ascii_lower(name);
  for (const auto skipped : kSkippedFolderNames) {
    if (lower == skipped) return true;
  }
  return false;
}

// The part after the last ".", when the name has one and does not only start
// with it (".txt" has no extension).
std::string_view extension_of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

void append_log_file(const fs::directory_entry& entry, std::vector<fs::path>& files) {
  std::error_code ec;
  const auto size = entry.file_size(ec);
  // A size that cannot be read does not keep the file out: the read step
  // checks again.
  if (!ec && size > kMaxFileBytes) return;
  files.push_back(entry.path());
}

void visit_entry(const fs::directory_entry& entry, int depth, std::vector<fs::path>& files,
                 const std::vector<std::string>& excluded_paths) {
  std::error_code ec;
  // Must come before the type checks, which follow links: a link back to a parent folder would
  // otherwise be walked again at each level.
  if (entry.is_symlink(ec) || ec) return;
  if (is_under_excluded_path(models::path_text(entry.path()), excluded_paths)) return;
  const std::string name = entry.path().filename().native();
  if (entry.is_directory(ec)) {
    // Only folders met during a walk are tested by name, so a watched "/tmp" is read while
    // "/tmp/cache" is not.
    if (!is_skipped_folder_name(name)) collect_log_files(entry.path(), depth + 1, files, excluded_paths);
    return;
  }
  if (!entry.is_regular_file(ec) || !is_log_file_name(name)) return;
  append_log_file(entry, files);
}

}  // namespace

bool is_under_excluded_path(std::string_view path_text, const std::vector<std::string>& excluded_paths) {
  for (const auto& excluded : excluded_paths) {
    if (models::path_matches_prefix(path_text, excluded)) return true;
  }
  return false;
}

bool is_log_file_name(std::string_view name) {
  if (!text::is_valid_utf8(name)) return false;
  const std::string lower = text::ascii_lower(name);
  // "app.log.0" passes here, but "app.log.1" has the extension "1" and is refused below.
  if (lower == "messages" || lower.ends_with(".log") || lower.ends_with(".log.0")) return true;
  const auto extension = extension_of(lower);
  // "log" may stand anywhere in the name: "catalog.txt" passes, "notes.txt" does not.
  return (extension == "txt" || extension == "out") && lower.find("log") != std::string::npos;
}

void collect_log_files(const fs::path& folder, int depth, std::vector<fs::path>& files,
                       const std::vector<std::string>& excluded_paths) {
  if (depth > kMaxFolderDepth || files.size() >= kMaxWatchedFiles) return;
  const std::string folder_text = models::path_text(folder);
  if (is_under_excluded_path(folder_text, excluded_paths)) return;
  std::error_code ec;
  fs::directory_iterator entries(folder, ec);
  if (ec) {
    LOG_DEBUG(kLogTarget, fmt::format("skip dir {}: {}", folder_text, ec.message()));
    return;
  }
  for (const fs::directory_iterator end; entries != end; entries.increment(ec)) {
    if (ec) return;
    // Checked for each entry because a subfolder's walk may have filled the list since the last
    // one.
    if (files.size() >= kMaxWatchedFiles) return;
    visit_entry(*entries, depth, files, excluded_paths);
  }
}

std::vector<fs::path> list_watched_log_files(const std::vector<std::string>& watched_paths,
                                             const std::vector<std::string>& excluded_paths) {
  std::vector<fs::path> files;
  for (const auto& watched : watched_paths) {
    const std::string expanded = models::expand_user_path(watched);
    if (is_under_excluded_path(expanded, excluded_paths)) continue;
    const fs::path path(expanded);
    std::error_code ec;
    // Follows links, unlike the walk, so a watched link to a folder is read.
    if (fs::is_directory(path, ec)) {
      collect_log_files(path, 0, files, excluded_paths);
    } else if (fs::is_regular_file(path, ec) && files.size() < kMaxWatchedFiles) {
      // A file watched by its own path skips the name and size checks.
      files.push_back(path);
    }
  }
  return files;
}

}  // namespace quorvex_lib::collectors::filelog
