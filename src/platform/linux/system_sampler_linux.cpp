#include "platform/linux/system_sampler_linux.hpp"

#include "core/text.hpp"
#include "platform/directories.hpp"

#include <fmt/format.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <span>
#include <utility>

namespace quorvex_lib::platform::linux_impl {

namespace {

// Reads a small file relative to `dir_fd` (or a path when `dir_fd` is
// AT_FDCWD); none when it cannot be opened or read.
std::optional<std::string> read_small(int dir_fd, const char* path) {
  const int fd = ::openat(dir_fd, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string content;
  std::array<char, 4096> buffer;
  while (true) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    content.append(buffer.data(), static_cast<std::size_t>(got));
  }
  ::close(fd);
  return content;
}

std::optional<std::string> read_small(const std::filesystem::path& path) { return read_small(AT_FDCWD, path.c_str()); }

// Reads a process's stat line from an open stat file into `buffer`: procfs
// hands the whole line to the first read when the buffer holds it, so the
// usual second read (the one that returns 0) is saved - the kernel's side of
// the table walk is most of a sampling pass. None when the process is gone
// (a file kept from an ended process fails to read) or the line does not fit.
std::optional<std::string_view> read_stat_line(int fd, std::span<char> buffer) {
  ssize_t got;
  do {
    got = ::pread(fd, buffer.data(), buffer.size(), 0);
  } while (got < 0 && errno == EINTR);
  if (got <= 0 || static_cast<std::size_t>(got) == buffer.size()) return std::nullopt;
  return std::string_view(buffer.data(), static_cast<std::size_t>(got));
}

template <typename Number>
std::optional<Number> parse_number(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Splits on runs of spaces and tabs into `result`, replacing what it held:
// one list serves every line of a file.
void split_fields(std::string_view line, std::vector<std::string_view>& result) {
  result.clear();
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::size_t start = line.find_first_not_of(" \t", pos);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
    result.push_back(line.substr(start, end - start));
    pos = end;
  }
}

template <typename Visit>
void for_each_line(std::string_view text, Visit&& visit) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    visit(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

// Mount points escape space, tab, newline and backslash as \ooo.
std::string decode_mount_field(std::string_view field) {
  std::string decoded;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const bool octal = field[i] == '\\' && field.size() - i > 3 &&
                       field.substr(i + 1, 3).find_first_not_of("01234567") == std::string_view::npos;
    if (!octal) {
      decoded += field[i];
      continue;
    }
    decoded += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
    i += 3;
  }
  return decoded;
}

constexpr std::string_view kRemoteTypes[] = {"nfs",   "nfs4",  "cifs", "smb3",      "smbfs",  "ncpfs",
                                             "afs",   "9p",    "ceph", "glusterfs", "lustre", "coda",
                                             "sshfs", "davfs", "fuse", "fuseblk",   "gpfs"};

}  // namespace

std::optional<CpuTimes> parse_cpu_times(std::string_view proc_stat) {
  std::optional<CpuTimes> times;
  std::vector<std::string_view> parts;
  for_each_line(proc_stat, [&](std::string_view line) {
    if (times || !line.starts_with("cpu ")) return;
    split_fields(line, parts);
    if (parts.size() < 5) return;
    CpuTimes reading;
    std::uint64_t idle = 0;
    // user nice system idle iowait irq softirq steal (guest, guest_nice are
    // inside user and nice already)
    for (std::size_t index = 1; index < parts.size() && index <= 8; ++index) {
      const auto value = parse_number<std::uint64_t>(parts[index]);
      if (!value) return;
      reading.total = saturating_add(reading.total, *value);
      if (index == 4 || index == 5) idle = saturating_add(idle, *value);
    }
    reading.busy = reading.total - std::min(idle, reading.total);
    times = reading;
  });
  return times;
}

std::optional<MemoryReading> parse_meminfo(std::string_view meminfo) {
  std::optional<std::uint64_t> total, available, free;
  std::vector<std::string_view> parts;
  for_each_line(meminfo, [&](std::string_view line) {
    split_fields(line, parts);
    if (parts.size() < 2) return;
    const auto kib = parse_number<std::uint64_t>(parts[1]);
    if (!kib) return;
    const std::uint64_t bytes = saturating_mul(*kib, 1024);
    if (parts[0] == "MemTotal:") total = bytes;
    if (parts[0] == "MemAvailable:") available = bytes;
    if (parts[0] == "MemFree:") free = bytes;
  });
  if (!total) return std::nullopt;
  return MemoryReading{*total, available ? *available : free.value_or(0)};
}

std::optional<ProcessReading> parse_process_stat(std::string_view stat, std::uint64_t page_size) {
  const std::size_t open = stat.find('(');
  const std::size_t close = stat.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  const auto pid = parse_number<std::int64_t>(text::trim(stat.substr(0, open)));
  if (!pid) return std::nullopt;
  // Fields after the name, counted from 3 (the state): utime is 14, stime
  // 15, starttime 22 and rss 24. Walked in place: this runs once per process
  // per pass.
  std::string_view rest = stat.substr(close + 1);
  std::optional<std::uint64_t> utime, stime, start;
  std::optional<std::int64_t> rss;
  for (int field = 3; field <= 24; ++field) {
    const std::size_t begin = rest.find_first_not_of(" \t\n");
    if (begin == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(begin);
    const std::string_view token = rest.substr(0, rest.find_first_of(" \t\n"));
    rest.remove_prefix(token.size());
    if (field == 14) utime = parse_number<std::uint64_t>(token);
    if (field == 15) stime = parse_number<std::uint64_t>(token);
    if (field == 22) start = parse_number<std::uint64_t>(token);
    if (field == 24) rss = parse_number<std::int64_t>(token);
  }
  if (!utime || !stime || !start || !rss) return std::nullopt;
  ProcessReading process;
  process.pid = *pid;
  const std::string_view name = stat.substr(open + 1, close - open - 1);
  process.name = text::is_valid_utf8(name) ? std::string(name) : text::decode_lossy(name);
  process.cpu_ticks = saturating_add(*utime, *stime);
  process.start_time = *start;
  process.memory_bytes = *rss > 0 ? saturating_mul(static_cast<std::uint64_t>(*rss), page_size) : 0;
  return process;
}

std::vector<MountEntry> parse_mountinfo(std::string_view mountinfo) {
  std::vector<MountEntry> mounts;
  std::vector<std::string_view> parts;
  for_each_line(mountinfo, [&](std::string_view line) {
    // id parent major:minor root mount-point options [optional...] - type source super-options
    split_fields(line, parts);
    if (parts.size() < 7) return;
    const std::size_t colon = parts[2].find(':');
    if (colon == std::string_view::npos) return;
    const auto major = parse_number<unsigned>(parts[2].substr(0, colon));
    const auto minor = parse_number<unsigned>(parts[2].substr(colon + 1));
    std::size_t separator = 6;
    while (separator < parts.size() && parts[separator] != "-") ++separator;
    if (!major || !minor || separator + 1 >= parts.size()) return;
    mounts.push_back(MountEntry{*major, *minor, decode_mount_field(parts[4]), std::string(parts[separator + 1])});
  });
  return mounts;
}

bool is_remote_or_fuse(std::string_view fs_type) {
  if (fs_type.starts_with("fuse.")) return true;
  for (std::string_view remote : kRemoteTypes) {
    if (fs_type == remote) return true;
  }
  return false;
}

std::optional<Capacity> statvfs_capacity(const std::string& mount_point) {
  struct statvfs info {};
  if (::statvfs(mount_point.c_str(), &info) != 0) return std::nullopt;
  const std::uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  return Capacity{saturating_mul(info.f_blocks, unit), saturating_mul(info.f_bavail, unit)};
}

LinuxSystemSampler::LinuxSystemSampler(SamplerRoots roots) : roots_(std::move(roots)) {
  const long page = ::sysconf(_SC_PAGESIZE);
  const long ticks = ::sysconf(_SC_CLK_TCK);
  page_size_ = page > 0 ? static_cast<std::uint64_t>(page) : 4096;
  ticks_per_second_ = ticks > 0 ? static_cast<std::uint64_t>(ticks) : 100;
}

CpuTimes LinuxSystemSampler::cpu_times() {
  const auto text = read_small(roots_.proc / "stat");
  return text ? parse_cpu_times(*text).value_or(CpuTimes{}) : CpuTimes{};
}

MemoryReading LinuxSystemSampler::memory() {
  const auto text = read_small(roots_.proc / "meminfo");
  return text ? parse_meminfo(*text).value_or(MemoryReading{}) : MemoryReading{};
}

LinuxSystemSampler::~LinuxSystemSampler() {
  for (const StatFile& file : stat_files_) ::close(file.fd);
}

// The open stat file kept for `pid`, handed over to the caller; -1 when
// none is kept.
int LinuxSystemSampler::take_stat_file(std::int64_t pid) {
  const auto kept = std::ranges::lower_bound(stat_files_, pid, {}, &StatFile::pid);
  if (kept == stat_files_.end() || kept->pid != pid) return -1;
  return std::exchange(kept->fd, -1);
}

// The stat line of `pid` (at `path` below `proc_fd`), read through the file
// kept from the last walk or a newly opened one, which is kept for the next
// walk while there is room.
std::optional<std::string_view> LinuxSystemSampler::read_process_stat(int proc_fd, std::int64_t pid, const char* path,
                                                                      std::span<char> buffer) {
  int fd = take_stat_file(pid);
  std::optional<std::string_view> stat = fd >= 0 ? read_stat_line(fd, buffer) : std::nullopt;
  if (!stat) {
    // Kept from a process that ended, whose id is now another's.
    if (fd >= 0) ::close(fd);
    // A process that ended since the listing has no stat file any more.
    fd = ::openat(proc_fd, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    stat = read_stat_line(fd, buffer);
  }
  if (stat && walk_stat_files_.size() < kMaxKeptStatFiles) {
    walk_stat_files_.push_back(StatFile{pid, fd});
  } else {
    ::close(fd);
  }
  return stat;
}

std::vector<ProcessReading> LinuxSystemSampler::processes() {
  std::vector<ProcessReading> processes;
  // Room for about as many as last time, taken at once.
  processes.reserve(last_process_count_ + last_process_count_ / 8);
  DIR* dir = ::opendir(roots_.proc.c_str());
  if (dir == nullptr) return processes;
  // Every stat file is opened relative to this one descriptor, so the walk
  // stays inside the same /proc however paths change meanwhile.
  const int proc_fd = ::dirfd(dir);
  std::array<char, 4096> buffer;
  walk_stat_files_.clear();
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    const auto pid = parse_number<std::int64_t>(name);
    if (!pid || name.find_first_not_of("0123456789") != std::string_view::npos) continue;
    char path[64];
    if (name.size() + sizeof "/stat" > sizeof path) continue;
    std::memcpy(path, name.data(), name.size());
    std::memcpy(path + name.size(), "/stat", sizeof "/stat");
    const auto stat = read_process_stat(proc_fd, *pid, path, buffer);
    if (!stat) continue;
    if (auto process = parse_process_stat(*stat, page_size_)) processes.push_back(std::move(*process));
  }
  ::closedir(dir);
  // What is left was kept for processes that are gone.
  for (const StatFile& file : stat_files_) {
    if (file.fd >= 0) ::close(file.fd);
  }
  std::ranges::sort(walk_stat_files_, {}, &StatFile::pid);
  std::swap(stat_files_, walk_stat_files_);
  last_process_count_ = processes.size();
  return processes;
}

// The device's folder under /sys/dev/block, and a name inside it: checked
// for every mount at every scan, so built as one text.
std::string LinuxSystemSampler::block_node(const MountEntry& mount, std::string_view inside) const {
  return fmt::format("{}/dev/block/{}:{}{}", roots_.sys.native(), mount.major, mount.minor, inside);
}

bool LinuxSystemSampler::is_block_device(const MountEntry& mount) const {
  return ::access(block_node(mount, "").c_str(), F_OK) == 0;
}

bool LinuxSystemSampler::is_removable(const MountEntry& mount) const {
  // A partition's own folder has no flag of its own; its parent disk's does.
  const bool partition = ::access(block_node(mount, "/partition").c_str(), F_OK) == 0;
  const auto flag = read_small(AT_FDCWD, block_node(mount, partition ? "/../removable" : "/removable").c_str());
  return flag && text::trim(*flag) == "1";
}

std::vector<DiskReading> LinuxSystemSampler::disks() {
  std::vector<DiskReading> disks;
  const auto mountinfo = read_small(roots_.proc / "self" / "mountinfo");
  if (!mountinfo) return disks;
  for (const MountEntry& mount : parse_mountinfo(*mountinfo)) {
    // The root counts whatever it is (an overlay in a container, say).
    const bool root = mount.mount_point == "/";
    const bool block_device = !is_remote_or_fuse(mount.fs_type) && is_block_device(mount);
    if (!root && !block_device) continue;
    const auto capacity = roots_.capacity(mount.mount_point);
    if (!capacity) continue;
    disks.push_back(DiskReading{text::decode_lossy(mount.mount_point), block_device && is_removable(mount),
                                capacity->total_bytes, capacity->available_bytes});
  }
  return disks;
}

std::uint64_t LinuxSystemSampler::ticks_per_second() const { return ticks_per_second_; }

// Process start times count clock ticks of the boot-time clock.
std::optional<std::uint64_t> LinuxSystemSampler::ticks_since_boot() const {
  timespec now{};
  if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(now.tv_sec) * ticks_per_second_ +
         static_cast<std::uint64_t>(now.tv_nsec) * ticks_per_second_ / 1'000'000'000u;
}

std::optional<std::string> LinuxSystemSampler::home_folder() const {
  const auto home = home_dir();
  if (!home) return std::nullopt;
  return text::decode_lossy(home->native());
}

std::optional<std::string> LinuxSystemSampler::program_path() const {
  std::error_code error;
  const auto path = std::filesystem::read_symlink(roots_.proc / "self" / "exe", error);
  if (error || path.empty()) return std::nullopt;
  return text::decode_lossy(path.native());
}

}  // namespace quorvex_lib::platform::linux_impl

namespace quorvex_lib::platform {

std::shared_ptr<SystemSampler> make_system_sampler() { return std::make_shared<linux_impl::LinuxSystemSampler>(); }

}  // namespace quorvex_lib::platform
