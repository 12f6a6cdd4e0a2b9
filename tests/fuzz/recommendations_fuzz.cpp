// The stored recommendations text is read by a fast path for the common
// plain-ASCII array and by the full JSON reader otherwise; both must always
// agree with the full reader's answer.
#include "store/recommendations.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string> reference_reading(std::string_view text) {
  const auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (!parsed.is_array()) return {};
  std::vector<std::string> steps;
  for (const auto& step : parsed) {
    if (!step.is_string()) return {};
    steps.push_back(step.get<std::string>());
  }
  return steps;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (quorvex_lib::store::detail::parse_recommendations(text) != reference_reading(text)) std::abort();
  return 0;
}
