// How one event is written by each sink: the activity entry's message and
// fields text, and the console line.
#pragma once

#include "core/time.hpp"
#include "logbook/log.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvex_lib::logbook {

struct EntryText {
  std::string message;
  // The other fields as one compact JSON object, keys in ascending byte order
  // (a name given twice keeps its later value); absent when there are none.
  std::optional<std::string> fields;
};

// A text field named "message" replaces the message, as the event's own
// message field would; a number or flag of that name stays a field.
EntryText entry_text(std::string_view message, std::span<const Field> fields);

// Carriage returns and line feeds written as "\r" and "\n", so a log line
// stays one line whatever a message holds.
std::string escape_line_breaks(std::string_view text);

// Text as the console and the text log show it: messages carry file names,
// error texts and what a service said, so bytes that are not UTF-8 are
// replaced (U+FFFD), line breaks written as "\r" and "\n", every other
// control character as \xHH, and directional controls marked (⟨U+202E⟩)
// rather than left to reorder the line.
std::string console_text(std::string_view text);

// One console line, ending in "\n": time stamp, level, message, then each
// field as name=value, all shown as console_text shows them. Colour codes
// only when `color` is on.
std::string console_line(Level level, std::string_view message, std::span<const Field> fields, time::Instant at,
                         bool color);

}  // namespace quorvex_lib::logbook
