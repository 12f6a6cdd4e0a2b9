#pragma once
// Turns outlines into pixels: exact horizontal coverage on many sub-rows per
// pixel row, so edges come out anti-aliased the same way on every machine.

#include <cstdint>
#include <vector>

#include "outline.hpp"

namespace quorvex_tools::icons {

struct Colour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

// Raw RGBA, 8 bits a channel, not premultiplied, rows top to bottom.
struct Bitmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// How much of each pixel the outline covers, 0 to 1, rows top to bottom.
std::vector<double> coverage(const Outline& outline, std::uint32_t width, std::uint32_t height);

// One colour whose alpha is the coverage; uncovered pixels are all zero.
Bitmap one_colour(const Outline& outline, std::uint32_t width, std::uint32_t height, Colour colour);

struct Layer {
  Outline outline;
  Colour colour;
};
// The layers painted one over the other, first at the bottom.
Bitmap composed(const std::vector<Layer>& layers, std::uint32_t width, std::uint32_t height);

}  // namespace quorvex_tools::icons
