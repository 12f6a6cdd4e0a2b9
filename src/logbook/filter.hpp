// Directive filters: which events a sink takes.
//
// A filter is a comma-separated list of directives, each `level`, `target` or
// `target=level` (levels trace, debug, info, warn, error, off in any case).
// A bare level sets the default for targets no directive names; a bare target
// takes every level. A directive's target matches an event target equal to it
// or starting with it followed by "::"; the longest match wins. With no
// default given, events that no directive names are dropped.
#pragma once

#include "logbook/log.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex_lib::logbook {

class Filter {
 public:
  // Every directive must be readable; otherwise absent.
  static std::optional<Filter> parse_strict(std::string_view text);
  // Unreadable directives are skipped one by one.
  static Filter parse_lenient(std::string_view text);

  bool enabled(Level level, std::string_view target) const;

 private:
  struct Directive {
    std::string target;
    int threshold;
  };

  void add(Directive directive);

  std::vector<Directive> directives_;  // longest target first
  int default_threshold_;
  int lowest_threshold_;  // no event below this passes, whatever its target

  Filter();
};

inline constexpr std::string_view kConsoleFilterVariable = "QUORVEX_CONSOLE_LOG";
inline constexpr std::string_view kActivityFilterVariable = "QUORVEX_LOG";
inline constexpr std::string_view kDefaultConsoleFilter = "info";
inline constexpr std::string_view kDefaultActivityFilter = "warn,quorvex_lib=debug";

// The filters from their variables' values (null when unset). A blank value
// means the default. One unreadable directive turns the console filter into
// its default; the activity filter skips it. A value that is not UTF-8 means
// the default for both.
Filter console_filter(const char* value);
Filter activity_filter(const char* value);

}  // namespace quorvex_lib::logbook
