#include "motifs.hpp"

#include <array>
#include <vector>

#include "glyphs.hpp"

namespace quorvex_tools::icons {
namespace {

constexpr Colour badge_ink{20, 20, 22};
constexpr Colour icon_ink{0x19, 0x19, 0x19};
constexpr Colour white{255, 255, 255};
constexpr const char* icon_ink_svg = "#191919";

// The heartbeat's corners across its length (0 at the left end, 1 at the
// right end): a short flat run, the rise to the peak, the fall to the trough,
// the rise back and a flat run about two and a half times the first.
constexpr std::array<double, 6> pulse_stops{0, 27.0 / 175, 52.0 / 175, 78.0 / 175, 103.0 / 175, 1};

// The centre line of a pulse whose stroke of `width` just fills the box.
std::vector<Point> pulse_line(double left, double top, double right, double bottom, double width) {
  const double half = width / 2;
  const double from = left + half;
  const double length = right - half - from;
  const double middle = (top + bottom) / 2;
  const std::array<double, 6> heights{middle, middle, top + half, bottom - half, middle, middle};
  std::vector<Point> points;
  for (std::size_t i = 0; i < pulse_stops.size(); ++i) points.push_back({from + pulse_stops[i] * length, heights[i]});
  return points;
}

struct BadgeLayout {
  std::uint32_t width;
  std::uint32_t height;
  double margin;
  double pulse_width;
  double stroke;
  int digit;  // 0: the pulse alone
  bool more;  // a raised plus after the digit
};

// Sizes, margins and stroke of each badge; the figures are 96 px tall and
// stand at the right margin.
constexpr std::array<BadgeLayout, badge_count> badge_layouts{{
    {231, 188, 18, 195, 20, 0, false},
    {258, 138, 13, 143, 14, 1, false},
    {275, 138, 13, 143, 14, 2, false},
    {276, 138, 13, 143, 14, 3, false},
    {280, 138, 13, 143, 14, 4, false},
    {278, 138, 13, 143, 14, 5, false},
    {278, 138, 13, 143, 14, 6, false},
    {274, 138, 13, 143, 14, 7, false},
    {278, 138, 13, 143, 14, 8, false},
    {278, 138, 13, 143, 14, 9, false},
    {368, 144, 14, 148, 14, 9, true},
}};
constexpr double badge_figure_height = 96;
// Where a plus follows, the figure keeps this gap from the pulse and the plus
// takes the right margin.
constexpr double badge_figure_gap = 44;
constexpr double badge_plus_width = 44;
constexpr double badge_plus_height = 40;
constexpr double badge_plus_thickness = 12;

// The figure (and the raised plus) placed with its top-left ink corner at
// (left, top), `height` tall.
Outline count_outline(int digit, bool more, double left, double top, double height, double plus_gap) {
  const Glyph glyph = digit_glyph(digit);
  const double scale = height / glyph_height;
  Outline outline = placed(glyph.outline, {scale, {left, top}});
  if (!more) return outline;
  // Set like an exponent: its centre a third of the way down the figure.
  const double plus_width = height * badge_plus_width / badge_figure_height;
  const double plus_height = height * badge_plus_height / badge_figure_height;
  const double thickness = height * badge_plus_thickness / badge_figure_height;
  const Point corner{left + glyph.width * scale + plus_gap, top + height / 3 - plus_height / 2};
  append(outline, placed(plus_sign(plus_width, plus_height, thickness), {1, corner}));
  return outline;
}

double count_width(int digit, bool more, double height, double plus_gap) {
  const double figure = digit_glyph(digit).width * height / glyph_height;
  return more ? figure + plus_gap + height * badge_plus_width / badge_figure_height : figure;
}

// The square icons: a white rounded square with a near-black frame and the
// heartbeat across its middle, in a canvas `canvas` units wide and high.
struct IconGeometry {
  double canvas;
  double left;  // the frame's centre line
  double right;
  double top;
  double bottom;
  double radius;  // of the frame's centre line
  double frame;
  double pulse;
  std::array<Point, 6> pulse_points;
};

// The page icon, as its SVG below draws it.
constexpr IconGeometry page_geometry{
    64, 2, 62, 2, 62, 14, 2.5, 3.5, {{{8, 32}, {17, 32}, {23, 14}, {29, 50}, {35, 32}, {56, 32}}}};

// The window icon: a 26 px square on a 3 px margin, corners of radius 5, a
// 1 px frame, and the page icon's heartbeat scaled into it at 2 px, which
// keeps its flat runs on whole pixels.
constexpr IconGeometry window_geometry = [] {
  IconGeometry geometry{32, 3.5, 28.5, 3.5, 28.5, 4.5, 1, 2, {}};
  constexpr double scale = 26.0 / 60;
  for (std::size_t i = 0; i < geometry.pulse_points.size(); ++i) {
    const Point page = page_geometry.pulse_points[i];
    geometry.pulse_points[i] = {3 + (page.x - 2) * scale, 3 + (page.y - 2) * scale};
  }
  return geometry;
}();

std::vector<Layer> icon_layers(const IconGeometry& geometry, double scale, bool filled, Colour ink) {
  const Placement placement{scale, {}};
  const auto& g = geometry;
  std::vector<Layer> layers;
  if (filled)
    layers.push_back({placed(rounded_rectangle(g.left, g.top, g.right, g.bottom, g.radius), placement), white});
  layers.push_back({placed(rounded_frame(g.left, g.top, g.right, g.bottom, g.radius, g.frame), placement), ink});
  const std::vector<Point> pulse(g.pulse_points.begin(), g.pulse_points.end());
  layers.push_back({placed(round_stroke(pulse, g.pulse), placement), ink});
  return layers;
}

std::string svg_open(double width, double height) {
  const std::string w = svg_number(width, 2);
  const std::string h = svg_number(height, 2);
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " +
         h + "\">";
}

std::string svg_square(double width) {
  const auto& g = page_geometry;
  return "<rect x=\"" + svg_number(g.left, 2) + "\" y=\"" + svg_number(g.top, 2) + "\" width=\"" +
         svg_number(width, 2) + "\" height=\"" + svg_number(g.bottom - g.top, 2) + "\" rx=\"" +
         svg_number(g.radius, 2) + "\" fill=\"#fff\" stroke=\"" + icon_ink_svg + "\" stroke-width=\"" +
         svg_number(g.frame, 2) + "\"/>";
}

std::string svg_pulse() {
  const auto& g = page_geometry;
  std::string data;
  for (const auto& point : g.pulse_points) {
    data += (data.empty() ? "M" : "L") + svg_number(point.x, 2) + " " + svg_number(point.y, 2);
  }
  return "<path d=\"" + data + "\" fill=\"none\" stroke=\"" + icon_ink_svg + "\" stroke-width=\"" +
         svg_number(g.pulse, 2) + "\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>";
}

// The count on the widened page icon: figures 34 units tall, vertically
// centred, the group centred between the heartbeat and the square's right side.
constexpr double page_figure_height = 34;
constexpr double page_plus_gap = 8;

}  // namespace

Bitmap badge(std::size_t index) {
  const BadgeLayout& layout = badge_layouts[index < badge_count ? index : badge_count - 1];
  const double inner_bottom = layout.height - layout.margin;
  const double inner_right = layout.width - layout.margin;
  const double pulse_right = layout.margin + layout.pulse_width;
  Outline outline =
      round_stroke(pulse_line(layout.margin, layout.margin, pulse_right, inner_bottom, layout.stroke), layout.stroke);
  if (layout.digit != 0) {
    const double top = (layout.height - badge_figure_height) / 2;
    const double figure_width = count_width(layout.digit, false, badge_figure_height, 0);
    const double left = layout.more ? pulse_right + badge_figure_gap : inner_right - figure_width;
    const double plus_gap = inner_right - badge_plus_width - (left + figure_width);
    append(outline, count_outline(layout.digit, layout.more, left, top, badge_figure_height, plus_gap));
  }
  return one_colour(outline, layout.width, layout.height, badge_ink);
}

Bitmap window_icon(std::uint32_t size) {
  const double scale = size / window_geometry.canvas;
  return composed(icon_layers(window_geometry, scale, true, icon_ink), size, size);
}

Bitmap page_icon(std::uint32_t size) {
  const double scale = size / page_geometry.canvas;
  return composed(icon_layers(page_geometry, scale, true, icon_ink), size, size);
}

Bitmap brand_mark(std::uint32_t size) {
  const double scale = size / page_geometry.canvas;
  return composed(icon_layers(page_geometry, scale, false, white), size, size);
}

std::string page_icon_svg() {
  const auto& g = page_geometry;
  return svg_open(g.canvas, g.canvas) + svg_square(g.right - g.left) + svg_pulse() + "</svg>\n";
}

std::string page_icon_svg_with_count(int digit, bool more) {
  const auto& g = page_geometry;
  // The square widens by 40 units for a figure and by 20 more for the plus.
  const double square_width = more ? 120 : 100;
  const double pulse_end = g.pulse_points.back().x + g.pulse / 2;
  const double room_right = g.left + square_width;
  const double group = count_width(digit, more, page_figure_height, page_plus_gap);
  const double left = (pulse_end + room_right - group) / 2;
  const double top = (g.canvas - page_figure_height) / 2;
  const Outline figure = count_outline(digit, more, left, top, page_figure_height, page_plus_gap);
  return svg_open(square_width + 2 * g.left, g.canvas) + svg_square(square_width) + svg_pulse() + "<path d=\"" +
         svg_path_data(figure, 2) + "\" fill=\"" + icon_ink_svg + "\"/></svg>\n";
}

}  // namespace quorvex_tools::icons
