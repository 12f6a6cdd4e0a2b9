/*
 * Runs a metrics collector against a fake sampler, clock and sleeper, so that the expected
 * percentages can be worked out by hand. The first tests call the helper functions directly with
 * tables of inputs and expected results. The later ones fill the fake sampler, build a collector
 * through the fixture, take one or more samples and compare the metrics. A collector reads the
 * process table as soon as it is created, so a process script has to be in place before that. Time
 * spans come from the fake clock, which moves when the fake sleeper sleeps or a test advances it.
 */
#include "collectors/perf/perf.hpp"

#include "support/engine_doubles.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>

namespace {

using namespace std::chrono_literals;
using quorvex_lib::collectors::perf::choose_disk;
using quorvex_lib::collectors::perf::disk_candidates;
using quorvex_lib::collectors::perf::normalize_mount;
using quorvex_lib::collectors::perf::PerfCollector;
using quorvex_lib::collectors::perf::quality_from_rssi;
using quorvex_lib::collectors::perf::wifi_status;
using quorvex_lib::collectors::perf::WifiStatus;
using quorvex_lib::platform::DiskReading;
using quorvex_lib::platform::ProcessReading;
using quorvex_lib::platform::WifiInterfaceReading;
using quorvex_test::FakeMonotonicClock;
using quorvex_test::FakeSleeper;
using quorvex_test::FakeSystemSampler;

TEST(NormalizeMount, LowercasesAndTrimsTrailingSlashes) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"/", "/"},
      {"///", "/"},
      {"/Volumes/Data/", "/volumes/data"},
      {"", ""},
      {"C:\\", "c:\\"},
      {"A", "a"},
      {"/Users//", "/users"},
      {"/MNT/Ünï", "/mnt/Ünï"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_mount(c.in), c.out) << c.in;
}

// Sizes are the same for both helpers, so the expected choices depend on the mount point, the
// removable flag and the position in the list.
DiskReading fixed(std::string mount) { return DiskReading{std::move(mount), false, 100, 10}; }
DiskReading removable(std::string mount) { return DiskReading{std::move(mount), true, 100, 10}; }

// A disk holds a candidate when its mount point covers whole path components of it: /Vol does not
// hold /Volumes/x, so the root at index 1 wins there. Removable disks take no part in this
// matching, which is why /Volumes/Stick loses to the shorter root although the program lies on it.
TEST(DiskChoice, PrefersTheLongestMountHoldingACandidate) {
  const auto mac = disk_candidates("/Users/alice", "/Volumes/Stick/Quorvex.app/Contents/MacOS/quorvex");
  const struct {
    const char* name;
    std::vector<DiskReading> disks;
    std::vector<std::string> candidates;
    std::optional<std::size_t> chosen;
  } cases[] = {
      {"system and data volumes", {fixed("/"), fixed("/System/Volumes/Data")}, mac, 1},
      {"data volume listed first", {fixed("/System/Volumes/Data"), fixed("/")}, mac, 0},
      {"root only", {fixed("/")}, mac, 0},
      {"a disk at /Users holds the home folder", {fixed("/"), fixed("/Users")}, mac, 1},
      {"whole components only", {fixed("/Vol"), fixed("/")}, disk_candidates(std::nullopt, "/Volumes/x"), 1},
      {"a removable disk holding the program", {fixed("/"), removable("/Volumes/Stick")}, mac, 0},
      {"case and trailing slashes do not matter", {fixed("/"), fixed("/SYSTEM/volumes/DATA/")}, mac, 1},
      {"equal lengths keep the earlier disk", {fixed("/var"), fixed("/VAR")}, mac, 0},
      {"an empty mount point never matches",
       {fixed(""), fixed("/data")},
       disk_candidates(std::nullopt, std::nullopt),
       0},
      {"no match: the first fixed root", {removable("/"), fixed("/mnt/a"), fixed("C:\\")}, {"/elsewhere"}, 2},
      {"no match: the first fixed disk", {removable("/media/a"), fixed("/mnt/b"), fixed("/mnt/c")}, {"/elsewhere"}, 1},
      {"no match: the first disk", {removable("/media/a"), removable("/media/b")}, {"/elsewhere"}, 0},
      {"no disk at all", {}, mac, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_disk(c.disks, c.candidates), c.chosen) << c.name;
}

TEST(DiskChoice, CandidatesAreTheSystemFoldersThenHomeAndProgram) {
  EXPECT_EQ(disk_candidates("/home/a", "/opt/q/bin/quorvex"),
            (std::vector<std::string>{"/", "/System/Volumes/Data", "/var", "/home/a", "/opt/q/bin/quorvex"}));
  // A missing home or program path is left out of the list instead of being added as an empty
  // string.
  EXPECT_EQ(disk_candidates(std::nullopt, std::nullopt),
            (std::vector<std::string>{"/", "/System/Volumes/Data", "/var"}));
}

// Between the listed points the curve is a set of straight lines with different slopes. From -51
// to -60 each step costs 1.5, so -55 gives 75 + 5 * 1.5 = 82.5; from -60 to -70 it costs 2, so -61
// gives 73. There is a jump from 100 to 88.5 just below -50, and anything under -90 stays at 5.
TEST(WifiReading, SignalQualityFollowsTheRssiCurve) {
  const struct {
    int rssi;
    float quality;
  } cases[] = {
      {-30, 100}, {-45, 100},   {-50, 100}, {-51, 88.5f}, {-55, 82.5f}, {-60, 75}, {-61, 73}, {-65, 65},
      {-70, 55},  {-75, 42.5f}, {-80, 30},  {-85, 20},    {-90, 10},    {-91, 5},  {-95, 5},  {-200, 5},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(quality_from_rssi(c.rssi), c.quality) << c.rssi;
}

// A reading of 0 or above counts as no signal, so only a network name can then make the interface
// connected. In that case the percentage stays empty instead of becoming 0.
TEST(WifiReading, ConnectedMeansASignalOrANetworkName) {
  const struct {
    const char* name;
    std::optional<WifiInterfaceReading> reading;
    WifiStatus status;
  } cases[] = {
      {"no interface", std::nullopt, {std::nullopt, false}},
      {"not associated", WifiInterfaceReading{0, std::nullopt}, {std::nullopt, false}},
      {"a name without a signal", WifiInterfaceReading{0, "home"}, {std::nullopt, true}},
      {"a signal without a name", WifiInterfaceReading{-55, std::nullopt}, {82.5f, true}},
      {"both", WifiInterfaceReading{-45, "home"}, {100.0f, true}},
      {"a positive reading is no signal", WifiInterfaceReading{12, std::nullopt}, {std::nullopt, false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wifi_status(c.reading), c.status) << c.name;
    quorvex_lib::models::HealthMetrics metrics;
    // Applying a status sets the available and connected flags to the same value, so an interface
    // that is present but not associated is reported as unavailable too.
    quorvex_lib::collectors::perf::apply_wifi(metrics, wifi_status(c.reading));
    EXPECT_EQ(metrics.wifi_available, metrics.wifi_connected) << c.name;
    EXPECT_EQ(metrics.wifi_signal_percent, c.status.signal_percent) << c.name;
  }
}

// The sleeper holds the same clock as the collector, so the collector's own wait moves the time it
// measures with. A collector takes the sampler that is current when make() is called; replacing
// the member later does not reach it.
class Collector : public testing::Test {
 protected:
  std::shared_ptr<FakeMonotonicClock> clock = std::make_shared<FakeMonotonicClock>();
  std::shared_ptr<FakeSleeper> sleeper = std::make_shared<FakeSleeper>(clock);
  std::shared_ptr<FakeSystemSampler> sampler = std::make_shared<FakeSystemSampler>();

  PerfCollector make() { return PerfCollector(sampler, clock, sleeper); }
};

// Ticks are hundredths of a second of processor time, and start is the tick at which the process
// began. The pid and start together tell a process from a later one that reuses its pid.
ProcessReading process(std::int64_t pid, std::string name, std::uint64_t ticks, std::uint64_t bytes = 0,
                       std::uint64_t start = 1000) {
  return ProcessReading{pid, start, std::move(name), ticks, bytes};
}

TEST_F(Collector, MeasuresProcessorUseOverTheWindow) {
  // The first two readings differ by 50 in the first counter and by 100 in the second, which gives
  // 50 percent.
  sampler->cpu_script = {{100, 1000}, {150, 1100}, {150, 1100}, {150, 1100}, {900, 1000}, {1000, 1000}};
  PerfCollector collector = make();
  EXPECT_FLOAT_EQ(collector.sample().metrics.cpu_percent, 50);
  EXPECT_EQ(sleeper->sleeps(), (std::vector<std::chrono::nanoseconds>{200ms}));
  EXPECT_EQ(collector.sample().metrics.cpu_percent, 0) << "the same readings twice: no time passed, 0 not NaN";
  EXPECT_EQ(collector.sample().metrics.cpu_percent, 0) << "counters that went backwards";
}

TEST_F(Collector, ReportsMemoryInUse) {
  // Use is total minus available, as a share of the total: 1000 and 250 give 75. A total of 0 must
  // not be divided by, and more available than total gives 0, not a negative or wrapped value.
  const struct {
    std::uint64_t total;
    std::uint64_t available;
    float percent;
  } cases[] = {{1000, 250, 75}, {1000, 0, 100}, {0, 0, 0}, {1000, 2000, 0}};
  for (const auto& c : cases) {
    sampler->memory_reading = {c.total, c.available};
    PerfCollector collector = make();
    EXPECT_FLOAT_EQ(collector.sample().metrics.memory_percent, c.percent) << c.total << " " << c.available;
  }
}

TEST_F(Collector, ReportsTheChosenDisk) {
  sampler->home = "/home/alice";
  // The ull suffix is needed because 100 << 30 does not fit in an int. A gigabyte here is 2^30
  // bytes, so these sizes come out as whole numbers.
  sampler->disk_list = {{"/", false, 100ull << 30, 60ull << 30},
                        {"/home", false, 400ull << 30, 100ull << 30},
                        {"/media/stick", true, 8ull << 30, 8ull << 30}};
  auto sample = make().sample();
  EXPECT_TRUE(sample.disk_known);
  EXPECT_DOUBLE_EQ(sample.metrics.disk_total_gb, 400);
  EXPECT_DOUBLE_EQ(sample.metrics.disk_free_gb, 100);
  EXPECT_FLOAT_EQ(sample.metrics.disk_free_percent, 25);

  // A total of 0 is raised to one byte, which keeps the free percentage from dividing by zero.
  sampler->disk_list = {{"/", false, 0, 0}};
  sample = make().sample();
  EXPECT_DOUBLE_EQ(sample.metrics.disk_total_gb, 1.0 / (1 << 30)) << "at least one byte";
  EXPECT_EQ(sample.metrics.disk_free_percent, 0);

  sampler->disk_list.clear();
  sample = make().sample();
  EXPECT_FALSE(sample.disk_known);
  EXPECT_DOUBLE_EQ(sample.metrics.disk_total_gb, 1.0 / (1 << 30));
  EXPECT_EQ(sample.metrics.disk_free_gb, 0);
  EXPECT_EQ(sample.metrics.disk_free_percent, 0);
}

TEST_F(Collector, AFreshCollectorMeasuresProcessSharesAcrossTheWindow) {
  // Read at creation, at the start of the first pass and again after its
  // window; later passes measure since the previous pass.
  sampler->process_script = {
      {process(1, "render", 0, 10 << 20)},
      {process(1, "render", 10, 10 << 20)},
      {process(1, "render", 40, 10 << 20)},
      {process(1, "render", 340, 10 << 20)},
  };
  PerfCollector collector = make();
  // The first pass counts from its own first reading, not from the one at creation: 40 - 10 = 30
  // ticks, or 0.3 s in a 0.2 s window, is 150 percent. Counting from creation would have given 40
  // ticks. Shares can pass 100 because a process may use several cores.
  auto metrics = collector.sample().metrics;
  EXPECT_EQ(sampler->process_reads(), 3u);
  EXPECT_EQ(metrics.top_cpu_process, "render (150%)") << "30 ticks of 1/100 s in 0.2 s";
  EXPECT_EQ(metrics.top_memory_process, "render (10 MB)");

  // The next pass sleeps its own 200 ms before it reads the table, so advancing by 14.8 s makes
  // the span exactly 15 s.
  clock->advance(15s - 200ms);
  metrics = collector.sample().metrics;
  EXPECT_EQ(sampler->process_reads(), 4u) << "no second reading once the last one is old enough";
  EXPECT_EQ(metrics.top_cpu_process, "render (20%)") << "300 ticks in 15 s";
}

TEST_F(Collector, PicksTheFirstStrictlyBusiestNamedProcess) {
  const std::vector<ProcessReading> before = {
      process(1, "a", 100),
      process(2, "b", 100),
      process(3, "", 0),
      process(5, "idle", 7, 1),
  };
  // Both named processes gain 20 ticks in 0.2 s and hold 300 MB, so they tie. The unnamed one
  // gains 90 ticks and holds 900 MB, and would win both places if it were counted.
  const std::vector<ProcessReading> after = {
      process(1, "a", 120, 300 << 20),
      process(2, "b", 120, 300 << 20),
      process(3, "", 90, 900 << 20),
      process(5, "idle", 7, 1),
  };
  sampler->process_script = {before, before, after};
  const auto metrics = make().sample().metrics;
  EXPECT_EQ(metrics.top_cpu_process, "a (100%)") << "a tie keeps the first; an unnamed process never counts";
  EXPECT_EQ(metrics.top_memory_process, "a (300 MB)");
}

TEST_F(Collector, AProcessThatStartedInTheSpanCountsAllItsTime) {
  // Start times and the boot clock in ticks: the earlier table was taken at
  // tick 5000.
  sampler->boot_ticks = 5000;
  // The old process gains 10 ticks in 0.2 s, or 50 percent, and is the one to beat. A start at
  // tick 5000 or later proves that all ticks fall in the span: 40 ticks give 200 percent. A start
  // at 4999 does not, so the 900 ticks of the missed process are ignored.
  const std::vector<ProcessReading> before = {process(1, "old", 1000, 0, 100), process(4, "reused", 900, 0, 200)};
  const struct {
    const char* name;
    std::vector<ProcessReading> after;
    std::optional<std::string> top;
  } cases[] = {
      {"a new process", {process(1, "old", 1010, 0, 100), process(6, "new", 40, 0, 5000)}, "new (200%)"},
      {"a reused pid", {process(1, "old", 1010, 0, 100), process(4, "reused", 30, 0, 5010)}, "reused (150%)"},
      {"an old process missed earlier",
       {process(1, "old", 1010, 0, 100), process(7, "missed", 900, 0, 4999)},
       "old (50%)"},
  };
  for (const auto& c : cases) {
    sampler->process_script = {before, before, c.after};
    EXPECT_EQ(make().sample().metrics.top_cpu_process, c.top) << c.name;
    // A new fake gives the next case a script read from its beginning; the boot tick has to be set
    // again because it belonged to the old one.
    sampler = std::make_shared<FakeSystemSampler>();
    sampler->boot_ticks = 5000;
  }
}

TEST_F(Collector, NoBusyProcessMeansNoTopProcess) {
  // The search starts from zero: an idle table names nobody.
  sampler->process_script = {{process(1, "idle", 5, 0), process(2, "", 5, 1 << 20)}};
  const auto metrics = make().sample().metrics;
  EXPECT_EQ(metrics.top_cpu_process, std::nullopt);
  EXPECT_EQ(metrics.top_memory_process, std::nullopt);
}

TEST_F(Collector, ProcessesThatEndedAreForgotten) {
  // The empty fourth table drops the pid. Had its old count of 0 been kept, the 500 ticks in the
  // last table would have been reported as recent use.
  sampler->process_script = {
      {process(1, "gone", 0)}, {process(1, "gone", 0)}, {process(1, "gone", 0)}, {}, {process(1, "gone", 500)}};
  PerfCollector collector = make();
  collector.sample();
  clock->advance(10s);
  EXPECT_EQ(collector.sample().metrics.top_cpu_process, std::nullopt);
  clock->advance(10s);
  EXPECT_EQ(collector.sample().metrics.top_cpu_process, std::nullopt) << "a pid seen again starts afresh";
}

}  // namespace
