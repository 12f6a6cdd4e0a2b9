/*
 * Reads the Wi-Fi network name and signal level, asking nl80211 over generic netlink first and
 * /proc/net/wireless only when that exchange fails. One socket carries two dumps in order: the
 * interfaces, from which the first station is picked, then the stations of that interface, which
 * give the signal. The netlink callbacks hand each reply to a parser and gather the results
 * through an untyped pointer, so each handler must be paired with the type it casts to. A level of
 * 0 stands for no usable signal on either path.
 */
#include "platform/linux/wifi_linux.hpp"

#include "core/files.hpp"
#include "core/text.hpp"

#include <linux/nl80211.h>
#include <netlink/attr.h>
#include <netlink/genl/ctrl.h>
#include <netlink/genl/genl.h>
#include <netlink/msg.h>
#include <netlink/netlink.h>

#include <charconv>
#include <memory>

namespace quorvex_lib::platform::linux_impl {

namespace {

struct SocketDeleter {
  void operator()(nl_sock* socket) const { nl_socket_free(socket); }
};
struct MessageDeleter {
  void operator()(nl_msg* message) const { nlmsg_free(message); }
};
using Socket = std::unique_ptr<nl_sock, SocketDeleter>;
using Message = std::unique_ptr<nl_msg, MessageDeleter>;

int collect_interface(nl_msg* message, void* user) {
  auto* interfaces = static_cast<std::vector<WirelessInterface>*>(user);
  // A reply that does not parse is skipped, and NL_OK lets the dump go on to the next one.
  if (auto interface = parse_interface_message(nlmsg_hdr(message))) interfaces->push_back(std::move(*interface));
  return NL_OK;
}

int collect_signal(nl_msg* message, void* user) {
  auto* signal = static_cast<std::optional<std::int32_t>*>(user);
  // The first signal found is kept; later stations do not replace it.
  if (!*signal) *signal = parse_station_signal(nlmsg_hdr(message));
  return NL_OK;
}

// Sends one dump request and hands every reply to `handler`; false when
// the exchange fails.
bool dump(nl_sock* socket, int family, std::uint8_t command, std::optional<std::uint32_t> ifindex,
          nl_recvmsg_msg_cb_t handler, void* user) {
  const Message message(nlmsg_alloc());
  if (!message) return false;
  if (genlmsg_put(message.get(), NL_AUTO_PORT, NL_AUTO_SEQ, family, 0, NLM_F_DUMP, command, 0) == nullptr) return false;
  if (ifindex && nla_put_u32(message.get(), NL80211_ATTR_IFINDEX, *ifindex) < 0) return false;
  // Replaces the handler left by an earlier dump on the same socket, so it must be set before
  // replies are received.
  if (nl_socket_modify_cb(socket, NL_CB_VALID, NL_CB_CUSTOM, handler, user) < 0) return false;
  if (nl_send_auto(socket, message.get()) < 0) return false;
  // Receives until the dump ends, so `user` is complete on return and need not outlive the call.
  return nl_recvmsgs_default(socket) >= 0;
}

// None when nl80211 cannot be reached at all (then /proc is asked).
std::optional<std::optional<WifiInterfaceReading>> read_nl80211() {
  const Socket socket(nl_socket_alloc());
  if (!socket || genl_connect(socket.get()) < 0) return std::nullopt;
  const int family = genl_ctrl_resolve(socket.get(), "nl80211");
  if (family < 0) return std::nullopt;
  std::vector<WirelessInterface> interfaces;
  if (!dump(socket.get(), family, NL80211_CMD_GET_INTERFACE, std::nullopt, collect_interface, &interfaces)) {
    return std::nullopt;
  }
  const auto station = first_station(interfaces);
  // The outer value is set and the inner one empty: nl80211 answered that there is no station
  // interface, so /proc is not asked.
  if (!station) return std::optional<WifiInterfaceReading>();
  std::optional<std::int32_t> signal;
  // A failed station dump reads as "not associated", like an empty one.
  dump(socket.get(), family, NL80211_CMD_GET_STATION, station->ifindex, collect_signal, &signal);
  return std::optional<WifiInterfaceReading>(reading_from(*station, signal));
}

}  // namespace

std::optional<WirelessInterface> parse_interface_message(const nlmsghdr* message) {
  // Indexed by attribute number, hence the extra slot for the highest one. The entries point into
  // the message, so whatever is kept must be copied out.
  nlattr* attributes[NL80211_ATTR_MAX + 1] = {};
  if (genlmsg_parse(const_cast<nlmsghdr*>(message), 0, attributes, NL80211_ATTR_MAX, nullptr) < 0) return std::nullopt;
  if (attributes[NL80211_ATTR_IFINDEX] == nullptr) return std::nullopt;
  WirelessInterface interface;
  interface.ifindex = nla_get_u32(attributes[NL80211_ATTR_IFINDEX]);
  if (attributes[NL80211_ATTR_IFTYPE] != nullptr) interface.iftype = nla_get_u32(attributes[NL80211_ATTR_IFTYPE]);
  // Netlink gives the name as counted bytes without a terminator, in no promised encoding; an
  // empty one leaves `ssid` as it was.
  if (const nlattr* ssid = attributes[NL80211_ATTR_SSID]; ssid != nullptr && nla_len(ssid) > 0) {
    interface.ssid = text::decode_lossy(
        std::string_view(static_cast<const char*>(nla_data(ssid)), static_cast<std::size_t>(nla_len(ssid))));
  }
  return interface;
}

// The signal sits one level down, nested inside the station info, so two parses are needed. A raw
// byte of 200 becomes -56 dBm.
std::optional<std::int32_t> parse_station_signal(const nlmsghdr* message) {
  nlattr* attributes[NL80211_ATTR_MAX + 1] = {};
  if (genlmsg_parse(const_cast<nlmsghdr*>(message), 0, attributes, NL80211_ATTR_MAX, nullptr) < 0) return std::nullopt;
  if (attributes[NL80211_ATTR_STA_INFO] == nullptr) return std::nullopt;
  nlattr* station[NL80211_STA_INFO_MAX + 1] = {};
  if (nla_parse_nested(station, NL80211_STA_INFO_MAX, attributes[NL80211_ATTR_STA_INFO], nullptr) < 0) {
    return std::nullopt;
  }
  if (station[NL80211_STA_INFO_SIGNAL] == nullptr) return std::nullopt;
  // The kernel sends the dBm value as a signed byte in an unsigned one.
  return static_cast<std::int32_t>(static_cast<std::int8_t>(nla_get_u8(station[NL80211_STA_INFO_SIGNAL])));
}

std::optional<WirelessInterface> first_station(const std::vector<WirelessInterface>& interfaces) {
  for (const WirelessInterface& interface : interfaces) {
    if (interface.iftype == NL80211_IFTYPE_STATION) return interface;
  }
  return std::nullopt;
}

// An interface without a signal still gives a reading, with level 0 and whatever name it reported.
WifiInterfaceReading reading_from(const WirelessInterface& interface, std::optional<std::int32_t> signal_dbm) {
  return WifiInterfaceReading{signal_dbm.value_or(0), interface.ssid};
}

std::optional<WifiInterfaceReading> parse_proc_net_wireless(std::string_view text) {
  // Two heading lines, then "iface: status link level noise ...".
  std::size_t line_number = 0;
  // Returns at the first interface line after the headings, so further interfaces are not looked
  // at. For "wlan0: 0000 54. -56. -256", dropping two fields leaves "-56. -256", and the level is
  // -56.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (++line_number <= 2) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view rest = text::trim(line.substr(colon + 1));
    // status, link, then level
    for (int skip = 0; skip < 2; ++skip) {
      const std::size_t gap = rest.find_first_of(" \t");
      // The interface is listed but its line is cut short, which gives a default reading rather
      // than none.
      if (gap == std::string_view::npos) return WifiInterfaceReading{};
      rest = text::trim_start(rest.substr(gap));
    }
    // Stops at the dot that may follow the number, since the whole token has to parse as an
    // integer.
    const std::string_view level = rest.substr(0, rest.find_first_of(" \t."));
    std::int32_t value = 0;
    const auto [stop, error] = std::from_chars(level.data(), level.data() + level.size(), value);
    const bool parsed = error == std::errc() && stop == level.data() + level.size();
    // Zero, positive and unparsable levels all become 0. This table carries no network name.
    return WifiInterfaceReading{parsed && value < 0 ? value : 0, std::nullopt};
  }
  return std::nullopt;
}

std::optional<WifiInterfaceReading> LinuxWifiReader::read() {
  // Unwraps only the outer optional, so an inner "no station" is returned as the final answer.
  if (auto reading = read_nl80211()) return *reading;
  const auto text = files::read_file(proc_root_ / "net" / "wireless");
  if (!text) return std::nullopt;
  return parse_proc_net_wireless(*text);
}

}  // namespace quorvex_lib::platform::linux_impl

namespace quorvex_lib::platform {

std::shared_ptr<WifiReader> make_wifi_reader() { return std::make_shared<linux_impl::LinuxWifiReader>(); }

}  // namespace quorvex_lib::platform
