// What the tool writes: template lines with control characters made visible,
// the fixed-point and padding rules of its tables, JSON, the health summary.
#pragma once

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/json_writer.hpp"
#include "core/text.hpp"

#include <fmt/format.h>

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quorvex_lib::cli {

// Text taken from logs, files, arguments or Gemini, as one piece of a line
// of the tool's: tab, carriage return and line feed written as "\t", "\r"
// and "\n", every other control character as \xHH and each directional
// control as its mark (text::mark_directional_controls), so the piece can
// neither start a line that looks like the tool's own, act on the terminal,
// nor draw the text around it in another order.
std::string shown_text(std::string_view text);

// Text whose line feeds are the program's own, such as an issue's evidence
// block or the paragraphs of a reply: its lines stay lines, each shown as
// shown_text shows a piece.
struct Lines {
  std::string_view text;
};
std::string shown_lines(std::string_view text);

// An error's text as the error line shows it: it may carry what a service, a
// file or a reply said, so bytes that are not UTF-8 are replaced (U+FFFD)
// and the rest is shown as shown_text shows it.
std::string shown_error_text(std::string_view text);

// `value` with `places` decimals, exact ties rounded to even (56.5 -> "56",
// 57.5 -> "58"); NaN prints "NaN".
std::string fixed(double value, int places);

// `text` followed by blanks up to `width` characters (not bytes); longer
// text is left whole.
std::string pad_right(std::string_view text, std::size_t width);

// "Poor" up to 64, "Fair" up to 84, "Good" from 85.
std::string_view score_label(std::int64_t score);

// Appends bytes to standard output. Failures surface in flush_output().
void write_out(std::string_view bytes);
// Flushes standard output; a write failure since the start is an error.
Result<void> flush_output();

// An array element's pretty text moved one level in, with its separator.
std::string indent_json_element(std::string_view text, bool more_follow);

namespace detail {
template <typename T>
auto shown(const T& value) {
  if constexpr (std::is_same_v<T, Lines>) {
    return shown_lines(value.text);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return shown_text(std::string_view(value));
  } else {
    return value;
  }
}
template <typename T>
using shown_t = decltype(shown(std::declval<const std::remove_cvref_t<T>&>()));
}  // namespace detail

// One template line (or several) on standard output; every text argument is
// shown with shown_text, a Lines argument with shown_lines, and the template
// itself is written as it is.
template <typename... Args>
void say(fmt::format_string<detail::shown_t<Args>...> format, const Args&... args) {
  write_out(fmt::format(format, detail::shown(args)...));
}

// Indented JSON (two spaces) and a line end.
Result<void> print_json(const json::Json& value);

// The same text as print_json of an array of `items`, written one element
// at a time, so a long list never exists as one JSON tree.
template <typename Item, typename ToJson>
Result<void> print_json_array(const std::vector<Item>& items, ToJson&& to_json) {
  if (items.empty()) {
    write_out("[]\n");
    return {};
  }
  write_out("[\n");
  for (std::size_t index = 0; index < items.size(); ++index) {
    std::string text;
    try {
      text = json::dump_pretty(to_json(items[index]));
    } catch (const std::exception& error) {
      return fail(fmt::format("serialize JSON: {}", error.what()));
    }
    write_out(indent_json_element(text, index + 1 < items.size()));
  }
  write_out("]\n");
  return {};
}

// The text print_json gives of an array, written one element at a time
// with the writer it hands out and passed on to standard output in blocks:
// a long list is never held whole.
class JsonArrayStream {
 public:
  JsonArrayStream();
  JsonArrayStream(const JsonArrayStream&) = delete;
  JsonArrayStream& operator=(const JsonArrayStream&) = delete;

  // The writer of the next element, after the separator before it.
  json::PrettyWriter& next_element();
  // Ends the array ("[]" when it has no element) and writes what is left.
  void finish();

 private:
  // Output is handed on in blocks of about this size.
  static constexpr std::size_t kBlockBytes = std::size_t{64} << 10;

  std::string block_;
  // One level in, as an element; it keeps nothing between elements.
  json::PrettyWriter writer_{block_, 1};
  bool empty_ = true;
};

}  // namespace quorvex_lib::cli
