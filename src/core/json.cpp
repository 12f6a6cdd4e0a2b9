#include "core/json.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace quorvex_lib::json {

Json f32(float value) {
  if (!std::isfinite(value)) return nullptr;
  // The double whose shortest text equals the float's shortest text.
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer - 1, value);
  if (ec != std::errc()) return static_cast<double>(value);
  *end = '\0';
  return std::strtod(buffer, nullptr);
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
