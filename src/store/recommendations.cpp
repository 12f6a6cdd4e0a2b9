// The stored recommendations text: a JSON array of strings, read by a
// small reader of its own that takes anything else as an empty list.
#include "store/recommendations.hpp"

#include "core/json.hpp"
#include "core/text.hpp"

#include <optional>

namespace quorvex_lib::store::detail {

namespace {

// Raw control bytes are invalid inside a JSON string.
bool is_string_byte(char c) { return static_cast<unsigned char>(c) >= 0x20; }

void skip_json_space(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\n' || text[pos] == '\r' || text[pos] == '\t')) {
    ++pos;
  }
}

// Four hex digits at `pos`; absent when there are not four.
std::optional<char32_t> read_hex4(std::string_view text, std::size_t pos) {
  if (pos + 4 > text.size()) return std::nullopt;
  char32_t value = 0;
  for (const char c : text.substr(pos, 4)) {
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
      digit = (c | 0x20) - 'a' + 10;
    } else {
      return std::nullopt;
    }
    value = value * 16 + static_cast<char32_t>(digit);
  }
  return value;
}

// A \u escape, `pos` on its backslash, with a surrogate pair taken whole;
// absent for a lone surrogate, which the full reader rejects.
std::optional<char32_t> read_unicode_escape(std::string_view text, std::size_t& pos) {
  const auto first = read_hex4(text, pos + 2);
  if (!first) return std::nullopt;
  pos += 6;
  if (*first < 0xD800 || *first > 0xDFFF) return first;
  if (*first > 0xDBFF || text.substr(pos, 2) != "\\u") return std::nullopt;
  const auto second = read_hex4(text, pos + 2);
  if (!second || *second < 0xDC00 || *second > 0xDFFF) return std::nullopt;
  pos += 6;
  return 0x10000 + ((*first - 0xD800) << 10) + (*second - 0xDC00);
}

// One JSON string with its escapes decoded into `value` (replacing what it
// held), `pos` on its opening quote, in text already known to be valid
// UTF-8; false for malformed text.
bool read_string(std::string_view text, std::size_t& pos, std::string& value) {
  constexpr std::string_view kEscapes = "\"\\/bfnrt";
  constexpr std::string_view kMeanings = "\"\\/\b\f\n\r\t";
  if (pos >= text.size() || text[pos] != '"') return false;
  ++pos;
  value.clear();
  while (true) {
    const std::size_t stop = text::find_json_string_stop(text, pos);
    if (stop == std::string_view::npos || !is_string_byte(text[stop])) return false;
    value.append(text.substr(pos, stop - pos));
    pos = stop + 1;
    if (text[stop] == '"') return true;
    if (pos < text.size() && text[pos] == 'u') {
      pos = stop;
      const auto code_point = read_unicode_escape(text, pos);
      if (!code_point) return false;
      text::append_utf8(value, *code_point);
      continue;
    }
    const std::size_t escape = pos < text.size() ? kEscapes.find(text[pos]) : std::string_view::npos;
    if (escape == std::string_view::npos) return false;
    value.push_back(kMeanings[escape]);
    ++pos;
  }
}

// The stored form, an array of strings, read straight into `steps` without
// building a JSON document: listing thousands of issues reads one of these
// per row. The strings `steps` holds already are refilled, so a record read
// again and again needs no new memory. False when the text is not such an
// array (or not valid UTF-8); the full reader then decides, so both always
// agree.
bool read_string_array(std::string_view text, std::vector<std::string>& steps) {
  if (!text::is_valid_utf8(text)) return false;
  std::size_t pos = 0;
  skip_json_space(text, pos);
  if (pos >= text.size() || text[pos] != '[') return false;
  ++pos;
  skip_json_space(text, pos);
  // Every step takes two quotes at least, so this is room enough at once.
  steps.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '"')) / 2);
  std::size_t count = 0;
  bool more = pos < text.size() && text[pos] != ']';
  while (more) {
    if (count == steps.size()) steps.emplace_back();
    if (!read_string(text, pos, steps[count++])) return false;
    skip_json_space(text, pos);
    more = pos < text.size() && text[pos] == ',';
    if (more) ++pos;
    skip_json_space(text, pos);
  }
  if (pos >= text.size() || text[pos] != ']') return false;
  ++pos;
  skip_json_space(text, pos);
  if (pos != text.size()) return false;
  steps.resize(count);
  return true;
}

}  // namespace

void read_recommendations(std::string_view text, std::vector<std::string>& steps) {
  if (read_string_array(text, steps)) return;
  steps.clear();
  const auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (!parsed.is_array()) return;
  steps.reserve(parsed.size());
  for (const auto& step : parsed) {
    if (!step.is_string()) {
      steps.clear();
      return;
    }
    steps.push_back(step.get<std::string>());
  }
}

std::vector<std::string> parse_recommendations(std::string_view text) {
  std::vector<std::string> steps;
  read_recommendations(text, steps);
  return steps;
}

std::string recommendations_text(const std::vector<std::string>& recommendations) {
  return json::dump(json::Json(recommendations));
}

}  // namespace quorvex_lib::store::detail
