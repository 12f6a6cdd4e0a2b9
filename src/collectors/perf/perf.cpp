/*
 * Turns raw readings from the platform sampler and Wi-Fi reader into the health metrics. A
 * sampling pass brackets a short sleep with two processor readings for the global figure, while
 * the shares of single processes come from comparing two stored process tables. Those tables are
 * shared state: each pass swaps them, so the last reading becomes the baseline before a new one is
 * taken. The collector takes its first table on construction, so the first pass already has a
 * baseline. Disk choice and Wi-Fi quality are plain functions of their arguments.
 */
#include "collectors/perf/perf.hpp"

#include "core/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

namespace quorvex_lib::collectors::perf {

namespace {

using platform::DiskReading;
using platform::ProcessReading;
using std::chrono::nanoseconds;

constexpr double kBytesPerGib = 1024.0 * 1024.0 * 1024.0;
constexpr double kBytesPerMib = 1024.0 * 1024.0;

// Every ratio is 0 when its denominator is: no NaN or infinity may reach the
// metrics, the rules or the score.
double ratio(double part, double whole) { return whole > 0 ? part / whole : 0.0; }

// Counters and sizes are unsigned, so a plain subtraction with b above a would wrap to a huge
// number; here it gives 0.
std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

float percent(double part, double whole) {
  return static_cast<float>(std::clamp(ratio(part, whole) * 100.0, 0.0, 100.0));
}

// The byte after the prefix must be a slash, so "/var" holds "/var/log" but not "/variable". The
// root needs its own case because its normalized form already ends in the slash that this test
// looks for.
bool mount_holds(const std::string& normalized_mount, const std::string& normalized_candidate) {
  if (normalized_mount == "/") return normalized_candidate.starts_with('/');
  return normalized_candidate == normalized_mount ||
         (normalized_candidate.starts_with(normalized_mount) && normalized_candidate.size() > normalized_mount.size() &&
          normalized_candidate[normalized_mount.size()] == '/');
}

// Expects a list that is not empty, since index 0 is returned even when all disks are removable;
// choose_disk returns before this for an empty one.
std::optional<std::size_t> fallback_disk(const std::vector<DiskReading>& disks) {
  for (std::size_t index = 0; index < disks.size(); ++index) {
    if (disks[index].removable) continue;
    const std::string mount = normalize_mount(disks[index].mount_point);
    if (mount == "/" || mount == "c:\\") return index;
  }
  for (std::size_t index = 0; index < disks.size(); ++index) {
    if (!disks[index].removable) return index;
  }
  return std::size_t{0};
}

// Linear pieces of the RSSI-to-quality curve: at and below `from` dBm (down
// to the next row) the quality is `base - slope * (edge - rssi)`.
struct QualityPiece {
  // A row covers ten values, from `from` down to `from - 9`: the first one serves -51 to -60.
  std::int32_t from;
  float base;
  float slope;
  std::int32_t edge;
};
constexpr QualityPiece kQualityPieces[] = {
    {-51, 90.0f, 1.5f, -50},
    {-61, 75.0f, 2.0f, -60},
    {-71, 55.0f, 2.5f, -70},
    {-81, 30.0f, 2.0f, -80},
};

}  // namespace

std::string normalize_mount(std::string_view mount_point) {
  std::string normalized = text::ascii_lower(mount_point);
  // An empty text has to leave here: past the loop it would become "/", which holds any absolute
  // path.
  if (normalized.size() <= 1) return normalized;
  while (!normalized.empty() && normalized.back() == '/') normalized.pop_back();
  return normalized.empty() ? std::string("/") : normalized;
}

std::vector<std::string> disk_candidates(const std::optional<std::string>& home_folder,
                                         const std::optional<std::string>& program_path) {
  std::vector<std::string> candidates = {"/", "/System/Volumes/Data", "/var"};
  if (home_folder) candidates.push_back(*home_folder);
  if (program_path) candidates.push_back(*program_path);
  return candidates;
}

std::optional<std::size_t> choose_disk(const std::vector<DiskReading>& disks,
                                       const std::vector<std::string>& candidates) {
  if (disks.empty()) return std::nullopt;
  std::vector<std::string> normalized_candidates;
  for (const auto& candidate : candidates) normalized_candidates.push_back(normalize_mount(candidate));
  std::optional<std::size_t> best;
  for (std::size_t index = 0; index < disks.size(); ++index) {
    const DiskReading& disk = disks[index];
    if (disk.removable || disk.mount_point.empty()) continue;
    const std::string mount = normalize_mount(disk.mount_point);
    const bool holds_candidate = std::ranges::any_of(
        normalized_candidates, [&](const std::string& candidate) { return mount_holds(mount, candidate); });
    if (!holds_candidate) continue;
    // Lengths are compared as the system wrote the mount points, not normalized. With fixed disks
    // at "/" and "/System/Volumes/Data" the second wins, since both hold a candidate and its name
    // is longer.
    if (!best || disk.mount_point.size() > disks[*best].mount_point.size()) best = index;
  }
  return best ? best : fallback_disk(disks);
}

float quality_from_rssi(std::int32_t rssi_dbm) {
  if (rssi_dbm >= -50) return 100.0f;
  if (rssi_dbm <= -91) return 5.0f;
  for (const QualityPiece& piece : kQualityPieces) {
    if (rssi_dbm <= piece.from && rssi_dbm > piece.from - 10) {
      // For -55 dBm the first row gives 90 - 1.5 * (-50 + 55) = 82.5. The rows join up: -60 gives
      // 75, which is the base of the next row.
      const float quality = piece.base - piece.slope * static_cast<float>(piece.edge - rssi_dbm);
      return std::clamp(quality, 0.0f, 100.0f);
    }
  }
  return 5.0f;
}

WifiStatus wifi_status(const std::optional<platform::WifiInterfaceReading>& reading) {
  if (!reading) return WifiStatus{};
  WifiStatus status;
  // A network name with an RSSI of 0 or more counts as connected, but the signal stays unknown.
  status.connected = reading->rssi_dbm < 0 || reading->ssid.has_value();
  if (reading->rssi_dbm < 0) status.signal_percent = quality_from_rssi(reading->rssi_dbm);
  return status;
}

WifiStatus read_wifi(platform::WifiReader& reader) { return wifi_status(reader.read()); }

void apply_wifi(models::HealthMetrics& metrics, const WifiStatus& status) {
  metrics.wifi_signal_percent = status.signal_percent;
  metrics.wifi_connected = status.connected;
  metrics.wifi_available = status.connected;
}

PerfCollector::PerfCollector(std::shared_ptr<platform::SystemSampler> sampler,
                             std::shared_ptr<const time::MonotonicClock> clock, std::shared_ptr<time::Sleeper> sleeper)
    : sampler_(std::move(sampler)), clock_(std::move(clock)), sleeper_(std::move(sleeper)) {
  // Uses the sampler and the clock, so it has to run after the members are initialized.
  refresh_processes();
}

std::vector<ProcessReading> PerfCollector::refresh_processes() {
  std::vector<ProcessReading> processes = sampler_->processes();
  processes_.taken_at = clock_->now();
  processes_.boot_ticks = sampler_->ticks_since_boot();
  auto& table = processes_.cpu_ticks;
  table.clear();  // processes that ended are forgotten here
  for (const ProcessReading& process : processes) {
    table.push_back({{process.pid, process.start_time}, process.cpu_ticks});
  }
  // Stability matters when a key occurs twice: equal keys stay in reading order, and ticks_in_span
  // relies on the last one being the latest.
  std::ranges::stable_sort(table, {}, &ProcessTicks::key);
  return processes;
}

std::uint64_t PerfCollector::ticks_in_span(const ProcessReading& process, const ProcessTable& before) {
  const ProcessKey key{process.pid, process.start_time};
  // The entry just before the upper bound is the last one with this key, if the key is there at
  // all.
  const auto after = std::ranges::upper_bound(before.cpu_ticks, key, {}, &ProcessTicks::key);
  if (after != before.cpu_ticks.begin() && std::prev(after)->key == key) {
    return saturating_sub(process.cpu_ticks, std::prev(after)->cpu_ticks);
  }
  // Missing from the earlier table (a reused pid included): a process that
  // started after that table was taken spent all its time in this span, so a
  // new busy process shows at once. One that is older but was missed counts
  // as idle until the next pass.
  const bool started_in_span = before.boot_ticks && process.start_time >= *before.boot_ticks;
  return started_in_span ? process.cpu_ticks : 0;
}

PerfCollector::Busiest PerfCollector::busiest(const std::vector<ProcessReading>& processes, const ProcessTable& before,
                                              nanoseconds now) const {
  // The span runs between the two process tables, not over the sleep. At 100 ticks per second, 50
  // ticks in 2 seconds make 25%. Shares are not capped at 100, so a process that keeps two cores
  // busy shows about 200%.
  const double seconds = std::chrono::duration<double>(now - before.taken_at).count();
  const double ticks_per_second = static_cast<double>(sampler_->ticks_per_second());
  Busiest result;
  float best_share = 0;
  std::uint64_t best_memory = 0;
  for (const ProcessReading& process : processes) {
    if (process.name.empty()) continue;
    const auto ticks = static_cast<double>(ticks_in_span(process, before));
    const auto share = static_cast<float>(ratio(ticks, ticks_per_second * seconds) * 100.0);
    // The strict comparison leaves the name empty when no process used processor time, and the
    // earlier process wins a tie.
    if (share > best_share) {
      best_share = share;
      result.by_cpu = fmt::format("{} ({:.0f}%)", process.name, share);
    }
    if (process.memory_bytes > best_memory) {
      best_memory = process.memory_bytes;
      result.by_memory =
          fmt::format("{} ({:.0f} MB)", process.name, static_cast<double>(process.memory_bytes) / kBytesPerMib);
    }
  }
  return result;
}

void PerfCollector::fill_disk(SystemSample& sample) {
  const std::vector<DiskReading> disks = sampler_->disks();
  const auto chosen = choose_disk(disks, disk_candidates(sampler_->home_folder(), sampler_->program_path()));
  // With no disk chosen these defaults give 0% free, so `disk_known` is what tells a missing disk
  // from a full one.
  std::uint64_t total = 1;
  std::uint64_t available = 0;
  sample.disk_known = chosen.has_value();
  if (chosen) {
    total = std::max<std::uint64_t>(disks[*chosen].total_bytes, 1);
    available = disks[*chosen].available_bytes;
  }
  auto& metrics = sample.metrics;
  metrics.disk_free_percent = percent(static_cast<double>(available), static_cast<double>(total));
  metrics.disk_total_gb = static_cast<double>(total) / kBytesPerGib;
  metrics.disk_free_gb = static_cast<double>(available) / kBytesPerGib;
}

SystemSample PerfCollector::sample() {
  const platform::CpuTimes cpu_before = sampler_->cpu_times();
  const platform::MemoryReading memory = sampler_->memory();
  // The last reading becomes the baseline, and the older table is overwritten by the refresh.
  // Swapping after the refresh would compare the wrong way round.
  std::swap(previous_, processes_);
  std::vector<ProcessReading> processes = refresh_processes();
  sleeper_->sleep_for(kCpuWindow);
  const platform::CpuTimes cpu_after = sampler_->cpu_times();
  // Right after the collector was made the earlier process reading is too
  // recent to measure shares against; the window gives them a fair span.
  if (processes_.taken_at - previous_.taken_at < kCpuWindow) {
    // If the last reading was 50 ms old, the one taken before the sleep becomes the baseline and a
    // new one is read now, after the window. `processes` is replaced too, because it must belong
    // to the same reading as `processes_`. With a reading 5 seconds old this step is skipped.
    std::swap(previous_, processes_);
    processes = refresh_processes();
  }

  SystemSample sample;
  auto& metrics = sample.metrics;
  // The counters are running totals, so only their growth over the window counts: busy up by 50
  // while total rises by 200 gives 25%.
  metrics.cpu_percent = percent(static_cast<double>(saturating_sub(cpu_after.busy, cpu_before.busy)),
                                static_cast<double>(saturating_sub(cpu_after.total, cpu_before.total)));
  const std::uint64_t used = saturating_sub(memory.total_bytes, memory.available_bytes);
  metrics.memory_percent =
      percent(static_cast<double>(used), static_cast<double>(std::max<std::uint64_t>(memory.total_bytes, 1)));
  fill_disk(sample);
  Busiest top = busiest(processes, previous_, processes_.taken_at);
  metrics.top_cpu_process = std::move(top.by_cpu);
  metrics.top_memory_process = std::move(top.by_memory);
  return sample;
}

}  // namespace quorvex_lib::collectors::perf
