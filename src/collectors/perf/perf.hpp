// The performance collector: one sampling pass over processor, memory, the
// system's disk and the busiest processes, and the Wi-Fi reading, as the
// fields of HealthMetrics. It keeps the previous process readings for as long
// as it lives, so per-process shares need no second measuring window.
#pragma once

#include "core/time.hpp"
#include "models/records.hpp"
#include "platform/system_sampler.hpp"
#include "platform/wifi.hpp"

#include <chrono>
#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex_lib::collectors::perf {

inline constexpr std::string_view kLogTarget = "quorvex_lib::collectors::perf";

// The window global processor use is measured over.
inline constexpr std::chrono::milliseconds kCpuWindow{200};

// Lowercases ASCII letters; a text longer than one byte loses its trailing
// "/" characters, and a text of slashes only becomes "/".
std::string normalize_mount(std::string_view mount_point);

// The folders the chosen disk should hold, most general first: "/",
// "/System/Volumes/Data", "/var", then the home folder and the program's path
// when known.
std::vector<std::string> disk_candidates(const std::optional<std::string>& home_folder,
                                         const std::optional<std::string>& program_path);

// The disk the metrics report: among fixed disks whose mount point holds a
// candidate, the one with the longest mount point (the earlier one on a
// tie); failing that the first fixed disk mounted at "/" (or a drive root
// "c:\"), the first fixed disk, the first disk. None only for an empty list.
std::optional<std::size_t> choose_disk(const std::vector<platform::DiskReading>& disks,
                                       const std::vector<std::string>& candidates);

// Signal quality in percent from an RSSI in dBm, 0 to 100.
float quality_from_rssi(std::int32_t rssi_dbm);

struct WifiStatus {
  std::optional<float> signal_percent;  // known only for a negative RSSI
  bool connected = false;               // a negative RSSI or a network name

  friend bool operator==(const WifiStatus&, const WifiStatus&) = default;
};

WifiStatus wifi_status(const std::optional<platform::WifiInterfaceReading>& reading);
WifiStatus read_wifi(platform::WifiReader& reader);

// Sets the Wi-Fi fields; `wifi_available` always equals `wifi_connected`.
void apply_wifi(models::HealthMetrics& metrics, const WifiStatus& status);

// One sampling pass. `disk_known` is false when the system listed no disk at
// all; the metrics then carry 1 byte total and 0 available, and the disk
// rules and score term are meant to rest.
struct SystemSample {
  models::HealthMetrics metrics;
  bool disk_known = true;
};

class PerfCollector {
 public:
  // Takes the first full reading of everything at once.
  PerfCollector(std::shared_ptr<platform::SystemSampler> sampler, std::shared_ptr<const time::MonotonicClock> clock,
                std::shared_ptr<time::Sleeper> sleeper);

  // Processor use over a 200 ms window, memory, the chosen disk and the
  // busiest processes by processor and by memory. The Wi-Fi and latency
  // fields are left empty.
  SystemSample sample();

 private:
  struct ProcessKey {
    std::int64_t pid;
    std::uint64_t start_time;
    friend auto operator<=>(const ProcessKey&, const ProcessKey&) = default;
  };
  struct ProcessTicks {
    ProcessKey key;
    std::uint64_t cpu_ticks;
  };
  struct ProcessTable {
    std::chrono::nanoseconds taken_at{};
    std::optional<std::uint64_t> boot_ticks;  // when it was taken, in start-time ticks
    // Sorted by key (a process listed twice: its last reading counts). A
    // flat array that the reading after next refills: sampling every few
    // seconds then allocates nothing for it.
    std::vector<ProcessTicks> cpu_ticks;
  };
  struct Busiest {
    std::optional<std::string> by_cpu;
    std::optional<std::string> by_memory;
  };

  // Refills processes_ with a new reading.
  std::vector<platform::ProcessReading> refresh_processes();
  static std::uint64_t ticks_in_span(const platform::ProcessReading& process, const ProcessTable& before);
  Busiest busiest(const std::vector<platform::ProcessReading>& processes, const ProcessTable& before,
                  std::chrono::nanoseconds now) const;
  void fill_disk(SystemSample& sample);

  std::shared_ptr<platform::SystemSampler> sampler_;
  std::shared_ptr<const time::MonotonicClock> clock_;
  std::shared_ptr<time::Sleeper> sleeper_;
  ProcessTable processes_;
  // The reading before processes_, which shares are measured against.
  ProcessTable previous_;
};

}  // namespace quorvex_lib::collectors::perf
