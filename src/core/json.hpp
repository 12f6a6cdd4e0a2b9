// JSON writing conventions shared by every record: keys in field order, every
// key present, absent values as null, floats in their shortest form.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace quorvex_lib::json {

// Objects keep their keys in insertion (field) order.
using Json = nlohmann::ordered_json;

// A 32-bit float as JSON: printed in its shortest 32-bit form (0.1f gives
// 0.1, not 0.10000000149011612), whole numbers keep ".0", non-finite is null.
Json f32(float value);
// A 64-bit float: shortest form, non-finite is null.
Json f64(double value);

// An optional value, null when absent.
template <typename T, typename Writer>
Json optional(const std::optional<T>& value, Writer&& write) {
  return value ? Json(write(*value)) : Json(nullptr);
}
template <typename T>
Json optional(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}
inline Json optional_f32(const std::optional<float>& value) { return value ? f32(*value) : Json(nullptr); }
inline Json optional_f64(const std::optional<double>& value) { return value ? f64(*value) : Json(nullptr); }

// A JSON array of records in list order, each written by its own to_json.
template <typename Range>
Json array_of(const Range& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(to_json(item));
  return out;
}

// Compact text. Invalid UTF-8 never throws: it is replaced by U+FFFD.
std::string dump(const Json& value);
std::string dump(const nlohmann::json& value);
// Indented with two spaces, as the command-line tool prints records.
std::string dump_pretty(const Json& value);
std::string dump_pretty(const nlohmann::json& value);

}  // namespace quorvex_lib::json
