/*
 * Turns the path of a log file into the short label and folder text shown to the user.
 * describe_log_location takes the parent folder, derives the label from the path's components and
 * shortens the folder with "~". The label rules run in order: a log folder among the components
 * wins, then an application data marker in the folder, then the folder's own name.
 */
#include <array>

#include "collectors/filelog/classify.hpp"
#include "collectors/filelog/filelog.hpp"
#include "collectors/filelog/path_pieces.hpp"
#include "core/text.hpp"
#include "models/paths.hpp"
#include "platform/directories.hpp"

namespace quorvex_lib::collectors::filelog {
namespace {

constexpr std::string_view kSystemLogsLabel = "System logs";
constexpr std::string_view kApplicationLabel = "Application";
constexpr std::string_view kOtherLogsLabel = "Other logs";
constexpr std::array<std::string_view, 2> kAppDataMarkers = {"Library/Application Support", "AppData"};
// Removed from a file's name, in this order, to label a file lying directly
// in a log folder.
constexpr std::array<std::string_view, 3> kLogEndings = {".log", ".txt", ".out"};

std::string home_shortened(std::string_view folder) {
  const auto home = platform::home_dir();
  if (!home) return std::string(folder);
  const std::string home_text = models::path_text(*home);
  if (!folder.starts_with(home_text)) return std::string(folder);
  const auto rest = folder.substr(home_text.size());
  if (rest.empty()) return "~";
  // The match must end at a separator: with home "/home/ann", the folder "/home/anna/x" leaves
  // "a/x" and is returned unshortened.
  if (rest.front() != '/' && rest.front() != '\\') return std::string(folder);
  std::string shortened = "~";
  shortened.append(rest);
  return shortened;
}

std::string without_log_endings(std::string name) {
  // One pass in list order, so "app.txt.log" becomes "app" but "app.log.txt" stops at "app.log".
  for (const auto ending : kLogEndings) {
    while (name.ends_with(ending)) name.resize(name.size() - ending.size());
  }
  return name;
}

bool is_log_folder_name(std::string_view name) {
  return text::equals_ignore_ascii_case(name, "log") || text::equals_ignore_ascii_case(name, "logs");
}

std::string location_label_for(std::string_view path_text, std::string_view folder) {
  std::vector<std::string_view> components;
  for (const auto& piece : detail::path_pieces(path_text)) {
    if (piece.text != "." && piece.text != "..") components.push_back(piece.text);
  }
  // The first log folder decides: "/var/log/nginx/access.log" has two components after "log" and
  // gives "nginx", while "/var/log" has none and gives the system label.
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (!is_log_folder_name(components[i])) continue;
    const std::size_t following = components.size() - i - 1;
    if (following == 0) return std::string(kSystemLogsLabel);
    if (following == 1) return without_log_endings(short_name(path_text));
    return text::decode_lossy(components[i + 1]);
  }
  for (const auto marker : kAppDataMarkers) {
    // A substring search over the folder text, so a marker also matches inside a longer component.
    if (folder.find(marker) == std::string_view::npos) continue;
    if (components.size() < 2) return std::string(kApplicationLabel);
    return text::decode_lossy(components[components.size() - 2]);
  }
  const auto last = detail::final_component(folder);
  if (!last || last->empty()) return std::string(kOtherLogsLabel);
  return text::decode_lossy(*last);
}

}  // namespace

LogLocation describe_log_location(std::string_view path_text) {
  // The root and the empty path have no parent, so they stand as their own folder.
  const std::string_view folder = detail::parent_text(path_text).value_or(path_text);
  return {location_label_for(path_text, folder), home_shortened(text::decode_lossy(folder))};
}

std::string location_label(std::string_view path_text) {
  const std::string expanded = models::expand_user_path(path_text);
  // The name is a view into the expanded string, which must outlive it.
  const auto name = detail::final_component(expanded);
  if (name && !name->empty() && text::is_valid_utf8(*name)) return std::string(*name);
  return std::string(text::trim(path_text));
}

}  // namespace quorvex_lib::collectors::filelog
