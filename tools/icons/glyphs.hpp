#pragma once
// Bold sans-serif figures 1 to 9 and a plus sign, drawn as outlines of our
// own: no font is read, so the icons look the same wherever they are built.

#include "outline.hpp"

namespace quorvex_tools::icons {

// Glyphs are designed 1000 units tall, in the box [0, width] x [0, 1000];
// the ink touches all four sides of it.
inline constexpr double glyph_height = 1000;

struct Glyph {
  double width = 0;
  Outline outline;
};

// `digit` is 1 to 9.
Glyph digit_glyph(int digit);

// A plus of the given size with arms `thickness` thick, in [0, width] x [0, height].
Outline plus_sign(double width, double height, double thickness);

}  // namespace quorvex_tools::icons
