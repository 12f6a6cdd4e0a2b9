/*
 * Formats an event as text for its two destinations. entry_text builds the activity entry, with
 * the fields gathered into one JSON object; console_line builds the terminal line, with the fields
 * in the order given. Message, names and values go through console_text before the colour codes
 * are added, so escape sequences in logged text are shown as text while the line's own still work.
 */
#include "logbook/sinks.hpp"

#include "core/json.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <array>
#include <fmt/format.h>

namespace quorvex_lib::logbook {
namespace {

nlohmann::json field_json(const FieldValue& value) {
  return std::visit([](const auto& held) { return nlohmann::json(held); }, value);
}

// Text that reads back unambiguously without quotes on the console.
bool is_bare_word(std::string_view text) {
  // An empty text is quoted, so the line shows name="" and not a bare "name=".
  if (text.empty()) return false;
  return std::none_of(text.begin(), text.end(), [](char c) {
    // The cast matters where char is signed: UTF-8 bytes above 0x7f would be negative and count as
    // controls.
    return static_cast<unsigned char>(c) <= ' ' || c == '"' || c == '=' || c == '\\' || c == 0x7f;
  });
}

std::string console_value(const FieldValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    if (is_bare_word(*text)) return *text;
  }
  return json::dump(field_json(value));
}

struct LevelStyle {
  Level level;
  std::string_view color;
};
constexpr std::array<LevelStyle, 5> kLevelStyles{{
    {Level::trace, "\x1b[35m"},
    {Level::debug, "\x1b[34m"},
    {Level::info, "\x1b[32m"},
    {Level::warn, "\x1b[33m"},
    {Level::error, "\x1b[31m"},
}};
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kReset = "\x1b[0m";

std::string_view level_color(Level level) {
  for (const auto& style : kLevelStyles) {
    if (style.level == level) return style.color;
  }
  return "";
}

}  // namespace

EntryText entry_text(std::string_view message, std::span<const Field> fields) {
  EntryText entry{std::string(message), std::nullopt};
  nlohmann::json object = nlohmann::json::object();  // std::map: keys in byte order
  for (const auto& field : fields) {
    const auto* text = std::get_if<std::string>(&field.value);
    // When several text fields have this name, the last one wins.
    if (field.name == "message" && text != nullptr) {
      entry.message = *text;
      continue;
    }
    object[field.name] = field_json(field.value);
  }
  if (!object.empty()) entry.fields = json::dump(object);
  return entry;
}

std::string escape_line_breaks(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    if (c == '\r') {
      escaped += "\\r";
    } else if (c == '\n') {
      escaped += "\\n";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string console_text(std::string_view text) {
  // Applied from the inside out: bad bytes are replaced first so the later steps work on valid
  // UTF-8, and line breaks are rewritten before the general control escape, which then no longer
  // meets them.
  return text::mark_directional_controls(text::escape_controls(escape_line_breaks(text::decode_lossy(text))));
}

std::string console_line(Level level, std::string_view message, std::span<const Field> fields, time::Instant at,
                         bool color) {
  const std::string stamp = time::format_timestamp(at);
  std::string line;
  if (color) {
    // The level is padded to 5 columns inside its colour codes; padding around them would count
    // the invisible bytes.
    line = fmt::format("{}{}{} {}{:>5}{} {}", kDim, stamp, kReset, level_color(level), level_name(level), kReset,
                       console_text(message));
  } else {
    line = fmt::format("{} {:>5} {}", stamp, level_name(level), console_text(message));
  }
  // A field named "message" is printed here like the others, whereas entry_text lets a text one
  // replace the message.
  for (const auto& field : fields) {
    const std::string name = console_text(field.name);
    const std::string value = console_text(console_value(field.value));
    line += color ? fmt::format(" {}{}={}{}", kDim, name, kReset, value) : fmt::format(" {}={}", name, value);
  }
  line += '\n';
  return line;
}

}  // namespace quorvex_lib::logbook
