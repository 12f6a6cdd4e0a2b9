// The Qt adapter's text helpers.
#include "shell/qt/qt_text.hpp"

#include <gtest/gtest.h>

namespace {

using quorvex_lib::shell::qt::to_q;
using quorvex_lib::shell::qt::utf8_size;

// Checks that utf8_size gives back the byte count of the text before to_q converted it:
// "caf\xC3\xA9" is four characters but five bytes.
TEST(QtText, Utf8SizeCountsTheBytesOfEveryCharacterWidth) {
  for (const std::string_view text : {"", "plain", "caf\xC3\xA9", "\xE2\x82\xAC 5", "\xF0\x9F\x98\x80 smile",
                                      "mixed \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"}) {
    EXPECT_EQ(utf8_size(to_q(text)), text.size()) << text;
  }
}

}  // namespace
