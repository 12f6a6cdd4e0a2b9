/*
 * Checks the Linux readings of processor time, memory, processes, disks and Wi-Fi at three levels.
 * Parsers get literal text or netlink messages built in memory, and malformed input must give an
 * empty optional or a skipped line. LinuxSystemSampler then walks a temporary /proc and /sys tree,
 * with a callback standing in for the file system size query. Last, the live tests read the
 * running machine, where only ranges and relations between values can be asserted. stat_line feeds
 * both the process parser and the made-up tree, so the two levels agree on the field layout.
 */
#include "collectors/perf/perf.hpp"
#include "platform/linux/system_sampler_linux.hpp"
#include "platform/linux/wifi_linux.hpp"

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <linux/nl80211.h>
#include <netlink/attr.h>
#include <netlink/genl/genl.h>
#include <netlink/msg.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>

namespace {

namespace linux_impl = quorvex_lib::platform::linux_impl;
using linux_impl::Capacity;
using linux_impl::LinuxSystemSampler;
using linux_impl::MountEntry;
using quorvex_lib::platform::CpuTimes;
using quorvex_lib::platform::DiskReading;
using quorvex_lib::platform::MemoryReading;
using quorvex_lib::platform::ProcessReading;
using quorvex_lib::platform::WifiInterfaceReading;
using quorvex_test::TempDir;

// CpuTimes holds busy ticks, then total ticks. Idle and iowait count only towards the total, and
// the last two columns, guest time, are left out because Linux already includes them in user and
// nice. In the first row busy is 10+2+3+1+1+1 = 18, and adding 100 idle and 5 iowait gives 123. A
// line with only four columns is still accepted, but a per-core "cpu0" line does not stand in for
// the "cpu" line.
TEST(LinuxProcParsers, ReadProcessorTimes) {
  const struct {
    const char* text;
    std::optional<CpuTimes> times;
  } cases[] = {
      {"cpu  10 2 3 100 5 1 1 1 7 0\ncpu0 5 1 1 50 2 0 0 0 0 0\n", CpuTimes{18, 123}},
      {"cpu 1 2 3 4\n", CpuTimes{6, 10}},
      {"intr 5\ncpu  1 1 1 1 1 1 1 1\n", CpuTimes{6, 8}},
      {"cpu0 1 2 3 4 5\n", std::nullopt},
      {"cpu  1 x 3 4 5\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(linux_impl::parse_cpu_times(c.text), c.times) << c.text;
}

// The reading is total and available memory in bytes, converted from kB. MemAvailable wins over
// MemFree when both are present (4000, not 1000), MemFree is the fallback, and without MemTotal
// there is no reading.
TEST(LinuxProcParsers, ReadMemory) {
  const struct {
    const char* text;
    std::optional<MemoryReading> reading;
  } cases[] = {
      {"MemTotal:       16000 kB\nMemFree:  1000 kB\nMemAvailable:   4000 kB\n",
       MemoryReading{16000 * 1024, 4000 * 1024}},
      {"MemTotal: 100 kB\nMemFree: 30 kB\n", MemoryReading{100 * 1024, 30 * 1024}},
      {"MemFree: 30 kB\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(linux_impl::parse_meminfo(c.text), c.reading) << c.text;
}

// Builds one /proc/<pid>/stat line. The caller passes the pid and the bracketed name as a single
// piece, so a test can supply brackets inside the name or a pid that is not a number.
std::string stat_line(std::string_view pid_and_name, std::uint64_t utime, std::uint64_t stime, std::uint64_t start,
                      std::int64_t rss) {
  // Fields 3 to 24: state ppid pgrp session tty tpgid flags minflt cminflt
  // majflt cmajflt utime stime cutime cstime priority nice threads
  // itrealvalue starttime vsize rss, then more.
  return std::string(pid_and_name) + " S 1 1 1 0 -1 4194560 100 0 0 0 " + std::to_string(utime) + " " +
         std::to_string(stime) + " 0 0 20 0 1 0 " + std::to_string(start) + " 123456 " + std::to_string(rss) +
         " 18446744073709551615 1 1 0 0 0\n";
}

// ProcessReading lists pid, start time, name, user plus system ticks, and resident bytes. The name
// runs from the first "(" to the last ")", so "7 (a) (b))" gives "a) (b)"; stopping at the first
// ")" would shift every later field. A byte that is not valid UTF-8 becomes U+FFFD, and a negative
// page count becomes 0 instead of wrapping to a huge unsigned size.
TEST(LinuxProcParsers, ReadOneProcess) {
  const struct {
    std::string text;
    std::optional<ProcessReading> process;
  } cases[] = {
      {stat_line("42 (bash)", 7, 3, 900, 256), ProcessReading{42, 900, "bash", 10, 256 * 4096}},
      {stat_line("7 (a) (b))", 1, 1, 5, 1), ProcessReading{7, 5, "a) (b)", 2, 4096}},
      {stat_line("8 ()", 0, 0, 5, 0), ProcessReading{8, 5, "", 0, 0}},
      {stat_line("9 (caf\xe9)", 0, 0, 5, -1), ProcessReading{9, 5, "caf\xef\xbf\xbd", 0, 0}},
      {"10 (short) S 1 2 3\n", std::nullopt},
      {"no parentheses at all", std::nullopt},
      {stat_line("x (bad pid)", 0, 0, 0, 0), std::nullopt},
  };
  // The page size is an argument here, so the expected bytes hold on any machine: 256 pages give
  // 256 * 4096.
  for (const auto& c : cases) EXPECT_EQ(linux_impl::parse_process_stat(c.text, 4096), c.process) << c.text;
}

// The rows carry one, zero and two optional fields before the lone "-", so the file system type
// has to be found after that separator and not at a fixed column. The escape \040 in a mount point
// decodes to a space, and the broken line is dropped without losing the others.
TEST(LinuxProcParsers, ReadMounts) {
  const std::string text =
      "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
      "30 22 0:45 / /mnt/my\\040disk rw - vfat /dev/sdb1 rw\n"
      "31 22 0:46 / /srv rw master:2 shared:3 - nfs4 server:/srv rw\n"
      "broken line\n";
  EXPECT_EQ(linux_impl::parse_mountinfo(text),
            (std::vector<MountEntry>{{8, 2, "/", "ext4"}, {0, 45, "/mnt/my disk", "vfat"}, {0, 46, "/srv", "nfs4"}}));
  for (const char* type : {"nfs", "nfs4", "cifs", "fuse", "fuse.sshfs", "fuseblk", "9p"}) {
    EXPECT_TRUE(linux_impl::is_remote_or_fuse(type)) << type;
  }
  // "fusectl" begins with "fuse" but is a kernel control file system, so a bare prefix test on
  // "fuse" would wrongly match it.
  for (const char* type : {"ext4", "btrfs", "xfs", "vfat", "overlay", "fusectl"}) {
    EXPECT_FALSE(linux_impl::is_remote_or_fuse(type)) << type;
  }
}

// A /proc and /sys of a made-up machine: a fixed disk with two partitions, a
// removable stick, an NFS share, a FUSE mount and a container's overlay root.
class FixtureMachine : public testing::Test {
 protected:
  TempDir dir;
  // Mount points whose size was asked for, in call order. The callback made in sampler() appends
  // to it, which lets a test prove that a mount was left alone and not merely dropped from the
  // result.
  std::vector<std::string> queried;

  void SetUp() override {
    dir.write("proc/stat", "cpu  100 0 50 800 50 0 0 0 0 0\n");
    dir.write("proc/meminfo", "MemTotal: 1000 kB\nMemAvailable: 400 kB\n");
    dir.write("proc/1/stat", stat_line("1 (init)", 5, 5, 1, 100));
    dir.write("proc/20/stat", stat_line("20 (my (odd) name)", 30, 10, 77, 10));
    // "self" is not a numeric folder name, so pid 99 must not turn up in the process list.
    dir.write("proc/self/stat", stat_line("99 (self)", 0, 0, 1, 1));
    std::filesystem::create_directories(dir / "proc/31");  // ended while listed: no stat file
    // Each row tests one rule through its device number and type. The overlay root 0:30 has no
    // entry under sys/dev/block yet must be listed, /mnt/ntfs has a block device but is excluded
    // by its fuseblk type, and /mnt/gone is a whole disk whose size query fails.
    dir.write("proc/self/mountinfo",
              "1 0 0:30 / / rw - overlay overlay rw\n"
              "2 1 8:1 / /boot rw - ext4 /dev/sda1 rw\n"
              "3 1 8:2 / /home rw - ext4 /dev/sda2 rw\n"
              "4 1 8:17 / /media/stick rw - vfat /dev/sdb1 rw\n"
              "5 1 0:50 / /srv/share rw - nfs4 server:/share rw\n"
              "6 1 8:33 / /mnt/ntfs rw - fuseblk /dev/sdc1 rw\n"
              "7 1 0:5 / /proc rw - proc proc rw\n"
              "8 1 8:48 / /mnt/gone rw - ext4 /dev/sdd rw\n");
    // The removable flag exists only in the disk's folder, while a mount usually names a
    // partition. For 8:17 the link leads to sdb/sdb1, whose "partition" file marks it as a
    // partition, and the flag 1 is found one level up in sdb.
    dir.write("sys/devices/sda/removable", "0\n");
    dir.write("sys/devices/sda/sda1/partition", "1\n");
    dir.write("sys/devices/sda/sda2/partition", "2\n");
    dir.write("sys/devices/sdb/removable", "1\n");
    dir.write("sys/devices/sdb/sdb1/partition", "1\n");
    dir.write("sys/devices/sdc/removable", "0\n");
    dir.write("sys/devices/sdc/sdc1/partition", "1\n");
    dir.write("sys/devices/sdd/removable", "0\n");
    std::filesystem::create_directories(dir / "sys/dev/block");
    const std::map<std::string, std::string> links = {
        {"8:1", "sda/sda1"}, {"8:2", "sda/sda2"}, {"8:17", "sdb/sdb1"}, {"8:33", "sdc/sdc1"}, {"8:48", "sdd"}};
    // The links are relative, as in the real /sys: from sys/dev/block, "../../devices/sda/sda1"
    // resolves to sys/devices/sda/sda1 inside the temporary folder.
    for (const auto& [node, target] : links) {
      std::filesystem::create_directory_symlink("../../devices/" + target, dir / "sys/dev/block" / node);
    }
  }

  // The callback captures this fixture, so a sampler must not outlive the test that made it. Every
  // mount reports 250 free of 1000 except /mnt/gone, which reports nothing.
  LinuxSystemSampler sampler() {
    return LinuxSystemSampler({dir / "proc", dir / "sys", [this](const std::string& mount) -> std::optional<Capacity> {
                                 queried.push_back(mount);
                                 if (mount == "/mnt/gone") return std::nullopt;
                                 return Capacity{1000, 250};
                               }});
  }
};

TEST_F(FixtureMachine, ReadsProcessorMemoryAndProcesses) {
  LinuxSystemSampler linux_sampler = sampler();
  // Busy is 100+0+50 = 150; 800 idle and 50 iowait bring the total to 1000.
  EXPECT_EQ(linux_sampler.cpu_times(), (CpuTimes{150, 1000}));
  EXPECT_EQ(linux_sampler.memory(), (MemoryReading{1000 * 1024, 400 * 1024}));
  auto processes = linux_sampler.processes();
  // Directory order is unspecified, so sort by pid before looking at positions.
  std::ranges::sort(processes, {}, &ProcessReading::pid);
  ASSERT_EQ(processes.size(), 2u) << "only numeric folders with a stat file";
  EXPECT_EQ(processes[0].name, "init");
  // The sampler uses the machine's own page size, so the expected bytes are computed from sysconf
  // and not from a fixed 4096.
  EXPECT_EQ(processes[1],
            (ProcessReading{20, 77, "my (odd) name", 40, 10 * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE))}));
}

// One sampler makes both walks, so anything it keeps between them is put to the test. Pid 1
// changes, 20 vanishes and 300 appears; the count stays at 2, so the ticks (50+5 = 55) and the
// name have to show the difference.
TEST_F(FixtureMachine, EachWalkReadsTheProcessesListedThen) {
  LinuxSystemSampler linux_sampler = sampler();
  ASSERT_EQ(linux_sampler.processes().size(), 2u);
  dir.write("proc/1/stat", stat_line("1 (init)", 50, 5, 1, 100));
  std::filesystem::remove_all(dir / "proc/20");
  dir.write("proc/300/stat", stat_line("300 (late)", 1, 1, 500, 1));
  auto processes = linux_sampler.processes();
  std::ranges::sort(processes, {}, &ProcessReading::pid);
  ASSERT_EQ(processes.size(), 2u);
  EXPECT_EQ(processes[0].cpu_ticks, 55u) << "a kept stat file is read afresh";
  EXPECT_EQ(processes[1].name, "late");
}

TEST_F(FixtureMachine, ListsBlockDeviceMountsAndTheRoot) {
  // /mnt/gone is missing from the expected list because a mount without a capacity is left out,
  // not shown with zero sizes.
  const auto disks = sampler().disks();
  EXPECT_EQ(disks, (std::vector<DiskReading>{{"/", false, 1000, 250},
                                             {"/boot", false, 1000, 250},
                                             {"/home", false, 1000, 250},
                                             {"/media/stick", true, 1000, 250}}));
  for (const char* never : {"/srv/share", "/mnt/ntfs", "/proc"}) {
    EXPECT_EQ(std::ranges::count(queried, never), 0) << never << " must never be asked for its size";
  }
}

// With neither tree present, processor times and memory come back as default values and the lists
// as empty, so callers get no error to handle.
TEST_F(FixtureMachine, MissingFilesGiveEmptyReadings) {
  const TempDir empty;
  LinuxSystemSampler nothing({empty / "proc", empty / "sys", linux_impl::statvfs_capacity});
  EXPECT_EQ(nothing.cpu_times(), CpuTimes{});
  EXPECT_EQ(nothing.memory(), MemoryReading{});
  EXPECT_TRUE(nothing.processes().empty());
  EXPECT_TRUE(nothing.disks().empty());
}

bool lists(const std::vector<ProcessReading>& processes, pid_t pid) {
  return std::ranges::find(processes, static_cast<std::int64_t>(pid), &ProcessReading::pid) != processes.end();
}

TEST(LiveMachine, ProcessesThatStartOrEndBetweenWalksAreSeen) {
  using namespace std::chrono_literals;
  const quorvex_test::ChildOptions sleeping{.args = {"60"}};
  LinuxSystemSampler linux_sampler;
  auto first = std::make_unique<quorvex_test::Child>("/bin/sleep", sleeping);
  const pid_t first_pid = first->pid();
  EXPECT_TRUE(lists(linux_sampler.processes(), first_pid));
  first->signal(SIGKILL);
  // A killed child keeps its /proc entry as a zombie until its parent reaps it, so the wait has to
  // come before the next walk.
  first->wait(10s);
  quorvex_test::Child second("/bin/sleep", sleeping);
  const auto processes = linux_sampler.processes();
  EXPECT_FALSE(lists(processes, first_pid));
  EXPECT_TRUE(lists(processes, second.pid()));
  second.signal(SIGKILL);
  second.wait(10s);
  EXPECT_FALSE(lists(linux_sampler.processes(), second.pid()));
}

TEST(LiveMachine, ReadingsAreInRangeAndTheChosenDiskFits) {
  auto sampler = quorvex_lib::platform::make_system_sampler();
  const auto disks = sampler->disks();
  ASSERT_FALSE(disks.empty()) << "the root is always listed";
  EXPECT_FALSE(sampler->processes().empty());
  EXPECT_GT(sampler->ticks_per_second(), 0u);
  // Start times and the boot clock agree: this process started before now.
  const auto processes = sampler->processes();
  const auto boot_ticks = sampler->ticks_since_boot();
  const auto self = std::ranges::find(processes, static_cast<std::int64_t>(::getpid()), &ProcessReading::pid);
  ASSERT_NE(self, processes.end());
  ASSERT_TRUE(boot_ticks.has_value());
  EXPECT_LE(self->start_time, *boot_ticks);
  // Both values count ticks since boot. At 100 ticks per second, a process started at tick 50000
  // passes only while the clock reads below 56000, so the test program must get here within a
  // minute of its start.
  EXPECT_GT(self->start_time + 60 * sampler->ticks_per_second(), *boot_ticks) << "started within the last minute";
  ASSERT_TRUE(sampler->program_path().has_value());
  // Ties the test to the name of its executable; renaming the target means changing this string
  // too.
  EXPECT_NE(sampler->program_path()->find("linux_sampler_test"), std::string::npos);

  quorvex_lib::collectors::perf::PerfCollector collector(sampler, std::make_shared<quorvex_lib::time::SteadyClock>(),
                                                         std::make_shared<quorvex_lib::time::ThreadSleeper>());
  const auto sample = collector.sample();
  const auto& metrics = sample.metrics;
  for (float value : {metrics.cpu_percent, metrics.memory_percent, metrics.disk_free_percent}) {
    EXPECT_TRUE(std::isfinite(value));
    EXPECT_GE(value, 0);
    EXPECT_LE(value, 100);
  }
  EXPECT_GT(metrics.memory_percent, 0);
  EXPECT_TRUE(sample.disk_known);
  EXPECT_GT(metrics.disk_total_gb, 0);
  EXPECT_LE(metrics.disk_free_gb, metrics.disk_total_gb);
  EXPECT_TRUE(metrics.top_memory_process.has_value());

  const auto candidates =
      quorvex_lib::collectors::perf::disk_candidates(sampler->home_folder(), sampler->program_path());
  // The result is an index into the disks vector passed in, so it must be used with that same list
  // and not with a fresh reading.
  const auto chosen = quorvex_lib::collectors::perf::choose_disk(disks, candidates);
  ASSERT_TRUE(chosen.has_value());
  const auto& disk = disks[*chosen];
  EXPECT_FALSE(disk.removable);
  const std::string mount = quorvex_lib::collectors::perf::normalize_mount(disk.mount_point);
  // The chosen mount must contain a candidate path. Adding "/" before the prefix test keeps /home
  // from matching /home2, and the root needs its own case because "//" would be no prefix of a
  // normal path.
  EXPECT_TRUE(std::ranges::any_of(candidates, [&](const std::string& candidate) {
    const std::string normalized = quorvex_lib::collectors::perf::normalize_mount(candidate);
    return mount == "/" || normalized == mount || normalized.starts_with(mount + "/");
  })) << disk.mount_point;
}

struct MessageDeleter {
  void operator()(nl_msg* message) const { nlmsg_free(message); }
};
using Message = std::unique_ptr<nl_msg, MessageDeleter>;

// Builds a message in memory that is not sent, so no Wi-Fi hardware or socket is needed. The
// generic netlink header has to go in before any attribute, since attributes are appended after
// it.
Message nl80211_message(std::uint8_t command) {
  Message message(nlmsg_alloc());
  genlmsg_put(message.get(), NL_AUTO_PORT, NL_AUTO_SEQ, 28, 0, 0, command, 0);
  return message;
}

TEST(Nl80211Parsing, InterfacesCarryIndexTypeAndNetworkName) {
  Message associated = nl80211_message(NL80211_CMD_NEW_INTERFACE);
  nla_put_u32(associated.get(), NL80211_ATTR_IFINDEX, 3);
  nla_put_u32(associated.get(), NL80211_ATTR_IFTYPE, NL80211_IFTYPE_STATION);
  // A network name is raw bytes with an explicit length and no terminator: 8 covers "Caf", the
  // byte e9 and "-net". The invalid byte comes back as U+FFFD.
  nla_put(associated.get(), NL80211_ATTR_SSID, 8, "Caf\xe9-net");
  EXPECT_EQ(linux_impl::parse_interface_message(nlmsg_hdr(associated.get())),
            (linux_impl::WirelessInterface{3, NL80211_IFTYPE_STATION, "Caf\xef\xbf\xbd-net"}));

  Message idle = nl80211_message(NL80211_CMD_NEW_INTERFACE);
  nla_put_u32(idle.get(), NL80211_ATTR_IFINDEX, 4);
  nla_put_u32(idle.get(), NL80211_ATTR_IFTYPE, NL80211_IFTYPE_AP);
  // A name of zero length is read as no name, not as an empty string.
  nla_put(idle.get(), NL80211_ATTR_SSID, 0, "");
  EXPECT_EQ(linux_impl::parse_interface_message(nlmsg_hdr(idle.get())),
            (linux_impl::WirelessInterface{4, NL80211_IFTYPE_AP, std::nullopt}));

  // Without an index the interface cannot be addressed, so the whole message is rejected even
  // though its type is present.
  Message nameless = nl80211_message(NL80211_CMD_NEW_INTERFACE);
  nla_put_u32(nameless.get(), NL80211_ATTR_IFTYPE, NL80211_IFTYPE_STATION);
  EXPECT_EQ(linux_impl::parse_interface_message(nlmsg_hdr(nameless.get())), std::nullopt);
}

// The signal travels as an unsigned byte and must be read back as signed: -55 is stored as 201 and
// -91 as 165. A missing signal gives no value, which stays distinct from a real 0.
TEST(Nl80211Parsing, StationsCarryTheirSignalAsASignedByte) {
  const struct {
    int signal;  // -1000: no signal attribute
    std::optional<std::int32_t> dbm;
  } cases[] = {{-55, -55}, {-91, -91}, {0, 0}, {-1000, std::nullopt}};
  for (const auto& c : cases) {
    Message station = nl80211_message(NL80211_CMD_NEW_STATION);
    nla_put_u32(station.get(), NL80211_ATTR_IFINDEX, 3);
    nlattr* info = nla_nest_start(station.get(), NL80211_ATTR_STA_INFO);
    nla_put_u32(station.get(), NL80211_STA_INFO_INACTIVE_TIME, 10);
    if (c.signal != -1000) nla_put_u8(station.get(), NL80211_STA_INFO_SIGNAL, static_cast<std::uint8_t>(c.signal));
    // Closing the nest writes its final length; the parser relies on that to find the attributes
    // inside.
    nla_nest_end(station.get(), info);
    EXPECT_EQ(linux_impl::parse_station_signal(nlmsg_hdr(station.get())), c.dbm) << c.signal;
  }
  Message bare = nl80211_message(NL80211_CMD_NEW_STATION);
  EXPECT_EQ(linux_impl::parse_station_signal(nlmsg_hdr(bare.get())), std::nullopt);
}

// The monitor interface is passed over and the earlier of two stations wins. In a reading, an
// interface without a signal has strength 0 and no name, which means not associated.
TEST(Nl80211Parsing, TheFirstStationInterfaceIsRead) {
  const std::vector<linux_impl::WirelessInterface> interfaces = {
      {2, NL80211_IFTYPE_MONITOR, std::nullopt}, {3, NL80211_IFTYPE_STATION, "home"}, {4, NL80211_IFTYPE_STATION, "x"}};
  EXPECT_EQ(linux_impl::first_station(interfaces)->ifindex, 3u);
  EXPECT_EQ(linux_impl::first_station({{2, NL80211_IFTYPE_AP, "mine"}}), std::nullopt);
  EXPECT_EQ(linux_impl::reading_from(interfaces[1], -60), (WifiInterfaceReading{-60, "home"}));
  EXPECT_EQ(linux_impl::reading_from({5, NL80211_IFTYPE_STATION, std::nullopt}, std::nullopt),
            (WifiInterfaceReading{0, std::nullopt}))
      << "not associated";
}

// An interface line always yields a reading, with 0 when the level is no usable dBm value, such as
// the positive 200. No reading at all means no interface line was found. With two interfaces the
// first wins, -70, although the second is stronger at -40.
TEST(ProcNetWireless, TheFirstInterfaceLineGivesTheLevel) {
  constexpr std::string_view kHeading =
      "Inter-| sta-|   Quality        |   Discarded packets               | Missed | WE\n"
      " face | tus | link level noise |  nwid  crypt   frag  retry   misc | beacon | 22\n";
  const struct {
    const char* name;
    std::string text;
    std::optional<WifiInterfaceReading> reading;
  } cases[] = {
      {"associated",
       std::string(kHeading) + " wlan0: 0000   54.  -56.  -256        0      0      0      0      0        0\n",
       WifiInterfaceReading{-56, std::nullopt}},
      {"not associated",
       std::string(kHeading) + " wlan0: 0000    0.    0.     0        0      0      0      0      0        0\n",
       WifiInterfaceReading{0, std::nullopt}},
      {"a level that is not dBm", std::string(kHeading) + " wlan0: 0000   70.  200.     0        0 0 0 0 0 0\n",
       WifiInterfaceReading{0, std::nullopt}},
      {"two interfaces",
       std::string(kHeading) + " wlp1: 0000 40. -70. -256 0 0 0 0 0 0\n wlp2: 0000 60. -40. -256 0 0 0 0 0 0\n",
       WifiInterfaceReading{-70, std::nullopt}},
      {"no interface", std::string(kHeading), std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(linux_impl::parse_proc_net_wireless(c.text), c.reading) << c.name;
}

TEST(LiveWifi, ReadingTheRealInterfaceNeverFails) {
  // Machines that run the tests usually have no Wi-Fi; whatever is there,
  // a reading is either absent or well-formed.
  const auto reading = quorvex_lib::platform::make_wifi_reader()->read();
  if (reading) {
    // 0 is allowed because it stands for an interface that is not associated.
    EXPECT_LE(reading->rssi_dbm, 0);
  }
}

}  // namespace
