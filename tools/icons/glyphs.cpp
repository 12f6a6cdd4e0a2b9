#include "glyphs.hpp"

#include <cmath>

namespace quorvex_tools::icons {
namespace {

// Bold figures: upright strokes this thick, and horizontal ones a little
// thinner, the contrast that keeps a bold bowl from looking like a tube.
constexpr double stem = 190;
constexpr double bar = 165;
constexpr double bottom = glyph_height;

// A bowl of the figure: the band between an ellipse and the one inside it,
// `stem` thick at the sides and `bar` thick at top and bottom.
Outline bowl(Point centre, double rx, double ry, double from_degrees, double to_degrees) {
  return ring(centre, rx, ry, stem, bar, from_degrees, to_degrees);
}

Glyph one() {
  constexpr double width = 474;
  constexpr double stem_left = width - stem;
  Outline outline = rectangle(stem_left, 0, width, bottom);
  // The flag: a slanted arm off the top of the stem, cut upright at its tip.
  append(outline, polygon({{0, 225}, {stem_left, 0}, {stem_left + 16, 0}, {stem_left + 16, 205}, {0, 420}}));
  return {width, outline};
}

Glyph two() {
  constexpr double width = 716;
  Outline outline = bowl({width / 2, 300}, width / 2, 300, 195, 400);
  // The spine runs on from the bowl's cut at 40 degrees down to the base.
  const Arc outer{{width / 2, 300}, width / 2, 300, 0, 0};
  const Arc inner{{width / 2, 300}, width / 2 - stem, 300 - bar, 0, 0};
  append(outline, polygon({inner.at(radians(40)), outer.at(radians(40)), {250, bottom - bar}, {0, bottom - bar}}));
  append(outline, rectangle(0, bottom - bar, width, bottom));
  return {width, outline};
}

Glyph three() {
  constexpr double width = 716;
  // The waist is one bar thick: the upper bowl's bottom and the lower
  // bowl's top are the same stroke.
  constexpr double waist_top = 385;
  constexpr double waist_bottom = waist_top + bar;
  Outline outline = bowl({360, waist_bottom / 2}, 320, waist_bottom / 2, 200, 450);
  const double lower_ry = (bottom - waist_top) / 2;
  append(outline, bowl({width / 2, waist_top + lower_ry}, width / 2, lower_ry, 270, 515));
  append(outline, rectangle(235, waist_top, 362, waist_bottom));
  return {width, outline};
}

Glyph four() {
  constexpr double width = 758;
  constexpr double stem_left = 470;
  constexpr double bar_top = 615;
  // The diagonal's inner edge runs parallel to its outer one, a stem's
  // thickness to the right of it.
  constexpr double inner_left = 233;
  Outline outline = rectangle(stem_left, 0, stem_left + stem, bottom);
  append(outline, rectangle(0, bar_top, width, bar_top + bar));
  append(outline, polygon({{0, bar_top},
                           {stem_left, 0},
                           {stem_left, bar_top - (stem_left - inner_left) * bar_top / stem_left},
                           {inner_left, bar_top}}));
  return {width, outline};
}

Glyph five() {
  constexpr double width = 737;
  constexpr double stem_left = 100;
  constexpr Point centre{width / 2, 660};
  constexpr double rx = width / 2;
  constexpr double ry = bottom - 660;
  // The bowl starts where its inner edge meets the stem's right side, and
  // the stem's slanted foot ends on that point, so no notch shows.
  const Arc inner{centre, rx - stem, ry - bar, 0, 0};
  const double joint_degrees = 180 + 180 / std::numbers::pi * std::acos((centre.x - stem_left - stem) / (rx - stem));
  const Point joint = inner.at(radians(joint_degrees));
  Outline outline = rectangle(stem_left, 0, 700, bar);
  append(outline, polygon({{stem_left, 0}, {stem_left + stem, 0}, joint, {stem_left, 470}}));
  append(outline, bowl(centre, rx, ry, joint_degrees, 515));
  return {width, outline};
}

Glyph six() {
  constexpr double width = 737;
  constexpr double bowl_top = 340;
  constexpr Point centre{width / 2, (bowl_top + bottom) / 2};
  Outline outline = bowl(centre, width / 2, (bottom - bowl_top) / 2, 0, 360);
  // The arm: a taller and wider ellipse whose leftmost point is the bowl's,
  // so the left side runs on upright without a kink; its width keeps the
  // top round rather than pointed.
  constexpr double arm_rx = 415;
  append(outline, bowl({arm_rx, centre.y}, arm_rx, centre.y, 180, 312));
  return {width, outline};
}

Glyph eight() {
  constexpr double width = 737;
  // The bowls overlap so that the waist comes out a little thicker than a
  // bar, as in a real bold 8.
  constexpr double upper_bottom = 530;
  constexpr double lower_top = 385;
  Outline outline = bowl({width / 2, upper_bottom / 2}, 320, upper_bottom / 2, 0, 360);
  append(outline, bowl({width / 2, (lower_top + bottom) / 2}, width / 2, (bottom - lower_top) / 2, 0, 360));
  return {width, outline};
}

Glyph seven() {
  constexpr double width = 695;
  Outline outline = rectangle(0, 0, width, bar);
  append(outline, polygon({{width - 215, bar}, {width, bar}, {400, bottom}, {185, bottom}}));
  return {width, outline};
}

Glyph nine() {
  const Glyph six_glyph = six();
  return {six_glyph.width, half_turned(six_glyph.outline, six_glyph.width, glyph_height)};
}

}  // namespace

Glyph digit_glyph(int digit) {
  switch (digit) {
    case 1: return one();
    case 2: return two();
    case 3: return three();
    case 4: return four();
    case 5: return five();
    case 6: return six();
    case 7: return seven();
    case 8: return eight();
    default: return nine();
  }
}

Outline plus_sign(double width, double height, double thickness) {
  Outline outline = rectangle(0, (height - thickness) / 2, width, (height + thickness) / 2);
  append(outline, rectangle((width - thickness) / 2, 0, (width + thickness) / 2, height));
  return outline;
}

}  // namespace quorvex_tools::icons
