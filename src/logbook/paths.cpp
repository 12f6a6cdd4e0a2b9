/*
 * Takes the data directory from QUORVEX_DATA_DIR, trimmed, and falls back to "Quorvex" under the
 * working directory when that is unset, blank or not UTF-8.
 */
#include "logbook/paths.hpp"

#include "core/text.hpp"

#include <cstdlib>
#include <string_view>

namespace quorvex_lib::logbook::detail {

std::filesystem::path data_dir() {
  if (const char* value = std::getenv("QUORVEX_DATA_DIR")) {
    const std::string_view text(value);
    if (text::is_valid_utf8(text) && !text::is_blank(text)) return std::filesystem::path(std::string(text::trim(text)));
  }
  return std::filesystem::path(".") / "Quorvex";
}

}  // namespace quorvex_lib::logbook::detail
