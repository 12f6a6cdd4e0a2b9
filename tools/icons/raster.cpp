/*
 * Turns outlines into RGBA pixels with smooth edges. coverage() flattens an outline into spans,
 * scans them along sub-rows and adds up how much of each pixel lies inside. one_colour() uses that
 * share directly as alpha, while composed() paints several layers over one another, first to last.
 * Both return colours that are not premultiplied.
 */
#include "raster.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quorvex_tools::icons {
namespace {

// 64 sub-rows give 65 steps of vertical coverage, finer than the 8-bit
// alpha a near-horizontal edge can show; the horizontal coverage is exact.
constexpr int sub_rows = 64;
// Curves are flattened far below what a pixel can show.
constexpr double flatness = 0.005;

// A polygon side stored top to bottom, so from.y < to.y; `winding` remembers its real direction, 1
// for down and -1 for up.
struct Span {
  Point from;
  Point to;
  int winding;
};

std::vector<Span> spans_of(const Outline& outline) {
  std::vector<Span> spans;
  for (const auto& points : flattened(outline, flatness)) {
    for (std::size_t i = 0; i < points.size(); ++i) {
      const Point a = points[i];
      const Point b = points[(i + 1) % points.size()];
      // A level side crosses no sub-row, and its zero height would be a divisor in coverage().
      if (a.y == b.y) continue;
      spans.push_back(a.y < b.y ? Span{a, b, 1} : Span{b, a, -1});
    }
  }
  return spans;
}

// Adds `weight` times the length of [from, to) that falls into each pixel.
void add_run(std::vector<double>& row, double from, double to, double weight) {
  const double width = static_cast<double>(row.size());
  // Whatever lies left or right of the bitmap is cut off here.
  from = std::clamp(from, 0.0, width);
  to = std::clamp(to, 0.0, width);
  if (to <= from) return;
  const auto first = static_cast<std::size_t>(from);
  const auto last = static_cast<std::size_t>(to);
  if (first == last) {
    row[first] += (to - from) * weight;
    return;
  }
  // From 1.25 to 3.5 at weight 1, pixel 1 gets 0.75, pixel 2 gets 1 and pixel 3 gets 0.5.
  row[first] += (static_cast<double>(first + 1) - from) * weight;
  for (std::size_t x = first + 1; x < last; ++x) row[x] += weight;
  // A run that ends at the right border has `last` equal to the row's size, where there is no
  // pixel.
  if (last < row.size()) row[last] += (to - static_cast<double>(last)) * weight;
}

std::uint8_t to_byte(double value) { return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255)); }

}  // namespace

// Gives the covered share of each pixel, about 0 to 1, row by row from the top.
std::vector<double> coverage(const Outline& outline, std::uint32_t width, std::uint32_t height) {
  const auto spans = spans_of(outline);
  std::vector<std::vector<std::size_t>> spans_by_row(height);
  for (std::size_t i = 0; i < spans.size(); ++i) {
    // Spans are listed under the pixel rows they touch, so a row tests just its own. One wholly
    // above or below the bitmap gets top > bottom and is listed nowhere.
    const double top = std::max(0.0, std::floor(spans[i].from.y));
    const double bottom = std::min(static_cast<double>(height) - 1, std::floor(spans[i].to.y));
    for (double row = top; row <= bottom; ++row) spans_by_row[static_cast<std::size_t>(row)].push_back(i);
  }

  std::vector<double> covered(std::size_t{width} * height, 0.0);
  std::vector<double> row_cover(width);
  std::vector<std::pair<double, int>> crossings;
  for (std::uint32_t row = 0; row < height; ++row) {
    std::fill(row_cover.begin(), row_cover.end(), 0.0);
    for (int sub = 0; sub < sub_rows; ++sub) {
      // Samples the middle of the sub-row.
      const double y = row + (sub + 0.5) / sub_rows;
      crossings.clear();
      for (const std::size_t i : spans_by_row[row]) {
        const Span& span = spans[i];
        // The upper end counts and the lower does not, so a corner shared by two spans going the
        // same way is crossed once. Counting it twice would upset the winding.
        if (y < span.from.y || y >= span.to.y) continue;
        const double x = span.from.x + (y - span.from.y) * (span.to.x - span.from.x) / (span.to.y - span.from.y);
        crossings.emplace_back(x, span.winding);
      }
      std::sort(crossings.begin(), crossings.end());
      int winding = 0;
      double run_start = 0;
      for (const auto& [x, turn] : crossings) {
        // A run lasts from the winding leaving 0 until it returns there. Two overlapping solids
        // give 1, 2, 1, 0 and form one run; a reversed inner edge brings it to 0 early and so
        // opens a hole.
        if (winding == 0) run_start = x;
        winding += turn;
        if (winding == 0) add_run(row_cover, run_start, x, 1.0 / sub_rows);
      }
    }
    std::copy(row_cover.begin(), row_cover.end(), covered.begin() + std::ptrdiff_t{row} * width);
  }
  return covered;
}

Bitmap one_colour(const Outline& outline, std::uint32_t width, std::uint32_t height, Colour colour) {
  Bitmap bitmap{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0)};
  const auto covered = coverage(outline, width, height);
  for (std::size_t i = 0; i < covered.size(); ++i) {
    const std::uint8_t alpha = to_byte(covered[i]);
    // Untouched pixels stay zero in colour as well as alpha.
    if (alpha == 0) continue;
    std::uint8_t* pixel = &bitmap.rgba[i * 4];
    pixel[0] = colour.red;
    pixel[1] = colour.green;
    pixel[2] = colour.blue;
    pixel[3] = alpha;
  }
  return bitmap;
}

Bitmap composed(const std::vector<Layer>& layers, std::uint32_t width, std::uint32_t height) {
  // Painting happens premultiplied; the result is divided out at the end.
  const std::size_t pixels = std::size_t{width} * height;
  std::vector<double> painted(pixels * 4, 0.0);
  for (const auto& layer : layers) {
    const auto covered = coverage(layer.outline, width, height);
    const double source[3] = {layer.colour.red / 255.0, layer.colour.green / 255.0, layer.colour.blue / 255.0};
    for (std::size_t i = 0; i < pixels; ++i) {
      const double alpha = std::clamp(covered[i], 0.0, 1.0);
      double* pixel = &painted[i * 4];
      for (int channel = 0; channel < 3; ++channel)
        pixel[channel] = source[channel] * alpha + pixel[channel] * (1 - alpha);
      // Alpha builds up by the same rule as the colours: half cover over half cover gives 0.75.
      pixel[3] = alpha + pixel[3] * (1 - alpha);
    }
  }
  Bitmap bitmap{width, height, std::vector<std::uint8_t>(pixels * 4, 0)};
  for (std::size_t i = 0; i < pixels; ++i) {
    const double* pixel = &painted[i * 4];
    const std::uint8_t alpha = to_byte(pixel[3]);
    // Skipping these pixels also keeps the division below away from a zero alpha.
    if (alpha == 0) continue;
    // White at half cover is held as 0.5 with alpha 0.5, and dividing brings it back to 255.
    for (int channel = 0; channel < 3; ++channel) bitmap.rgba[i * 4 + channel] = to_byte(pixel[channel] / pixel[3]);
    bitmap.rgba[i * 4 + 3] = alpha;
  }
  return bitmap;
}

}  // namespace quorvex_tools::icons
