#include "core/json_writer.hpp"

#include "core/json.hpp"
#include "core/text.hpp"

#include <array>
#include <charconv>

namespace quorvex_lib::json {
namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";

// The escape of one byte below 0x20 or of '"' and '\\', as dump() writes it;
// empty for a byte written as it is.
std::string_view short_escape(unsigned char byte) {
  switch (byte) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\b':
      return "\\b";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\f':
      return "\\f";
    case '\r':
      return "\\r";
    default:
      return {};
  }
}

// What writing a byte of a string takes: nothing, an escape, or (for a byte
// of a multi-byte sequence) a check of the whole text's UTF-8 first.
constexpr unsigned char kEscaped = 1;
constexpr unsigned char kMultiByte = 2;
constexpr std::array<unsigned char, 256> kByteClasses = [] {
  std::array<unsigned char, 256> classes{};
  for (std::size_t byte = 0; byte < 0x20; ++byte) classes[byte] = kEscaped;
  classes['"'] = kEscaped;
  classes['\\'] = kEscaped;
  for (std::size_t byte = 0x80; byte < classes.size(); ++byte) classes[byte] = kMultiByte;
  return classes;
}();

unsigned char classes_of(std::string_view text) {
  unsigned char seen = 0;
  for (const char c : text) seen |= kByteClasses[static_cast<unsigned char>(c)];
  return seen;
}

// The text between the quotes, valid UTF-8, with its escapes.
void append_escaped(std::string& out, std::string_view text) {
  std::size_t run_start = 0;
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if ((kByteClasses[byte] & kEscaped) == 0) continue;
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

template <typename Integer>
void append_integer(std::string& out, Integer value) {
  char buffer[24];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;  // 24 bytes hold every 64-bit integer
  out.append(buffer, end);
}

}  // namespace

void PrettyWriter::new_line() {
  out_ += '\n';
  out_.append((depth_ + counts_.size()) * 2, ' ');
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

void PrettyWriter::begin_object() {
  open('{');
}
void PrettyWriter::end_object() {
  close('}');
}
void PrettyWriter::begin_array() {
  open('[');
}
void PrettyWriter::end_array() {
  close(']');
}

void PrettyWriter::key(std::string_view name) {
  if (counts_.back()++ > 0) out_ += ',';
  new_line();
  out_ += '"';
  out_ += name;
  out_ += "\": ";
  after_key_ = true;
}

void PrettyWriter::string(std::string_view text) {
  before_value();
  const unsigned char seen = classes_of(text);
  // The rare invalid text takes the library's own replacement path, so both
  // writers agree on every byte of it.
  if ((seen & kMultiByte) != 0 && !text::is_valid_utf8(text)) {
    out_ += dump(Json(std::string(text)));
    return;
  }
  out_ += '"';
  if ((seen & kEscaped) != 0) {
    append_escaped(out_, text);
  } else {
    out_ += text;
  }
  out_ += '"';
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
