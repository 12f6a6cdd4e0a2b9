// UTF-8 text of the core as Qt text.
#pragma once

#include <QString>

#include <string_view>

namespace quorvex_lib::shell::qt {

inline QString to_q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace quorvex_lib::shell::qt
