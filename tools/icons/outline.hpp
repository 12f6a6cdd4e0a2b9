#pragma once
// Vector shapes the icons are drawn from: closed contours of straight edges
// and arcs of axis-aligned ellipses, in a y-down plane. The same contours feed
// the rasteriser (flattened) and the SVG files (as path data), so the page
// icons and the bitmaps cannot drift apart.

#include <numbers>
#include <string>
#include <variant>
#include <vector>

namespace quorvex_tools::icons {

struct Point {
  double x = 0;
  double y = 0;
};

// An arc of the ellipse (centre, rx, ry) from angle `from` to angle `to`
// (radians). With y growing downwards, growing angles turn clockwise.
struct Arc {
  Point centre;
  double rx = 0;
  double ry = 0;
  double from = 0;
  double to = 0;

  Point at(double angle) const;
};

// A contour starts at `start` and runs through its edges; the last edge
// closes back to `start`. A line edge is the point it runs to; an arc edge
// starts where the previous edge ended.
using Edge = std::variant<Point, Arc>;
struct Contour {
  Point start;
  std::vector<Edge> edges;
};

// Filled by the non-zero rule. Every builder below returns solids turning
// clockwise on screen, so overlapping parts add up instead of cancelling.
using Outline = std::vector<Contour>;

inline double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

Outline polygon(std::vector<Point> corners);
Outline rectangle(double left, double top, double right, double bottom);
// The band between the ellipse (centre, rx, ry) and the one inside it that is
// `thickness_x` narrower at the sides and `thickness_y` lower at top and
// bottom, from `from_degrees` to `to_degrees`, both ends cut along the
// ellipses' common angle. A full turn makes a closed ring.
Outline ring(Point centre, double rx, double ry, double thickness_x, double thickness_y, double from_degrees,
             double to_degrees);
Outline rounded_rectangle(double left, double top, double right, double bottom, double radius);
// A frame of width `width` centred on the edge of the rounded rectangle, as
// an SVG stroke of that width would paint it.
Outline rounded_frame(double left, double top, double right, double bottom, double radius, double width);
// A polyline stroked `width` wide with round ends and round joins.
Outline round_stroke(const std::vector<Point>& points, double width);

void append(Outline& to, const Outline& from);

// Uniform scale, then shift.
struct Placement {
  double scale = 1;
  Point offset;
};
Outline placed(const Outline& outline, Placement placement);
// Turned half a turn inside the box [0, width] x [0, height].
Outline half_turned(const Outline& outline, double width, double height);

// Each contour as a closed polygon whose distance from the true curve stays
// within `tolerance`.
std::vector<std::vector<Point>> flattened(const Outline& outline, double tolerance);

// SVG path data ("M... L... A... Z") with numbers rounded to `decimals`.
std::string svg_path_data(const Outline& outline, int decimals);
std::string svg_number(double value, int decimals);

}  // namespace quorvex_tools::icons
