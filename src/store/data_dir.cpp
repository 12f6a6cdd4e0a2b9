#include "store/data_dir.hpp"

#include "core/text.hpp"
#include "platform/profile.hpp"

#include <cstdlib>
#include <string_view>

namespace quorvex_lib::store {
namespace {

constexpr const char* kDataDirVariable = "QUORVEX_DATA_DIR";
constexpr std::string_view kFolderName = "Quorvex";

}  // namespace

std::filesystem::path data_dir() {
  if (const char* raw = std::getenv(kDataDirVariable)) {
    const std::string_view value(raw);
    if (text::is_valid_utf8(value) && !text::is_blank(value))
      return std::filesystem::path(std::string(text::trim(value)));
  }
  const auto base = platform::current_profile().app_data_dir;
  return base.value_or(std::filesystem::path(".")) / kFolderName;
}

}  // namespace quorvex_lib::store
