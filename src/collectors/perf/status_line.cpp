/*
 * Picks one sentence from the score and the counts of open issues. Critical issues are looked at
 * first and outweigh even a perfect score; after that the score selects a band, and the presence
 * of warnings selects the wording within it.
 */
#include "collectors/perf/status_line.hpp"

#include <fmt/format.h>

namespace quorvex_lib::collectors::perf {

namespace {

constexpr std::string_view kCritical = "{} critical issue{} need attention";
constexpr std::string_view kHealthy = "Your laptop looks healthy";
constexpr std::string_view kMinorWarnings = "Looking good \u2014 {} minor warning{} to review";
constexpr std::string_view kMostlyFine = "Mostly fine \u2014 a few things to watch";
constexpr std::string_view kSomeWarnings = "A few things to watch \u2014 {} warning{}";
constexpr std::string_view kNeedsCare = "Your laptop could use some care";
constexpr std::string_view kStrained = "Performance looks strained right now";

std::string_view plural(std::uint64_t count) { return count == 1 ? "" : "s"; }

// The pattern arrives as an argument, so fmt checks it at run time, and it must take the number
// first and the plural ending second.
std::string counted(std::string_view pattern, std::uint64_t count) {
  return fmt::format(fmt::runtime(pattern), count, plural(count));
}

}  // namespace

std::string status_line(std::uint8_t score, std::uint64_t open_critical, std::uint64_t open_warning) {
  if (open_critical > 0) return counted(kCritical, open_critical);
  // A score of 90 with 3 warnings reads "3 minor warnings"; at 84 the next band applies.
  if (score >= 85) return open_warning == 0 ? std::string(kHealthy) : counted(kMinorWarnings, open_warning);
  if (score >= 65) return open_warning == 0 ? std::string(kMostlyFine) : counted(kSomeWarnings, open_warning);
  return open_warning == 0 ? std::string(kStrained) : std::string(kNeedsCare);
}

}  // namespace quorvex_lib::collectors::perf
