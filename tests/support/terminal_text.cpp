/*
 * Walks text one decoded character at a time and stops at the first offending offset.
 */
#include "support/terminal_text.hpp"

#include "core/text.hpp"

namespace quorvex_test {

std::size_t first_raw_control(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto decoded = quorvex_lib::text::decode_char(text, pos);
    if (!decoded) return pos;
    const char32_t c = decoded->code_point;
    // Tests code points, not bytes: U+00DB is encoded as C3 9B, and 9B alone would look like a C1
    // control.
    if ((c < 0x20 && c != U'\n' && c != U'\t') || c == 0x7F || (c >= 0x80 && c <= 0x9F)) return pos;
    pos += decoded->length;
  }
  return std::string_view::npos;
}

}  // namespace quorvex_test
