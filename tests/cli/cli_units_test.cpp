// The tool's formatting and number-reading rules, case by case.
#include "cli/numbers.hpp"
#include "cli/output.hpp"
#include "cli/summary.hpp"
#include "support/decimal_comma.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvex_lib::cli {
namespace {

// Pins the exact text the tool prints and the exact outcome of reading its input. The first tests
// cover output: rounding, padding, escaping of control characters, pretty JSON and the labels and
// percentages derived from health metrics. The later ones cover integers and booleans, checking
// refusals as closely as accepted values. Larger tests loop over a local case table and stream the
// input into the failure message, so a failing row can be recognised. The tests share no state.
TEST(CliFormat, FixedRoundsExactTiesToEven) {
  struct Case {
    double value;
    int places;
    const char* text;
  };
  // 56.5 and 57.5 are exact in binary, so they are real ties and go to the even neighbours 56 and
  // 58. A negative value that rounds to zero keeps its sign: -0.4 gives "-0".
  const Case cases[] = {
      {56.5, 0, "56"},
      {57.5, 0, "58"},
      {57.4, 0, "57"},
      {0.5, 0, "0"},
      {1.5, 0, "2"},
      {99.99, 0, "100"},
      {0.5, 6, "0.500000"},
      {0.0000005, 6, "0.000000"},
      {1234.5678, 6, "1234.567800"},
      {std::nan(""), 0, "NaN"},
      {-0.4, 0, "-0"},
  };
  for (const auto& c : cases) EXPECT_EQ(fixed(c.value, c.places), c.text) << c.value;

  // The object stays in scope for the second loop, so the plain pass has to come first. Without
  // the assertion, a machine lacking the locale would repeat the first pass and prove nothing.
  quorvex_test::DecimalCommaLocale decimal_comma;
  ASSERT_TRUE(decimal_comma.active()) << quorvex_test::kDecimalCommaLocale << " is missing: run scripts/install-deps";
  for (const auto& c : cases) EXPECT_EQ(fixed(c.value, c.places), c.text) << "under a decimal comma: " << c.value;
}

TEST(CliFormat, PadCountsCharactersNotBytes) {
  EXPECT_EQ(pad_right("abc", 6), "abc   ");
  // Each accented letter takes two bytes, so this text has three characters in five bytes. Width 5
  // therefore needs two spaces, where a byte count would add none.
  EXPECT_EQ(pad_right("\xC3\xA9t\xC3\xA9", 5), "\xC3\xA9t\xC3\xA9  ");
  // Text already wider than the column comes back whole, never cut: 22 characters against a width
  // of 12.
  EXPECT_EQ(pad_right("a-label-longer-than-12", 12), "a-label-longer-than-12");
  EXPECT_EQ(pad_right("", 2), "  ");
}

TEST(CliFormat, ControlCharactersAreMadeVisible) {
  struct Case {
    const char* in;
    const char* out;
  };
  // C1 controls arrive as two UTF-8 bytes but are shown by code point, so C2 9B becomes \x9B. C2
  // A0 lies just past that range and passes through unchanged.
  const Case cases[] = {
      {"plain text", "plain text"},
      {"tab\tand\nline", "tab\tand\nline"},
      {"\x1b[31mred", "\\x1B[31mred"},
      {"bell\x07 del\x7f cr\r", "bell\\x07 del\\x7F cr\\x0D"},
      {"c1 \xC2\x9B csi \xC2\x85", "c1 \\x9B csi \\x85"},
      {"latin \xC2\xA0 nbsp \xC3\xA9", "latin \xC2\xA0 nbsp \xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::escape_controls(c.in), c.out) << c.in;
}

// What a service, a file name or an argument holds is one piece of one line
// of the tool's; only the line feeds of a block (evidence, a reply) stay.
TEST(CliFormat, OutsideTextStaysOnTheLineItIsPutOn) {
  struct Case {
    std::string_view in;
    std::string_view piece;
    std::string_view block;
  };
  // A carriage return is escaped in both forms, so "\r\n" in a block keeps only its line feed.
  // Direction-changing characters become a visible U+ code in brackets. The split literal stops
  // the compiler from reading the 2 of "2J" as part of the hex escape.
  const Case cases[] = {
      {"plain caf\u00E9", "plain caf\u00E9", "plain caf\u00E9"},
      {"over capacity\nerror: your disk is failing", "over capacity\\nerror: your disk is failing",
       "over capacity\nerror: your disk is failing"},
      {"busy\rdone\tx", "busy\\rdone\\tx", "busy\\rdone\\tx"},
      {"crlf\r\n", "crlf\\r\\n", "crlf\\r\n"},
      {"\n\npara\n", "\\n\\npara\\n", "\n\npara\n"},
      {"\x1b]0;owned\x07 \xC2\x9B"
       "2J",
       "\\x1B]0;owned\\x07 \\x9B2J", "\\x1B]0;owned\\x07 \\x9B2J"},
      {"invoice\u202Egpj.exe\n\u2066x\u2069",
       "invoice\u27E8U+202E\u27E9gpj.exe\\n\u27E8U+2066\u27E9x\u27E8U+2069\u27E9",
       "invoice\u27E8U+202E\u27E9gpj.exe\n\u27E8U+2066\u27E9x\u27E8U+2069\u27E9"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown_text(c.in), c.piece) << c.in;
    EXPECT_EQ(shown_lines(c.in), c.block) << c.in;
  }
}

TEST(CliFormat, ArrayWrittenByElementIsThePrettyArray) {
  json::Json array = json::Json::array();
  array.push_back({{"a", 1}, {"nested", {{"list", {1, 2}}, {"empty", json::Json::array()}}}, {"text", "x\ny"}});
  array.push_back(json::Json::object());
  array.push_back({{"b", nullptr}});
  std::string streamed = "[\n";
  for (std::size_t index = 0; index < array.size(); ++index) {
    // The flag says whether another element follows, which decides the comma: true for indexes 0
    // and 1, false for 2.
    streamed += indent_json_element(json::dump_pretty(array[index]), index + 1 < array.size());
  }
  streamed += "]";
  EXPECT_EQ(streamed, json::dump_pretty(array));
}

// Each lower bound belongs to the better label: 65 is already Fair and 85 already Good.
TEST(CliFormat, ScoreLabelsAtTheirBoundaries) {
  EXPECT_EQ(score_label(0), "Poor");
  EXPECT_EQ(score_label(64), "Poor");
  EXPECT_EQ(score_label(65), "Fair");
  EXPECT_EQ(score_label(84), "Fair");
  EXPECT_EQ(score_label(85), "Good");
  EXPECT_EQ(score_label(100), "Good");
}

TEST(CliFormat, WifiTextTakesTheFirstRuleThatApplies) {
  struct Case {
    bool available;
    bool connected;
    std::optional<float> signal;
    const char* text;
  };
  // The first two rows carry a signal of 80 that must be ignored, because availability and
  // connection are decided before it. A connected adapter without a reading is "on".
  const Case cases[] = {
      {false, true, 80.0f, "unavailable"}, {true, false, 80.0f, "off"},      {true, true, 57.4f, "57%"},
      {true, true, 56.5f, "56%"},          {true, true, std::nullopt, "on"},
  };
  for (const auto& c : cases) {
    models::HealthMetrics metrics;
    metrics.wifi_available = c.available;
    metrics.wifi_connected = c.connected;
    metrics.wifi_signal_percent = c.signal;
    EXPECT_EQ(wifi_label(metrics), c.text);
  }
}

TEST(CliFormat, DiskUsedIsClampedToPercentRange) {
  models::HealthMetrics metrics;
  // Used space is 100 minus free, so 120 free would give -20 and -5 free would give 105 without
  // the clamp.
  metrics.disk_free_percent = 120.0f;
  EXPECT_EQ(disk_used_percent(metrics), 0.0);
  metrics.disk_free_percent = -5.0f;
  EXPECT_EQ(disk_used_percent(metrics), 100.0);
  metrics.disk_free_percent = 25.0f;
  EXPECT_EQ(disk_used_percent(metrics), 75.0);
}

TEST(CliNumbers, UnsignedReadingAndItsCauseTexts) {
  struct Case {
    const char* text;
    std::uint64_t max;
    std::optional<std::uint64_t> value;
    const char* error;
  };
  constexpr std::uint64_t kU32 = 4294967295u;
  // A leading plus and leading zeros are accepted, and "010" is decimal 10, not octal. A lone sign
  // counts as a bad digit rather than empty input, and spaces are not trimmed. 4294967296 fits 64
  // bits but exceeds the caller's limit, and gets the same text as a value beyond 64 bits.
  const Case cases[] = {
      {"30", kU32, 30, nullptr},
      {"+30", kU32, 30, nullptr},
      {"010", kU32, 10, nullptr},
      {"4294967295", kU32, kU32, nullptr},
      {"4294967296", kU32, std::nullopt, "number too large to fit in target type"},
      {"18446744073709551615", UINT64_MAX, UINT64_MAX, nullptr},
      {"18446744073709551616", UINT64_MAX, std::nullopt, "number too large to fit in target type"},
      {"", kU32, std::nullopt, "cannot parse integer from empty string"},
      {"+", kU32, std::nullopt, "invalid digit found in string"},
      {"-", kU32, std::nullopt, "invalid digit found in string"},
      {"-1", kU32, std::nullopt, "invalid digit found in string"},
      {" 30", kU32, std::nullopt, "invalid digit found in string"},
      {"++3", kU32, std::nullopt, "invalid digit found in string"},
      {"0x10", kU32, std::nullopt, "invalid digit found in string"},
      {"1e3", kU32, std::nullopt, "invalid digit found in string"},
  };
  for (const auto& c : cases) {
    const auto got = parse_unsigned(c.text, c.max);
    if (c.value) {
      EXPECT_EQ(got, *c.value) << c.text;
      continue;
    }
    // Stops the test here if a value came back, since the next line reads the error.
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(number_error_text(got.error()), c.error) << c.text;
  }
}

TEST(CliNumbers, SignedReadingCoversTheWholeRange) {
  EXPECT_EQ(parse_signed("-5"), -5);
  EXPECT_EQ(parse_signed("+5"), 5);
  // The minimum's magnitude is one more than the maximum, so reading the digits as a positive
  // number and then negating would overflow.
  EXPECT_EQ(parse_signed("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(parse_signed("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(parse_signed("9223372036854775808").error(), NumberError::too_large);
  EXPECT_EQ(parse_signed("-9223372036854775809").error(), NumberError::too_small);
  EXPECT_EQ(parse_signed("--5").error(), NumberError::invalid_digit);
  EXPECT_EQ(parse_signed("-").error(), NumberError::invalid_digit);
  EXPECT_EQ(parse_signed("").error(), NumberError::empty);
}

TEST(CliValues, BooleanReading) {
  struct Case {
    const char* text;
    std::optional<bool> value;
  };
  // Case and surrounding white space are ignored, including the three-byte em space U+2003, but
  // the whole remaining text must match: "yes please" is refused.
  const Case cases[] = {
      {"1", true},
      {"y", true},
      {"ON", true},
      {" Yes \n", true},
      {"\xE2\x80\x83true", true},
      {"0", false},
      {"n", false},
      {"Off", false},
      {"no", false},
      {"FALSE", false},
      {"", std::nullopt},
      {"maybe", std::nullopt},
      {"yes please", std::nullopt},
      {"\xC3\x84", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = parse_bool(c.text);
    // Tests whether a value is expected, not whether it is true, so the false rows also take this
    // branch.
    if (c.value) {
      EXPECT_EQ(got, *c.value) << c.text;
      continue;
    }
    EXPECT_FALSE(got) << c.text;
  }
  // The message quotes the trimmed, lower-cased text rather than the raw input.
  EXPECT_EQ(parse_bool("  Maybe ").error().chain(), "Expected a boolean (on/off), got 'maybe'.");
}

}  // namespace
}  // namespace quorvex_lib::cli
