// The stored form of an issue's recommended steps.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvex_lib::store::detail {

// A stored recommendations text; anything but a JSON array of strings reads
// as an empty list.
std::vector<std::string> parse_recommendations(std::string_view text);
// The same into `steps`, whose strings are reused: a listing reads one per
// row.
void read_recommendations(std::string_view text, std::vector<std::string>& steps);
std::string recommendations_text(const std::vector<std::string>& recommendations);

}  // namespace quorvex_lib::store::detail
