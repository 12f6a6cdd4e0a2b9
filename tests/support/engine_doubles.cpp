/*
 * Stands in for time, sleep, system readings and Wi-Fi so that a scan runs without waiting or
 * touching the machine. A sleep is recorded and then pushes the shared fake clock forward, so code
 * that sleeps and reads the time sees the two agree. Processor and process readings walk through
 * scripts by a read counter, while the other readings return one set value.
 */
#include "support/engine_doubles.hpp"

namespace quorvex_test {

namespace {

// Clamps the index to the last entry: with two entries, reads 0, 1 and 2 give entries 0, 1 and 1.
// The script must hold at least one entry.
template <typename T>
const T& scripted(const std::vector<T>& script, std::size_t index) {
  return script[std::min(index, script.size() - 1)];
}

}  // namespace

std::chrono::nanoseconds FakeMonotonicClock::now() const {
  const std::lock_guard lock(mutex_);
  return now_;
}

void FakeMonotonicClock::advance(std::chrono::nanoseconds by) {
  const std::lock_guard lock(mutex_);
  now_ += by;
}

void FakeMonotonicClock::set(std::chrono::nanoseconds to) {
  const std::lock_guard lock(mutex_);
  now_ = to;
}

void FakeSleeper::sleep_for(std::chrono::nanoseconds duration) {
  {
    const std::lock_guard lock(mutex_);
    sleeps_.push_back(duration);
  }
  // Called after this object's own lock is released, so the two mutexes are not held together.
  // Without a clock the sleep is only recorded.
  if (clock_) clock_->advance(duration);
}

std::vector<std::chrono::nanoseconds> FakeSleeper::sleeps() const {
  const std::lock_guard lock(mutex_);
  return sleeps_;
}

quorvex_lib::platform::CpuTimes FakeSystemSampler::cpu_times() {
  // Runs before the lock is taken, so a hook that blocks here does not hold up memory(),
  // cpu_reads() or the other locked methods.
  if (before_read) before_read();
  const std::lock_guard lock(mutex_);
  return scripted(cpu_script, cpu_reads_++);
}

quorvex_lib::platform::MemoryReading FakeSystemSampler::memory() {
  const std::lock_guard lock(mutex_);
  return memory_reading;
}

std::vector<quorvex_lib::platform::ProcessReading> FakeSystemSampler::processes() {
  const std::lock_guard lock(mutex_);
  return scripted(process_script, process_reads_++);
}

std::vector<quorvex_lib::platform::DiskReading> FakeSystemSampler::disks() {
  const std::lock_guard lock(mutex_);
  return disk_list;
}

std::optional<std::uint64_t> FakeSystemSampler::ticks_since_boot() const {
  const std::lock_guard lock(mutex_);
  return boot_ticks;
}

std::size_t FakeSystemSampler::cpu_reads() const {
  const std::lock_guard lock(mutex_);
  return cpu_reads_;
}

std::size_t FakeSystemSampler::process_reads() const {
  const std::lock_guard lock(mutex_);
  return process_reads_;
}

std::optional<quorvex_lib::platform::WifiInterfaceReading> FakeWifiReader::read() {
  const std::lock_guard lock(mutex_);
  return reading;
}

}  // namespace quorvex_test
