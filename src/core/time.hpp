// Instants, the one timestamp text the system writes, calendar arithmetic and
// the injectable clocks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex_lib::time {

// A UTC instant: whole seconds since 1970-01-01T00:00:00Z plus nanoseconds.
struct Instant {
  std::int64_t seconds = 0;
  std::uint32_t nanos = 0;  // 0 to 999,999,999

  friend auto operator<=>(const Instant&, const Instant&) = default;
};

// A broken-down UTC (or wall-clock) time.
struct CivilTime {
  std::int64_t year = 1970;
  unsigned month = 1;  // 1 to 12
  unsigned day = 1;    // 1 to 31
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  std::uint32_t nanos = 0;
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
constexpr std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}
CivilTime civil_from_days(std::int64_t days);

bool is_leap_year(std::int64_t year);
unsigned days_in_month(std::int64_t year, unsigned month);
bool is_valid_date(std::int64_t year, unsigned month, unsigned day);

// The range every written timestamp is kept in: 0001-01-01T00:00:00 to
// 9999-12-31T23:59:59.999999999.
inline constexpr std::int64_t kMinSeconds = days_from_civil(1, 1, 1) * 86400;
inline constexpr std::int64_t kMaxSeconds = days_from_civil(9999, 12, 31) * 86400 + 86399;

Instant clamp(Instant instant);
// `instant` moved by `seconds`, saturating, then clamped to the written range.
Instant add_seconds(Instant instant, std::int64_t seconds);
// Saturating multiplication for "hours"/"days" style cut-offs.
std::int64_t saturating_mul(std::int64_t a, std::int64_t b);

CivilTime to_civil(Instant instant);
// The instant of a UTC civil time; absent when the date does not exist or a
// field is out of range (second 60 included).
std::optional<Instant> from_civil(const CivilTime& civil);

Instant from_system(std::chrono::system_clock::time_point point);

// YYYY-MM-DDTHH:MM:SS[.fff|.ffffff|.fffffffff]+00:00 in UTC, the fraction only
// when not zero and with the fewest exact digits. Clamped to years 0001-9999,
// so text order equals time order.
std::string format_timestamp(Instant instant);
// The UTC day key "%Y-%m-%d".
std::string day_key(Instant instant);

// Reads RFC 3339 text (the writer's form, "Z" or any "+HH:MM"/"-HH:MM"
// offset, 1 to 9 fraction digits). Absent when the text is anything else.
std::optional<Instant> parse_timestamp(std::string_view text);

// The fields of "YYYY-MM-DD?HH:MM:SS" at the start of `text`, each read as
// exactly its width of ASCII digits; the five punctuation bytes and the ranges
// are the caller's to check. Absent when the text is shorter or a field holds
// anything but digits.
std::optional<CivilTime> read_fixed_date_time(std::string_view text);

// An RFC 3339 zone: "Z", "z" or a sign with HH:MM (colon required, at most
// 23:59), as seconds east of UTC.
std::optional<std::int64_t> read_rfc3339_offset(std::string_view zone);

// Wall time, injected wherever "now" matters.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() const = 0;
};

class SystemClock final : public Clock {
 public:
  Instant now() const override;
};
const Clock& system_clock();

// A monotonic clock and a sleeper, injected into the scan engine so sustain
// timers and loops run instantly in tests.
class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual std::chrono::nanoseconds now() const = 0;
};

class SteadyClock final : public MonotonicClock {
 public:
  std::chrono::nanoseconds now() const override;
};

// Runs on while the machine sleeps, for ages that a night in suspend must
// count towards.
class BootClock final : public MonotonicClock {
 public:
  std::chrono::nanoseconds now() const override;
};

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
};

class ThreadSleeper final : public Sleeper {
 public:
  void sleep_for(std::chrono::nanoseconds duration) override;
};

// Lends the next wait to a task: the task runs on the waiting thread as the
// wait begins, and the wait then lasts only what is left of it.
class LendingSleeper final : public Sleeper {
 public:
  LendingSleeper(std::shared_ptr<Sleeper> inner, std::shared_ptr<const MonotonicClock> clock);

  // `task` runs at the start of the next wait, unless taken back first.
  void lend(std::function<void()> task);
  // The lent task that no wait has run yet; empty once one has.
  std::function<void()> take_back();

  void sleep_for(std::chrono::nanoseconds duration) override;

 private:
  std::shared_ptr<Sleeper> inner_;
  std::shared_ptr<const MonotonicClock> clock_;
  std::mutex task_mutex_;  // guards task_ alone; the task runs without it
  std::function<void()> task_;
};

}  // namespace quorvex_lib::time
