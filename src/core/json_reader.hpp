// A strict JSON reader for input the system must not guess about (stored
// settings, the control file, command arguments): it keeps repeated keys and
// the byte range of every value, so callers can refuse duplicates and say
// where a problem is. Messages follow one style throughout:
//   "invalid type: string, expected a boolean at line 1 column 27"
// A string's content never appears in a message; it may hold a secret.
#pragma once

#include "core/error.hpp"
#include "core/json.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex_lib::json {

struct Member;

// One parsed value with the byte range [begin, end) it came from. Values made
// from an already-parsed document have no range (both 0).
struct Value {
  enum class Kind { null, boolean, unsigned_integer, negative_integer, floating, string, array, object };

  Kind kind = Kind::null;
  bool boolean = false;
  std::uint64_t unsigned_integer = 0;
  std::int64_t negative_integer = 0;  // below zero
  double floating = 0;
  std::string string{};
  std::vector<Value> items{};  // array elements in order
#if defined(__clang__)
  // clang with libstdc++ 12 would need Member complete for the "{}" below.
  std::vector<Member> members;  // object members in order, repeats kept
#else
  std::vector<Member> members{};  // object members in order, repeats kept
#endif
  std::size_t begin = 0;
  std::size_t end = 0;
};

struct Member {
  std::string key{};
  std::size_t key_end = 0;  // one past the key's closing quote
  Value value{};
};

// A problem found while reading, with the number of bytes read when it was
// found (positions are worked out from it only when there is a text).
struct ReadError {
  std::string message;
  std::size_t offset = 0;
};

template <typename T>
using ReadResult = std::expected<T, ReadError>;

// Parses one JSON document (RFC 8259: no comments, no trailing commas, only
// white space after the value, nesting at most 128 deep).
ReadResult<Value> parse_strict(std::string_view text);

// The same value tree from a parsed document, without byte ranges.
Value from_document(const Json& document);
Value from_document(const nlohmann::json& document);

// " at line L column C" for `offset` bytes read: L is 1-based, C counts the
// bytes read on that line (so the byte at index i is column i+1 of its line).
std::string position_suffix(std::string_view text, std::size_t offset);

// The read error as an Error, with its position when there is a text.
Error to_error(const ReadError& error, std::optional<std::string_view> text);

// Where a type problem of `value` is reported: after a scalar's last byte,
// at the opening bracket of an array or object.
std::size_t type_error_offset(const Value& value);

// "string", "integer `5`", "floating point `1.5`", "boolean `true`", "null",
// "sequence", "map".
std::string describe_unexpected(const Value& value);
// "invalid type: <unexpected>, expected <expected>", at the value.
ReadError invalid_type(const Value& value, std::string_view expected);

// Typed readers; `expected` words follow the same style ("a boolean", "u32",
// "u64", "f64", "a string", "a sequence").
ReadResult<bool> read_bool(const Value& value);
ReadResult<std::uint32_t> read_u32(const Value& value);
ReadResult<std::uint64_t> read_u64(const Value& value);
// A whole number within the signed 64-bit range ("i64").
ReadResult<std::int64_t> read_i64(const Value& value);
// Any number, integers included.
ReadResult<double> read_f64(const Value& value);
ReadResult<std::string> read_string(const Value& value);
ReadResult<std::vector<std::string>> read_string_list(const Value& value);

}  // namespace quorvex_lib::json
