// Health samples and the timeline drawn from them.
#include "core/time.hpp"
#include "store/internal.hpp"
#include "store/store.hpp"

#include <limits>

namespace quorvex_lib::store {
namespace {

constexpr const char* kInsertSample =
    "INSERT INTO samples (timestamp, score, cpu, memory, disk_free, wifi, critical_count, warning_count) "
    "VALUES (?1,?2,?3,?4,?5,?6,?7,?8)";
constexpr const char* kTimeline =
    "SELECT timestamp, score, critical_count, warning_count FROM samples "
    "WHERE timestamp >= ?1 ORDER BY timestamp ASC";

}  // namespace

Result<void> Store::insert_sample(std::uint8_t score, const models::HealthMetrics& metrics,
                                  std::uint64_t critical_count, std::uint64_t warning_count) {
  // The lock is taken before the time is read, so concurrent samples take their timestamps in the
  // same order as they are inserted.
  std::lock_guard lock(mutex_);
  const std::string now = now_text();
  // A missing wifi reading is stored as NULL, which keeps it apart from a real signal of 0
  // percent.
  const auto wifi = metrics.wifi_signal_percent ? std::optional<double>(*metrics.wifi_signal_percent) : std::nullopt;
  auto insert = TRY(connection_->prepare(kInsertSample));
  // The explicit widening picks the bind overload: a plain std::uint8_t converts equally well to
  // std::int64_t and double, so the call would be ambiguous.
  insert.bind(1, now).bind(2, std::int64_t{score}).bind(3, double{metrics.cpu_percent});
  insert.bind(4, double{metrics.memory_percent}).bind(5, double{metrics.disk_free_percent}).bind(6, wifi);
  insert.bind(7, detail::stored_count(critical_count)).bind(8, detail::stored_count(warning_count));
  return insert.run();
}

Result<std::vector<models::TimelinePoint>> Store::timeline(std::int64_t hours) {
  // Hours become a negative offset in seconds, so 24 gives -86400 and the cutoff lies one day
  // back; a row exactly at the cutoff is still included.
  const std::string cutoff =
      time::format_timestamp(time::add_seconds(clock_.now(), time::saturating_mul(hours, -3600)));
  std::vector<models::TimelinePoint> points;
  // Declared before the statement, so the statement is reset before the mutex is released.
  std::lock_guard lock(mutex_);
  auto select = TRY(connection_->prepare(kTimeline));
  select.bind(1, cutoff);
  while (TRY(select.step())) {
    models::TimelinePoint point;
    point.timestamp = TRY(detail::required_text(select, 0));
    // The limit of 255 is the largest std::uint8_t, so the narrowing cast keeps the value.
    point.score = static_cast<std::uint8_t>(TRY(detail::unsigned_integer(select, 1, 255)));
    point.critical_count = TRY(detail::unsigned_integer(select, 2, std::numeric_limits<std::uint64_t>::max()));
    point.warning_count = TRY(detail::unsigned_integer(select, 3, std::numeric_limits<std::uint64_t>::max()));
    points.push_back(std::move(point));
  }
  return points;
}

}  // namespace quorvex_lib::store
