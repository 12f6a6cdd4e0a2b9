// The readers of /proc and /sys text take whatever the kernel (or a fixture)
// hands them; any bytes give a reading or none, never a crash or an
// out-of-range read.
#include "platform/linux/system_sampler_linux.hpp"
#include "platform/linux/wifi_linux.hpp"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace linux_impl = quorvex_lib::platform::linux_impl;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)linux_impl::parse_cpu_times(text);
  (void)linux_impl::parse_meminfo(text);
  (void)linux_impl::parse_process_stat(text, 4096);
  for (const auto& mount : linux_impl::parse_mountinfo(text)) (void)linux_impl::is_remote_or_fuse(mount.fs_type);
  (void)linux_impl::parse_proc_net_wireless(text);
  return 0;
}
