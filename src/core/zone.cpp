#include "core/zone.hpp"

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

namespace quorvex_lib::time {
namespace {

constexpr std::int64_t kSecondsPerHour = 3600;

// No zone's clock is 26 hours or more away from UTC, so every instant at
// which a clock shows a given wall time lies within this reach of it.
constexpr std::int64_t kOffsetReach = 26 * kSecondsPerHour;

// Cache packing: the hour, biased to stay positive, above a biased offset.
constexpr int kOffsetBits = 24;
constexpr std::int64_t kOffsetBias = std::int64_t{1} << (kOffsetBits - 1);
constexpr std::int64_t kHourBias = std::int64_t{1} << 38;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t quotient = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --quotient;
  return quotient;
}

std::optional<std::int64_t> read_offset(std::int64_t utc_seconds) {
  const auto moment = static_cast<std::time_t>(utc_seconds);
  std::tm broken_down{};
  if (localtime_r(&moment, &broken_down) == nullptr) return std::nullopt;
  return broken_down.tm_gmtoff;
}

bool cacheable(std::int64_t hour, std::int64_t offset) {
  return hour > -kHourBias && hour < kHourBias && offset > -kOffsetBias && offset < kOffsetBias;
}

std::uint64_t pack(std::int64_t hour, std::int64_t offset) {
  return (static_cast<std::uint64_t>(hour + kHourBias) << kOffsetBits) |
         static_cast<std::uint64_t>(offset + kOffsetBias);
}

}  // namespace

SystemZone::SystemZone() { tzset(); }

std::optional<std::int64_t> SystemZone::utc_offset(std::int64_t utc_seconds) const {
  const std::int64_t hour = floor_div(utc_seconds, kSecondsPerHour);
  auto& slot = cache_[static_cast<std::uint64_t>(hour) % kCacheSize];
  const std::uint64_t entry = slot.load(std::memory_order_relaxed);
  if (entry != 0 && static_cast<std::int64_t>(entry >> kOffsetBits) - kHourBias == hour) {
    return static_cast<std::int64_t>(entry & ((std::uint64_t{1} << kOffsetBits) - 1)) - kOffsetBias;
  }
  // An hour is cached only when its first and last second agree; zones change
  // their offset at most once within an hour.
  const auto first = read_offset(hour * kSecondsPerHour);
  const auto last = read_offset(hour * kSecondsPerHour + kSecondsPerHour - 1);
  if (!first || !last || *first != *last) return read_offset(utc_seconds);
  if (cacheable(hour, *first)) slot.store(pack(hour, *first), std::memory_order_relaxed);
  return first;
}

const LocalZone& system_zone() {
  struct State {
    bool tz_set = false;
    std::string tz;
    std::unique_ptr<SystemZone> zone;
  };
  thread_local State state;
  const char* tz = std::getenv("TZ");
  const bool unchanged = state.zone && (tz == nullptr ? !state.tz_set : state.tz_set && state.tz == tz);
  if (!unchanged) {
    state.zone = std::make_unique<SystemZone>();
    state.tz_set = tz != nullptr;
    state.tz = tz == nullptr ? "" : tz;
  }
  return *state.zone;
}

std::optional<Instant> unique_instant(const LocalZone& zone, const CivilTime& wall) {
  const auto as_utc = from_civil(wall);
  if (!as_utc) return std::nullopt;
  const std::int64_t local = as_utc->seconds;

  // The offsets in force around the wall time; each is a possible answer.
  std::array<std::int64_t, 3> offsets{};
  const std::array<std::int64_t, 3> probes = {local - kOffsetReach, local, local + kOffsetReach};
  for (std::size_t i = 0; i < probes.size(); ++i) {
    const auto offset = zone.utc_offset(probes[i]);
    if (!offset) return std::nullopt;
    offsets[i] = *offset;
  }

  std::optional<std::int64_t> found;
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    if ((i > 0 && offsets[i] == offsets[0]) || (i > 1 && offsets[i] == offsets[1])) continue;
    const std::int64_t candidate = local - offsets[i];
    const auto offset = zone.utc_offset(candidate);
    if (!offset) return std::nullopt;
    if (*offset != offsets[i]) continue;
    if (found) return std::nullopt;
    found = candidate;
  }
  if (!found) return std::nullopt;
  return Instant{*found, wall.nanos};
}

}  // namespace quorvex_lib::time
