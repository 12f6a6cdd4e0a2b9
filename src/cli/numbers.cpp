/*
 * Turns text into numbers or a yes/no, and number errors into their wording. Both number parsers
 * turn away empty text, strip one leading sign and leave the digits to read_digits, which takes
 * the largest magnitude allowed and the error to give beyond it. One unsigned loop thus serves
 * both halves of the signed range. Nothing is kept between calls.
 */
#include "cli/numbers.hpp"

#include "core/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

namespace quorvex_lib::cli {
namespace {

// Reads the digits after an optional sign; `limit` is the largest magnitude.
std::expected<std::uint64_t, NumberError> read_digits(std::string_view digits, std::uint64_t limit,
                                                      NumberError overflow) {
  if (digits.empty()) return std::unexpected(NumberError::invalid_digit);
  std::uint64_t value = 0;
  bool overflowed = false;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::unexpected(NumberError::invalid_digit);
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so the product cannot wrap. With a limit of 255 and a value of
    // 25, digit 5 gives 250 / 10 = 25 and fits, while digit 6 gives 249 / 10 = 24 and overflows.
    if (value > (limit - digit) / 10) overflowed = true;
    if (!overflowed) value = value * 10 + digit;
  }
  // A bad digit after an overflow still reads as a bad digit.
  if (overflowed) return std::unexpected(overflow);
  return value;
}

}  // namespace

std::string_view number_error_text(NumberError error) {
  switch (error) {
    case NumberError::empty: return "cannot parse integer from empty string";
    case NumberError::invalid_digit: return "invalid digit found in string";
    case NumberError::too_large: return "number too large to fit in target type";
    case NumberError::too_small: return "number too small to fit in target type";
  }
  return "invalid number";
}

std::expected<std::uint64_t, NumberError> parse_unsigned(std::string_view text, std::uint64_t max) {
  if (text.empty()) return std::unexpected(NumberError::empty);
  if (text.front() == '+' && text.size() > 1) text.remove_prefix(1);
  return read_digits(text, max, NumberError::too_large);
}

std::expected<std::int64_t, NumberError> parse_signed(std::string_view text) {
  if (text.empty()) return std::unexpected(NumberError::empty);
  const bool negative = text.front() == '-';
  // A lone sign stays in place and so fails as a bad digit, not as empty text; a second sign, as
  // in "+-5", fails the same way.
  if ((negative || text.front() == '+') && text.size() > 1) text.remove_prefix(1);
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative) {
    const auto value = read_digits(text, kMax, NumberError::too_large);
    if (!value) return std::unexpected(value.error());
    return static_cast<std::int64_t>(*value);
  }
  const auto magnitude = read_digits(text, kMax + 1, NumberError::too_small);
  if (!magnitude) return std::unexpected(magnitude.error());
  // The magnitude 9223372036854775808 has no positive int64 counterpart, so it cannot be cast and
  // negated like the others.
  if (*magnitude == kMax + 1) return std::numeric_limits<std::int64_t>::min();
  return -static_cast<std::int64_t>(*magnitude);
}

Result<bool> parse_bool(std::string_view text) {
  constexpr std::array<std::string_view, 5> kYes{"1", "y", "on", "yes", "true"};
  constexpr std::array<std::string_view, 5> kNo{"0", "n", "no", "off", "false"};
  const std::string folded = text::ascii_lower(text::trim(text));
  if (std::ranges::find(kYes, folded) != kYes.end()) return true;
  if (std::ranges::find(kNo, folded) != kNo.end()) return false;
  return fail(fmt::format("Expected a boolean (on/off), got '{}'.", folded));
}

}  // namespace quorvex_lib::cli
