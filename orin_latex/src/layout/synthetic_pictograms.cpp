// Drawn stars, polygons and small pictures (the bell, the earth sign, the whole note) sized
// from the layout context. Each builder always gives a box and keeps no state.
#include "orin_latex/src/layout/engine.h"
#include "orin_latex/src/layout/synthetic.h"

#include <array>
#include <cmath>
#include <numbers>

namespace orin {
namespace pictogram_paths {

constexpr double kPi = std::numbers::pi;

// Each segment opens with its own move, so it is not joined to whatever the path already holds.
// _earth relies on this when it adds straight lines after its circle.
void segment(QList<PathCommand>& path, double x1, double y1, double x2, double y2)
{
    path.append(MoveTo{x1, y1});
    path.append(LineTo{x2, y2});
}

// A positive distance above the baseline. Builders that hand y-up paths to _strokedBox use it as
// it is; those that place points with y growing downwards negate it.
double axisOf(const LayoutContext& c)
{
    return c.c(MathConstant::axisHeight);
}
double ruleOf(const LayoutContext& c)
{
    return c.c(MathConstant::fractionRuleThickness);
}

// A closed ellipse of four cubics about (cx, cy), turned by `angle`.
QList<PathCommand> turnedEllipse(double cx, double cy, double rx, double ry, double angle)
{
    const double k = kArcConstant;
    // One start point, then four groups of two control points and an end point. The last entry
    // repeats the first, so the closing command adds no visible edge.
    const std::array<std::pair<double, double>, 13> points{{{rx, 0},
                                                            {rx, k * ry},
                                                            {k * rx, ry},
                                                            {0, ry},
                                                            {-k * rx, ry},
                                                            {-rx, k * ry},
                                                            {-rx, 0},
                                                            {-rx, -k * ry},
                                                            {-k * rx, -ry},
                                                            {0, -ry},
                                                            {k * rx, -ry},
                                                            {rx, -k * ry},
                                                            {rx, 0}}};
    const double cosA = std::cos(angle);
    const double sinA = std::sin(angle);
    std::array<std::pair<double, double>, 13> at;
    // The points turn about the origin and only then move to (cx, cy); the other order would swing
    // the whole ellipse around the origin.
    for (size_t i = 0; i < points.size(); ++i) {
        const auto [x, y] = points[i];
        at[i] = {cx + x * cosA - y * sinA, cy + x * sinA + y * cosA};
    }
    QList<PathCommand> path{MoveTo{at[0].first, at[0].second}};
    // Steps of three visit i = 1, 4, 7 and 10, and i + 2 reaches 12, the last index. A change to
    // the point count must keep the 1 + 3n pattern.
    for (size_t i = 1; i < at.size(); i += 3)
        path.append(
            CubicTo{at[i].first, at[i].second, at[i + 1].first, at[i + 1].second, at[i + 2].first, at[i + 2].second});
    path.append(ClosePath{});
    return path;
}

// A closed contour of a move and cubics run the other way round: its curves from the last to
// the first, control points swapped, each ending where the one before it began.
QList<PathCommand> reversedContour(const QList<PathCommand>& contour)
{
    // A cubic stores only its two control points and its end, so the start of each must be noted
    // on the way through to serve as its end when reversed. Only moves and cubics are read; a line
    // in the contour would be dropped.
    std::vector<std::pair<double, double>> starts;
    std::vector<CubicTo> curves;
    double x = 0, y = 0;
    for (const PathCommand& command : contour) {
        if (const auto* move = std::get_if<MoveTo>(&command)) {
            x = move->x;
            y = move->y;
        } else if (const auto* curve = std::get_if<CubicTo>(&command)) {
            starts.emplace_back(x, y);
            curves.push_back(*curve);
            x = curve->x;
            y = curve->y;
        }
    }
    QList<PathCommand> path{MoveTo{x, y}};
    // The test comes before the decrement, so the unsigned index runs from size - 1 down to 0
    // without wrapping, and an empty list skips the loop. A curve P0, A, B, P1 comes out as P1, B,
    // A, P0.
    for (size_t i = curves.size(); i-- > 0;) {
        const CubicTo& curve = curves[i];
        path.append(CubicTo{curve.x2, curve.y2, curve.x1, curve.y1, starts[i].first, starts[i].second});
    }
    path.append(ClosePath{});
    return path;
}

}  // namespace pictogram_paths

// Five spokes from the centre (7u, r), the first pointing straight up and the others 72 degrees
// apart. With r as half of axis + 6u, the top spoke ends at 2r = axis + 6u, and the two lowest
// tips stay about 0.19r above the baseline.
Box LayoutEngine::_pentastar(const LayoutContext& c, const MathNode& node) const
{
    const double u = c.scale() / 18;
    const double r = (pictogram_paths::axisOf(c) + 6 * u) / 2;
    QList<PathCommand> path;
    for (int i = 0; i < 5; ++i) {
        const double theta = 2 * pictogram_paths::kPi * i / 5 + pictogram_paths::kPi / 2;
        pictogram_paths::segment(path, 7 * u, r, 7 * u + r * std::cos(theta), r + r * std::sin(theta));
    }
    return _strokedBox(path, c, node, 14 * u, 0.8 * pictogram_paths::ruleOf(c));
}

// Three full strokes through the centre on the axis, 60 degrees apart. Unturned, one of them lies
// flat; turned adds 90 degrees, so one stands upright.
Box LayoutEngine::_hexastar(const LayoutContext& c, const MathNode& node, bool turned) const
{
    const double u = c.scale() / 18;
    const double a = pictogram_paths::axisOf(c);
    const double r = 2.3 * a / std::sqrt(3.0);
    // The width follows the real reach of the strokes plus u on each side: 2r is about 2.66a when
    // one stroke is flat, while the turned star reaches only 2r * cos(30°) = 2.3a. Changing r
    // means changing both factors.
    const double w = (turned ? 2.3 * a : 2.65 * a) + 2 * u;
    QList<PathCommand> path;
    for (int i = 0; i < 3; ++i) {
        const double phi = i * pictogram_paths::kPi / 3 + (turned ? pictogram_paths::kPi / 2 : 0);
        pictogram_paths::segment(path, w / 2 - r * std::cos(phi), a - r * std::sin(phi), w / 2 + r * std::cos(phi),
                                 a + r * std::sin(phi));
    }
    return _strokedBox(path, c, node, w, 0.8 * pictogram_paths::ruleOf(c));
}

// Two closed triangles on one circle of radius r about the axis. The box takes its height and
// depth from that circle, a + r and r - a, and its width is 2 * 0.44s = 0.88s.
Box LayoutEngine::_starOfDavid(const LayoutContext& c, const MathNode& node) const
{
    const double s = c.scale();
    const double a = pictogram_paths::axisOf(c);
    const double r = 0.38 * s;
    const double cx = 0.06 * s + r;
    const double cy = -a;
    QList<PathCommand> path;
    // With y growing downwards, -90 degrees is the top of the circle, so the first triangle points
    // up and the second down. Each is closed before the next one moves away.
    for (const double start : {-pictogram_paths::kPi / 2, pictogram_paths::kPi / 2}) {
        for (int j = 0; j < 3; ++j) {
            const double phi = start + 2 * pictogram_paths::kPi * j / 3;
            const double x = cx + r * std::cos(phi);
            const double y = cy + r * std::sin(phi);
            path.append(j == 0 ? PathCommand(MoveTo{x, y}) : PathCommand(LineTo{x, y}));
        }
        path.append(ClosePath{});
    }
    return Box(2 * cx, a + r, r - a, ItemVector{_stroked(path, c, node)});
}

Box LayoutEngine::_octagon(const LayoutContext& c, const MathNode& node) const
{
    const double s = c.scale();
    const double a = pictogram_paths::axisOf(c);
    const double r = 0.35 * s;
    const double cx = 0.05 * s + r;
    const double cy = -a;
    QList<PathCommand> path;
    // The 22.5 degree offset makes the top, bottom and sides flat. Nine points are visited because
    // the ninth falls on the first and so draws the last edge; no close command follows.
    for (int n = 0; n <= 8; ++n) {
        const double phi = n * pictogram_paths::kPi / 4 + pictogram_paths::kPi / 8;
        const double x = cx + r * std::cos(phi);
        const double y = cy + r * std::sin(phi);
        path.append(n == 0 ? PathCommand(MoveTo{x, y}) : PathCommand(LineTo{x, y}));
    }
    return Box(2 * cx, a + r, r - a, ItemVector{_stroked(path, c, node)});
}

// Four corner triangles and a central diamond, filled, with slanted bands left empty between them.
// The points are given with y upwards and flipped by _up before filling.
Box LayoutEngine::_atariBox(const LayoutContext& c, const MathNode& node) const
{
    const double height = 0.694 * c.scale();
    const double width = 0.7333333333333333 * height;
    const double e = width / 2;
    const double f = height / 2;
    // Both g / f and g / e shorten the half sides by the same share, g / (e * f), so the slanted
    // edges stay parallel to the line joining the midpoints of the sides. Each edge ends up 0.075
    // * width from that line, which leaves a band 0.15 * width across.
    const double g = 0.075 * width * std::sqrt(e * e + f * f);
    const double h = e - g / f;
    const double v = f - g / e;
    QList<PathCommand> path;
    // Each row is a corner and the signs that lead from it into the box. Mirrored corners run in
    // opposite directions, which does no harm since the triangles do not overlap.
    const std::array<std::array<double, 4>, 4> corners{
        {{0, 0, 1, 1}, {width, 0, -1, 1}, {width, height, -1, -1}, {0, height, 1, -1}}};
    for (const auto& [x, y, dx, dy] : corners) {
        path.append(MoveTo{x, y});
        path.append(LineTo{x + dx * h, y});
        path.append(LineTo{x, y + dy * v});
        path.append(ClosePath{});
    }
    path.append(MoveTo{e - h, f});
    path.append(LineTo{e, f - v});
    path.append(LineTo{e + h, f});
    path.append(LineTo{e, f + v});
    path.append(ClosePath{});
    return Box(width, height, 0, ItemVector{_filled(_up(path), c, node)});
}

// Three sine curves of one full period, stacked step apart with the middle one on the axis. Each
// is a polyline of 32 pieces from x = u to w - u, and the move at n = 0 keeps it apart from the
// one before.
Box LayoutEngine::_veryHighFrequency(const LayoutContext& c, const MathNode& node) const
{
    const double s = c.scale();
    const double u = s / 18;
    const double a = pictogram_paths::axisOf(c);
    const double w = 14 * u;
    const double amplitude = 0.45 * a;
    const double step = (a + 0.04 * s) / 3;
    QList<PathCommand> path;
    for (const double offset : {-step, 0.0, step}) {
        for (int n = 0; n <= 32; ++n) {
            const double x = u + (w - 2 * u) * n / 32;
            const double y = a + offset + amplitude * std::sin(2 * pictogram_paths::kPi * n / 32);
            path.append(n == 0 ? PathCommand(MoveTo{x, y}) : PathCommand(LineTo{x, y}));
        }
    }
    return _strokedBox(path, c, node, w);
}

Box LayoutEngine::_halfCircle(const LayoutContext& c, const MathNode& node, bool left) const
{
    const double u = c.scale() / 18;
    const double a = pictogram_paths::axisOf(c);
    const double r = 6 * u;
    const double cx = 7 * u;
    const double xe = left ? cx - r : cx + r;
    // The diameter is drawn downwards, then two quarters lead from its foot through (xe, a) back
    // to the top, so the outline meets its own start. The diameter stays at 7u for both values of
    // left; only the bulge changes sides.
    const QList<PathCommand> path{MoveTo{cx, a + r}, LineTo{cx, a - r}, _quarter(true, cx, a - r, xe, a),
                                  _quarter(false, xe, a, cx, a + r)};
    return _strokedBox(path, c, node, 14 * u, 0.8 * pictogram_paths::ruleOf(c));
}

Box LayoutEngine::_bell(const LayoutContext& c, const MathNode& node) const
{
    const double s = c.scale();
    const double u = s / 18;
    const double axisY = pictogram_paths::axisOf(c);
    const double rim = 1.5 * u;
    const double a = 0.06 * s + 1.5 * u;
    const double w = 1.7 * axisY + u;
    const double cx = w / 2;
    // The left shoulder lies a third of the way from the edge to the centre, and f2 is its mirror
    // image. The left and right curves use matching offsets, so an edit to one side needs the same
    // edit on the other.
    const double f = (cx - u) / 3 + u;
    const double f2 = w - f;
    const double yt = 1.9 * axisY;
    const double g = (a + yt) / 2;
    const double h = (a + g) / 2;
    const double l = g + 0.55 * (yt - g);
    const double xr = w - u;
    const QList<PathCommand> body{MoveTo{u, rim},
                                  LineTo{u, a},
                                  CubicTo{u + 0.8 * (f - u), a, f, h, f, g},
                                  CubicTo{f, l, cx - 0.6 * (cx - f), yt, cx, yt},
                                  CubicTo{cx + 0.6 * (f2 - cx), yt, f2, l, f2, g},
                                  CubicTo{f2, h, xr - 0.8 * (xr - f2), a, xr, a},
                                  LineTo{xr, rim},
                                  ClosePath{}};
    QList<PathCommand> path = _up(body);
    // The circle is added after _up, so its negative centre already means above the baseline. It
    // spans 0 to 1.6u and overlaps the body, whose rim is at 1.5u, by 0.1u. Both contours run
    // clockwise on the page, so their windings add up there instead of cancelling.
    path.append(_circle(cx, -0.8 * u, 0.8 * u));
    return Box(w, yt, 0, ItemVector{_filled(path, c, node)});
}

Box LayoutEngine::_earth(const LayoutContext& c, const MathNode& node) const
{
    const double s = c.scale();
    const double w = 1.5 * pictogram_paths::ruleOf(c);
    const double r = 0.2 * s;
    const double width = 2 * r + w + 0.1 * s;
    const double cx = width / 2;
    // The centre is raised by half the stroke as well as the radius, so the outer edge of the ring
    // rests on the baseline.
    const double cy = -r - w / 2;
    QList<PathCommand> path = _circle(cx, cy, r);
    pictogram_paths::segment(path, cx, cy - r, cx, cy - r - 0.4 * s);
    // The bar crosses at r above the ring, 0.2s, which is halfway up the 0.4s stem.
    pictogram_paths::segment(path, cx - 0.14 * s, cy - 2 * r, cx + 0.14 * s, cy - 2 * r);
    // The extra w in the height is half a stroke below the ring's centre line and half a stroke
    // above the end of the stem.
    return Box(width, 2 * r + 0.4 * s + w, 0, ItemVector{_strokedWith(path, c, node, w)});
}

Box LayoutEngine::_wholeNote(const LayoutContext& c, const MathNode& node) const
{
    const double s = c.scale();
    const double cx = 0.31 * s;
    const double cy = -0.17 * s;
    QList<PathCommand> path = pictogram_paths::turnedEllipse(cx, cy, 0.26 * s, 0.17 * s, 0);
    // The hole is a narrower ellipse turned by 0.6 radians, about 34 degrees. It is reversed so
    // that its winding cancels that of the outer ellipse; run the same way, it would be painted
    // over under a nonzero winding fill.
    path.append(pictogram_paths::reversedContour(pictogram_paths::turnedEllipse(cx, cy, 0.11 * s, 0.15 * s, -0.6)));
    return Box(0.62 * s, 0.34 * s, 0, ItemVector{_filled(path, c, node)});
}

}  // namespace orin
