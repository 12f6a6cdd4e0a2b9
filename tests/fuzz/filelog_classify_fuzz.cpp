// Feeds arbitrary bytes, as one log line, through the line test and the
// fingerprint steps, and as one window of new text through the grouping.
// The fast paths are checked against a plain reading of the rules, and the
// normalised text against its shape.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "collectors/filelog/classify.hpp"
#include "collectors/filelog/filelog.hpp"
#include "core/text.hpp"
#include "playbooks/catalog.hpp"

namespace filelog = quorvex_lib::collectors::filelog;

namespace {

bool plain_rules(std::string_view line) {
  const std::string lower = quorvex_lib::text::ascii_lower(line);
  constexpr std::array<std::string_view, 28> kBenign = {
      "no error",     "without error", "error-free",   "error free",
      "error code 0", "errorcode=0",   "errorcode: 0", "errors: 0",
      "errors=0",     "0 errors",      "successfully", "success:",
      "recovered",    "failover",      "ignoring",     "ignore ",
      "debug",        "trace",         "verbose",      "info -",
      " level=info",  " level=debug",  " level=trace", "[info]",
      "[debug]",      "[trace]",       "[verbose]",    "warning: deprecated",
  };
  const auto has = [&](std::string_view needle) { return lower.find(needle) != std::string::npos; };
  for (const auto phrase : kBenign) {
    if (has(phrase)) return false;
  }
  for (const auto token : {"error", "fatal", "critical", "err"}) {
    if (filelog::has_level_token(lower, token)) return true;
  }
  if (has("[error]") || has("level=error") || has("level:error") || has("\"level\":\"error\"")) return true;
  if (filelog::has_level_token(lower, "corrupt") || has("corruption")) return true;
  return has("0x800") && (has("fail") || has("error") || has("exception") || has("hresult"));
}

// The findings of one window as the rules read line by line: group by
// fingerprint in order of first sighting, stop at the twelfth, keep those
// seen twice, at most five.
std::vector<std::string> plain_window_fingerprints(std::string_view text, std::string_view path) {
  std::vector<std::pair<std::string, int>> groups;
  std::size_t start = 0;
  while (start < text.size() && groups.size() < 12) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || !filelog::is_concerning_line(line)) continue;
    const std::string fingerprint = filelog::line_fingerprint(line, path);
    auto same = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == fingerprint; });
    if (same != groups.end()) {
      ++same->second;
    } else {
      groups.emplace_back(fingerprint, 1);
    }
  }
  std::vector<std::string> kept;
  for (const auto& [fingerprint, lines] : groups) {
    if (lines >= 2 && kept.size() < 5) kept.push_back(fingerprint);
  }
  return kept;
}

bool allowed_in_normalized(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  if (filelog::is_concerning_line(line) != plain_rules(line)) std::abort();

  const std::string normalized = filelog::normalize_message_for_hash(line);
  for (const char c : normalized) {
    if (!allowed_in_normalized(c)) std::abort();
  }
  if (!normalized.empty() && (normalized.front() == ' ' || normalized.back() == ' ')) std::abort();
  if (normalized.find("  ") != std::string::npos) std::abort();

  const std::string hash = filelog::hash_normalized(normalized);
  if (hash.size() != 16 || hash.find_first_not_of("0123456789abcdef") != std::string::npos) std::abort();

  const std::string fingerprint = filelog::line_fingerprint(line, line);
  if (!fingerprint.starts_with("log:cbs:") && !fingerprint.starts_with("log:file:")) std::abort();
  if (!fingerprint.ends_with(hash)) std::abort();
  if (!quorvex_lib::text::is_valid_utf8(filelog::short_name(line))) std::abort();

  // The same bytes as one window of new text from a log file.
  constexpr std::string_view kPath = "/var/log/app.log";
  const std::string window = quorvex_lib::text::decode_lossy(line);
  const quorvex_lib::playbooks::PlaybookCatalog no_playbooks;
  std::vector<std::string> found;
  for (const auto& issue : filelog::classify_window(window, kPath, 0, no_playbooks)) found.push_back(issue.fingerprint);
  if (found != plain_window_fingerprints(window, kPath)) std::abort();
  return 0;
}
