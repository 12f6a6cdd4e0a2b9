#include "collectors/filelog/timestamp.hpp"

#include <array>
#include <cstdint>
#include <span>

#include "core/text.hpp"

namespace quorvex_lib::collectors::filelog {
namespace {

using time::CivilTime;
using time::Instant;
using time::LocalZone;

constexpr std::array<std::string_view, 12> kMonthAbbreviations = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 12> kMonthNames = {"January",   "February", "March",    "April",
                                                          "May",       "June",     "July",     "August",
                                                          "September", "October",  "November", "December"};

// Every window below bounds the work per line, whatever the line's length.
constexpr std::size_t kScanWindowBytes = 80;
constexpr std::size_t kIsoBaseBytes = 19;
constexpr std::size_t kIsoTailChars = 16;
constexpr std::size_t kMonthNameWindowBytes = 48;
constexpr std::size_t kSlashWindowBytes = 32;
constexpr std::size_t kMonthNameTimeBytes = 8;
constexpr std::size_t kMonthNameShortTimeBytes = 7;  // a one-digit hour, before AM/PM
// A yearless syslog stamp further ahead than this is from last year.
constexpr std::int64_t kSyslogFutureSeconds = 172'800;

// Layout language: %Y one to four digits; %m %d %e %H %M %S one or two;
// %.f an optional "." with digits; %z a UTC offset; %b a month abbreviation
// and %B a full month name or its abbreviation, any case; a blank matches any
// run of white space, also none; other characters match themselves.
constexpr std::array<std::string_view, 4> kIsoOffsetLayouts = {"%Y-%m-%dT%H:%M:%S%.f%z", "%Y-%m-%d %H:%M:%S%.f%z",
                                                               "%Y-%m-%dT%H:%M:%S%z", "%Y-%m-%d %H:%M:%S%z"};
constexpr std::array<std::string_view, 4> kIsoLocalLayouts = {"%Y-%m-%dT%H:%M:%S%.f", "%Y-%m-%dT%H:%M:%S",
                                                              "%Y-%m-%d %H:%M:%S%.f", "%Y-%m-%d %H:%M:%S"};
constexpr std::array<std::string_view, 12> kMonthNameLayouts = {
    "%b %e, %Y %H:%M:%S%.f", "%b %d, %Y %H:%M:%S%.f", "%b %e, %Y %H:%M:%S", "%b %d, %Y %H:%M:%S",
    "%b %e %Y %H:%M:%S%.f",  "%b %d %Y %H:%M:%S%.f",  "%b %e %Y %H:%M:%S",  "%b %d %Y %H:%M:%S",
    "%B %e, %Y %H:%M:%S%.f", "%B %d, %Y %H:%M:%S%.f", "%B %e, %Y %H:%M:%S", "%B %d, %Y %H:%M:%S"};
constexpr std::array<std::string_view, 2> kSyslogTimeLayouts = {"%H:%M:%S%.f", "%H:%M:%S"};
// Month-first dates win over day-first ones when both are possible.
constexpr std::array<std::string_view, 6> kSlashLayouts = {"%m/%d/%Y %H:%M:%S%.f", "%m/%d/%Y %H:%M:%S",
                                                           "%Y/%m/%d %H:%M:%S%.f", "%Y/%m/%d %H:%M:%S",
                                                           "%d/%m/%Y %H:%M:%S%.f", "%d/%m/%Y %H:%M:%S"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool all_digits(std::string_view text) {
  for (const char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// The month (1-12) whose abbreviation `text` starts with, exact case. The
// candidate scan asks this at every byte of a line's first 80, so it compares
// bytes instead of calling into the string library.
std::optional<unsigned> month_abbreviation_at(std::string_view text) {
  if (text.size() < 3) return std::nullopt;
  switch (text[0]) {
    case 'J':
    case 'F':
    case 'M':
    case 'A':
    case 'S':
    case 'O':
    case 'N':
    case 'D': break;
    default: return std::nullopt;
  }
  for (std::size_t i = 0; i < kMonthAbbreviations.size(); ++i) {
    const std::string_view name = kMonthAbbreviations[i];
    if (name[0] == text[0] && name[1] == text[1] && name[2] == text[2]) return static_cast<unsigned>(i + 1);
  }
  return std::nullopt;
}

// Bytes of the white-space character at `pos` (Unicode White_Space), 0 when
// there is none.
std::size_t whitespace_length(std::string_view text, std::size_t pos) {
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) return byte == ' ' || (byte >= '\t' && byte <= '\r') ? 1 : 0;
  const auto decoded = text::decode_char(text, pos);
  return decoded && text::is_unicode_whitespace(decoded->code_point) ? decoded->length : 0;
}

std::string_view skip_whitespace(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t length = whitespace_length(text, pos);
    if (length == 0) break;
    pos += length;
  }
  return text.substr(pos);
}

// The first `max_bytes` bytes when that cut is a character boundary, else the
// whole text: such windows are never shortened.
std::string_view window_or_whole(std::string_view text, std::size_t max_bytes) {
  return text::is_char_boundary(text, max_bytes) ? text.substr(0, max_bytes) : text;
}

// What a layout read. `second` may be 60, a leap second.
struct Reading {
  std::int64_t year = 1970;
  unsigned month = 1;
  unsigned day = 1;
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  std::uint32_t nanos = 0;
  std::optional<std::int64_t> offset_seconds;
  bool has_date = false;
};

// Reads a layout's fields from the front of the text, consuming as it goes.
class FieldReader {
 public:
  explicit FieldReader(std::string_view text) : rest_(text) {}

  bool done() const { return rest_.empty(); }
  std::string_view rest() const { return rest_; }
  void skip_blanks() { rest_ = skip_whitespace(rest_); }

  bool literal(char expected) {
    if (rest_.empty() || rest_.front() != expected) return false;
    rest_.remove_prefix(1);
    return true;
  }

  // One to `max_digits` digits after optional white space, within bounds.
  template <typename T>
  bool number(std::size_t max_digits, unsigned min, unsigned max, T& out) {
    skip_blanks();
    std::size_t count = 0;
    unsigned value = 0;
    while (count < max_digits && count < rest_.size() && is_digit(rest_[count])) {
      value = value * 10 + static_cast<unsigned>(rest_[count] - '0');
      ++count;
    }
    if (count == 0 || value < min || value > max) return false;
    rest_.remove_prefix(count);
    out = static_cast<T>(value);
    return true;
  }

  // An optional "." with one or more digits; the first nine count.
  bool fraction(std::uint32_t& nanos) {
    if (rest_.empty() || rest_.front() != '.') return true;
    std::size_t pos = 1;
    std::size_t counted = 0;
    std::uint32_t value = 0;
    for (; pos < rest_.size() && is_digit(rest_[pos]); ++pos) {
      if (counted == 9) continue;
      value = value * 10 + static_cast<std::uint32_t>(rest_[pos] - '0');
      ++counted;
    }
    if (pos == 1) return false;
    for (; counted < 9; ++counted) value *= 10;
    rest_.remove_prefix(pos);
    nanos = value;
    return true;
  }

  // Optional blanks, a sign, two-digit hours, an optional ":", two-digit
  // minutes; at most 23:59 either way.
  bool offset(std::optional<std::int64_t>& out) {
    skip_blanks();
    if (rest_.empty() || (rest_.front() != '+' && rest_.front() != '-')) return false;
    const std::int64_t sign = rest_.front() == '-' ? -1 : 1;
    rest_.remove_prefix(1);
    const auto hours = two_digits();
    if (!hours) return false;
    if (!rest_.empty() && rest_.front() == ':') rest_.remove_prefix(1);
    const auto minutes = two_digits();
    if (!minutes || *hours > 23 || *minutes > 59) return false;
    out = sign * (*hours * 3600 + *minutes * 60);
    return true;
  }

  // A month abbreviation, or with `full_names` first a full month name, in
  // any letter case.
  bool month(bool full_names, unsigned& out) {
    if (full_names && month_from(kMonthNames, out)) return true;
    return month_from(kMonthAbbreviations, out);
  }

 private:
  std::optional<std::int64_t> two_digits() {
    if (rest_.size() < 2 || !is_digit(rest_[0]) || !is_digit(rest_[1])) return std::nullopt;
    const std::int64_t value = (rest_[0] - '0') * 10 + (rest_[1] - '0');
    rest_.remove_prefix(2);
    return value;
  }

  bool month_from(const std::array<std::string_view, 12>& names, unsigned& out) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (!text::starts_with_ignore_ascii_case(rest_, names[i])) continue;
      rest_.remove_prefix(names[i].size());
      out = static_cast<unsigned>(i + 1);
      return true;
    }
    return false;
  }

  std::string_view rest_;
};

bool read_directive(FieldReader& in, char directive, Reading& reading) {
  switch (directive) {
    case 'Y': return in.number(4, 0, 9999, reading.year);
    case 'm': return in.number(2, 1, 12, reading.month);
    case 'd':
    case 'e': reading.has_date = true; return in.number(2, 1, 31, reading.day);
    case 'H': return in.number(2, 0, 23, reading.hour);
    case 'M': return in.number(2, 0, 59, reading.minute);
    case 'S': return in.number(2, 0, 60, reading.second);
    case '.': return in.fraction(reading.nanos);
    case 'z': return in.offset(reading.offset_seconds);
    case 'b': return in.month(false, reading.month);
    case 'B': return in.month(true, reading.month);
    default: return false;
  }
}

// Reads the whole text with one layout; the date read must exist.
std::optional<Reading> read_layout(std::string_view text, std::string_view layout) {
  FieldReader in(text);
  Reading reading;
  for (std::size_t i = 0; i < layout.size(); ++i) {
    const char c = layout[i];
    if (c == ' ') {
      in.skip_blanks();
      continue;
    }
    if (c != '%') {
      if (!in.literal(c)) return std::nullopt;
      continue;
    }
    const char directive = layout[++i];
    if (directive == '.') ++i;  // "%.f"
    if (!read_directive(in, directive, reading)) return std::nullopt;
  }
  if (!in.done()) return std::nullopt;
  if (reading.has_date && !time::is_valid_date(reading.year, reading.month, reading.day)) return std::nullopt;
  return reading;
}

// Strict RFC 3339: YYYY-MM-DD, "T", "t" or one space, HH:MM:SS, an optional
// fraction, then "Z", "z" or +HH:MM / -HH:MM.
std::optional<Reading> read_rfc3339(std::string_view text) {
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[13] != ':' || text[16] != ':') return std::nullopt;
  if (text[10] != 'T' && text[10] != 't' && text[10] != ' ') return std::nullopt;
  const auto fields = time::read_fixed_date_time(text);
  if (!fields) return std::nullopt;
  const CivilTime& f = *fields;
  if (!time::is_valid_date(f.year, f.month, f.day) || f.hour > 23 || f.minute > 59 || f.second > 60)
    return std::nullopt;

  Reading reading{f.year, f.month, f.day, f.hour, f.minute, f.second, 0, std::nullopt, true};
  FieldReader in(text.substr(19));
  if (!in.fraction(reading.nanos)) return std::nullopt;
  reading.offset_seconds = time::read_rfc3339_offset(in.rest());
  if (!reading.offset_seconds) return std::nullopt;
  return reading;
}

// The reading's wall-clock time with a leap second moved back onto :59.
CivilTime wall_time(const Reading& reading) {
  return {reading.year, reading.month,  reading.day,
          reading.hour, reading.minute, reading.second == 60 ? 59u : reading.second,
          reading.nanos};
}

// The UTC text of an instant; a leap second read as :60 is written as :60.
std::optional<std::string> write_utc(Instant instant, bool leap_second) {
  // Only a zone whose offset has seconds moves :59 off the minute's end; there
  // the second after :59 is an ordinary one.
  if (leap_second && time::to_civil(instant).second != 59) {
    ++instant.seconds;
    leap_second = false;
  }
  if (instant.seconds < time::kMinSeconds || instant.seconds > time::kMaxSeconds) return std::nullopt;
  std::string text = time::format_timestamp(instant);
  if (leap_second) {
    text[17] = '6';
    text[18] = '0';
  }
  return text;
}

std::optional<std::string> write_with_offset(const Reading& reading) {
  const auto as_utc = time::from_civil(wall_time(reading));
  if (!as_utc) return std::nullopt;
  return write_utc({as_utc->seconds - reading.offset_seconds.value_or(0), as_utc->nanos}, reading.second == 60);
}

std::optional<Instant> local_instant(const Reading& reading, const LocalZone& zone) {
  return time::unique_instant(zone, wall_time(reading));
}

std::optional<std::string> write_local(const Reading& reading, const LocalZone& zone) {
  const auto instant = local_instant(reading, zone);
  if (!instant) return std::nullopt;
  return write_utc(*instant, reading.second == 60);
}

enum class Meridiem { none, am, pm };

// Words that may follow a time read without an offset: a 12-hour clock's
// AM/PM, then a zone word that names UTC.
struct TimeSuffix {
  Meridiem meridiem = Meridiem::none;
  bool utc = false;
};

// Optional blanks, then "AM" or "PM" in any case that does not run on into a
// letter ("PMx" is a word of its own); on a match `rest` moves past it.
Meridiem read_meridiem(std::string_view& rest) {
  const std::string_view word = skip_whitespace(rest);
  if (word.size() < 2 || text::ascii_upper(word[1]) != 'M') return Meridiem::none;
  if (word.size() > 2 && is_ascii_letter(word[2])) return Meridiem::none;
  const char first = text::ascii_upper(word[0]);
  if (first != 'A' && first != 'P') return Meridiem::none;
  rest = word.substr(2);
  return first == 'A' ? Meridiem::am : Meridiem::pm;
}

// Optional blanks, then "UTC" or "GMT" in exactly that case, not run on into
// a letter, a digit or a sign: "GMT+0100" names some other zone.
bool reads_utc_word(std::string_view rest) {
  const std::string_view word = skip_whitespace(rest);
  if (!word.starts_with("UTC") && !word.starts_with("GMT")) return false;
  if (word.size() == 3) return true;
  const char next = word[3];
  return !is_ascii_letter(next) && !is_digit(next) && next != '+' && next != '-';
}

TimeSuffix read_time_suffix(std::string_view after_time) {
  TimeSuffix suffix;
  suffix.meridiem = read_meridiem(after_time);
  suffix.utc = reads_utc_word(after_time);
  return suffix;
}

// Only hours a 12-hour clock shows move: "14:05:09 PM" stays 14:05.
unsigned hour_of_day(unsigned hour, Meridiem meridiem) {
  if (meridiem == Meridiem::none || hour < 1 || hour > 12) return hour;
  if (meridiem == Meridiem::am) return hour == 12 ? 0 : hour;
  return hour == 12 ? 12 : hour + 12;
}

// A time read without an offset: local unless a zone word says UTC.
std::optional<std::string> write_wall_clock(Reading reading, const TimeSuffix& suffix, const LocalZone& zone) {
  reading.hour = hour_of_day(reading.hour, suffix.meridiem);
  if (suffix.utc) return write_with_offset(reading);
  return write_local(reading, zone);
}

bool is_iso_tail_char(char c) { return is_digit(c) || c == '+' || c == '-' || c == '.' || c == ':' || c == 'Z'; }

// An offset needs a sign besides the date's two dashes; without one the
// offset layouts cannot read the cut, and most local stamps skip them.
bool may_hold_offset(std::string_view cut) {
  std::size_t signs = 0;
  for (const char c : cut) signs += c == '+' || c == '-' ? 1 : 0;
  return signs > 2;
}

std::optional<std::string> iso_step(std::string_view candidate, const LocalZone& zone) {
  if (candidate.size() < kIsoBaseBytes || !all_digits(candidate.substr(0, 4)) || candidate[4] != '-') {
    return std::nullopt;
  }
  if (!text::is_char_boundary(candidate, kIsoBaseBytes)) return std::nullopt;
  std::size_t end = kIsoBaseBytes;
  while (end < candidate.size() && end - kIsoBaseBytes < kIsoTailChars && is_iso_tail_char(candidate[end])) ++end;
  const std::string_view cut = candidate.substr(0, end);

  if (const auto reading = read_rfc3339(cut)) return write_with_offset(*reading);
  if (may_hold_offset(cut)) {
    for (const auto layout : kIsoOffsetLayouts) {
      if (const auto reading = read_layout(cut, layout)) return write_with_offset(*reading);
    }
  }
  // The AM/PM and zone words are read only once a layout fits: most
  // candidates are not times at all.
  std::optional<TimeSuffix> suffix;
  for (const auto layout : kIsoLocalLayouts) {
    const auto reading = read_layout(cut, layout);
    if (!reading) continue;
    if (!suffix) suffix = read_time_suffix(candidate.substr(end));
    if (auto text = write_wall_clock(*reading, *suffix, zone)) return text;
  }
  return std::nullopt;
}

std::size_t skip_spaces(std::string_view text, std::size_t pos) {
  while (pos < text.size() && text[pos] == ' ') ++pos;
  return pos;
}

std::size_t skip_digits(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_digit(text[pos])) ++pos;
  return pos;
}

// Where a time "h:mm:ss[.f]" with a one-digit hour that starts at `pos`
// ends, when an AM/PM word follows it in the candidate; absent otherwise.
std::optional<std::size_t> short_hour_time_end(std::string_view window, std::string_view candidate, std::size_t pos) {
  if (window.size() - pos < kMonthNameShortTimeBytes || window[pos + 1] != ':') return std::nullopt;
  pos += kMonthNameShortTimeBytes;
  if (pos < window.size() && window[pos] == '.') {
    const std::size_t digits_start = pos + 1;
    pos = skip_digits(window, digits_start);
    if (pos == digits_start) return std::nullopt;
  }
  std::string_view after = candidate.substr(pos);
  if (read_meridiem(after) == Meridiem::none) return std::nullopt;
  return pos;
}

// Where the time ends in a window shaped "Month day[,] year hh:mm:ss[.f]"
// (or "h:mm:ss[.f]" before an AM/PM word); absent when the window does not
// have that shape. `window` is the start of `candidate`.
std::optional<std::size_t> month_name_time_end(std::string_view window, std::string_view candidate) {
  std::size_t pos = 0;
  while (pos < window.size() && is_ascii_letter(window[pos])) ++pos;
  if (pos == window.size()) return std::nullopt;
  pos = skip_spaces(window, pos);
  const std::size_t day_start = pos;
  pos = skip_digits(window, pos);
  if (pos == day_start) return std::nullopt;
  if (pos < window.size() && window[pos] == ',') ++pos;
  pos = skip_spaces(window, pos);
  const std::size_t year_start = pos;
  pos = skip_digits(window, pos);
  if (pos - year_start != 4) return std::nullopt;
  pos = skip_spaces(window, pos);
  if (const auto end = short_hour_time_end(window, candidate, pos)) return end;
  if (window.size() - pos < kMonthNameTimeBytes) return std::nullopt;
  pos += kMonthNameTimeBytes;
  if (pos < window.size() && window[pos] == '.') {
    const std::size_t digits_start = pos + 1;
    pos = skip_digits(window, digits_start);
    if (pos == digits_start) return std::nullopt;
  }
  return pos;
}

std::optional<std::string> month_name_step(std::string_view candidate, const LocalZone& zone) {
  const std::string_view window = window_or_whole(candidate, kMonthNameWindowBytes);
  if (!month_abbreviation_at(window)) return std::nullopt;
  const auto time_end = month_name_time_end(window, candidate);
  if (!time_end || !text::is_char_boundary(window, *time_end)) return std::nullopt;
  const std::string_view cut = window.substr(0, *time_end);
  for (const auto layout : kMonthNameLayouts) {
    const auto reading = read_layout(cut, layout);
    if (reading) return write_wall_clock(*reading, read_time_suffix(candidate.substr(*time_end)), zone);
  }
  return std::nullopt;
}

// The first `words.size()` words of the text split at white space; returns
// how many there were.
std::size_t first_words(std::string_view text, std::span<std::string_view> words) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (count < words.size()) {
    while (pos < text.size()) {
      const std::size_t length = whitespace_length(text, pos);
      if (length == 0) break;
      pos += length;
    }
    if (pos == text.size()) break;
    const std::size_t start = pos;
    while (pos < text.size() && whitespace_length(text, pos) == 0) ++pos;
    words[count++] = text.substr(start, pos - start);
  }
  return count;
}

// An optional "+" and decimal digits that fit in 32 bits.
std::optional<std::uint32_t> read_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<Instant> syslog_instant(std::int64_t year, Reading reading, const LocalZone& zone) {
  if (!time::is_valid_date(year, reading.month, reading.day)) return std::nullopt;
  reading.year = year;
  return local_instant(reading, zone);
}

// "Mon day hh:mm:ss": the year is the current local one, or the one before
// when that puts the stamp more than two days ahead of now.
std::optional<std::string> syslog_step(std::string_view candidate, const time::Clock& clock, const LocalZone& zone) {
  std::array<std::string_view, 3> words;
  if (first_words(candidate, words) < words.size()) return std::nullopt;
  if (words[2].size() == 4 && all_digits(words[2])) return std::nullopt;
  const auto month = words[0].size() == 3 ? month_abbreviation_at(words[0]) : std::nullopt;
  if (!month) return std::nullopt;
  std::string_view day_word = words[1];
  while (!day_word.empty() && day_word.back() == ',') day_word.remove_suffix(1);
  const auto day = read_unsigned(day_word);
  if (!day) return std::nullopt;
  std::optional<Reading> reading;
  for (const auto layout : kSyslogTimeLayouts) {
    reading = read_layout(words[2], layout);
    if (reading) break;
  }
  if (!reading) return std::nullopt;
  reading->month = *month;
  reading->day = *day;

  const Instant now = clock.now();
  const auto now_offset = zone.utc_offset(now.seconds);
  if (!now_offset) return std::nullopt;
  const std::int64_t year = time::to_civil({now.seconds + *now_offset, 0}).year;
  auto instant = syslog_instant(year, *reading, zone);
  if (!instant) return std::nullopt;
  if (*instant > time::add_seconds(now, kSyslogFutureSeconds)) instant = syslog_instant(year - 1, *reading, zone);
  if (!instant) return std::nullopt;
  return write_utc(*instant, reading->second == 60);
}

bool is_slash_stamp_char(char c) { return is_digit(c) || c == ' ' || c == '.' || c == '/' || c == ':'; }

std::optional<std::string> slash_step(std::string_view candidate, const LocalZone& zone) {
  const std::string_view window = window_or_whole(candidate, kSlashWindowBytes);
  std::size_t end = 0;
  while (end < window.size() && is_slash_stamp_char(window[end])) ++end;
  if (end == 0) return std::nullopt;
  const std::string_view prefix = text::trim_end(window.substr(0, end));
  const std::string_view stamp = text::trim_start(prefix);
  for (const auto layout : kSlashLayouts) {
    const auto reading = read_layout(stamp, layout);
    if (reading) return write_wall_clock(*reading, read_time_suffix(candidate.substr(prefix.size())), zone);
  }
  return std::nullopt;
}

std::optional<std::string> parse_candidate(std::string_view candidate, const time::Clock& clock,
                                           const LocalZone& zone) {
  if (auto text = iso_step(candidate, zone)) return text;
  if (auto text = month_name_step(candidate, zone)) return text;
  if (auto text = syslog_step(candidate, clock, zone)) return text;
  return slash_step(candidate, zone);
}

// Where a stamp seems to start further into the line: a digit with "-" four
// bytes on, or a month abbreviation. Only ASCII bytes match, so looking at
// every byte visits exactly the character positions that can.
std::optional<std::size_t> scan_for_stamp(std::string_view trimmed) {
  const std::string_view window = trimmed.substr(0, text::floor_char_boundary(trimmed, kScanWindowBytes));
  for (std::size_t pos = 0; pos < window.size(); ++pos) {
    const std::size_t left = window.size() - pos;
    if (left >= 10 && is_digit(window[pos]) && window[pos + 4] == '-') return pos;
    if (month_abbreviation_at(window.substr(pos))) return pos;
  }
  return std::nullopt;
}

std::optional<std::string> parse_line(std::string_view line, const time::Clock& clock, const LocalZone& zone) {
  const std::string_view trimmed = text::trim_start(line);
  if (trimmed.empty()) return std::nullopt;
  if (auto text = parse_candidate(trimmed, clock, zone)) return text;
  if (trimmed.front() == '[') {
    if (auto text = parse_candidate(trimmed.substr(1), clock, zone)) return text;
  }
  const auto start = scan_for_stamp(trimmed);
  if (!start || *start == 0) return std::nullopt;
  return parse_candidate(trimmed.substr(*start), clock, zone);
}

class FixedClock final : public time::Clock {
 public:
  explicit FixedClock(Instant now) : now_(now) {}
  Instant now() const override { return now_; }

 private:
  Instant now_;
};

// The thread's system zone, looked up only when a local time needs it: most
// lines carry their own offset.
class LazySystemZone final : public LocalZone {
 public:
  std::optional<std::int64_t> utc_offset(std::int64_t utc_seconds) const override {
    if (zone_ == nullptr) zone_ = &time::system_zone();
    return zone_->utc_offset(utc_seconds);
  }

 private:
  mutable const LocalZone* zone_ = nullptr;
};

}  // namespace

std::optional<std::string> parse_log_timestamp(std::string_view line) {
  const LazySystemZone zone;
  return parse_line(line, time::system_clock(), zone);
}

std::optional<std::string> parse_log_timestamp(std::string_view line, Instant now, const LocalZone& zone) {
  return parse_line(line, FixedClock(now), zone);
}

}  // namespace quorvex_lib::collectors::filelog
