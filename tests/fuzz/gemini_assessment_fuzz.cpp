// Gemini's replies are free text from outside: reading a verdict from any of
// them must not crash and must always give one of the three decisions and a
// one-line reason.
#include "gemini/triage.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  const auto assessment = quorvex_lib::gemini::parse_assessment(reply);
  const auto& decision = assessment.decision;
  if (decision != "keep" && decision != "dismiss" && decision != "uncertain") std::abort();
  if (assessment.reason.empty() || assessment.reason.find('\n') != std::string::npos) std::abort();
  return 0;
}
