/*
 * Draws the arrows by code point. `drawArrow` picks a recipe: either a builder makes a rightwards
 * arrow around the origin, which is then turned and perhaps paired, or `path` puts a shaft and
 * head along a list of points. Both ways end in `centred`, which sets the side margins and the
 * height on the line, so recipes may use any convenient origin. Turning and moving keep the
 * winding, so solids and holes survive them.
 */
#include "orin_latex/src/layout/drawn_arrows.h"

#include "orin_latex/src/layout/dingbat_outlines.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace orin::dingbats::detail {

namespace {

// Directions in degrees, anticlockwise from the right.
constexpr std::array<int, 4> kLurd = {180, 90, 0, 270};
// The two diagonal tables differ only in their first two entries; which one fits depends on the
// order of directions in the code point range.
constexpr std::array<int, 4> kDiag1 = {45, 135, 315, 225};
constexpr std::array<int, 4> kDiag2 = {135, 45, 315, 225};
// Each pair is the direction of the first leg, then that of the leg carrying the head. Ranges of
// four code points use only the first four pairs.
constexpr std::array<std::pair<int, int>, 8> kPairs = {
    {{270, 180}, {270, 0}, {90, 180}, {90, 0}, {180, 90}, {0, 90}, {180, 270}, {0, 270}}};

// A rightwards arrow (or arrowhead) with its tail at -L, its tip at L and its axis at 0.
using Builder = Drawing (*)(double halfLength);

// Turns a residue such as 6e-17 for the cosine of 90° into 0, so upright arrows keep straight
// edges.
double roundedTo9(double v) { return std::round(v * 1e9) / 1e9; }

// cos and sin rounded to nine decimals, so multiples of 90° are exact.
Point unit(double degrees) {
    const double t = degrees * std::numbers::pi / 180;
    return {roundedTo9(std::cos(t)), roundedTo9(std::sin(t))};
}

Drawing turned(Drawing drawing, double degrees) {
    const Point u = unit(degrees);
    for (Polygon& poly : drawing) {
        // Rotates anticlockwise about the origin: at 90° the point (1, 0) goes to (0, 1).
        for (Point& p : poly)
            p = {p.x * u.x - p.y * u.y, p.x * u.y + p.y * u.x};
    }
    return drawing;
}

Drawing moved(Drawing drawing, double dx, double dy) {
    for (Polygon& poly : drawing) {
        for (Point& p : poly)
            p = {p.x + dx, p.y + dy};
    }
    return drawing;
}

Polygon head(double hw, double hl, double x) {
    return polygon({{x, 0}, {x - hl, hw}, {x - hl, -hw}});
}

Polygon rect(double h, double x0, double x1) { return box(x0, -h, x1, h); }

// The polygon offset 0.035 em inwards with mitred corners.
Polygon inset(const Polygon& points) {
    // Clockwise order comes first because only then does the right normal point into the polygon.
    const Polygon p = polygon(points);
    const size_t n = p.size();
    Polygon result(n);
    auto rightNormal = [](Point from, Point to) {
        const double dx = to.x - from.x, dy = to.y - from.y;
        const double length = std::hypot(dx, dy);
        return Point{dy / length, -dx / length};
    };
    for (size_t i = 0; i < n; ++i) {
        // Indices wrap around, since a closed outline has a corner at every point, unlike the open
        // ends of a stroked polyline.
        const Point a = rightNormal(p[(i + n - 1) % n], p[i]);
        const Point b = rightNormal(p[i], p[(i + 1) % n]);
        const Point m{a.x + b.x, a.y + b.y};
        // Same mitre as for strokes: the new corner lies 0.035 from both edges. The shape must be
        // thicker than two walls; a shaft of half-width 0.09 keeps a hollow of half-width 0.055.
        const double scale = 0.035 / (a.x * m.x + a.y * m.y);
        result[i] = {p[i].x + m.x * scale, p[i].y + m.y * scale};
    }
    return result;
}

// A hollow outline with a wall 0.035 em thick.
Drawing white(const Polygon& points) { return {polygon(points), reversed(inset(points))}; }

// Leaves 0.06 em on each side and puts the middle of the bounds, not the arrow's own axis, at
// 0.25. A shape from -0.44 to 0.44 moves right by 0.5 and gets width 1. The drawing must have at
// least one point.
DrawnSymbol centred(const Drawing& drawing) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    double left = inf, right = -inf, bottom = inf, top = -inf;
    for (const Polygon& poly : drawing) {
        for (const Point& p : poly) {
            left = std::min(left, p.x);
            right = std::max(right, p.x);
            bottom = std::min(bottom, p.y);
            top = std::max(top, p.y);
        }
    }
    return shape(moved(drawing, 0.06 - left, kAxis - (bottom + top) / 2), right - left + 0.12);
}

// Builders.

Drawing plain(double l) { return {arrow(0.03, 0.12, 0.22, -l, l, 0)}; }

// One outline with both heads, each 0.22 long, so l has to exceed 0.22 for any shaft to remain.
Drawing twoWay(double l) {
    return {polygon({{-l, 0}, {-l + 0.22, 0.12}, {-l + 0.22, 0.03}, {l - 0.22, 0.03},
                     {l - 0.22, 0.12}, {l, 0}, {l - 0.22, -0.12}, {l - 0.22, -0.03},
                     {-l + 0.22, -0.03}, {-l + 0.22, -0.12}})};
}

Drawing dashed(double l) {
    Drawing drawing{head(0.12, 0.22, l)};
    // Three dashes and two gaps of 0.07 cover 2l - 0.2, so the last dash runs 0.02 into the head.
    // For l = 0.44 a dash is 0.18 long, and they start at -0.44, -0.19 and 0.06.
    const double c = (2 * l - 0.34) / 3;
    for (int k = 0; k < 3; ++k) {
        const double x = -l + k * (c + 0.07);
        drawing.push_back(rect(0.03, x, x + c));
    }
    return drawing;
}

// The tip stops where the bar begins, so the whole drawing still spans -l to l.
Drawing toBar(double l) { return {arrow(0.03, 0.12, 0.22, -l, l - 0.06, 0), rect(0.16, l - 0.06, l)}; }

Drawing doubleStroke(double l) {
    return joined(plain(l), {box(-0.16, -0.1, -0.10, 0.1), box(-0.04, -0.1, 0.02, 0.1)});
}

Drawing black(double l) { return {arrow(0.065, 0.2, 0.3, -l, l, 0)}; }

Drawing hollow(double l) { return white(arrow(0.09, 0.24, 0.34, -l, l, 0)); }

// The second tip sits 0.16 behind the first while a head is 0.22 long, so the heads overlap by
// 0.06.
Drawing twoHeads(double l) { return {arrow(0.03, 0.12, 0.22, -l, l, 0), head(0.12, 0.22, l - 0.16)}; }

Drawing hollowFromBar(double l) {
    // The hollow arrow's tail starts at the bar's right edge. The two short strokes begin at the
    // shaft's half-width, 0.08, so they stay outside its hollow.
    const double x0 = 0.06 - l;
    return joined(white(arrow(0.08, 0.22, 0.3, x0, l, 0)),
                  {rect(0.22, -l, x0), box(-0.06, 0.08, 0, 0.2), box(-0.06, -0.2, 0, -0.08)});
}

// Ignores the half-length and has a fixed size; the parameter is there to match Builder.
Drawing arrowhead(double) { return {polygon({{0.3, 0}, {-0.22, 0.3}, {-0.22, -0.3}})}; }

Drawing notchedArrowhead(double) {
    return {polygon({{0.3, 0}, {-0.24, 0.3}, {-0.1, 0}, {-0.24, -0.3}})};
}

// Composers.

DrawnSymbol aimed(Builder builder, int angle) {
    // Half-lengths are 0.42 on diagonals, 0.4 for vertical and 0.44 for horizontal arrows. 270
    // leaves 90 modulo 180 and so counts as vertical.
    const double l = angle % 90 != 0 ? 0.42 : angle % 180 != 0 ? 0.4 : 0.44;
    return centred(turned(builder(l), angle));
}

DrawnSymbol twin(Builder builder, int a, int b) {
    const bool horizontal = a % 180 == 0;
    // The arrows' axes are 0.34 apart. The first goes on top of a horizontal pair or at the left
    // of a vertical one. Only a is tested, so b must lie on the same axis.
    const double dx = horizontal ? 0 : -0.17, dy = horizontal ? 0.17 : 0;
    const double l = horizontal ? 0.44 : 0.4;
    return centred(joined(moved(turned(builder(l), a), dx, dy),
                          moved(turned(builder(l), b), -dx, -dy)));
}

DrawnSymbol bent(int a, int b, ArrowStyle style, double la, double lb) {
    const Point u = unit(a), v = unit(b);
    // The legs meet at p. Directions 0 and 270 with lengths 0.55 and 0.45 give (0, 0), (0.55, 0)
    // and (0.55, -0.45), with the head pointing down.
    const Point p{la * u.x, la * u.y};
    return centred(path({{0, 0}, p, {p.x + lb * v.x, p.y + lb * v.y}}, style));
}

DrawnSymbol curved(int a, int b) {
    const Point u = unit(a), v = unit(b);
    // Centre of a quarter circle that leaves the first leg at 0.1u and joins the second at 0.42u +
    // 0.32v. The bend is smooth only when a and b are perpendicular.
    const Point c{0.1 * u.x + 0.32 * v.x, 0.1 * u.y + 0.32 * v.y};
    Polygon points{{0, 0}};
    for (int k = 0; k <= 12; ++k) {
        const double t = k * std::numbers::pi / 24;
        points.push_back({c.x + 0.32 * (-v.x * std::cos(t) + u.x * std::sin(t)),
                          c.y + 0.32 * (-v.y * std::cos(t) + u.y * std::sin(t))});
    }
    points.push_back({c.x + 0.32 * u.x + 0.3 * v.x, c.y + 0.32 * u.y + 0.3 * v.y});
    return centred(path(points, kHeavy));
}

DrawnSymbol circledArrow(int angle) {
    Drawing drawing{circle(0, 0, 0.4)};
    // The reversal comes after turning and cuts the arrow out of the disc. The arrow has to lie
    // wholly inside the circle for this to work.
    for (const Polygon& p : turned({arrow(0.065, 0.17, 0.2, -0.27, 0.27, 0)}, angle))
        drawing.push_back(reversed(p));
    return centred(drawing);
}

DrawnSymbol uShaped(int angle) {
    Polygon points{{-0.25, -0.2}, {0, -0.2}};
    // The arc stops 10° short of both ends, because reaching 90° would repeat the points (0, -0.2)
    // and (0, 0.2), and a zero-length segment has no normal.
    for (const Point& p : arc(0.2, -80, 80))
        points.push_back(p);
    points.push_back({0, 0.2});
    points.push_back({-0.25, 0.2});
    return centred(turned(path(points), angle));
}

DrawnSymbol cornerArrows() {
    Drawing drawing;
    // One bent arrow around the lower right corner, turned about the origin to serve all four
    // corners.
    for (int angle : {0, 90, 180, 270})
        drawing = joined(drawing, turned(path({{0.02, -0.3}, {0.3, -0.3}, {0.3, -0.02}}, kSmall), angle));
    return centred(drawing);
}

DrawnSymbol hookedSlant() {
    // The head is two strokes from the tip, a straight barb and a curved hook, so `path` with its
    // solid triangle cannot be used.
    return centred({polyline({{0, -0.15}, {0.26, 0.65}}, 0.03),
                    polyline({{0.26, 0.65}, {0.08, 0.5}}, 0.03),
                    polyline({{0.26, 0.65}, {0.37, 0.62}, {0.44, 0.54}, {0.45, 0.44}}, 0.03)});
}

DrawnSymbol hookedBackslant() {
    return centred(joined(
        path({{0.1, 0.65}, {0.36, -0.15}}),
        {polyline({{0.115, 0.6}, {0.1, 0.65}, {0.05, 0.75}, {-0.04, 0.8}, {-0.14, 0.77}}, 0.03)}));
}

}  // namespace

Polygon arc(double r, double a0, double a1) {
    // Steps are at most 10°: from 65 to -245 there are 31 steps and 32 points. a1 below a0 runs
    // clockwise; the angles must differ, since n is a divisor.
    const int n = int(std::ceil(std::abs(a1 - a0) / 10));
    Polygon points;
    for (int i = 0; i <= n; ++i) {
        const double t = (a0 + i * (a1 - a0) / n) * std::numbers::pi / 180;
        points.push_back({r * std::cos(t), r * std::sin(t)});
    }
    return points;
}

Drawing path(const Polygon& q, ArrowStyle style) {
    const Point tip = q.back();
    Point base = q.front();
    size_t stop = 0;
    double remaining = style.headLength;
    // Walks back from the tip until the head length is used up, across joints if needed: a head of
    // 0.2 on a last segment of 0.15 takes 0.05 from the one before. If the whole line is shorter
    // than the head, base stays at the first point. At least two points are needed.
    for (size_t i = q.size() - 1; i >= 1; --i) {
        const double g = std::hypot(q[i].x - q[i - 1].x, q[i].y - q[i - 1].y);
        if (remaining <= g) {
            base = {q[i].x + (q[i - 1].x - q[i].x) * remaining / g,
                    q[i].y + (q[i - 1].y - q[i].y) * remaining / g};
            stop = i;
            break;
        }
        remaining -= g;
    }
    // The shaft keeps the points before the head's base, then runs on 0.3 of the way towards the
    // tip, so shaft and head overlap without a seam even where the line bends.
    Polygon shaft(q.begin(), q.begin() + std::ptrdiff_t(stop));
    shaft.push_back(base);
    shaft.push_back({base.x + 0.3 * (tip.x - base.x), base.y + 0.3 * (tip.y - base.y)});
    const double length = std::hypot(tip.x - base.x, tip.y - base.y);
    const Point u{(tip.x - base.x) / length, (tip.y - base.y) / length};
    const Point v{-u.y, u.x};
    // headWidth is applied to both sides of the axis, so the head is twice as wide as this value.
    const double hw = style.headWidth;
    return {polyline(shaft, style.shaft),
            polygon({tip, {base.x + hw * v.x, base.y + hw * v.y},
                     {base.x - hw * v.x, base.y - hw * v.y}})};
}

// The cases and ranges do not overlap, so their order does not matter, but the table used with a
// range must have an entry for each of its code points.
DrawnSymbol drawArrow(uint32_t cp) {
    auto in = [cp](uint32_t first, uint32_t last) { return cp >= first && cp <= last; };
    // The offset into a range is the table index: 0x2B61 less 0x2B60 is 1, which kLurd maps to 90,
    // an upward arrow.
    auto index = [cp](uint32_t first) { return size_t(cp - first); };
    if (in(0x2B00, 0x2B03)) return aimed(hollow, kDiag1[index(0x2B00)]);
    if (in(0x2B08, 0x2B0B)) return aimed(black, kDiag1[index(0x2B08)]);
    if (in(0x2B0E, 0x2B11)) {
        constexpr std::array<std::pair<int, int>, 4> tips = {{{0, 270}, {0, 90}, {180, 270}, {180, 90}}};
        const auto [a, b] = tips[index(0x2B0E)];
        return bent(a, b, kThin, 0.55, 0.45);
    }
    switch (cp) {
    case 0x2B4D: return centred(path({{0.12, 0.8}, {0.32, 0.42}, {0.1, 0.32}, {0.3, -0.12}}));
    case 0x2B4E: return centred(path({{0, 0}, {0.18, 0.5}}));
    case 0x2B4F: return centred(path({{0, 0.5}, {0.18, 0}}));
    case 0x2B5A: return hookedSlant();
    case 0x2B5B: return hookedBackslant();
    case 0x2B5C: return centred(path({{0, -0.15}, {0.16, -0.15}, {0.4, 0.65}}));
    case 0x2B5D: return centred(path({{0, 0.65}, {0.16, 0.65}, {0.4, -0.15}}));
    case 0x2B5E: return centred(path({{0, 0.65}, {0.16, -0.12}, {0.62, 0.45}}));
    case 0x2B5F: return centred(path({{0, 0.45}, {0.1, 0}, {0.42, 0.32}}));
    case 0x2B64: return aimed(twoWay, 0);
    case 0x2B65: return aimed(twoWay, 90);
    // Both circular arrows cover 310° and leave a 50° opening at the top; this one runs clockwise,
    // the next anticlockwise.
    case 0x2B6E: return centred(path(arc(0.3, 65, -245)));
    case 0x2B6F: return centred(path(arc(0.3, 115, 425)));
    case 0x2B7E: return twin(toBar, 0, 180);
    case 0x2B7F: return twin(toBar, 90, 270);
    case 0x2B80: return twin(plain, 180, 0);
    case 0x2B81: return twin(plain, 90, 270);
    case 0x2B82: return twin(plain, 0, 180);
    case 0x2B83: return twin(plain, 270, 90);
    case 0x2B94: return cornerArrows();
    case 0x2BB8: return aimed(hollowFromBar, 90);
    default: break;
    }
    if (in(0x2B60, 0x2B63)) return aimed(plain, kLurd[index(0x2B60)]);
    if (in(0x2B66, 0x2B69)) return aimed(plain, kDiag2[index(0x2B66)]);
    if (in(0x2B6A, 0x2B6D)) return aimed(dashed, kLurd[index(0x2B6A)]);
    if (in(0x2B70, 0x2B73)) return aimed(toBar, kLurd[index(0x2B70)]);
    if (in(0x2B76, 0x2B79)) return aimed(toBar, kDiag2[index(0x2B76)]);
    if (in(0x2B7A, 0x2B7D)) return aimed(doubleStroke, kLurd[index(0x2B7A)]);
    if (in(0x2B84, 0x2B87)) {
        // Passing the same angle twice gives a pair pointing the same way, unlike the opposed
        // pairs in the switch.
        const int d = kLurd[index(0x2B84)];
        return twin(plain, d, d);
    }
    if (in(0x2B88, 0x2B8B)) return circledArrow(kLurd[index(0x2B88)]);
    // The unturned U ends in a head pointing left, so these turns give left, up, right and down in
    // that order.
    if (in(0x2B8C, 0x2B8F)) return uShaped(std::array{0, 270, 180, 90}[index(0x2B8C)]);
    if (in(0x2B90, 0x2B93)) {
        const auto [a, b] = kPairs[index(0x2B90)];
        return bent(a, b, kThin, 0.4, 0.55);
    }
    if (in(0x2B98, 0x2B9B)) return aimed(notchedArrowhead, kLurd[index(0x2B98)]);
    if (in(0x2B9C, 0x2B9F)) return aimed(arrowhead, kLurd[index(0x2B9C)]);
    if (in(0x2BA0, 0x2BA7)) {
        const auto [a, b] = kPairs[index(0x2BA0)];
        return bent(a, b, kThin, 0.32, 0.6);
    }
    if (in(0x2BA8, 0x2BAF)) {
        const auto [a, b] = kPairs[index(0x2BA8)];
        return curved(a, b);
    }
    if (in(0x2BB0, 0x2BB7)) {
        const auto [a, b] = kPairs[index(0x2BB0)];
        return bent(a, b, kHeavy, 0.4, 0.55);
    }
    // U+2BEC–U+2BEF; the caller passes members only.
    return aimed(twoHeads, kLurd[std::min<size_t>(index(0x2BEC), 3)]);
}

}  // namespace orin::dingbats::detail
