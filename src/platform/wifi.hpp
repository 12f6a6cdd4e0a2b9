// The Wi-Fi seam: the signal strength and network name of the machine's
// wireless interface.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quorvex_lib::platform {

// An interface that is not associated reads as RSSI 0 with no name.
struct WifiInterfaceReading {
  std::int32_t rssi_dbm = 0;
  std::optional<std::string> ssid;  // valid UTF-8

  friend bool operator==(const WifiInterfaceReading&, const WifiInterfaceReading&) = default;
};

class WifiReader {
 public:
  virtual ~WifiReader() = default;
  // The first wireless station interface; none when there is no such
  // interface or it cannot be read.
  virtual std::optional<WifiInterfaceReading> read() = 0;
};

// The reader of the platform this program was built for.
std::shared_ptr<WifiReader> make_wifi_reader();

}  // namespace quorvex_lib::platform
