// Text helpers used everywhere: Unicode white-space trimming, ASCII-only case
// folding, UTF-8 validity and lossy decoding, cuts on character boundaries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex_lib::text {

// The Unicode White_Space property.
bool is_unicode_whitespace(char32_t code_point);

// Trims leading/trailing Unicode white space. Bytes that are not valid UTF-8
// are never white space.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
bool is_blank(std::string_view text);

// ASCII case folding: only A-Z/a-z change, every other byte stays.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);
bool starts_with_ignore_ascii_case(std::string_view text, std::string_view prefix);
bool contains_ignore_ascii_case(std::string_view text, std::string_view needle);

// One decoded code point and the bytes it took; absent at an invalid or
// incomplete sequence.
struct DecodedChar {
  char32_t code_point;
  std::size_t length;
};
std::optional<DecodedChar> decode_char(std::string_view text, std::size_t pos);
void append_utf8(std::string& out, char32_t code_point);

bool is_valid_utf8(std::string_view bytes);
// The first quote, backslash or control byte (below 0x20) at or after
// `pos`, where plain text inside a JSON string stops; npos when none is.
std::size_t find_json_string_stop(std::string_view text, std::size_t pos = 0);
// The same test of eight bytes at once: nonzero exactly when one of them is
// such a byte. A byte below `bound` sets its high bit in `(word - bound in
// every byte) & ~word`, and only a word holding one sets any.
constexpr std::uint64_t json_string_stops(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  const auto below = [](std::uint64_t bytes, std::uint64_t bound) { return (bytes - kOnes * bound) & ~bytes; };
  return (below(word, 0x20) | below(word ^ (kOnes * '"'), 1) | below(word ^ (kOnes * '\\'), 1)) & kHighBits;
}
// Replaces each maximal invalid subsequence by U+FFFD.
std::string decode_lossy(std::string_view bytes);
// Length of a trailing valid-but-incomplete UTF-8 sequence (0 to 3): the bytes
// a reader may hold back until more arrive.
std::size_t incomplete_utf8_suffix(std::string_view bytes);

bool is_char_boundary(std::string_view text, std::size_t index);
// The largest character boundary not after `index` (UTF-8 text).
std::size_t floor_char_boundary(std::string_view text, std::size_t index);
// At most `max_bytes` bytes, cut back to a character boundary.
std::string_view cut_bytes(std::string_view text, std::size_t max_bytes);
// The first `count` code points (the whole text when shorter).
std::string_view prefix_chars(std::string_view text, std::size_t count);
// Number of code points of UTF-8 text.
std::size_t char_count(std::string_view text);

// Text from logs, files or the network may hold terminal escape sequences:
// C0 controls other than line feed and tab, DEL and the C1 range
// U+0080-U+009F are written as \xHH (upper-case hex); everything else,
// bytes that are not UTF-8 included, stays as it is.
std::string escape_controls(std::string_view text);

// Outside text placed on a line of the program's own (a path in an
// issue's evidence, a value in the tool's output): tab, carriage return and
// line feed are written as "\t", "\r" and "\n", so the text can never
// start a line that looks like one the program wrote; every other byte stays.
std::string one_line(std::string_view text);

// A file named "invoice" U+202E "gpj.exe" draws as "invoice" followed by
// "exe.jpg". Where such text is shown plainly (a desktop notification), each
// directional control (U+200E, U+200F, U+061C, U+202A-U+202E, U+2066-U+2069)
// is written as its visible mark, "⟨U+202E⟩", so the name reads as stored
// and the control is seen.
std::string mark_directional_controls(std::string_view text);

// A word for a command line the user is offered to paste into a POSIX
// shell: as it is when it holds only letters, digits and ones of "_-.,/:=@%+"
// that no shell reads specially, otherwise in single quotes, each quote
// inside written '\'' (no other character is special between them).
std::string shell_quoted(std::string_view word);

}  // namespace quorvex_lib::text
