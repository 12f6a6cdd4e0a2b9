// The Linux system sampler: /proc for processor, memory and processes,
// /proc/self/mountinfo, /sys/dev/block and statvfs for disks. The readers and
// parsers take their roots and the capacity query as arguments so fixture
// trees can stand in for the live system.
#pragma once

#include "platform/system_sampler.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex_lib::platform::linux_impl {

// The first "cpu " line of /proc/stat: busy is everything but idle and
// iowait; guest time is already counted in user time.
std::optional<CpuTimes> parse_cpu_times(std::string_view proc_stat);

// MemTotal and MemAvailable of /proc/meminfo (MemFree on kernels that do
// not report MemAvailable).
std::optional<MemoryReading> parse_meminfo(std::string_view meminfo);

// One /proc/PID/stat line: the name between the first "(" and the last ")"
// (names may hold both), utime + stime, starttime, rss pages.
std::optional<ProcessReading> parse_process_stat(std::string_view stat, std::uint64_t page_size);

struct MountEntry {
  unsigned major = 0;
  unsigned minor = 0;
  std::string mount_point;  // escapes decoded, raw bytes
  std::string fs_type;

  friend bool operator==(const MountEntry&, const MountEntry&) = default;
};
std::vector<MountEntry> parse_mountinfo(std::string_view mountinfo);

// Network and FUSE file systems: asking a dead one for its size would block
// the scan.
bool is_remote_or_fuse(std::string_view fs_type);

struct Capacity {
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;
};
using CapacityQuery = std::function<std::optional<Capacity>(const std::string& mount_point)>;
std::optional<Capacity> statvfs_capacity(const std::string& mount_point);

struct SamplerRoots {
  std::filesystem::path proc = "/proc";
  std::filesystem::path sys = "/sys";
  CapacityQuery capacity = statvfs_capacity;
};

class LinuxSystemSampler final : public SystemSampler {
 public:
  // Stat files kept open from one process walk to the next, at most: a
  // quarter of the usual 1024-descriptor limit, which the desktop program
  // shares with its web engine.
  static constexpr std::size_t kMaxKeptStatFiles = 256;

  explicit LinuxSystemSampler(SamplerRoots roots = {});
  ~LinuxSystemSampler() override;
  LinuxSystemSampler(const LinuxSystemSampler&) = delete;
  LinuxSystemSampler& operator=(const LinuxSystemSampler&) = delete;

  CpuTimes cpu_times() override;
  MemoryReading memory() override;
  std::vector<ProcessReading> processes() override;
  std::vector<DiskReading> disks() override;
  std::uint64_t ticks_per_second() const override;
  std::optional<std::uint64_t> ticks_since_boot() const override;
  std::optional<std::string> home_folder() const override;
  std::optional<std::string> program_path() const override;

 private:
  std::string block_node(const MountEntry& mount, std::string_view inside) const;
  bool is_block_device(const MountEntry& mount) const;
  bool is_removable(const MountEntry& mount) const;

  struct StatFile {
    std::int64_t pid = 0;
    int fd = -1;
  };
  int take_stat_file(std::int64_t pid);
  std::optional<std::string_view> read_process_stat(int proc_fd, std::int64_t pid, const char* path,
                                                    std::span<char> buffer);

  SamplerRoots roots_;
  std::uint64_t page_size_;
  std::size_t last_process_count_ = 0;
  // Each process's stat file stays open while the process is listed: read
  // again from its start, it is the process's current line, and the walk
  // saves an open and a close per process. Sorted by pid; the walk
  // builds the next table in `walk_stat_files_`.
  std::vector<StatFile> stat_files_;
  std::vector<StatFile> walk_stat_files_;
  std::uint64_t ticks_per_second_;
};

}  // namespace quorvex_lib::platform::linux_impl
