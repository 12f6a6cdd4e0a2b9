/*
 * Splits paths on "/" into views of the caller's text, which must outlive the results; the parent
 * and the final component are both derived from that split.
 */
#include "collectors/filelog/path_pieces.hpp"

namespace quorvex_lib::collectors::filelog::detail {

std::vector<PathPiece> path_pieces(std::string_view path) {
  std::vector<PathPiece> pieces;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const auto piece = path.substr(start, end - start);
    // Only a "." at offset 0 is kept: "./a" gives two pieces, "/./a" gives one.
    const bool leading_dot = piece == "." && start == 0;
    if (!piece.empty() && (piece != "." || leading_dot)) pieces.push_back({piece, start});
    start = end + 1;
  }
  return pieces;
}

std::optional<std::string_view> final_component(std::string_view path) {
  const auto pieces = path_pieces(path);
  if (pieces.empty()) return std::nullopt;
  const auto last = pieces.back().text;
  if (last == "." || last == "..") return std::nullopt;
  return last;
}

std::optional<std::string_view> parent_text(std::string_view path) {
  const auto pieces = path_pieces(path);
  if (pieces.empty()) return std::nullopt;
  if (pieces.size() == 1) {
    return path.starts_with('/') ? path.substr(0, 1) : path.substr(0, 0);
  }
  // Cutting where the previous piece ends drops the slashes after it: in "/var//log/", "var"
  // begins at 1 and has 3 bytes, so the parent is "/var".
  const auto& previous = pieces[pieces.size() - 2];
  return path.substr(0, previous.begin + previous.text.size());
}

}  // namespace quorvex_lib::collectors::filelog::detail
