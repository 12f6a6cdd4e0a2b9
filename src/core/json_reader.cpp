/*
 * Turns JSON text into a tree of Value nodes by recursive descent, and turns such nodes into typed
 * C++ values or precise complaints. Parser walks one cursor over the text; its methods return the
 * first error up the call chain, so nothing after that point is read. Errors carry a count of
 * bytes read, which to_error later converts to a line and column against the same text. Documents
 * already parsed by nlohmann enter through from_document and yield the same node kinds, so the
 * typed readers at the end serve both sources.
 */
#include "core/json_reader.hpp"

#include "core/text.hpp"

#include <charconv>
#include <limits>
#include <system_error>

namespace quorvex_lib::json {
namespace {

// Bounds the recursion of parse_value through arrays and objects, so deeply nested input ends in
// an error instead of exhausting the stack. 128 open brackets are accepted and the 129th is
// refused.
constexpr int kMaxDepth = 128;

constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kExpectedIdent = "expected ident";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr std::string_view kKeyMustBeString = "key must be a string";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kNumberOutOfRange = "number out of range";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
constexpr std::string_view kControlCharacter = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kEndOfHexEscape = "unexpected end of hex escape";
constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<unsigned> hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return std::nullopt;
}

// Single-use parser: the cursor only moves forward, and after an error the cursor and depth are
// left where they stood, so parsing can't be resumed.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // Trailing white space is skipped before the end check, so "1 \n" is accepted while "1 2" fails
  // on the "2", at offset 3.
  ReadResult<Value> parse_document() {
    auto value = parse_value();
    if (!value) return value;
    skip_whitespace();
    if (!at_end()) return std::unexpected(at_byte(kTrailingCharacters));
    return value;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  // Does no bounds check; callers test at_end() first or rely on a caller that did.
  char peek() const { return text_[pos_]; }
  void skip_whitespace() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++pos_;
  }
  // An error found at the byte under the cursor (counted as read).
  ReadError at_byte(std::string_view message) const { return {std::string(message), pos_ + 1}; }
  // At the end there is no byte under the cursor to count, so the offset is the text's size,
  // without the extra one that at_byte adds.
  ReadError at_eof(std::string_view message) const { return {std::string(message), text_.size()}; }

  ReadResult<Value> parse_value() {
    skip_whitespace();
    if (at_end()) return std::unexpected(at_eof(kEofValue));
    // Taken after the leading white space, and the end before any trailing one, so the range
    // covers just the value: in " true ," it is [1, 5).
    const std::size_t begin = pos_;
    auto value = parse_at_cursor();
    if (!value) return value;
    value->begin = begin;
    value->end = pos_;
    return value;
  }

  // Chooses the parser from the first byte alone. Needs a byte under the cursor, which parse_value
  // has checked, and leaves the cursor one past the value.
  ReadResult<Value> parse_at_cursor() {
    switch (peek()) {
      case 'n': return parse_literal("null", Value{});
      case 't': return parse_literal("true", Value{.kind = Value::Kind::boolean, .boolean = true});
      case 'f': return parse_literal("false", Value{.kind = Value::Kind::boolean, .boolean = false});
      case '"': {
        auto text = parse_string();
        if (!text) return std::unexpected(std::move(text.error()));
        return Value{.kind = Value::Kind::string, .string = std::move(*text)};
      }
      case '[': return parse_array();
      case '{': return parse_object();
      default: break;
    }
    if (peek() == '-' || is_digit(peek())) return parse_number();
    return std::unexpected(at_byte(kExpectedValue));
  }

  // Compares byte by byte so the error lands on the first mismatch: "nul" is an early end, "nulx"
  // fails at offset 4. What follows a full word is left to the caller, so "nullx" fails there as
  // trailing characters.
  ReadResult<Value> parse_literal(std::string_view word, Value value) {
    for (const char expected : word) {
      if (at_end()) return std::unexpected(at_eof(kEofValue));
      if (peek() != expected) return std::unexpected(at_byte(kExpectedIdent));
      ++pos_;
    }
    return value;
  }

  // Digits of a number part; at least one is required.
  std::optional<ReadError> require_digits() {
    if (at_end()) return at_eof(kEofValue);
    if (!is_digit(peek())) return at_byte(kInvalidNumber);
    while (!at_end() && is_digit(peek())) ++pos_;
    return std::nullopt;
  }

  // Checks the JSON grammar by hand before any conversion, because from_chars would accept forms
  // JSON forbids, such as "01". A fraction or an exponent marks the token as floating, so "1.0"
  // and "1e2" never become integers.
  ReadResult<Value> parse_number() {
    const std::size_t start = pos_;
    const bool negative = peek() == '-';
    if (negative) ++pos_;
    if (at_end()) return std::unexpected(at_eof(kEofValue));
    if (peek() == '0') {
      ++pos_;
      // A leading zero must stand alone: "0" and "0.5" pass, "01" fails at offset 2.
      if (!at_end() && is_digit(peek())) return std::unexpected(at_byte(kInvalidNumber));
    } else if (auto error = require_digits()) {
      return std::unexpected(std::move(*error));
    }
    bool is_float = false;
    if (!at_end() && peek() == '.') {
      ++pos_;
      is_float = true;
      if (auto error = require_digits()) return std::unexpected(std::move(*error));
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      ++pos_;
      is_float = true;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      if (auto error = require_digits()) return std::unexpected(std::move(*error));
    }
    return number_value(text_.substr(start, pos_ - start), negative, is_float);
  }

  // Tries the exact integer types first and falls back to double when the token doesn't fit.
  // 18446744073709551615 stays an unsigned integer, while 18446744073709551616 becomes a floating
  // value, which the integer readers then refuse by type.
  ReadResult<Value> number_value(std::string_view token, bool negative, bool is_float) {
    const char* first = token.data();
    const char* last = token.data() + token.size();
    if (!is_float && !negative) {
      std::uint64_t number = 0;
      if (std::from_chars(first, last, number).ec == std::errc()) {
        return Value{.kind = Value::Kind::unsigned_integer, .unsigned_integer = number};
      }
    }
    if (!is_float && negative) {
      std::int64_t number = 0;
      // "-0" is no negative integer; it reads as the float -0.0.
      if (std::from_chars(first, last, number).ec == std::errc() && number < 0) {
        return Value{.kind = Value::Kind::negative_integer, .negative_integer = number};
      }
    }
    double number = 0;
    const auto [end, ec] = std::from_chars(first, last, number);
    // The cursor already stands past the whole token, so pos_ itself is the number of bytes read.
    // A token such as "1e400", too large for a double, ends here.
    if (ec != std::errc() || end != last) return std::unexpected(ReadError{std::string(kNumberOutOfRange), pos_});
    return Value{.kind = Value::Kind::floating, .floating = number};
  }

  // Reads exactly four digits, most significant first: "00e9" builds 0, 0, 14, then 14 * 16 + 9 =
  // 233. A bad digit isn't consumed, so the error points at it.
  ReadResult<unsigned> parse_hex4() {
    unsigned code = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return std::unexpected(at_eof(kEofString));
      const auto digit = hex_value(peek());
      if (!digit) return std::unexpected(at_byte(kInvalidEscape));
      code = code * 16 + *digit;
      ++pos_;
    }
    return code;
  }

  // After "\u": one code point, joining a surrogate pair.
  ReadResult<char32_t> parse_unicode_escape() {
    const auto first = parse_hex4();
    if (!first) return std::unexpected(first.error());
    // A low surrogate can't come first. The four digits are consumed by now, so pos_ needs no
    // extra one.
    if (*first >= 0xDC00 && *first <= 0xDFFF) return std::unexpected(ReadError{std::string(kLoneSurrogate), pos_});
    if (*first < 0xD800 || *first > 0xDBFF) return static_cast<char32_t>(*first);
    if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
      return std::unexpected(at_end() ? at_eof(kEofString) : at_byte(kEndOfHexEscape));
    }
    pos_ += 2;
    const auto second = parse_hex4();
    if (!second) return std::unexpected(second.error());
    if (*second < 0xDC00 || *second > 0xDFFF) return std::unexpected(ReadError{std::string(kLoneSurrogate), pos_});
    // Each half carries ten bits above 0x10000: for D83D DE00 that is 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600.
    return static_cast<char32_t>(0x10000 + ((*first - 0xD800) << 10) + (*second - 0xDC00));
  }

  // Appends the decoded character to `out` and leaves the cursor after the escape. An empty result
  // means success.
  std::optional<ReadError> parse_escape(std::string& out) {
    ++pos_;  // the backslash
    if (at_end()) return at_eof(kEofString);
    const char c = peek();
    // The two strings run in parallel: the index of the letter in the first picks its decoded byte
    // in the second, so an addition must go at the same place in both.
    constexpr std::string_view kSimple = "\"\\/bfnrt";
    constexpr std::string_view kDecoded = "\"\\/\b\f\n\r\t";
    if (const auto index = kSimple.find(c); index != std::string_view::npos) {
      out += kDecoded[index];
      ++pos_;
      return std::nullopt;
    }
    if (c != 'u') return at_byte(kInvalidEscape);
    ++pos_;
    const auto code_point = parse_unicode_escape();
    if (!code_point) return code_point.error();
    text::append_utf8(out, *code_point);
    return std::nullopt;
  }

  // Starts on the opening quote and returns the decoded content, leaving the cursor past the
  // closing quote. Escaped quotes are consumed by parse_escape, so a quote seen by this loop ends
  // the string.
  ReadResult<std::string> parse_string() {
    ++pos_;  // the opening quote
    std::string out;
    while (true) {
      if (at_end()) return std::unexpected(at_eof(kEofString));
      const char c = peek();
      if (c == '"') break;
      if (c == '\\') {
        if (auto error = parse_escape(out)) return std::unexpected(std::move(*error));
        continue;
      }
      // The cast matters where char is signed: bytes of multi-byte UTF-8 would be negative there
      // and look like control characters.
      if (static_cast<unsigned char>(c) < 0x20) return std::unexpected(at_byte(kControlCharacter));
      // Decoding serves to validate the UTF-8 and find its length; the original bytes are then
      // copied unchanged.
      const auto decoded = text::decode_char(text_, pos_);
      if (!decoded) return std::unexpected(at_byte(kInvalidCodePoint));
      out.append(text_.substr(pos_, decoded->length));
      pos_ += decoded->length;
    }
    ++pos_;  // the closing quote
    return out;
  }

  // Steps over an opening bracket and counts the level; close() undoes the count. The limit is
  // tested before the cursor moves, so the error falls on the bracket that went too deep.
  std::optional<ReadError> enter() {
    if (++depth_ > kMaxDepth) return at_byte(kRecursionLimit);
    ++pos_;
    return std::nullopt;
  }

  // Elements are gathered until the closing bracket. The check after a comma exists to name the
  // mistake: in "[1,]" it reports a trailing comma at offset 4, where parse_value would say just
  // "expected value".
  ReadResult<Value> parse_array() {
    if (auto error = enter()) return std::unexpected(std::move(*error));
    Value array{.kind = Value::Kind::array};
    skip_whitespace();
    if (at_end()) return std::unexpected(at_eof(kEofList));
    if (peek() == ']') return close(std::move(array));
    while (true) {
      auto item = parse_value();
      if (!item) return item;
      array.items.push_back(std::move(*item));
      skip_whitespace();
      if (at_end()) return std::unexpected(at_eof(kEofList));
      if (peek() == ']') return close(std::move(array));
      if (peek() != ',') return std::unexpected(at_byte(kExpectedListCommaOrEnd));
      ++pos_;
      skip_whitespace();
      // When the text ends after the comma, the next parse_value reports the missing value.
      if (!at_end() && peek() == ']') return std::unexpected(at_byte(kTrailingComma));
    }
  }

  // Follows the same steps as parse_array. Members are appended without comparing keys, so
  // {"a":1,"a":2} yields two members and the caller decides what a repeat means.
  ReadResult<Value> parse_object() {
    if (auto error = enter()) return std::unexpected(std::move(*error));
    Value object{.kind = Value::Kind::object};
    skip_whitespace();
    if (at_end()) return std::unexpected(at_eof(kEofObject));
    if (peek() == '}') return close(std::move(object));
    while (true) {
      auto member = parse_member();
      if (!member) return std::unexpected(std::move(member.error()));
      object.members.push_back(std::move(*member));
      skip_whitespace();
      if (at_end()) return std::unexpected(at_eof(kEofObject));
      if (peek() == '}') return close(std::move(object));
      if (peek() != ',') return std::unexpected(at_byte(kExpectedObjectCommaOrEnd));
      ++pos_;
      skip_whitespace();
      if (!at_end() && peek() == '}') return std::unexpected(at_byte(kTrailingComma));
    }
  }

  ReadResult<Member> parse_member() {
    skip_whitespace();
    if (at_end()) return std::unexpected(at_eof(kEofValue));
    if (peek() != '"') return std::unexpected(at_byte(kKeyMustBeString));
    auto key = parse_string();
    if (!key) return std::unexpected(std::move(key.error()));
    // The key's end is recorded before white space and the colon are skipped, so a complaint about
    // the key can point right after its quote.
    Member member{.key = std::move(*key), .key_end = pos_};
    skip_whitespace();
    if (at_end()) return std::unexpected(at_eof(kEofObject));
    if (peek() != ':') return std::unexpected(at_byte(kExpectedColon));
    ++pos_;
    auto value = parse_value();
    if (!value) return std::unexpected(std::move(value.error()));
    member.value = std::move(*value);
    return member;
  }

  // Lowers the depth again, so the limit counts open levels and not containers: "[[],[]]" reaches
  // 2, not 3.
  ReadResult<Value> close(Value container) {
    ++pos_;  // the closing bracket
    --depth_;
    return container;
  }

  // A view, not a copy: the caller's text must outlive the parser. The resulting values own their
  // strings and don't depend on it.
  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

// A template because the ordered and the plain nlohmann documents are distinct types that share
// value_t. Members follow the document's own iteration order: insertion order for Json, sorted
// keys for nlohmann::json.
template <typename Document>
Value convert(const Document& document) {
  Value value;
  switch (document.type()) {
    case nlohmann::json::value_t::boolean:
      value.kind = Value::Kind::boolean;
      value.boolean = document.template get<bool>();
      break;
    case nlohmann::json::value_t::number_unsigned:
      value.kind = Value::Kind::unsigned_integer;
      value.unsigned_integer = document.template get<std::uint64_t>();
      break;
    case nlohmann::json::value_t::number_integer: {
      const auto number = document.template get<std::int64_t>();
      // The library may hold a non-negative number as signed; it is filed as unsigned here, as the
      // parser does, so that negative_integer stays below zero.
      value.kind = number < 0 ? Value::Kind::negative_integer : Value::Kind::unsigned_integer;
      if (number < 0) value.negative_integer = number;
      if (number >= 0) value.unsigned_integer = static_cast<std::uint64_t>(number);
      break;
    }
    case nlohmann::json::value_t::number_float:
      value.kind = Value::Kind::floating;
      value.floating = document.template get<double>();
      break;
    case nlohmann::json::value_t::string:
      value.kind = Value::Kind::string;
      value.string = document.template get<std::string>();
      break;
    case nlohmann::json::value_t::array:
      value.kind = Value::Kind::array;
      for (const auto& item : document) value.items.push_back(convert(item));
      break;
    case nlohmann::json::value_t::object:
      value.kind = Value::Kind::object;
      for (const auto& item : document.items()) value.members.push_back(Member{item.key(), 0, convert(item.value())});
      break;
    // Null, and kinds without a JSON text form, stay the default null Value.
    default: break;
  }
  return value;
}

// Goes through the JSON writer so that a whole float keeps its ".0" in messages: 2.0 reads "2.0"
// and can't be mistaken for an integer.
std::string float_text(double number) { return dump(Json(number)); }

// An unsigned field's value, or the message for what it holds instead.
ReadResult<std::uint64_t> read_unsigned(const Value& value, std::uint64_t max, std::string_view expected) {
  if (value.kind == Value::Kind::unsigned_integer && value.unsigned_integer <= max) return value.unsigned_integer;
  if (value.kind == Value::Kind::unsigned_integer || value.kind == Value::Kind::negative_integer) {
    return std::unexpected(
        ReadError{"invalid value: " + describe_unexpected(value) + ", expected " + std::string(expected),
                  type_error_offset(value)});
  }
  return std::unexpected(invalid_type(value, expected));
}

}  // namespace

ReadResult<Value> parse_strict(std::string_view text) { return Parser(text).parse_document(); }

Value from_document(const Json& document) { return convert(document); }
Value from_document(const nlohmann::json& document) { return convert(document); }

std::string position_suffix(std::string_view text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] != '\n') continue;
    ++line;
    line_start = i + 1;
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start);
}

// `text` must be the one the error was read from. Pass nullopt for values made by from_document,
// whose offsets mean nothing.
Error to_error(const ReadError& error, std::optional<std::string_view> text) {
  if (!text) return Error(error.message);
  return Error(error.message + position_suffix(*text, error.offset));
}

std::size_t type_error_offset(const Value& value) {
  // The added one counts the bracket itself as read: in {"on":[1]} the array begins at 6 and is
  // reported at column 7.
  if (value.kind == Value::Kind::array || value.kind == Value::Kind::object) return value.begin + 1;
  return value.end;
}

std::string describe_unexpected(const Value& value) {
  switch (value.kind) {
    case Value::Kind::null: return "null";
    case Value::Kind::boolean: return value.boolean ? "boolean `true`" : "boolean `false`";
    case Value::Kind::unsigned_integer: return "integer `" + std::to_string(value.unsigned_integer) + "`";
    case Value::Kind::negative_integer: return "integer `" + std::to_string(value.negative_integer) + "`";
    case Value::Kind::floating: return "floating point `" + float_text(value.floating) + "`";
    case Value::Kind::string: return "string";
    case Value::Kind::array: return "sequence";
    case Value::Kind::object: return "map";
  }
  // The switch names each Kind and has no default, so this is reached only by a value outside the
  // enum.
  return "value";
}

ReadError invalid_type(const Value& value, std::string_view expected) {
  return {"invalid type: " + describe_unexpected(value) + ", expected " + std::string(expected),
          type_error_offset(value)};
}

// Nothing is converted: 1 and "true" are refused.
ReadResult<bool> read_bool(const Value& value) {
  if (value.kind != Value::Kind::boolean) return std::unexpected(invalid_type(value, "a boolean"));
  return value.boolean;
}

// The range check comes first, so the narrowing cast loses nothing: 4294967295 passes, and
// 4294967296 is an "invalid value", not an "invalid type".
ReadResult<std::uint32_t> read_u32(const Value& value) {
  auto number = read_unsigned(value, std::numeric_limits<std::uint32_t>::max(), "u32");
  if (!number) return std::unexpected(std::move(number.error()));
  return static_cast<std::uint32_t>(*number);
}

ReadResult<std::uint64_t> read_u64(const Value& value) {
  return read_unsigned(value, std::numeric_limits<std::uint64_t>::max(), "u64");
}

// Negative integers already fit, since the parser stored them as int64. Unsigned ones are compared
// with 9223372036854775807 before the cast; one more is refused as an invalid value.
ReadResult<std::int64_t> read_i64(const Value& value) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (value.kind == Value::Kind::negative_integer) return value.negative_integer;
  if (value.kind == Value::Kind::unsigned_integer && value.unsigned_integer <= kMax) {
    return static_cast<std::int64_t>(value.unsigned_integer);
  }
  if (value.kind == Value::Kind::unsigned_integer) {
    return std::unexpected(
        ReadError{"invalid value: " + describe_unexpected(value) + ", expected i64", type_error_offset(value)});
  }
  return std::unexpected(invalid_type(value, "i64"));
}

ReadResult<double> read_f64(const Value& value) {
  switch (value.kind) {
    case Value::Kind::floating: return value.floating;
    // Integers beyond 2^53 may be rounded to the nearest double: 9007199254740993 becomes
    // 9007199254740992.
    case Value::Kind::unsigned_integer: return static_cast<double>(value.unsigned_integer);
    case Value::Kind::negative_integer: return static_cast<double>(value.negative_integer);
    default: return std::unexpected(invalid_type(value, "f64"));
  }
}

ReadResult<std::string> read_string(const Value& value) {
  if (value.kind != Value::Kind::string) return std::unexpected(invalid_type(value, "a string"));
  return value.string;
}

// The first item that isn't a string fails the whole list, with the error placed at that item; an
// empty array gives an empty list.
ReadResult<std::vector<std::string>> read_string_list(const Value& value) {
  if (value.kind != Value::Kind::array) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<std::string> out;
  out.reserve(value.items.size());
  for (const auto& item : value.items) {
    auto text = read_string(item);
    if (!text) return std::unexpected(std::move(text.error()));
    out.push_back(std::move(*text));
  }
  return out;
}

}  // namespace quorvex_lib::json
