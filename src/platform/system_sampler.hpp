// The system-information seam: raw processor, memory, process and disk
// readings of the machine. The performance collector turns them into
// percentages and shares; tests hand it a double instead.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvex_lib::platform {

// Processor time of all processors since boot, in clock ticks.
struct CpuTimes {
  std::uint64_t busy = 0;
  std::uint64_t total = 0;

  friend bool operator==(const CpuTimes&, const CpuTimes&) = default;
};

struct MemoryReading {
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;

  friend bool operator==(const MemoryReading&, const MemoryReading&) = default;
};

// One process. `pid` and `start_time` together name it: a reused pid has a
// different start time.
struct ProcessReading {
  std::int64_t pid = 0;
  std::uint64_t start_time = 0;
  std::string name;             // valid UTF-8, possibly empty
  std::uint64_t cpu_ticks = 0;  // user + system time so far
  std::uint64_t memory_bytes = 0;

  friend bool operator==(const ProcessReading&, const ProcessReading&) = default;
};

struct DiskReading {
  std::string mount_point;  // valid UTF-8
  bool removable = false;
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;

  friend bool operator==(const DiskReading&, const DiskReading&) = default;
};

class SystemSampler {
 public:
  virtual ~SystemSampler() = default;

  // Each read is a fresh look at the system; an unreadable source gives
  // zeros or an empty list rather than an error.
  virtual CpuTimes cpu_times() = 0;
  virtual MemoryReading memory() = 0;
  // Processes that end while the table is read are left out.
  virtual std::vector<ProcessReading> processes() = 0;
  virtual std::vector<DiskReading> disks() = 0;

  // The unit of ProcessReading::cpu_ticks.
  virtual std::uint64_t ticks_per_second() const = 0;
  // The time since boot now, in the clock of ProcessReading::start_time;
  // none when the system does not tell.
  virtual std::optional<std::uint64_t> ticks_since_boot() const { return std::nullopt; }
  // The folders the chosen disk should hold, as text; absent when unknown.
  virtual std::optional<std::string> home_folder() const = 0;
  virtual std::optional<std::string> program_path() const = 0;
};

// The sampler of the platform this program was built for.
std::shared_ptr<SystemSampler> make_system_sampler();

}  // namespace quorvex_lib::platform
