// UTF-8 text of the core as Qt text.
#pragma once

#include <QString>
#include <QStringView>

#include <cstddef>
#include <string_view>

namespace quorvex_lib::shell::qt {

inline QString to_q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The bytes `text` takes in UTF-8, counted without converting it. A lone
// surrogate counts two bytes, not the three of the U+FFFD it becomes.
inline std::size_t utf8_size(QStringView text) {
  std::size_t bytes = 0;
  for (const QChar c : text) {
    const char16_t unit = c.unicode();
    bytes += unit < 0x80 ? 1 : (unit < 0x800 || QChar::isSurrogate(unit)) ? 2 : 3;
  }
  return bytes;
}

}  // namespace quorvex_lib::shell::qt
