// Finds the moment a log line was written, from the text of the line alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/time.hpp"
#include "core/zone.hpp"

namespace quorvex_lib::collectors::filelog {

// The first timestamp recognised in `line` (valid UTF-8, without its line
// break) as UTC timestamp text (`time::format_timestamp`'s form, a leap
// second written as second 60); absent when none is recognised or it lies
// outside years 0001-9999. Understands ISO 8601 / RFC 3339 forms, forms that
// start with an English month name, the yearless syslog form and
// slash-separated dates. A time without an offset is read in the local zone
// (TZ) and refused when that zone skips or repeats it, unless the word "UTC"
// or "GMT" follows it; an "AM" or "PM" after it puts hours 1-12 on a 12-hour
// clock. The syslog form reads neither word, since a host name follows its
// time. A syslog stamp takes the current year, or the previous one when that
// would put it more than two days in the future.
std::optional<std::string> parse_log_timestamp(std::string_view line);

// The same with the current time and the local zone given.
std::optional<std::string> parse_log_timestamp(std::string_view line, time::Instant now, const time::LocalZone& zone);

}  // namespace quorvex_lib::collectors::filelog
