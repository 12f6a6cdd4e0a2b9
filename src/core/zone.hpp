// The local time zone: UTC offsets and the placing of wall-clock times on the
// time line.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "core/time.hpp"

namespace quorvex_lib::time {

// A time zone, injected wherever wall-clock time matters.
class LocalZone {
 public:
  virtual ~LocalZone() = default;
  // Seconds the zone's wall clock is ahead of UTC at `utc_seconds`; absent
  // when the zone cannot tell.
  virtual std::optional<std::int64_t> utc_offset(std::int64_t utc_seconds) const = 0;
};

// The zone that TZ (or, without TZ, the system setting) describes, as glibc's
// localtime_r reads it. Creating one calls tzset(), so a TZ changed before
// then takes effect. Safe to share between threads.
class SystemZone final : public LocalZone {
 public:
  SystemZone();
  std::optional<std::int64_t> utc_offset(std::int64_t utc_seconds) const override;

 private:
  // Offsets of whole UTC hours over which the offset does not change, so a
  // run of log lines from the same hours costs no further localtime_r calls.
  // Each entry packs the hour and its offset; 0 is empty.
  static constexpr std::size_t kCacheSize = 64;
  mutable std::array<std::atomic<std::uint64_t>, kCacheSize> cache_{};
};

// The calling thread's SystemZone, made afresh whenever TZ differs from the
// value it was made under. The reference stays valid until the thread's next
// call.
const LocalZone& system_zone();

// The one instant at which the zone's clock shows `wall` (second 0-59);
// absent when the clock never shows it (skipped by a daylight-saving change),
// shows it twice (a repeated hour), the date does not exist, or the zone
// cannot tell.
std::optional<Instant> unique_instant(const LocalZone& zone, const CivilTime& wall);

}  // namespace quorvex_lib::time
