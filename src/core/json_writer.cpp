#include "core/json_writer.hpp"

#include "core/json.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace quorvex_lib::json {
namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";

// The escape of one byte below 0x20 or of '"' and '\\', as dump() writes it;
// empty for a byte written as it is.
std::string_view short_escape(unsigned char byte) {
  switch (byte) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\f': return "\\f";
    case '\r': return "\\r";
    default: return {};
  }
}

// What a text needs before it is copied between quotes, eight bytes at a
// time: nearly every text is plain ASCII and needs neither.
struct TextNeeds {
  bool escapes = false;
  bool utf8_check = false;
};

TextNeeds needs_of(std::string_view text) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  std::uint64_t stops = 0;
  std::uint64_t high = 0;
  std::size_t pos = 0;
  for (; pos + sizeof(std::uint64_t) <= text.size(); pos += sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + pos, sizeof word);
    stops |= text::json_string_stops(word);
    high |= word;
  }
  TextNeeds needs{stops != 0, (high & kHighBits) != 0};
  for (; pos < text.size(); ++pos) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    needs.escapes = needs.escapes || byte < 0x20 || byte == '"' || byte == '\\';
    needs.utf8_check = needs.utf8_check || byte >= 0x80;
  }
  return needs;
}

// The text between the quotes, valid UTF-8, with its escapes.
void append_escaped(std::string& out, std::string_view text) {
  std::size_t run_start = 0;
  for (std::size_t pos = text::find_json_string_stop(text); pos != std::string_view::npos;
       pos = text::find_json_string_stop(text, run_start)) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    out.append(text.substr(run_start, pos - run_start));
    run_start = pos + 1;
    if (const std::string_view escape = short_escape(byte); !escape.empty()) {
      out += escape;
      continue;
    }
    const char unicode_escape[] = {'\\', 'u', '0', '0', kHexDigits[byte >> 4], kHexDigits[byte & 0x0F]};
    out.append(unicode_escape, sizeof unicode_escape);
  }
  out.append(text.substr(run_start));
}

// A listing writes thousands of records, each a few dozen lines: a line
// break with its indentation, a member's name or a plain string is put down
// in one step rather than piece by piece. libstdc++ 12 may hand the
// operation the grown capacity rather than the size asked for, so the size
// asked for is the one kept.
template <typename Fill>
void append_in_place(std::string& out, std::size_t size, Fill&& fill) {
  const std::size_t start = out.size();
  out.resize_and_overwrite(start + size, [&](char* text, std::size_t) {
    fill(text + start);
    return start + size;
  });
}

template <typename Integer>
void append_integer(std::string& out, Integer value) {
  char buffer[24];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;  // 24 bytes hold every 64-bit integer
  out.append(buffer, end);
}

}  // namespace

void PrettyWriter::new_line() {
  const std::size_t indent = (depth_ + counts_.size()) * 2;
  append_in_place(out_, 1 + indent, [&](char* at) {
    *at = '\n';
    std::fill_n(at + 1, indent, ' ');
  });
}

void PrettyWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (counts_.empty()) return;
  if (counts_.back()++ > 0) out_ += ',';
  new_line();
}

void PrettyWriter::close(char bracket) {
  const std::size_t written = counts_.back();
  counts_.pop_back();
  if (written > 0) new_line();
  out_ += bracket;
}

void PrettyWriter::open(char bracket) {
  before_value();
  out_ += bracket;
  counts_.push_back(0);
}

void PrettyWriter::begin_object() { open('{'); }
void PrettyWriter::end_object() { close('}'); }
void PrettyWriter::begin_array() { open('['); }
void PrettyWriter::end_array() { close(']'); }

void PrettyWriter::key(std::string_view name) {
  constexpr std::string_view kAfterName = "\": ";
  const bool separated = counts_.back()++ > 0;
  const std::size_t indent = (depth_ + counts_.size()) * 2;
  const std::size_t size = (separated ? 1 : 0) + 1 + indent + 1 + name.size() + kAfterName.size();
  append_in_place(out_, size, [&](char* at) {
    if (separated) *at++ = ',';
    *at++ = '\n';
    at = std::fill_n(at, indent, ' ');
    *at++ = '"';
    at = std::copy(name.begin(), name.end(), at);
    std::copy(kAfterName.begin(), kAfterName.end(), at);
  });
  after_key_ = true;
}

void PrettyWriter::string(std::string_view text) {
  before_value();
  const TextNeeds needs = needs_of(text);
  // The rare invalid text takes the library's own replacement path, so both
  // writers agree on every byte of it.
  if (needs.utf8_check && !text::is_valid_utf8(text)) {
    out_ += dump(Json(std::string(text)));
    return;
  }
  if (needs.escapes) {
    out_ += '"';
    append_escaped(out_, text);
    out_ += '"';
    return;
  }
  append_in_place(out_, text.size() + 2, [&](char* at) {
    *at = '"';
    *std::copy(text.begin(), text.end(), at + 1) = '"';
  });
}

void PrettyWriter::number(std::uint64_t value) {
  before_value();
  append_integer(out_, value);
}

void PrettyWriter::number(std::int64_t value) {
  before_value();
  append_integer(out_, value);
}

void PrettyWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void PrettyWriter::null() {
  before_value();
  out_ += "null";
}

// Numbers are rare in listings; the library prints them, so the shortest
// form and the ".0" of whole numbers are exactly its own.
void PrettyWriter::f64(double value) {
  before_value();
  out_ += dump(json::f64(value));
}

void PrettyWriter::f32(float value) {
  before_value();
  out_ += dump(json::f32(value));
}

void PrettyWriter::strings(const std::vector<std::string>& texts) {
  begin_array();
  for (const auto& text : texts) string(text);
  end_array();
}

}  // namespace quorvex_lib::json
