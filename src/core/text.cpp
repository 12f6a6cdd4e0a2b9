/*
 * Byte-level UTF-8 decoding, with the trimming, comparing, cutting and escaping of text built
 * around it. What counts as a well-formed sequence is decided in valid_prefix: decode_char,
 * is_valid_utf8, decode_lossy and incomplete_utf8_suffix all ask it, so they agree. Trimming and
 * the rewrites of control characters go through decode_char, while character counts and cuts look
 * only for continuation bytes and do not check validity. Nothing keeps state between calls, and
 * the returned views point into the caller's bytes, which must outlive them.
 */
#include "core/text.hpp"

#include <algorithm>
#include <cstring>

namespace quorvex_lib::text {
namespace {

// Continuation bytes have the bit form 10xxxxxx, 0x80 to 0xBF.
bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Bounds of the second byte of a sequence led by `lead`, and its length.
struct LeadInfo {
  std::size_t length;
  unsigned char second_min;
  unsigned char second_max;
};

// The narrowed second bytes shut out what must not be encoded: E0 9F BF would be an overlong
// U+07FF, ED A0 80 the surrogate U+D800, and F4 90 80 80 would be U+110000, past the last code
// point. C0, C1, F5 and above, and continuation bytes lead nothing.
std::optional<LeadInfo> lead_info(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return LeadInfo{2, 0x80, 0xBF};
  if (lead == 0xE0) return LeadInfo{3, 0xA0, 0xBF};
  if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) return LeadInfo{3, 0x80, 0xBF};
  if (lead == 0xED) return LeadInfo{3, 0x80, 0x9F};
  if (lead == 0xF0) return LeadInfo{4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return LeadInfo{4, 0x80, 0xBF};
  if (lead == 0xF4) return LeadInfo{4, 0x80, 0x8F};
  return std::nullopt;
}

// How many bytes from `pos` form a valid prefix of a sequence (the maximal
// subpart), and whether that prefix is the whole sequence.
struct Prefix {
  // Zero when the byte at `pos` cannot start a sequence, so a caller that moves on by this count
  // must step at least one byte itself.
  std::size_t valid_bytes;
  bool complete;
};

// `pos` must lie inside `text`. E2 82 41 gives {2, false}, and so does E2 82 at the end of the
// text; a caller tells broken from cut short by whether the prefix reaches the end.
Prefix valid_prefix(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return {1, true};
  const auto info = lead_info(lead);
  if (!info) return {0, false};
  std::size_t taken = 1;
  while (taken < info->length) {
    if (pos + taken >= text.size()) return {taken, false};
    const auto byte = static_cast<unsigned char>(text[pos + taken]);
    // Only the second byte has a range that depends on the lead; the third and fourth may be any
    // continuation byte.
    const bool ok = taken == 1 ? (byte >= info->second_min && byte <= info->second_max) : is_continuation(byte);
    if (!ok) return {taken, false};
    ++taken;
  }
  return {taken, true};
}

// Copies `text`, letting `rewrite` write its own form of a code point: it
// appends to `out` and returns true, or returns false to keep the character.
// Bytes that are not UTF-8 are copied as they are.
template <typename Rewrite>
std::string rewrite_chars(std::string_view text, Rewrite rewrite) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto decoded = decode_char(text, pos);
    // Only one byte is passed over, so decoding is tried again right after it and a good character
    // behind a broken sequence still reaches `rewrite`.
    if (!decoded) {
      out += text[pos++];
      continue;
    }
    // A `rewrite` that returns false must have appended nothing, or both forms would end up in the
    // output.
    if (!rewrite(out, decoded->code_point)) out.append(text.substr(pos, decoded->length));
    pos += decoded->length;
  }
  return out;
}

// Upper-case hexadecimal, at least `digits` wide.
void append_hex(std::string& out, char32_t value, std::size_t digits) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string hex;
  // The body runs once even for zero, which gives "0" rather than an empty string.
  do {
    hex.insert(hex.begin(), kHex[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  if (hex.size() < digits) out.append(digits - hex.size(), '0');
  out += hex;
}

// The characters that change the order in which the text around them is drawn.
bool is_directional_control(char32_t c) {
  return c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::optional<DecodedChar> decode_char(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return std::nullopt;
  const Prefix prefix = valid_prefix(text, pos);
  if (!prefix.complete) return std::nullopt;
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (prefix.valid_bytes == 1) return DecodedChar{lead, 1};
  // The shift leaves just the payload bits of the lead: mask 0x1F for two bytes, 0x0F for three,
  // 0x07 for four. For E2 82 AC the lead gives 0x2, the next byte makes it 0x82 and the last
  // 0x20AC, the euro sign.
  char32_t code_point = lead & (0x7F >> prefix.valid_bytes);
  for (std::size_t i = 1; i < prefix.valid_bytes; ++i) {
    code_point = (code_point << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
  }
  return DecodedChar{code_point, prefix.valid_bytes};
}

// Expects a code point up to U+10FFFF that is no surrogate; neither is checked here. U+20AC takes
// the third branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string_view trim_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto decoded = decode_char(text, pos);
    if (!decoded || !is_unicode_whitespace(decoded->code_point)) break;
    pos += decoded->length;
  }
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    // Steps back from the last byte over at most three continuation bytes, to where the last
    // character would have to start.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
    const auto decoded = decode_char(text, start);
    // The character must end exactly at `end`. For a space followed by a stray 0x80, the space
    // decodes with length 1 but two bytes are left, so trimming stops and keeps both.
    if (!decoded || start + decoded->length != end || !is_unicode_whitespace(decoded->code_point)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

// Empty text is blank too; one invalid byte is enough to make a text not blank.
bool is_blank(std::string_view text) { return trim(text).empty(); }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  // A char argument selects the constexpr overload from text.hpp, so this does not call itself.
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  // ASCII folding keeps the length, so texts of different sizes cannot match.
  if (a.size() != b.size()) return false;
  // Texts mostly match in the case they are compared in; that is one memcmp.
  if (a == b) return true;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool starts_with_ignore_ascii_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equals_ignore_ascii_case(text.substr(0, prefix.size()), prefix);
}

bool contains_ignore_ascii_case(std::string_view text, std::string_view needle) {
  if (needle.empty()) return true;
  // Needles mostly end in a byte without case (":" of "LogTime:"), which
  // memchr finds; only there are the letters before it compared.
  const char last = needle.back();
  // True for digits, punctuation and bytes from 0x80 up, which both foldings leave alone; false
  // for letters.
  const bool caseless_last = ascii_lower(last) == ascii_upper(last);
  // `end` is where the needle's last byte would fall. Starting at size - 1 keeps the window's
  // start, end + 1 - size, from going below zero, and a needle longer than the text never enters
  // the loop.
  for (std::size_t end = needle.size() - 1; end < text.size(); ++end) {
    if (caseless_last) {
      // Jumps straight to the next candidate; if the comparison below fails, the loop's increment
      // moves past it.
      end = text.find(last, end);
      if (end == std::string_view::npos) return false;
    } else if (ascii_lower(text[end]) != ascii_lower(last)) {
      continue;
    }
    if (equals_ignore_ascii_case(text.substr(end + 1 - needle.size(), needle.size()), needle)) return true;
  }
  return false;
}

namespace {

// Text is nearly always ASCII: its runs are passed eight bytes at a time.
std::size_t ascii_run_end(std::string_view bytes, std::size_t pos) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  for (; pos + sizeof(std::uint64_t) <= bytes.size(); pos += sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + pos, sizeof word);
    // `pos` stays at the start of the word holding the non-ASCII byte, and the byte loop below
    // finds its exact place.
    if ((word & kHighBits) != 0) break;
  }
  while (pos < bytes.size() && static_cast<unsigned char>(bytes[pos]) < 0x80) ++pos;
  return pos;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = ascii_run_end(bytes, 0);
  // At each turn `pos` is on a non-ASCII byte and everything before it is valid. Empty input skips
  // the loop and counts as valid.
  while (pos < bytes.size()) {
    const Prefix prefix = valid_prefix(bytes, pos);
    if (!prefix.complete) return false;
    pos = ascii_run_end(bytes, pos + prefix.valid_bytes);
  }
  return true;
}

// Eight bytes at a time, as ascii_run_end; a text's last word is tested
// where it ends, over bytes already found plain, so the search is done
// without a byte-by-byte tail.
std::size_t find_json_string_stop(std::string_view text, std::size_t pos) {
  // Needs eight readable bytes from `at`; memcpy allows any alignment.
  const auto word_at = [&](std::size_t at) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, sizeof word);
    return word;
  };
  for (; pos + sizeof(std::uint64_t) <= text.size(); pos += sizeof(std::uint64_t)) {
    if (json_string_stops(word_at(pos)) != 0) break;
  }
  const bool only_tail_left = pos + sizeof(std::uint64_t) > text.size();
  // In a 13-byte text searched from 0, the loop covers bytes 0 to 7 and this word bytes 5 to 12.
  // The size test keeps the subtraction from wrapping. A stop lying before a caller's `pos` only
  // sends the search to the byte loop, which starts at `pos` and so never reports it.
  if (only_tail_left && text.size() >= sizeof(std::uint64_t) &&
      json_string_stops(word_at(text.size() - sizeof(std::uint64_t))) == 0) {
    return std::string_view::npos;
  }
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return pos;
  }
  return std::string_view::npos;
}

std::string decode_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      out += bytes[pos++];
      continue;
    }
    const Prefix prefix = valid_prefix(bytes, pos);
    if (prefix.complete) {
      out.append(bytes.substr(pos, prefix.valid_bytes));
      pos += prefix.valid_bytes;
    } else {
      // These three bytes are U+FFFD in UTF-8.
      out += "\xEF\xBF\xBD";
      // Stepping one byte when nothing was valid keeps the loop moving. E2 82 41 gives one U+FFFD
      // and then "A", while FF FF gives two.
      pos += prefix.valid_bytes == 0 ? 1 : prefix.valid_bytes;
    }
  }
  return out;
}

std::size_t incomplete_utf8_suffix(std::string_view bytes) {
  // The longest incomplete sequence is three bytes of a four-byte one.
  const std::size_t limit = bytes.size() < 3 ? bytes.size() : 3;
  for (std::size_t back = 1; back <= limit; ++back) {
    const std::size_t start = bytes.size() - back;
    const auto byte = static_cast<unsigned char>(bytes[start]);
    if (is_continuation(byte)) continue;
    if (byte < 0x80) return 0;
    const Prefix prefix = valid_prefix(bytes, start);
    // The prefix must run to the very end: a text ending in E2 82 gives 2, but one ending in E0 80
    // gives 0, because 80 can never follow E0 and waiting for more bytes would not help.
    return !prefix.complete && start + prefix.valid_bytes == bytes.size() ? back : 0;
  }
  return 0;
}

bool is_char_boundary(std::string_view text, std::size_t index) {
  // Both ends of the text are boundaries; an index past the end is not.
  if (index == 0 || index >= text.size()) return index <= text.size();
  return !is_continuation(static_cast<unsigned char>(text[index]));
}

std::size_t floor_char_boundary(std::string_view text, std::size_t index) {
  if (index >= text.size()) return text.size();
  while (index > 0 && !is_char_boundary(text, index)) --index;
  return index;
}

// With "n" followed by C3 A9 and a limit of 2, index 2 falls on A9, so the cut moves back to 1 and
// leaves "n".
std::string_view cut_bytes(std::string_view text, std::size_t max_bytes) {
  return text.substr(0, floor_char_boundary(text, max_bytes));
}

std::string_view prefix_chars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  // Each turn takes one byte and the continuation bytes after it, so stray ones go with the
  // character before them.
  for (std::size_t taken = 0; taken < count && pos < text.size(); ++taken) {
    ++pos;
    while (pos < text.size() && is_continuation(static_cast<unsigned char>(text[pos]))) ++pos;
  }
  return text.substr(0, pos);
}

std::string escape_controls(std::string_view text) {
  return rewrite_chars(text, [](std::string& out, char32_t c) {
    // The test is on code points, not bytes: C2 85 decodes to U+0085 and is written \x85, while a
    // lone byte 85 does not decode and is copied.
    const bool control = c != U'\n' && c != U'\t' && (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F));
    if (!control) return false;
    out += "\\x";
    append_hex(out, c, 2);
    return true;
  });
}

std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Working by bytes cannot split a character, since every byte of a multi-byte sequence is 0x80
  // or above. Backslashes already in the text are not doubled, so the result cannot be turned back
  // with certainty.
  for (const char c : text) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out;
}

std::string mark_directional_controls(std::string_view text) {
  return rewrite_chars(text, [](std::string& out, char32_t c) {
    if (!is_directional_control(c)) return false;
    out += "\u27E8U+";
    // Four digits wide, so U+061C is padded to 061C.
    append_hex(out, c, 4);
    out += "\u27E9";
    return true;
  });
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) {
    if (!is_continuation(static_cast<unsigned char>(c))) ++count;
  }
  return count;
}

std::string shell_quoted(std::string_view word) {
  constexpr std::string_view plain_marks = "_-.,/:=@%+";
  // all_of is true for an empty range, so emptiness is tested first; an empty word becomes '' and
  // still counts as an argument.
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           plain_marks.find(c) != std::string_view::npos;
  });
  if (plain) return std::string(word);
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

}  // namespace quorvex_lib::text
