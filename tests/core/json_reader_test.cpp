/*
 * Feeds short JSON texts to the strict parser and compares the results to the letter: error
 * messages with line and column, the kinds and byte ranges of values, and the limits of the typed
 * readers. A text goes through parse_strict first, and a parsed value then goes to a reader such
 * as read_bool or read_u32. A failure at either stage carries a bare message, and to_error adds
 * the line and column when it is given the source text. Since whole messages are compared, a
 * change of wording or of column counting fails here.
 */
#include "core/json_reader.hpp"

#include <gtest/gtest.h>

#include <limits>

#include <string>

namespace quorvex_lib::json {
namespace {

// Gives the final message for a text that must fail. A text that parses yields "parsed", so an
// error that goes missing shows up as a mismatch, and the nesting test can use the same helper for
// accepted input.
std::string parse_error(std::string_view text) {
  auto result = parse_strict(text);
  if (result) return "parsed";
  return to_error(result.error(), text).to_string();
}

TEST(StrictJson, SyntaxErrorsNameTheProblemAndWhereItWasFound) {
  // The column counts bytes up to and including the one that was refused, so in "[1 2]" the 2 at
  // offset 3 is column 4. At the end of the input it is the number of bytes read on that line,
  // hence column 0 for the empty text. A literal cut short ("nul") is an end-of-input error, while
  // a wrong letter ("nulx") is not.
  const std::pair<std::string_view, const char*> cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}\n\n  x", "trailing characters at line 3 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"\"a\\x\"", "invalid escape at line 1 column 4"},
      {"\"\\uZZZZ\"", "invalid escape at line 1 column 4"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
      {"// note\n{}", "expected value at line 1 column 1"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(parse_error(text), message) << text;
}

TEST(StrictJson, NestingIsLimited) {
  // 128 open brackets are the deepest nesting accepted. One more is refused at the 129th bracket
  // itself, before any closing bracket is reached.
  EXPECT_EQ(parse_error(std::string(128, '[') + std::string(128, ']')), "parsed");
  EXPECT_EQ(parse_error(std::string(129, '[') + std::string(129, ']')),
            "recursion limit exceeded at line 1 column 129");
}

TEST(StrictJson, KeepsRepeatedKeysNumberKindsAndRanges) {
  const std::string_view text = R"( {"a": 1, "a": -2, "b": [1.5, 18446744073709551616, -0, "\u00e9\ud83d\ude00"]} )";
  const auto value = parse_strict(text);
  ASSERT_TRUE(value) << value.error().message;
  // Three members, not two: the second "a" neither replaces the first nor is refused, and both
  // stay in source order. The assertion stops the test before the indexing below could run past
  // the end.
  ASSERT_EQ(value->members.size(), 3u);
  EXPECT_EQ(value->members[0].key, "a");
  EXPECT_EQ(value->members[1].key, "a");
  EXPECT_EQ(value->members[0].value.kind, Value::Kind::unsigned_integer);
  EXPECT_EQ(value->members[1].value.kind, Value::Kind::negative_integer);
  EXPECT_EQ(value->members[1].value.negative_integer, -2);
  const auto& items = value->members[2].value.items;
  EXPECT_EQ(items[0].kind, Value::Kind::floating);
  EXPECT_EQ(items[1].kind, Value::Kind::floating);  // beyond u64: read as a float
  EXPECT_EQ(items[2].kind, Value::Kind::floating);  // -0 is no negative integer
  // The surrogate pair has to be joined into one code point: 0x10000 + (0xD83D - 0xD800) * 0x400 +
  // (0xDE00 - 0xDC00) = 0x1F600.
  EXPECT_EQ(items[3].string, "\u00e9\U0001F600");
  // begin and end are byte offsets with end exclusive. The outer value's range leaves out the
  // surrounding spaces, so it equals the text without its first and last byte.
  EXPECT_EQ(text.substr(value->begin, value->end - value->begin), text.substr(1, text.size() - 2));
  EXPECT_EQ(text.substr(items[0].begin, items[0].end - items[0].begin), "1.5");
}

TEST(StrictJson, TypeMessagesNameKindAndExpectationButNeverText) {
  const struct {
    std::string_view text;
    // Scalars are reported at their last byte and containers at their opening bracket: the quoted
    // string has 12 bytes and gives column 12, while "  [true]" gives column 3. Numbers are quoted
    // in the message, but a string's content must not appear, as it may be a secret.
    const char* message;
  } cases[] = {
      {R"("secret-key")", "invalid type: string, expected a boolean at line 1 column 12"},
      {"5", "invalid type: integer `5`, expected a boolean at line 1 column 1"},
      {"-3", "invalid type: integer `-3`, expected a boolean at line 1 column 2"},
      {"1.5", "invalid type: floating point `1.5`, expected a boolean at line 1 column 3"},
      {"null", "invalid type: null, expected a boolean at line 1 column 4"},
      {"  [true]", "invalid type: sequence, expected a boolean at line 1 column 3"},
      {"{}", "invalid type: map, expected a boolean at line 1 column 1"},
  };
  for (const auto& c : cases) {
    const auto value = parse_strict(c.text);
    ASSERT_TRUE(value);
    const auto result = read_bool(*value);
    ASSERT_FALSE(result);
    EXPECT_EQ(to_error(result.error(), c.text).to_string(), c.message);
  }
}

TEST(StrictJson, NumberReadersAcceptOnlyTheirRange) {
  // An integer outside the range is an "invalid value", whereas a number written with a fraction
  // or exponent is an "invalid type" for the integer readers even when it is whole. That 1e2 is
  // reported as `100.0` shows the message is made from the parsed number, not from the source
  // text.
  const struct {
    std::string_view text;
    const char* u32;  // the message, or "ok"
    const char* u64;
    const char* f64;
  } cases[] = {
      {"0", "ok", "ok", "ok"},
      {"4294967295", "ok", "ok", "ok"},
      {"4294967296", "invalid value: integer `4294967296`, expected u32", "ok", "ok"},
      {"18446744073709551615", "invalid value: integer `18446744073709551615`, expected u32", "ok", "ok"},
      {"-1", "invalid value: integer `-1`, expected u32", "invalid value: integer `-1`, expected u64", "ok"},
      {"1.0", "invalid type: floating point `1.0`, expected u32", "invalid type: floating point `1.0`, expected u64",
       "ok"},
      {"1e2", "invalid type: floating point `100.0`, expected u32",
       "invalid type: floating point `100.0`, expected u64", "ok"},
      {"1.5", "invalid type: floating point `1.5`, expected u32", "invalid type: floating point `1.5`, expected u64",
       "ok"},
      {"\"7\"", "invalid type: string, expected u32", "invalid type: string, expected u64",
       "invalid type: string, expected f64"},
  };
  // Generic because the three readers return different result types. It takes the bare message, so
  // these expectations carry no line and column.
  const auto message = [](const auto& result) { return result ? std::string("ok") : result.error().message; };
  for (const auto& c : cases) {
    const auto value = parse_strict(c.text);
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(message(read_u32(*value)), c.u32) << c.text;
    EXPECT_EQ(message(read_u64(*value)), c.u64) << c.text;
    EXPECT_EQ(message(read_f64(*value)), c.f64) << c.text;
  }
  // The table only shows that f64 accepts these forms; here the numbers are checked too, one of
  // them from an integer.
  EXPECT_EQ(read_f64(*parse_strict("0")).value(), 0.0);
  EXPECT_EQ(read_f64(*parse_strict("-0.25")).value(), -0.25);
}

TEST(StrictJson, SignedReaderTakesTheWholeI64Range) {
  // The two overflows fail in different ways. 9223372036854775808 still fits u64, so it stays an
  // integer and is out of range; -9223372036854775809 fits no integer kind, is read as a float and
  // fails by type, shown rounded to -2^63.
  const struct {
    std::string_view text;
    const char* message;  // or "ok"
  } cases[] = {
      {"0", "ok"},
      {"-9223372036854775808", "ok"},
      {"9223372036854775807", "ok"},
      {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
      {"-9223372036854775809", "invalid type: floating point `-9.223372036854776e+18`, expected i64"},
      {"2.0", "invalid type: floating point `2.0`, expected i64"},
      {"true", "invalid type: boolean `true`, expected i64"},
  };
  for (const auto& c : cases) {
    const auto value = parse_strict(c.text);
    ASSERT_TRUE(value) << c.text;
    const auto read = read_i64(*value);
    EXPECT_EQ(read ? std::string("ok") : read.error().message, c.message) << c.text;
  }
  // Both ends must come back exactly, which a detour through double would not give for the
  // maximum: it would round up to 2^63.
  EXPECT_EQ(read_i64(*parse_strict("-9223372036854775808")).value(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(read_i64(*parse_strict("9223372036854775807")).value(), std::numeric_limits<std::int64_t>::max());
}

TEST(StrictJson, PositionsCountLinesAndBytes) {
  EXPECT_EQ(position_suffix("ab\ncd", 0), " at line 1 column 0");
  EXPECT_EQ(position_suffix("ab\ncd", 2), " at line 1 column 2");
  EXPECT_EQ(position_suffix("ab\ncd", 3), " at line 2 column 0");
  EXPECT_EQ(position_suffix("ab\ncd", 5), " at line 2 column 2");
  EXPECT_EQ(position_suffix("\xC3\xA9x", 3), " at line 1 column 3");  // bytes, not characters
}

TEST(StrictJson, ParsedDocumentsConvertWithTheirNumberKinds) {
  Json document = Json::object();
  // The members are checked by index below, so their order of insertion must survive the
  // conversion. The kind follows the sign of the value and not its C++ type: the int 4 becomes an
  // unsigned integer.
  document["n"] = -4;
  document["u"] = 4;
  document["f"] = 0.5;
  document["list"] = Json::array({"x", nullptr, true});
  const Value value = from_document(document);
  ASSERT_EQ(value.members.size(), 4u);
  EXPECT_EQ(value.members[0].value.kind, Value::Kind::negative_integer);
  EXPECT_EQ(value.members[1].value.kind, Value::Kind::unsigned_integer);
  EXPECT_EQ(value.members[2].value.kind, Value::Kind::floating);
  const auto& list = value.members[3].value.items;
  EXPECT_EQ(list[0].string, "x");
  EXPECT_EQ(list[1].kind, Value::Kind::null);
  EXPECT_TRUE(list[2].boolean);
  // Without a source text there is nothing to count lines in, so the message ends without a
  // position.
  EXPECT_EQ(to_error(read_bool(list[0]).error(), std::nullopt).to_string(), "invalid type: string, expected a boolean");
}

}  // namespace
}  // namespace quorvex_lib::json
