// Any bytes, decoded as a log line, go through the timestamp parser: it must
// not crash or read outside the line, and whatever it returns must be UTC
// timestamp text the system's own reader accepts.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "collectors/filelog/timestamp.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "core/zone.hpp"

namespace {

using namespace quorvex_lib;

bool digits_at(std::string_view text, std::size_t pos, std::size_t count) {
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// YYYY-MM-DDTHH:MM:SS[.fff|.ffffff|.fffffffff]+00:00 with a non-zero fraction
// in its fewest exact digits, naming a real moment (second 60 allowed).
bool is_timestamp_text(std::string text) {
  const std::size_t fraction_digits = text.size() > 26 ? text.size() - 26 : 0;
  if (text.size() != 25 && fraction_digits != 3 && fraction_digits != 6 && fraction_digits != 9) return false;
  if (!text.ends_with("+00:00") || text[10] != 'T') return false;
  if (fraction_digits != 0) {
    if (text[19] != '.' || !digits_at(text, 20, fraction_digits)) return false;
    const std::string_view fraction = std::string_view(text).substr(20, fraction_digits);
    if (fraction.ends_with("000") || fraction.find_first_not_of('0') == std::string_view::npos) return false;
  }
  if (text.substr(17, 2) == "60") text.replace(17, 2, "59");
  const auto instant = time::parse_timestamp(text);
  return instant && time::format_timestamp(*instant) == text;
}

const time::LocalZone& pinned_zone() {
  static const bool pinned = [] {
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    return true;
  }();
  static const time::SystemZone zone;
  (void)pinned;
  return zone;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string decoded = text::decode_lossy({reinterpret_cast<const char*>(data), size});
  // A buffer of exactly the line's length, so any read past its end is caught.
  const auto line = std::make_unique<char[]>(decoded.size());
  decoded.copy(line.get(), decoded.size());
  const std::string_view view(line.get(), decoded.size());

  const time::Instant now{1'704'067'200, 0};  // 2024-01-01T00:00:00Z: syslog years roll back
  const auto result = collectors::filelog::parse_log_timestamp(view, now, pinned_zone());
  if (result && !is_timestamp_text(*result)) std::abort();
  return 0;
}
