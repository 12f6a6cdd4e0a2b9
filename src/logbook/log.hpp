// The structured log that every module writes to: a level, a target (the
// module path, e.g. "quorvex_lib::store"), a message and typed fields.
//
//   LOG_INFO(kLogTarget, "settings persisted", {"path", path.string()}, {"bytes", size});
//
// Nothing is recorded before the log is installed (logbook::init_tracing in
// logbook/install.hpp, called once by each front end at start-up), and a
// filtered-out event costs one check: its fields are never built.
#pragma once

#include "core/error.hpp"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace quorvex_lib::logbook {

enum class Level { trace, debug, info, warn, error };

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR".
std::string_view level_name(Level level);

// A field value: integers and booleans stay JSON values, everything else is
// text (floats in their shortest form, errors as their display text).
using FieldValue = std::variant<std::int64_t, std::uint64_t, bool, std::string>;

// The shortest text that reads back as the same value, whole numbers with
// ".0". A 32-bit float is written in its own shortest form (12.3f gives
// "12.3", not the digits of its widened 64-bit value).
std::string shortest_float_text(double value);
std::string shortest_float_text(float value);

struct Field {
  std::string name;
  FieldValue value;

  Field(std::string_view field_name, bool flag) : name(field_name), value(flag) {}
  template <typename Integer>
  requires(std::is_integral_v<Integer> && !std::is_same_v<Integer, bool> && !std::is_same_v<Integer, char>)
      Field(std::string_view field_name, Integer number)
      : name(field_name) {
    if constexpr (std::is_signed_v<Integer>) {
      value = static_cast<std::int64_t>(number);
    } else {
      value = static_cast<std::uint64_t>(number);
    }
  }
  template <typename Floating>
  requires std::is_floating_point_v<Floating> Field(std::string_view field_name, Floating number) : name(field_name) {
    if constexpr (std::is_same_v<Floating, float>) {
      value = shortest_float_text(number);
    } else {
      value = shortest_float_text(static_cast<double>(number));
    }
  }
  Field(std::string_view field_name, std::string_view text) : name(field_name), value(std::string(text)) {}
  Field(std::string_view field_name, const char* text) : name(field_name), value(std::string(text)) {}
  Field(std::string_view field_name, const std::string& text) : name(field_name), value(text) {}
  Field(std::string_view field_name, const Error& error) : name(field_name), value(error.to_string()) {}
};

// The most the log keeps of any one text: an event's message or a field's
// value. A longer one is cut once, when the event is made, so every sink
// (console, activity log, text log, entry listener) carries the same text.
inline constexpr std::size_t kMaxTextBytes = 4096;

// `text` whole when it fits in kMaxTextBytes; otherwise cut back to a UTF-8
// character boundary and ended with "…", within those bytes.
std::string kept_text(std::string_view text);

struct Event {
  Level level;
  std::string_view target;
  std::string_view message;
  const std::vector<Field>& fields;
};

// True when an event of this level and target reaches at least one sink.
bool enabled(Level level, std::string_view target);
// Delivers an event to the installed sinks. Never fails, never throws.
void emit(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields);

}  // namespace quorvex_lib::logbook

#define QUORVEX_LOG(level, target, message, ...)                                 \
  do {                                                                           \
    if (::quorvex_lib::logbook::enabled((level), (target))) {                    \
      ::quorvex_lib::logbook::emit((level), (target), (message), {__VA_ARGS__}); \
    }                                                                            \
  } while (0)
#define LOG_TRACE(target, message, ...) \
  QUORVEX_LOG(::quorvex_lib::logbook::Level::trace, target, message __VA_OPT__(, ) __VA_ARGS__)
#define LOG_DEBUG(target, message, ...) \
  QUORVEX_LOG(::quorvex_lib::logbook::Level::debug, target, message __VA_OPT__(, ) __VA_ARGS__)
#define LOG_INFO(target, message, ...) \
  QUORVEX_LOG(::quorvex_lib::logbook::Level::info, target, message __VA_OPT__(, ) __VA_ARGS__)
#define LOG_WARN(target, message, ...) \
  QUORVEX_LOG(::quorvex_lib::logbook::Level::warn, target, message __VA_OPT__(, ) __VA_ARGS__)
#define LOG_ERROR(target, message, ...) \
  QUORVEX_LOG(::quorvex_lib::logbook::Level::error, target, message __VA_OPT__(, ) __VA_ARGS__)
