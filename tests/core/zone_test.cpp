/*
 * Checks the conversion between UTC and local time in both directions. Offsets from SystemZone are
 * compared with those of the C library, and unique_instant must turn a wall time into an instant
 * only when that time happens exactly once. The zones come from the TZ variable, which is shared
 * by the whole process, so a test sets it before asking for an offset.
 */
#include "core/zone.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>

#include "core/time.hpp"

namespace quorvex_lib::time {
namespace {

// These TZ strings carry their own rules and need no zone files. Their sign is reversed: "CET-1"
// is one hour ahead of UTC. tzset is called because localtime_r need not reread TZ itself.
void use_tz(const char* tz) {
  ::setenv("TZ", tz, 1);
  ::tzset();
}

// The reference value, in seconds east of UTC: 3600 for CET in winter.
std::int64_t glibc_offset(std::int64_t utc_seconds) {
  const auto moment = static_cast<std::time_t>(utc_seconds);
  std::tm broken_down{};
  EXPECT_NE(localtime_r(&moment, &broken_down), nullptr);
  return broken_down.tm_gmtoff;
}

TEST(SystemZone, CachedOffsetsMatchLocaltimeAcrossTransitions) {
  // Transitions on whole hours, half-hour offsets, transitions at odd
  // seconds, and times before 1970 (negative hours).
  const char* zones[] = {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "NST3:30NDT,M3.2.0,M11.1.0",
                         "ODD-4:15:30EVEN,M3.2.0/1:23:45,M11.1.0/0:00:07", "AEST-10AEDT,M10.1.0,M4.1.0/3"};
  // Each span is 40 days long. The first crosses the epoch; the others cover the changes of March
  // and April, October, and early November 2024.
  const std::int64_t starts[] = {-3 * 86400, days_from_civil(2024, 3, 1) * 86400, days_from_civil(2024, 10, 1) * 86400,
                                 days_from_civil(2024, 11, 1) * 86400};
  for (const char* tz : zones) {
    use_tz(tz);
    // Made after TZ is set and anew for each zone, so no cached offset comes from the zone before.
    const SystemZone zone;
    for (const std::int64_t start : starts) {
      // Forwards, then backwards over the same span, so every lookup after the
      // first pass comes from the cache.
      for (std::int64_t t = start; t < start + 40 * 86400; t += 599) {
        ASSERT_EQ(zone.utc_offset(t), glibc_offset(t)) << tz << " at " << t;
      }
      for (std::int64_t t = start + 40 * 86400; t > start; t -= 1201) {
        ASSERT_EQ(zone.utc_offset(t), glibc_offset(t)) << tz << " at " << t;
      }
    }
  }
}

TEST(SystemZone, UniqueInstantRefusesSkippedAndRepeatedWallTimes) {
  struct Case {
    const char* tz;
    CivilTime wall;
    std::optional<const char*> utc;
  };
  // On 31 March clocks jump from 02:00 to 03:00, so 02:00 to 02:59:59 never happens. On 27 October
  // 02:00 comes twice, at 00:00 and 01:00 UTC, and is refused as ambiguous. 30 February is refused
  // as no date at all.
  const Case cases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", {2024, 3, 5, 14, 7, 9, 250'000'000}, "2024-03-05T13:07:09.250+00:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", {2024, 3, 31, 2, 0, 0, 0}, std::nullopt},
      {"CET-1CEST,M3.5.0,M10.5.0/3", {2024, 3, 31, 2, 59, 59, 0}, std::nullopt},
      {"CET-1CEST,M3.5.0,M10.5.0/3", {2024, 3, 31, 3, 0, 0, 0}, "2024-03-31T01:00:00+00:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", {2024, 10, 27, 1, 59, 59, 0}, "2024-10-26T23:59:59+00:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", {2024, 10, 27, 2, 0, 0, 0}, std::nullopt},
      {"CET-1CEST,M3.5.0,M10.5.0/3", {2024, 10, 27, 3, 0, 0, 0}, "2024-10-27T02:00:00+00:00"},
      {"NST3:30NDT,M3.2.0,M11.1.0", {2024, 3, 10, 2, 30, 0, 0}, std::nullopt},
      {"NST3:30NDT,M3.2.0,M11.1.0", {2024, 11, 3, 1, 30, 0, 0}, std::nullopt},
      {"NST3:30NDT,M3.2.0,M11.1.0", {2024, 1, 3, 1, 30, 0, 0}, "2024-01-03T05:00:00+00:00"},
      {"UTC0", {2024, 2, 30, 0, 0, 0, 0}, std::nullopt},
  };
  for (const auto& c : cases) {
    use_tz(c.tz);
    const SystemZone zone;
    const auto instant = unique_instant(zone, c.wall);
    if (!c.utc) {
      EXPECT_FALSE(instant) << c.tz << " " << c.wall.month << "-" << c.wall.day << " " << c.wall.hour;
      continue;
    }
    ASSERT_TRUE(instant) << c.tz << " " << *c.utc;
    EXPECT_EQ(format_timestamp(*instant), *c.utc) << c.tz;
  }
}

// A zone that moved from UTC-10 to UTC+14 at an instant: the whole local day
// before it never happens.
class DayJumpZone final : public LocalZone {
 public:
  std::optional<std::int64_t> utc_offset(std::int64_t utc_seconds) const override {
    return utc_seconds < kJump ? -10 * 3600 : 14 * 3600;
  }
  // 10:00 UTC on 30 December is local midnight at UTC-10. With the offset of UTC+14 the same
  // instant reads 00:00 on the 31st.
  static constexpr std::int64_t kJump = days_from_civil(2011, 12, 30) * 86400 + 10 * 3600;
};

TEST(SystemZone, UniqueInstantHandlesAWholeSkippedDay) {
  const DayJumpZone zone;
  // The two accepted wall times lie a full day apart on the clock, yet their instants differ by
  // one second.
  EXPECT_EQ(unique_instant(zone, {2011, 12, 29, 23, 59, 59, 0}), (Instant{DayJumpZone::kJump - 1, 0}));
  EXPECT_FALSE(unique_instant(zone, {2011, 12, 30, 12, 0, 0, 0}));
  EXPECT_EQ(unique_instant(zone, {2011, 12, 31, 0, 0, 0, 0}), (Instant{DayJumpZone::kJump, 0}));
}

TEST(SystemZone, ThreadZoneFollowsTz) {
  use_tz("UTC0");
  const std::int64_t noon = days_from_civil(2024, 7, 1) * 86400 + 12 * 3600;
  EXPECT_EQ(system_zone().utc_offset(noon), 0);
  use_tz("CET-1CEST,M3.5.0,M10.5.0/3");
  // The same call has to notice the changed TZ: 7200 is summer time, two hours ahead of UTC.
  EXPECT_EQ(system_zone().utc_offset(noon), 7200);
  ::unsetenv("TZ");
  ::tzset();
  // With TZ unset the zone depends on the machine, so the C library supplies the expected offset.
  EXPECT_EQ(system_zone().utc_offset(noon), glibc_offset(noon));
}

}  // namespace
}  // namespace quorvex_lib::time
