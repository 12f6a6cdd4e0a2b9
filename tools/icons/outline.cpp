/*
 * Builds closed contours for the icon shapes, scales and moves them, and turns them into polygons
 * for filling or into SVG path text. polygon() and ring() pass their contour through clockwise(),
 * which flattens it, takes the sign of its area and reverses it when that is negative; circles and
 * rounded rectangles are already written in that turn. This common turn lets append() join
 * overlapping outlines without opening holes. Arcs stay arcs through placed() and half_turned(),
 * and become chords in flattened().
 */
#include "outline.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorvex_tools::icons {
namespace {

constexpr double full_turn = 2 * std::numbers::pi;

// A contour stores where its edges end, so a line gives its point directly and an arc has to be
// evaluated at its `to` angle.
Point end_of(const Edge& edge) {
  if (const auto* point = std::get_if<Point>(&edge)) return *point;
  const auto& arc = std::get<Arc>(edge);
  return arc.at(arc.to);
}

// Adds the chord ends but not the arc's start, which the previous edge has already put into
// `points`.
void flatten_arc(const Arc& arc, double tolerance, std::vector<Point>& points) {
  // A chord of angle d on radius r strays r * (1 - cos(d / 2)) ~ r d^2 / 8.
  const double radius = std::max(arc.rx, arc.ry);
  // Solves r d^2 / 8 = tolerance for d. Radius 100 with tolerance 0.005 gives steps of 0.02
  // radians, so a full turn takes 315 chords. The inner max keeps a tiny or zero radius from
  // blowing up the quotient.
  const double step = std::sqrt(8 * tolerance / std::max(radius, tolerance));
  const int steps = std::max(1, static_cast<int>(std::ceil(std::abs(arc.to - arc.from) / step)));
  for (int i = 1; i <= steps; ++i) points.push_back(arc.at(arc.from + (arc.to - arc.from) * i / steps));
}

// The shoelace sum, with the last point joined to the first. With y downwards, (0,0) (1,0) (1,1)
// (0,1) turns clockwise on screen and gives +1.
double signed_area(const std::vector<Point>& points) {
  double twice = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Point& a = points[i];
    const Point& b = points[(i + 1) % points.size()];
    twice += a.x * b.y - b.x * a.y;
  }
  return twice / 2;
}

Contour reversed(const Contour& contour) {
  std::vector<Point> starts;
  Point at = contour.start;
  for (const auto& edge : contour.edges) {
    starts.push_back(at);
    at = end_of(edge);
  }
  // Backwards, the implicit closing line comes first and the first edge
  // last, which then ends at `start` itself.
  Contour back{contour.start, {at}};
  // Edge i walked backwards runs to the point where it used to begin, hence starts[i]; an arc
  // needs just its two angles swapped.
  for (std::size_t i = contour.edges.size(); i-- > 0;) {
    if (const auto* arc = std::get_if<Arc>(&contour.edges[i])) {
      back.edges.push_back(Arc{arc->centre, arc->rx, arc->ry, arc->to, arc->from});
    } else {
      back.edges.push_back(starts[i]);
    }
  }
  return back;
}

// Solids turn clockwise on screen: a positive area in the y-down plane.
Contour clockwise(Contour contour) {
  // A coarse tolerance will do, because just the sign of the area is used: even a tiny full circle
  // still gets three chords.
  const auto points = flattened({contour}, 0.5).front();
  return signed_area(points) < 0 ? reversed(contour) : contour;
}

Contour circle(Point centre, double radius) {
  return {{centre.x + radius, centre.y}, {Arc{centre, radius, radius, 0, full_turn}}};
}

Point placed(Point point, Placement placement) {
  return {placement.offset.x + placement.scale * point.x, placement.offset.y + placement.scale * point.y};
}

}  // namespace

// The angle is the ellipse's parameter, not the direction seen from the centre, unless rx equals
// ry: with rx 2 and ry 1, 45 degrees gives (1.41, 0.71), which lies at about 27 degrees.
Point Arc::at(double angle) const { return {centre.x + rx * std::cos(angle), centre.y + ry * std::sin(angle)}; }

// Needs at least one corner, since front() is taken unchecked. The corners may turn either way,
// and the side from the last to the first is left implicit.
Outline polygon(std::vector<Point> corners) {
  Contour contour{corners.front(), {}};
  for (std::size_t i = 1; i < corners.size(); ++i) contour.edges.push_back(corners[i]);
  return {clockwise(std::move(contour))};
}

Outline rectangle(double left, double top, double right, double bottom) {
  return polygon({{left, top}, {right, top}, {right, bottom}, {left, bottom}});
}

Outline ring(Point centre, double rx, double ry, double thickness_x, double thickness_y, double from_degrees,
             double to_degrees) {
  const Arc outer{centre, rx, ry, radians(from_degrees), radians(to_degrees)};
  const Arc inner{centre, rx - thickness_x, ry - thickness_y, radians(to_degrees), radians(from_degrees)};
  // Out along the outer arc, across to the inner one and back along it; the implicit closing line
  // is the other cut. In a full turn the two cuts coincide in opposite directions and cancel,
  // which leaves a closed ring with its hole.
  Contour contour{outer.at(outer.from), {outer, inner.at(inner.from), inner}};
  return {clockwise(std::move(contour))};
}

// Starts just right of the top-left corner and ends there with the last arc. The top-right arc
// runs from 270 to 360 degrees because 270 points up when y grows downwards. The radius must not
// exceed half the shorter side, or the straight edges would run backwards.
Outline rounded_rectangle(double left, double top, double right, double bottom, double radius) {
  const double quarter = full_turn / 4;
  Contour contour{{left + radius, top}, {}};
  contour.edges.push_back(Point{right - radius, top});
  contour.edges.push_back(Arc{{right - radius, top + radius}, radius, radius, 3 * quarter, 4 * quarter});
  contour.edges.push_back(Point{right, bottom - radius});
  contour.edges.push_back(Arc{{right - radius, bottom - radius}, radius, radius, 0, quarter});
  contour.edges.push_back(Point{left + radius, bottom});
  contour.edges.push_back(Arc{{left + radius, bottom - radius}, radius, radius, quarter, 2 * quarter});
  contour.edges.push_back(Point{left, top + radius});
  contour.edges.push_back(Arc{{left + radius, top + radius}, radius, radius, 2 * quarter, 3 * quarter});
  return {contour};
}

// Both radii shift by half the width so that the band stays equally thick round the corners:
// radius 14 and width 2.5 give 15.25 outside and 12.75 inside. The radius must be at least half
// the width.
Outline rounded_frame(double left, double top, double right, double bottom, double radius, double width) {
  const double half = width / 2;
  Outline frame = rounded_rectangle(left - half, top - half, right + half, bottom + half, radius + half);
  // The inner edge turns the other way and so cuts the hole.
  frame.push_back(
      reversed(rounded_rectangle(left + half, top + half, right - half, bottom - half, radius - half).front()));
  return frame;
}

Outline round_stroke(const std::vector<Point>& points, double width) {
  // The union of one bar per segment and one disc per point is exactly the
  // round-capped, round-joined stroke; the non-zero rule does the union.
  const double half = width / 2;
  Outline stroke;
  for (const auto& point : points) stroke.push_back(circle(point, half));
  for (std::size_t i = 1; i < points.size(); ++i) {
    const Point a = points[i - 1];
    const Point b = points[i];
    // Neighbouring points must differ, as a zero length would make the normal 0 / 0. A single
    // point has no segment and yields just its disc.
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    const Point normal{-(b.y - a.y) / length * half, (b.x - a.x) / length * half};
    // In this order the corners run anticlockwise, and polygon() reverses them. Left as they are,
    // the bars would cancel against the clockwise discs where they overlap.
    append(stroke, polygon({{a.x + normal.x, a.y + normal.y},
                            {b.x + normal.x, b.y + normal.y},
                            {b.x - normal.x, b.y - normal.y},
                            {a.x - normal.x, a.y - normal.y}}));
  }
  return stroke;
}

// `from` must not be `to` itself, because a vector cannot insert a range of its own elements.
void append(Outline& to, const Outline& from) { to.insert(to.end(), from.begin(), from.end()); }

// One factor serves both axes, so the arcs keep their angles and the contours their turn.
Outline placed(const Outline& outline, Placement placement) {
  Outline result;
  for (const auto& contour : outline) {
    Contour moved{placed(contour.start, placement), {}};
    for (const auto& edge : contour.edges) {
      if (const auto* arc = std::get_if<Arc>(&edge)) {
        moved.edges.push_back(Arc{placed(arc->centre, placement), arc->rx * placement.scale, arc->ry * placement.scale,
                                  arc->from, arc->to});
      } else {
        moved.edges.push_back(placed(std::get<Point>(edge), placement));
      }
    }
    result.push_back(std::move(moved));
  }
  return result;
}

Outline half_turned(const Outline& outline, double width, double height) {
  const auto turned = [&](Point point) { return Point{width - point.x, height - point.y}; };
  Outline result;
  for (const auto& contour : outline) {
    Contour moved{turned(contour.start), {}};
    for (const auto& edge : contour.edges) {
      if (const auto* arc = std::get_if<Arc>(&edge)) {
        const double half = full_turn / 2;
        // A point at angle a lies at a + 180 degrees after the half turn, while the direction of
        // turning, and so the winding, is unchanged.
        moved.edges.push_back(Arc{turned(arc->centre), arc->rx, arc->ry, arc->from + half, arc->to + half});
      } else {
        moved.edges.push_back(turned(std::get<Point>(edge)));
      }
    }
    result.push_back(std::move(moved));
  }
  return result;
}

// Gives one polygon per contour, in the same order. The closing side is not stored, so users join
// the last point to the first themselves, as signed_area() does.
std::vector<std::vector<Point>> flattened(const Outline& outline, double tolerance) {
  std::vector<std::vector<Point>> polygons;
  for (const auto& contour : outline) {
    std::vector<Point> points{contour.start};
    for (const auto& edge : contour.edges) {
      if (const auto* arc = std::get_if<Arc>(&edge)) {
        flatten_arc(*arc, tolerance, points);
      } else {
        points.push_back(std::get<Point>(edge));
      }
    }
    polygons.push_back(std::move(points));
  }
  return polygons;
}

std::string svg_number(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string number = text;
  // Zeros are trimmed just behind a decimal point, otherwise "100" printed with no decimals would
  // shrink to "1". So "2.50" becomes "2.5" and "14.00" becomes "14".
  if (number.find('.') != std::string::npos) {
    while (number.back() == '0') number.pop_back();
    if (number.back() == '.') number.pop_back();
  }
  // Small negatives such as -0.001 at two decimals print as "-0.00" and arrive here as "-0".
  if (number == "-0") number = "0";
  return number;
}

std::string svg_path_data(const Outline& outline, int decimals) {
  const auto pair = [&](Point point) { return svg_number(point.x, decimals) + " " + svg_number(point.y, decimals); };
  std::string data;
  for (const auto& contour : outline) {
    data += "M" + pair(contour.start);
    for (const auto& edge : contour.edges) {
      if (const auto* point = std::get_if<Point>(&edge)) {
        data += "L" + pair(*point);
        continue;
      }
      // One SVG arc cannot make a full turn, so every arc goes in halves at
      // most, which also keeps the large-arc flag at 0.
      const auto& arc = std::get<Arc>(edge);
      // The small allowance keeps a half turn that rounding left slightly too long in one piece.
      const int pieces = std::abs(arc.to - arc.from) > full_turn / 2 + 1e-9 ? 2 : 1;
      const std::string radii = svg_number(arc.rx, decimals) + " " + svg_number(arc.ry, decimals);
      // The three numbers are the axis rotation, the large-arc flag and the sweep flag; sweep 1
      // means growing angles, the same sense as in Arc.
      const char* sweep = arc.to > arc.from ? " 0 0 1 " : " 0 0 0 ";
      for (int i = 1; i <= pieces; ++i) {
        data += "A" + radii + sweep + pair(arc.at(arc.from + (arc.to - arc.from) * i / pieces));
      }
    }
    data += "Z";
  }
  return data;
}

}  // namespace quorvex_tools::icons
