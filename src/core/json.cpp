#include "core/json.hpp"

#include <charconv>
#include <cmath>

namespace quorvex_lib::json {

Json f32(float value) {
  if (!std::isfinite(value)) return nullptr;
  // The double whose shortest text equals the float's shortest text. Both
  // directions ignore the process locale: the desktop toolkit sets one from
  // the environment, and strtod would stop at the "." under a decimal comma.
  char buffer[32];
  const auto [end, written] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (written != std::errc()) return static_cast<double>(value);
  double widened = 0;
  if (std::from_chars(buffer, end, widened).ec != std::errc()) return static_cast<double>(value);
  return widened;
}

Json f64(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }
std::string dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
std::string dump_pretty(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }
std::string dump_pretty(const nlohmann::json& value) {
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quorvex_lib::json
