// Test doubles for the scan engine's seams: a monotonic clock the test moves,
// a sleeper that moves it instead of sleeping, and scripted system and Wi-Fi
// readings.
#pragma once

#include "core/time.hpp"
#include "platform/system_sampler.hpp"
#include "platform/wifi.hpp"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorvex_test {

class FakeMonotonicClock final : public quorvex_lib::time::MonotonicClock {
 public:
  std::chrono::nanoseconds now() const override;
  void advance(std::chrono::nanoseconds by);
  void set(std::chrono::nanoseconds to);

 private:
  mutable std::mutex mutex_;
  std::chrono::nanoseconds now_{std::chrono::hours(1)};
};

// Sleeping moves the fake clock on by the requested time, at once.
class FakeSleeper final : public quorvex_lib::time::Sleeper {
 public:
  explicit FakeSleeper(std::shared_ptr<FakeMonotonicClock> clock = nullptr) : clock_(std::move(clock)) {}
  void sleep_for(std::chrono::nanoseconds duration) override;
  std::vector<std::chrono::nanoseconds> sleeps() const;

 private:
  std::shared_ptr<FakeMonotonicClock> clock_;
  mutable std::mutex mutex_;
  std::vector<std::chrono::nanoseconds> sleeps_;
};

// Readings the test scripts. Each script is consumed in order and its last
// entry repeats; `before_read` runs at the start of every processor reading
// (a test may block a scan there).
class FakeSystemSampler final : public quorvex_lib::platform::SystemSampler {
 public:
  std::vector<quorvex_lib::platform::CpuTimes> cpu_script{{0, 0}};
  quorvex_lib::platform::MemoryReading memory_reading{8ull << 30, 6ull << 30};
  std::vector<std::vector<quorvex_lib::platform::ProcessReading>> process_script{{}};
  std::vector<quorvex_lib::platform::DiskReading> disk_list{{"/", false, 100ull << 30, 50ull << 30}};
  std::uint64_t ticks = 100;
  std::optional<std::uint64_t> boot_ticks;  // none: the system does not tell
  std::optional<std::string> home = "/home/alice";
  std::optional<std::string> program = "/usr/bin/quorvex";
  std::function<void()> before_read;

  quorvex_lib::platform::CpuTimes cpu_times() override;
  quorvex_lib::platform::MemoryReading memory() override;
  std::vector<quorvex_lib::platform::ProcessReading> processes() override;
  std::vector<quorvex_lib::platform::DiskReading> disks() override;
  std::uint64_t ticks_per_second() const override { return ticks; }
  std::optional<std::uint64_t> ticks_since_boot() const override;
  std::optional<std::string> home_folder() const override { return home; }
  std::optional<std::string> program_path() const override { return program; }

  // How many times each table was read.
  std::size_t cpu_reads() const;
  std::size_t process_reads() const;

 private:
  mutable std::mutex mutex_;
  std::size_t cpu_reads_ = 0;
  std::size_t process_reads_ = 0;
};

class FakeWifiReader final : public quorvex_lib::platform::WifiReader {
 public:
  std::optional<quorvex_lib::platform::WifiInterfaceReading> reading;
  std::optional<quorvex_lib::platform::WifiInterfaceReading> read() override;

 private:
  std::mutex mutex_;
};

}  // namespace quorvex_test
