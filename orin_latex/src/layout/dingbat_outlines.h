#pragma once
// Outline primitives of the drawn dingbats and arrows. Coordinates are em at font size 1,
// x to the right, y upward, the baseline at 0 and the middle of the line at 0.25. Every
// polygon a primitive returns runs clockwise; a hole is the reverse of such a polygon.
#include "orin_latex/src/layout/dingbats.h"

#include <vector>

namespace orin::dingbats::detail {

struct Point {
    double x = 0, y = 0;
};
using Polygon = std::vector<Point>;
using Drawing = std::vector<Polygon>;

inline constexpr double kAxis = 0.25;

// The points in clockwise order (reversed when the shoelace sum is positive).
Polygon polygon(Polygon points);
// The outline of a polyline stroked with half-width `w`: mitred joins, square flush ends.
Polygon polyline(const Polygon& points, double w);
// A horizontal arrow pointing right: shaft half-width a, head half-width b, head length c,
// from x0 to the tip x1, on the axis y.
Polygon arrow(double a, double b, double c, double x0, double x1, double y = kAxis);
// max(24, ceil(160 r)) points around (cx, cy).
Polygon circle(double cx, double cy, double r);
// The two strokes of a diagonal cross of half-size r and half-width w.
Drawing cross(double cx, double cy, double r, double w);
// The four bars of a square frame whose bottom lies at y0 and top at 0.75.
Drawing squareRing(double y0);
// A rectangle from (x0, y0) to (x1, y1), clockwise.
Polygon box(double x0, double y0, double x1, double y1);
// The reverse of a polygon: a hole when it lies inside another.
Polygon reversed(Polygon points);
// The polygons of a followed by those of b.
Drawing joined(Drawing a, const Drawing& b);
// The symbol of the drawing with the given advance.
DrawnSymbol shape(const Drawing& polygons, double width);

}  // namespace orin::dingbats::detail
