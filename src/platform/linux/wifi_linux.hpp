// The Linux Wi-Fi reader: nl80211 over generic netlink, with
// /proc/net/wireless when the kernel offers no nl80211. The message parsers
// are separate so fixtures can be fed to them.
#pragma once

#include "platform/wifi.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct nlmsghdr;

namespace quorvex_lib::platform::linux_impl {

// One interface of an nl80211 interface dump.
struct WirelessInterface {
  std::uint32_t ifindex = 0;
  std::uint32_t iftype = 0;         // an nl80211_iftype value
  std::optional<std::string> ssid;  // present while associated; valid UTF-8

  friend bool operator==(const WirelessInterface&, const WirelessInterface&) = default;
};

// An NL80211_CMD_NEW_INTERFACE message of a dump; none without an ifindex.
std::optional<WirelessInterface> parse_interface_message(const nlmsghdr* message);
// The signal (dBm) of an NL80211_CMD_NEW_STATION message; none without one.
std::optional<std::int32_t> parse_station_signal(const nlmsghdr* message);

// The first interface of station type (a client, not an access point or a
// monitor).
std::optional<WirelessInterface> first_station(const std::vector<WirelessInterface>& interfaces);
// What the reader reports for that interface and its station's signal: RSSI
// 0 when not associated.
WifiInterfaceReading reading_from(const WirelessInterface& interface, std::optional<std::int32_t> signal_dbm);

// The first interface listed in /proc/net/wireless; its level counts as dBm
// only when negative. That file names no network.
std::optional<WifiInterfaceReading> parse_proc_net_wireless(std::string_view text);

class LinuxWifiReader final : public WifiReader {
 public:
  explicit LinuxWifiReader(std::filesystem::path proc_root = "/proc") : proc_root_(std::move(proc_root)) {}
  std::optional<WifiInterfaceReading> read() override;

 private:
  std::filesystem::path proc_root_;
};

}  // namespace quorvex_lib::platform::linux_impl
