/*
 * Turns a directive string into the test that decides whether an event passes. Text is split at
 * commas, each piece is parsed into a target and a threshold rank, and add() keeps the list
 * ordered from longest target to shortest and the lowest threshold current. enabled() relies on
 * both: the first match it meets is the most specific one, and ranks below the lowest threshold
 * are refused without a search. The two functions at the end choose between a given value and the
 * built-in default.
 */
#include "logbook/filter.hpp"

#include "core/text.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace quorvex_lib::logbook {
namespace {

// Thresholds are level ranks: an event passes when its rank is at least the
// threshold. "off" lies above every level.
constexpr int kTraceRank = static_cast<int>(Level::trace);
// error has rank 4, so off is 5 and no event reaches it.
constexpr int kOffRank = static_cast<int>(Level::error) + 1;

struct LevelName {
  std::string_view name;
  int rank;
};
constexpr std::array<LevelName, 6> kLevelNames{{
    {"trace", static_cast<int>(Level::trace)},
    {"debug", static_cast<int>(Level::debug)},
    {"info", static_cast<int>(Level::info)},
    {"warn", static_cast<int>(Level::warn)},
    {"error", static_cast<int>(Level::error)},
    {"off", kOffRank},
}};

std::optional<int> level_rank(std::string_view text) {
  for (const auto& level : kLevelNames) {
    if (text::equals_ignore_ascii_case(text, level.name)) return level.rank;
  }
  return std::nullopt;
}

bool is_target_char(char c) {
  const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return alnum || c == '_' || c == ':' || c == '-' || c == '.';
}

bool is_target(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), is_target_char); }

struct Parsed {
  std::string target;  // empty: the default level
  int threshold;
};

// The piece arrives trimmed from for_each_directive. A bare word is tried as a level first, so a
// target that is itself called "warn" has to be written "warn=trace".
std::optional<Parsed> parse_directive(std::string_view directive) {
  const auto equals = directive.find('=');
  if (equals == std::string_view::npos) {
    if (const auto rank = level_rank(directive)) return Parsed{"", *rank};
    if (is_target(directive)) return Parsed{std::string(directive), kTraceRank};
    return std::nullopt;
  }
  const std::string_view target = text::trim(directive.substr(0, equals));
  // Only the first "=" separates: "a=b=info" leaves "b=info", which is no level, so the piece is
  // unreadable.
  const auto rank = level_rank(text::trim(directive.substr(equals + 1)));
  if (!is_target(target) || !rank) return std::nullopt;
  return Parsed{std::string(target), *rank};
}

// Splits on commas; blank pieces (",," or a trailing comma) are no directive.
template <typename OnDirective>
void for_each_directive(std::string_view text, OnDirective&& on_directive) {
  while (true) {
    const auto comma = text.find(',');
    const std::string_view piece = text::trim(text.substr(0, comma));
    if (!piece.empty()) on_directive(piece);
    // Leaving here matters: npos + 1 wraps to 0, so remove_prefix would drop nothing and the loop
    // would never end.
    if (comma == std::string_view::npos) return;
    text.remove_prefix(comma + 1);
  }
}

bool target_matches(std::string_view directive, std::string_view target) {
  if (!target.starts_with(directive)) return false;
  // With directive "app::db", targets "app::db" and "app::db::pool" match, while "app::dbx" does
  // not.
  return target.size() == directive.size() || target.substr(directive.size()).starts_with("::");
}

}  // namespace

Filter::Filter() : default_threshold_(kOffRank), lowest_threshold_(kOffRank) {}

void Filter::add(Directive directive) {
  if (directive.target.empty()) {
    default_threshold_ = directive.threshold;
  } else {
    // A later directive for the same target replaces the earlier one.
    std::erase_if(directives_, [&](const Directive& known) { return known.target == directive.target; });
    const auto position = std::find_if(directives_.begin(), directives_.end(), [&](const Directive& known) {
      return known.target.size() < directive.target.size();
    });
    directives_.insert(position, std::move(directive));
  }
  // Recomputed from scratch because a replacement can raise a threshold: on reading "info,warn"
  // the lowest goes from 2 to 3.
  lowest_threshold_ = default_threshold_;
  for (const auto& known : directives_) lowest_threshold_ = std::min(lowest_threshold_, known.threshold);
}

// Blank text yields a filter that drops everything, not an absent one.
std::optional<Filter> Filter::parse_strict(std::string_view text) {
  Filter filter;
  bool readable = true;
  for_each_directive(text, [&](std::string_view piece) {
    const auto parsed = parse_directive(piece);
    if (!parsed) {
      readable = false;
      return;
    }
    filter.add({parsed->target, parsed->threshold});
  });
  if (!readable) return std::nullopt;
  return filter;
}

Filter Filter::parse_lenient(std::string_view text) {
  Filter filter;
  for_each_directive(text, [&](std::string_view piece) {
    if (const auto parsed = parse_directive(piece)) filter.add({parsed->target, parsed->threshold});
  });
  return filter;
}

bool Filter::enabled(Level level, std::string_view target) const {
  const int rank = static_cast<int>(level);
  // With "warn,quorvex_lib=debug" the lowest threshold is 1, so trace (0) stops here; info (2) for
  // another target goes on and fails the default of 3.
  if (rank < lowest_threshold_) return false;
  for (const auto& directive : directives_) {
    if (target_matches(directive.target, target)) return rank >= directive.threshold;
  }
  return rank >= default_threshold_;
}

namespace {

// Set, not blank and valid UTF-8: the variable's directives are used.
std::optional<std::string_view> usable_value(const char* value) {
  if (value == nullptr) return std::nullopt;
  const std::string_view text(value);
  if (!text::is_valid_utf8(text) || text::is_blank(text)) return std::nullopt;
  return text;
}

}  // namespace

Filter console_filter(const char* value) {
  if (const auto text = usable_value(value)) {
    if (auto filter = Filter::parse_strict(*text)) return std::move(*filter);
  }
  // The dereference needs kDefaultConsoleFilter to stay readable as a whole; one unreadable piece
  // in it would leave nothing to dereference.
  return *Filter::parse_strict(kDefaultConsoleFilter);
}

Filter activity_filter(const char* value) {
  if (const auto text = usable_value(value)) return Filter::parse_lenient(*text);
  return Filter::parse_lenient(kDefaultActivityFilter);
}

}  // namespace quorvex_lib::logbook
