/*
 * Converts between instants, held as seconds and nanoseconds from the start of 1970 in UTC, and
 * calendar fields, writes and reads RFC 3339 timestamps, and supplies clocks and sleepers. Writing
 * clamps the instant, splits it with to_civil and prints the fields; reading picks out the digits,
 * lets from_civil check them and then takes off the zone offset. Nanoseconds count forward from
 * the second even before 1970, which is why divisions of possibly negative times go through
 * floor_div. LendingSleeper is the one type here with changing shared state, a task slot guarded
 * by a mutex.
 */
#include "core/time.hpp"

#include <fmt/format.h>
#include <time.h>

#include <limits>
#include <thread>
#include <utility>

namespace quorvex_lib::time {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// C++ division rounds toward zero, which would put the second before 1970 on day 0; here -1 /
// 86400 gives -1, leaving second 86399 of the day before. `b` must not be zero.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t quotient = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --quotient;
  return quotient;
}

// Reads exactly `count` ASCII digits at `pos`.
std::optional<unsigned> read_digits(std::string_view text, std::size_t pos, std::size_t count) {
  if (pos + count > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return value;
}

}  // namespace

CivilTime civil_from_days(std::int64_t days) {
  // Moves day zero to 1 March of year 0. With years starting in March, the leap day comes last and
  // does not shift the other months.
  days += 719468;
  // An era is 400 years, always 146097 days; the adjustment for negative days makes the division
  // round down.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = static_cast<unsigned>(days - era * 146097);
  // Takes out the leap days before dividing by 365. For day 0 of 1970 the shifted count is 719468:
  // era 4, day of era 135080, year of era 369, day of year 306, month index 10, which comes out as
  // 1 January 1970.
  const unsigned year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned month_index = (5 * day_of_year + 2) / 153;
  CivilTime civil;
  civil.day = day_of_year - (153 * month_index + 2) / 5 + 1;
  civil.month = month_index < 10 ? month_index + 3 : month_index - 9;
  // January and February end the March-based year, so they belong to the next calendar year.
  civil.year = static_cast<std::int64_t>(year_of_era) + era * 400 + (civil.month <= 2 ? 1 : 0);
  return civil;
}

bool is_leap_year(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned days_in_month(std::int64_t year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Zero for a month out of range, rather than an index outside the table.
  if (month < 1 || month > 12) return 0;
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

bool is_valid_date(std::int64_t year, unsigned month, unsigned day) {
  return month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

Instant clamp(Instant instant) {
  if (instant.seconds < kMinSeconds) return {kMinSeconds, 0};
  // The upper end takes the last nanosecond of its second, so no instant within that second is
  // later than it.
  if (instant.seconds > kMaxSeconds) return {kMaxSeconds, 999'999'999};
  return instant;
}

Instant add_seconds(Instant instant, std::int64_t seconds) {
  std::int64_t moved = 0;
  if (__builtin_add_overflow(instant.seconds, seconds, &moved)) {
    // A sum overflows only when both parts have the same sign, so the sign of `seconds` tells
    // which end was passed; clamp then brings it into the supported range.
    moved = seconds < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  }
  return clamp({moved, instant.nanos});
}

std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
  std::int64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) {
    // Factors of opposite sign overflow downward, equal signs upward; a zero factor never gets
    // here.
    return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  }
  return product;
}

CivilTime to_civil(Instant instant) {
  const std::int64_t days = floor_div(instant.seconds, kSecondsPerDay);
  const std::int64_t second_of_day = instant.seconds - days * kSecondsPerDay;
  CivilTime civil = civil_from_days(days);
  civil.hour = static_cast<unsigned>(second_of_day / 3600);
  civil.minute = static_cast<unsigned>(second_of_day / 60 % 60);
  civil.second = static_cast<unsigned>(second_of_day % 60);
  civil.nanos = instant.nanos;
  return civil;
}

std::optional<Instant> from_civil(const CivilTime& civil) {
  if (!is_valid_date(civil.year, civil.month, civil.day)) return std::nullopt;
  // Second 60 is refused, so a leap second cannot be expressed.
  if (civil.hour > 23 || civil.minute > 59 || civil.second > 59 || civil.nanos > 999'999'999) return std::nullopt;
  const std::int64_t days = days_from_civil(civil.year, civil.month, civil.day);
  return Instant{days * kSecondsPerDay + civil.hour * 3600 + civil.minute * 60 + civil.second, civil.nanos};
}

Instant from_system(std::chrono::system_clock::time_point point) {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(point.time_since_epoch()).count();
  // One nanosecond before 1970 becomes second -1 with 999'999'999 nanoseconds, keeping the
  // fraction nonnegative for the unsigned field.
  const std::int64_t seconds = floor_div(since_epoch, 1'000'000'000);
  return {seconds, static_cast<std::uint32_t>(since_epoch - seconds * 1'000'000'000)};
}

// Writes `value` as exactly `width` decimal digits, zero-padded.
void put_digits(char* out, std::uint64_t value, std::size_t width) {
  // Fills from the right; digits of `value` beyond `width` are dropped.
  for (std::size_t i = width; i > 0; --i) {
    out[i - 1] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

std::string format_timestamp(Instant instant) {
  // Written by hand rather than through fmt: this runs for every stored row
  // and every parsed log line.
  const CivilTime civil = to_civil(clamp(instant));
  // Room for the longest form: 19 for date and time, a point, nine digits and six for the zone.
  char buffer[35];
  put_digits(buffer, static_cast<std::uint64_t>(civil.year), 4);
  buffer[4] = '-';
  put_digits(buffer + 5, civil.month, 2);
  buffer[7] = '-';
  put_digits(buffer + 8, civil.day, 2);
  buffer[10] = 'T';
  put_digits(buffer + 11, civil.hour, 2);
  buffer[13] = ':';
  put_digits(buffer + 14, civil.minute, 2);
  buffer[16] = ':';
  put_digits(buffer + 17, civil.second, 2);
  std::size_t length = 19;
  if (civil.nanos != 0) {
    std::uint32_t fraction = civil.nanos;
    std::size_t digits = 9;
    // The fraction takes three, six or nine digits, the fewest that lose nothing: 500'000'000 is
    // written .500 and 1'500'000 is written .001500.
    if (fraction % 1'000'000 == 0) {
      fraction /= 1'000'000;
      digits = 3;
    } else if (fraction % 1'000 == 0) {
      fraction /= 1'000;
      digits = 6;
    }
    buffer[length++] = '.';
    put_digits(buffer + length, fraction, digits);
    length += digits;
  }
  const std::string_view zone = "+00:00";
  zone.copy(buffer + length, zone.size());
  return std::string(buffer, length + zone.size());
}

std::string day_key(Instant instant) {
  const CivilTime civil = to_civil(clamp(instant));
  return fmt::format("{:04}-{:02}-{:02}", civil.year, civil.month, civil.day);
}

// Looks only at the digits. Separators are left to the caller, and ranges to from_civil.
std::optional<CivilTime> read_fixed_date_time(std::string_view text) {
  const auto year = read_digits(text, 0, 4);
  const auto month = read_digits(text, 5, 2);
  const auto day = read_digits(text, 8, 2);
  const auto hour = read_digits(text, 11, 2);
  const auto minute = read_digits(text, 14, 2);
  const auto second = read_digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  return CivilTime{*year, *month, *day, *hour, *minute, *second, 0};
}

std::optional<std::int64_t> read_rfc3339_offset(std::string_view zone) {
  if (zone == "Z" || zone == "z") return 0;
  // The whole of `zone` must be the offset, so anything after it is refused. "-05:30" gives
  // -19800.
  if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return std::nullopt;
  const auto hours = read_digits(zone, 1, 2);
  const auto minutes = read_digits(zone, 4, 2);
  if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
  // The unsigned sum is stored as signed before it is negated; negating it unsigned would wrap.
  const std::int64_t seconds = *hours * 3600 + *minutes * 60;
  return zone[0] == '-' ? -seconds : seconds;
}

std::optional<Instant> parse_timestamp(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') || text[13] != ':' ||
      text[16] != ':') {
    return std::nullopt;
  }
  auto civil = read_fixed_date_time(text);
  if (!civil) return std::nullopt;

  std::size_t pos = 19;
  std::uint32_t nanos = 0;
  // The size check above guarantees that this character exists.
  if (text[pos] == '.') {
    ++pos;
    std::size_t digits = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // A tenth digit is refused rather than rounded away; nine digits also fit the 32-bit
      // `nanos`.
      if (digits >= 9) return std::nullopt;
      nanos = nanos * 10 + static_cast<std::uint32_t>(text[pos] - '0');
      ++digits;
      ++pos;
    }
    if (digits == 0) return std::nullopt;
    // Scales to nanoseconds: ".5" reads as 5 and becomes 500'000'000.
    for (std::size_t i = digits; i < 9; ++i) nanos *= 10;
  }

  const auto offset_seconds = read_rfc3339_offset(text.substr(pos));
  if (!offset_seconds) return std::nullopt;

  civil->nanos = nanos;
  const auto local = from_civil(*civil);
  if (!local) return std::nullopt;
  // The written time is local, so the offset comes off: 12:00+02:00 is 10:00 UTC. Offsets are
  // whole seconds and leave `nanos` alone.
  return Instant{local->seconds - *offset_seconds, nanos};
}

Instant SystemClock::now() const { return from_system(std::chrono::system_clock::now()); }

const Clock& system_clock() {
  // Built once on first use, even with several threads calling, and the reference stays good until
  // the program's static objects are destroyed.
  static const SystemClock clock;
  return clock;
}

std::chrono::nanoseconds SteadyClock::now() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

// CLOCK_BOOTTIME is Linux's monotonic clock that also counts time spent suspended.
std::chrono::nanoseconds BootClock::now() const {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

void ThreadSleeper::sleep_for(std::chrono::nanoseconds duration) { std::this_thread::sleep_for(duration); }

LendingSleeper::LendingSleeper(std::shared_ptr<Sleeper> inner, std::shared_ptr<const MonotonicClock> clock)
    : inner_(std::move(inner)), clock_(std::move(clock)) {}

void LendingSleeper::lend(std::function<void()> task) {
  const std::lock_guard lock(task_mutex_);
  // A task that was lent earlier and not yet taken is replaced without being run.
  task_ = std::move(task);
}

std::function<void()> LendingSleeper::take_back() {
  const std::lock_guard lock(task_mutex_);
  // Emptying the slot under the lock gives each lent task to one taker at most.
  return std::exchange(task_, {});
}

void LendingSleeper::sleep_for(std::chrono::nanoseconds duration) {
  // The task leaves the slot before it runs, so the mutex is free meanwhile: the task may lend
  // another, and a nested sleep_for does not run it again.
  const auto task = take_back();
  if (!task) {
    inner_->sleep_for(duration);
    return;
  }
  const std::chrono::nanoseconds began = clock_->now();
  task();
  // The task's own time counts as sleep: of ten seconds with a three-second task, seven are left,
  // and a task of twelve leaves nothing to sleep. The task is not cut short, so the call can
  // outlast `duration`.
  const std::chrono::nanoseconds left = duration - (clock_->now() - began);
  if (left > std::chrono::nanoseconds::zero()) inner_->sleep_for(left);
}

}  // namespace quorvex_lib::time
