#include "logbook/log.hpp"

#include <charconv>
#include <cmath>

namespace quorvex_lib::logbook {

std::string_view level_name(Level level) {
  switch (level) {
    case Level::trace: return "TRACE";
    case Level::debug: return "DEBUG";
    case Level::info: return "INFO";
    case Level::warn: return "WARN";
    case Level::error: return "ERROR";
  }
  return "INFO";
}

std::string shortest_float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

// Until the log is installed nothing is recorded.
bool enabled(Level, std::string_view) { return false; }

void emit(Level, std::string_view, std::string_view, std::initializer_list<Field>) {}

}  // namespace quorvex_lib::logbook
