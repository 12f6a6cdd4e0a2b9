// Reading of typed values: decimal numbers, shared by the parser (a bad value
// is a usage error) and by `config set` (a command error with a cause text),
// and the yes/no reading of `config set`.
#pragma once

#include "core/error.hpp"

#include <cstdint>
#include <expected>
#include <string_view>

namespace quorvex_lib::cli {

enum class NumberError { empty, invalid_digit, too_large, too_small };

// "cannot parse integer from empty string", "invalid digit found in string",
// "number too large to fit in target type", ...
std::string_view number_error_text(NumberError error);

// An optional "+" (when more characters follow), then decimal digits only,
// leading zeros allowed, at most `max`. No trimming: a blank is a bad digit.
std::expected<std::uint64_t, NumberError> parse_unsigned(std::string_view text, std::uint64_t max = UINT64_MAX);

// As parse_unsigned, with an optional "-" as well; the full int64 range.
std::expected<std::int64_t, NumberError> parse_signed(std::string_view text);

// Trimmed and ASCII-lowercased: "1", "y", "on", "yes", "true" or "0", "n",
// "no", "off", "false"; anything else is an error naming the folded text.
Result<bool> parse_bool(std::string_view text);

}  // namespace quorvex_lib::cli
