/*
 * Builds the filled polygons that symbols are drawn from and converts them into path commands.
 * Strokes, arrows, circles and boxes all finish in `polygon`, which gives them one winding
 * direction, so overlapping pieces add up under the nonzero rule and only a `reversed` polygon
 * cuts a hole. `shape` comes last: it measures the drawing with y upward and emits it with y
 * downward.
 */
#include "orin_latex/src/layout/dingbat_outlines.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace orin::dingbats::detail {

namespace {

// The two points must differ, since the result is divided by their distance. From (0, 0) to (1, 0)
// it gives (0, 1), which is up.
Point leftNormal(Point from, Point to) {
    const double dx = to.x - from.x, dy = to.y - from.y;
    const double length = std::hypot(dx, dy);
    return {-dy / length, dx / length};
}

// Offsets the points to one side (s = +1 left, -1 right) by w, meeting at mitred joins.
Polygon offsetSide(const Polygon& p, double w, double s) {
    // At least two points are needed, because both end normals come from a neighbouring point.
    const size_t n = p.size();
    Polygon side(n);
    const Point first = leftNormal(p[0], p[1]);
    const Point last = leftNormal(p[n - 2], p[n - 1]);
    side[0] = {p[0].x + s * w * first.x, p[0].y + s * w * first.y};
    side[n - 1] = {p[n - 1].x + s * w * last.x, p[n - 1].y + s * w * last.y};
    for (size_t i = 1; i + 1 < n; ++i) {
        const Point a = leftNormal(p[i - 1], p[i]);
        const Point b = leftNormal(p[i], p[i + 1]);
        const Point m{a.x + b.x, a.y + b.y};
        // The corner moves along the sum of both normals until it lies w from each segment. For
        // normals (0, 1) and (-1, 0) the divisor is 1 and the corner moves by w(-1, 1). A path
        // that doubles straight back would make the divisor 0.
        const double scale = s * w / (a.x * m.x + a.y * m.y);
        side[i] = {p[i].x + m.x * scale, p[i].y + m.y * scale};
    }
    return side;
}

}  // namespace

Polygon polygon(Polygon points) {
    const size_t n = points.size();
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const Point& a = points[i];
        const Point& b = points[(i + 1) % n];
        // The sum is twice the signed area, positive for anticlockwise points. The unit square
        // from (0, 0) through (1, 0) gives 2 and is reversed.
        sum += a.x * b.y - b.x * a.y;
    }
    if (sum > 0)
        std::reverse(points.begin(), points.end());
    return points;
}

Polygon polyline(const Polygon& points, double w) {
    Polygon outline = offsetSide(points, w, +1);
    const Polygon right = offsetSide(points, w, -1);
    // Going out along the left side and back along the right closes the ring without crossing the
    // stroke.
    outline.insert(outline.end(), right.rbegin(), right.rend());
    return polygon(std::move(outline));
}

Polygon arrow(double a, double b, double c, double x0, double x1, double y) {
    return polygon({{x0, y + a}, {x1 - c, y + a}, {x1 - c, y + b}, {x1, y},
                    {x1 - c, y - b}, {x1 - c, y - a}, {x0, y - a}});
}

Polygon circle(double cx, double cy, double r) {
    // A radius of 0.4 gives 64 points; 0.075 would give 12 and is raised to 24.
    const int n = std::max(24, int(std::ceil(160 * r)));
    Polygon points;
    points.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        const double t = 2 * std::numbers::pi * i / n;
        points.push_back({cx + r * std::cos(t), cy + r * std::sin(t)});
    }
    return polygon(std::move(points));
}

Drawing cross(double cx, double cy, double r, double w) {
    return {polyline({{cx - r, cy - r}, {cx + r, cy + r}}, w),
            polyline({{cx - r, cy + r}, {cx + r, cy - r}}, w)};
}

Polygon box(double x0, double y0, double x1, double y1) {
    return polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

Drawing squareRing(double y0) {
    // The bars overlap at the corners, which stay filled because all four wind the same way.
    return {box(0.06, y0, 0.86, y0 + 0.05), box(0.06, 0.7, 0.86, 0.75),
            box(0.06, y0, 0.11, 0.75), box(0.86 - 0.05, y0, 0.86, 0.75)};
}

// Apply this last: passing the result through `polygon` again would turn the hole back into a
// solid.
Polygon reversed(Polygon points) {
    std::reverse(points.begin(), points.end());
    return points;
}

Drawing joined(Drawing a, const Drawing& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

DrawnSymbol shape(const Drawing& polygons, double width) {
    DrawnSymbol symbol;
    symbol.width = width;
    // The infinities make a drawing without points come out with zero height and depth.
    double top = -std::numeric_limits<double>::infinity();
    double bottom = std::numeric_limits<double>::infinity();
    for (const Polygon& p : polygons) {
        for (size_t i = 0; i < p.size(); ++i) {
            top = std::max(top, p[i].y);
            bottom = std::min(bottom, p[i].y);
            if (i == 0)
                symbol.commands.append(MoveTo{p[i].x, -p[i].y});
            else
                symbol.commands.append(LineTo{p[i].x, -p[i].y});
        }
        if (!p.empty())
            symbol.commands.append(ClosePath{});
    }
    symbol.height = std::max(0.0, top);
    symbol.depth = -std::min(0.0, bottom);
    return symbol;
}

}  // namespace orin::dingbats::detail
