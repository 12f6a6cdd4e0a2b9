// Feeds arbitrary bytes to the settings reader. Whatever it accepts must
// write back to a text that reads as the same record, and writing that
// record again must give the same bytes; whatever it refuses must say where.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "models/settings.hpp"

namespace models = quorvex_lib::models;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = models::settings_from_text(text);
  if (!read) {
    if (read.error().to_string().find(" at line ") == std::string::npos) std::abort();
    return 0;
  }
  const std::string written = models::to_json_text(*read);
  const auto again = models::settings_from_text(written);
  if (!again) std::abort();
  // NaN never compares equal; the writer turns non-finite costs into null,
  // which the reader refuses, so an accepted record is always finite.
  if (!(*again == *read)) std::abort();
  if (models::to_json_text(*again) != written) std::abort();
  return 0;
}
