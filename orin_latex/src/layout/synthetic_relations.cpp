// Drawn brackets, bars, arrows, junctions, wedges and bag (multiset) relations: stroked paths
// sized from the layout context. Each builder always gives a box and keeps no state.
#include "orin_latex/src/layout/engine.h"
#include "orin_latex/src/layout/synthetic.h"

#include <cmath>
#include <numbers>

namespace orin {
namespace relation_paths {

// The height of the bag signs: 1.375 times the main font's x-height of 0.431 em.
constexpr double kBagSpread = 0.592625;

// Starts a new subpath every time, so a stroke added this way is not connected to the one before.
void line(QList<PathCommand>& path, double x1, double y1, double x2, double y2)
{
    path.append(MoveTo{x1, y1});
    path.append(LineTo{x2, y2});
}

// A quarter ellipse from the path's last point, which the caller names.
void quarter(QList<PathCommand>& path, bool horizontalFirst, double x0, double y0, double x1, double y1)
{
    // The start point is not read back from the path. It only serves to place the control points,
    // so a value that differs from the real last point would distort the curve without breaking
    // it.
    path.append(_quarter(horizontalFirst, x0, y0, x1, y1));
}

double axis(const LayoutContext& c)
{
    return c.c(MathConstant::axisHeight);
}
double rule(const LayoutContext& c)
{
    return c.c(MathConstant::fractionRuleThickness);
}

}  // namespace relation_paths

Box LayoutEngine::_doubleCeilFloor(const LayoutContext& c, const MathNode& node, bool ceiling, bool left) const
{
    const double s = c.scale();
    const double b = 0.08 * s;
    const double span = 0.3 * s;
    const double outer = left ? b : b + span;
    const double inner = left ? b + 0.12 * s : b + span - 0.12 * s;
    const double barEnd = left ? b + span : b;
    const double barY = ceiling ? -0.75 * s : 0.25 * s;
    QList<PathCommand> path;
    relation_paths::line(path, outer, -0.75 * s, outer, 0.25 * s);
    relation_paths::line(path, inner, -0.75 * s, inner, 0.25 * s);
    relation_paths::line(path, outer, barY, barEnd, barY);
    return Box(2 * b + span, 0.75 * s, 0.25 * s, ItemVector{_stroked(path, c, node)});
}

// A quarter bend followed by a straight run along the baseline. The bend starts at x = w / 2 so
// that the outer edge of the stroke falls on x = 0, and the run goes right to the box edge at
// 0.45s with no side space.
Box LayoutEngine::_bracePiece(const LayoutContext& c, const MathNode& node, bool mirrored, bool up) const
{
    const double s = c.scale();
    const double w = 0.08 * s;
    const double r = 0.2 * s;
    const double y0 = up ? r : -r;
    QList<PathCommand> path{MoveTo{w / 2, y0}, _quarter(false, w / 2, y0, r + w / 2, 0), LineTo{0.45 * s, 0}};
    if (mirrored)
        path = _mirrored(path, 0.45 * s);
    return _strokedBox(path, c, node, 0.45 * s, w);
}

// A long arm on the axis, two quarter bends that turn it back, and a shorter arm 2r = 0.22s higher
// that stops at 0.18s of the 0.3s width. Each bend begins exactly where the previous piece ends,
// as the quarter helper requires.
Box LayoutEngine::_hook(const LayoutContext& c, const MathNode& node, bool mirrored) const
{
    const double s = c.scale();
    const double a = relation_paths::axis(c);
    const double w = 0.3 * s;
    const double r = 0.11 * s;
    QList<PathCommand> path{MoveTo{w, a}, LineTo{r, a}};
    relation_paths::quarter(path, true, r, a, 0, a + r);
    relation_paths::quarter(path, false, 0, a + r, r, a + 2 * r);
    path.append(LineTo{0.6 * w, a + 2 * r});
    if (mirrored)
        path = _mirrored(path, w);
    return _strokedBox(path, c, node, w);
}

// The cross stroke is centred on the bar, 0.14s to either side of x = 0.25s, and lies on the axis.
Box LayoutEngine::_barWithStroke(const LayoutContext& c, const MathNode& node) const
{
    const double s = c.scale();
    const double a = relation_paths::axis(c);
    QList<PathCommand> path;
    relation_paths::line(path, 0.25 * s, -0.75 * s, 0.25 * s, 0.25 * s);
    relation_paths::line(path, 0.11 * s, -a, 0.39 * s, -a);
    return Box(0.5 * s, 0.75 * s, 0.25 * s, ItemVector{_stroked(path, c, node)});
}

// Drawn upwards from the baseline and only then moved by _centerOnAxis, so the coordinates need
// not allow for the axis. The heights and the 0.065s stroke match the big form of
// _bagIntersection.
Box LayoutEngine::_bigParallel(const LayoutContext& c, const MathNode& node) const
{
    const double s = c.scale();
    const double u = s / 18;
    const bool display = c.style == MathStyle::display;
    const double h = display ? 1.4 * s : 1.0 * s;
    const double w = display ? 10 * u : 8 * u;
    QList<PathCommand> path;
    relation_paths::line(path, u, 0, u, h);
    relation_paths::line(path, w - u, 0, w - u, h);
    return _centerOnAxis(_strokedBox(path, c, node, w, 0.065 * s), c);
}

// The second stroke is the first moved right by gap. They span 0.08s to 0.48s and 0.30s to 0.70s,
// which leaves 0.08s free on each side of the 0.78s box.
Box LayoutEngine::_doubleBackslash(const LayoutContext& c, const MathNode& node) const
{
    const double s = c.scale();
    const double x = 0.08 * s;
    const double run = 0.4 * s;
    const double gap = 0.22 * s;
    QList<PathCommand> path;
    relation_paths::line(path, x, -0.75 * s, x + run, 0.25 * s);
    relation_paths::line(path, x + gap, -0.75 * s, x + gap + run, 0.25 * s);
    return Box(2 * x + run + gap, 0.75 * s, 0.25 * s, ItemVector{_stroked(path, c, node)});
}

Box LayoutEngine::_steepArrow(const LayoutContext& c, const MathNode& node, double angle) const
{
    const double s = c.scale();
    const double a = relation_paths::axis(c);
    const double length = 0.9 * s;
    const double cosA = std::cos(angle);
    const double sinA = std::sin(angle);
    // The added 0.2s keeps room for the barbs when the shaft is nearly upright: at 90 degrees each
    // reaches about 0.08s sideways, within the 0.1s on its side.
    const double width = std::abs(cosA) * length + 0.2 * s;
    const double tipX = width / 2 + cosA * length / 2;
    const double tipY = -a - sinA * length / 2;
    // The direction from the tip back along the shaft; the barbs open 0.45 radians to either side
    // of it. The sine must be negated here just as in tipY, or the head would not follow the
    // shaft.
    const double back = std::atan2(-sinA, cosA) + std::numbers::pi;
    const double barb = 0.18 * s;
    QList<PathCommand> path;
    relation_paths::line(path, width / 2 - cosA * length / 2, -a + sinA * length / 2, tipX, tipY);
    path.append(MoveTo{tipX + barb * std::cos(back + 0.45), tipY + barb * std::sin(back + 0.45)});
    path.append(LineTo{tipX, tipY});
    path.append(LineTo{tipX + barb * std::cos(back - 0.45), tipY + barb * std::sin(back - 0.45)});
    const double half = std::abs(sinA) * length / 2;
    return Box(width, a + half, half - a, ItemVector{_stroked(path, c, node)});
}

// Two curves rise from the bottom corners and merge at the top centre. Both have their last
// control point at x = mid, so they arrive vertically and run together as one stem. Arrowheads go
// either on that stem or on the two feet.
Box LayoutEngine::_accumulate(const LayoutContext& c, const MathNode& node, bool headAtJoin, bool turned) const
{
    const double s = c.scale();
    const double w = 12 * s / 18;
    const double mid = w / 2;
    const double e = 0.6 * mid;
    const double yb = -0.194 * s;
    const double yt = 0.694 * s;
    const double y1 = yt - (0.431 * s + 0.194 * s);
    const double yc = 0.6 * (y1 - yb) + yb;
    const double yd = y1 + 0.3 * (yt - y1);
    QList<PathCommand> path{MoveTo{0, yb}, CubicTo{e, yc, mid, yd, mid, yt}, MoveTo{w, yb},
                            CubicTo{w - e, yc, mid, yd, mid, yt}};
    // Draws an open head with its tip at (x, y), pointing along (dx, dy). Only the direction
    // counts, not the length, because the angle comes from atan2.
    const auto head = [&path, s](double x, double y, double dx, double dy) {
        const double back = std::atan2(dy, dx) + std::numbers::pi;
        path.append(MoveTo{x + 0.2 * s * std::cos(back + 0.6), y + 0.2 * s * std::sin(back + 0.6)});
        path.append(LineTo{x, y});
        path.append(LineTo{x + 0.2 * s * std::cos(back - 0.6), y + 0.2 * s * std::sin(back - 0.6)});
    };
    if (headAtJoin) {
        head(mid, yt, 0, 1);
    } else {
        // The direction runs from the first control point to the foot, so each head carries on the
        // line of its curve.
        head(0, yb, -e, yb - yc);
        head(w, yb, e, yb - yc);
    }
    // The flip comes after the heads are added so that they turn too. With yt + yb = 0.5s, a point
    // at 0.694s lands on -0.194s and the other way round.
    if (turned) {
        // Upside down within the same vertical extent: y becomes (yt + yb) - y.
        QList<PathCommand> turnedPath;
        for (const PathCommand& command : _up(path)) turnedPath.append(translatedCommand(command, 0, yt + yb));
        path = turnedPath;
    }
    return _strokedBox(path, c, node, w);
}

// A two-headed arrow g above the axis and a plain bar g below it. The lower barbs dip to about
// 0.059s below the axis while the bar lies at about 0.108s, so raising half or lowering g eats
// into a gap of only about 0.05s between their centre lines.
Box LayoutEngine::_leftRightArrowEq(const LayoutContext& c, const MathNode& node) const
{
    const double s = c.scale();
    const double u = s / 18;
    const double a = relation_paths::axis(c);
    const double m = 0.75 * u;
    const double g = 0.2155 * s / 2;
    const double yArrow = a + g;
    const double yBar = a - g;
    const double head = 3 * u;
    const double half = 0.16656 * s;
    const double end = 14 * u - m;
    QList<PathCommand> path;
    relation_paths::line(path, m, yArrow, end, yArrow);
    path.append(MoveTo{end - head, yArrow + half});
    path.append(LineTo{end, yArrow});
    path.append(LineTo{end - head, yArrow - half});
    path.append(MoveTo{m + head, yArrow + half});
    path.append(LineTo{m, yArrow});
    path.append(LineTo{m + head, yArrow - half});
    relation_paths::line(path, u, yBar, 13 * u, yBar);
    return _strokedBox(path, c, node, 14 * u);
}

// Three spokes 120 degrees apart from a centre on the axis. The subtraction makes angle 0 point
// left and, with y growing downwards, 90 degrees point up. The box is that of the full circle, so
// it does not change with angle.
Box LayoutEngine::_junction(const LayoutContext& c, const MathNode& node, double angle) const
{
    const double s = c.scale();
    const double a = relation_paths::axis(c);
    const double r = 0.32 * s;
    const double cx = 0.06 * s + r;
    const double cy = -a;
    QList<PathCommand> path;
    for (const double phi : {angle, angle + 2 * std::numbers::pi / 3, angle - 2 * std::numbers::pi / 3})
        relation_paths::line(path, cx, cy, cx - r * std::cos(phi), cy - r * std::sin(phi));
    return Box(2 * cx, a + r, r - a, ItemVector{_stroked(path, c, node)});
}

// The ring and the square have the same half width r, so both give the same box. The ends of the
// wedge lie about 0.83r from the centre, since 0.55² + 0.62² is about 0.69, which keeps them
// inside the ring as well as the square.
Box LayoutEngine::_circledWedge(const LayoutContext& c, const MathNode& node, bool vee, bool square) const
{
    const double s = c.scale();
    const double a = relation_paths::axis(c);
    const double r = 0.32 * s;
    const double cx = 0.06 * s + r;
    const double cy = -a;
    const double v = 0.62 * r;
    QList<PathCommand> path;
    if (square)
        path = {MoveTo{cx - r, cy - r}, LineTo{cx + r, cy - r}, LineTo{cx + r, cy + r}, LineTo{cx - r, cy + r},
                ClosePath{}};
    else
        path = _circle(cx, cy, r);
    // With y growing downwards, adding v puts the apex below the centre, which gives the vee; the
    // wedge is the same shape with the two heights exchanged.
    const double yApex = vee ? cy + v : cy - v;
    const double yEnds = vee ? cy - v : cy + v;
    path.append(MoveTo{cx - 0.55 * r, yEnds});
    path.append(LineTo{cx, yApex});
    path.append(LineTo{cx + 0.55 * r, yEnds});
    return Box(2 * cx, a + r, r - a, ItemVector{_stroked(path, c, node)});
}

Box LayoutEngine::_merge(const LayoutContext& c, const MathNode& node) const
{
    const double s = c.scale();
    const double u = s / 18;
    const double a = 1.1 * u;
    const double end = 16 * u - a;
    const double d = a + 0.65 * (end - a);
    const double e = (a + d) / 2;
    const double yt = 0.694 * s;
    // Shifting the second peak by end - d makes its right foot land exactly on end. In units of u,
    // the first peak spans 1.1 to 10.07 and the second 5.93 to 14.9, so their inner legs cross.
    const double t = end - d;
    const QList<PathCommand> path{MoveTo{a, 0},     LineTo{e, yt},     LineTo{d, 0},
                                  MoveTo{a + t, 0}, LineTo{e + t, yt}, LineTo{end, 0}};
    return _strokedBox(path, c, node, 16 * u);
}

// A stem above the axis splits into two curves that touch the baseline and turn up at the ends,
// with a bar along the axis. The right half mirrors the left through x = w - x, which holds only
// while cx is w / 2.
Box LayoutEngine::_moo(const LayoutContext& c, const MathNode& node) const
{
    const double s = c.scale();
    const double u = s / 18;
    const double axisY = relation_paths::axis(c);
    const double w = 14 * u;
    const double cx = 7 * u;
    const double a = 2 * u;
    const double f = a + 0.4 * (cx - a);
    const double g = 0.3 * axisY;
    const double h = 0.55 * g;
    QList<PathCommand> path{MoveTo{cx, 2 * axisY},
                            LineTo{cx, axisY},
                            CubicTo{cx, 0.45 * axisY, f + 0.55 * (cx - f), 0, f, 0},
                            CubicTo{f - 0.55 * (f - a), 0, a, h, a, g},
                            MoveTo{cx, axisY},
                            CubicTo{cx, 0.45 * axisY, w - f - 0.55 * (w - f - cx), 0, w - f, 0},
                            CubicTo{w - f + 0.55 * (f - a), 0, w - a, h, w - a, g}};
    relation_paths::line(path, a, axisY, w - a, axisY);
    return _strokedBox(path, c, node, w);
}

Box LayoutEngine::_subbag(const LayoutContext& c, const MathNode& node, bool mirrored) const
{
    const double s = c.scale();
    const double u = s / 18;
    const double a = relation_paths::axis(c);
    const double w = 14 * u;
    const double m = 1.5 * u;
    const double height = relation_paths::kBagSpread * s;
    const double gap = 0.2155 * s;
    // The cup and the bar under it are centred on the axis as one piece: yt lies (height + gap) /
    // 2 above it, and the bar at yb - gap lies the same distance below.
    const double yt = a + (height + gap) / 2;
    const double yb = yt - height;
    const double ym = (yt + yb) / 2;
    QList<PathCommand> path{MoveTo{w - m, yt}, LineTo{w / 2, yt}};
    relation_paths::quarter(path, true, w / 2, yt, m, ym);
    relation_paths::quarter(path, false, m, ym, w / 2, yb);
    path.append(LineTo{w - m, yb});
    const double xp = (w - m) - 0.4 * (w - 2 * m);
    // The plus has equal arms and keeps 0.12s from the top and bottom of the cup, so p is about
    // 0.176s. Its centre sits at 8.1u, right of the middle and away from the curved side.
    const double p = (height - 0.24 * s) / 2;
    relation_paths::line(path, xp, ym + p, xp, ym - p);
    relation_paths::line(path, xp - p, ym, xp + p, ym);
    relation_paths::line(path, m, yb - gap, w - m, yb - gap);
    // Mirroring comes last so that the plus moves over together with the cup.
    if (mirrored)
        path = _mirrored(path, w);
    return _strokedBox(path, c, node, w);
}

Box LayoutEngine::_bagElement(const LayoutContext& c, const MathNode& node, bool mirrored) const
{
    const double s = c.scale();
    const double u = s / 18;
    const double a = relation_paths::axis(c);
    const double w = 12 * u;
    const double m = 1.5 * u;
    const double height = relation_paths::kBagSpread * s;
    const double yt = a + height / 2;
    const double yb = a - height / 2;
    // The arms meet the curve one u right of the middle, which makes the rounded part wider than
    // in _subbag.
    const double xj = w / 2 + u;
    QList<PathCommand> path{MoveTo{w - m, yt}, LineTo{xj, yt}};
    relation_paths::quarter(path, true, xj, yt, m, a);
    relation_paths::quarter(path, false, m, a, xj, yb);
    path.append(LineTo{w - m, yb});
    relation_paths::line(path, m, a, w - m, a);
    const double xv = (w - m) - 0.47 * (w - 2 * m);
    // This upright crosses the middle bar to form the plus. It keeps the same 0.12s from the arms
    // as the plus in _subbag.
    relation_paths::line(path, xv, yt - 0.12 * s, xv, yb + 0.12 * s);
    if (mirrored)
        path = _mirrored(path, w);
    return _strokedBox(path, c, node, w);
}

Box LayoutEngine::_bagIntersection(const LayoutContext& c, const MathNode& node, bool big) const
{
    const double s = c.scale();
    const double u = s / 18;
    const bool display = c.style == MathStyle::display;
    // Only the big form depends on the style: 20u wide and 1.4s high in display, 15u and 1.0s
    // elsewhere. The small form is 12u by 0.5552s in every style.
    const double w = !big ? 12 * u : display ? 20 * u : 15 * u;
    const double hc = !big ? 0.5552 * s : display ? 1.4 * s : 1.0 * s;
    const double stroke = big ? 0.065 * s : 1.2 * relation_paths::rule(c);
    const double x0 = big ? 2 * stroke + u : 2 * 0.04 * s + u;
    QList<PathCommand> path{MoveTo{u, 0}, LineTo{u, 2 * hc / 3}};
    relation_paths::quarter(path, false, u, 2 * hc / 3, w / 2, hc);
    relation_paths::quarter(path, true, w / 2, hc, w - u, 2 * hc / 3);
    path.append(LineTo{w - u, 0});
    // The same p sets half the width and half the height of the plus, so its arms are equal. In
    // the small form p is about 0.198s around a centre at about 0.261s, which keeps the plus
    // between the baseline and the arch.
    const double p = (w - 2 * x0) / 2;
    relation_paths::line(path, x0, 0.47 * hc, w - x0, 0.47 * hc);
    relation_paths::line(path, w / 2, 0.47 * hc - p, w / 2, 0.47 * hc + p);
    const Box box = _strokedBox(path, c, node, w, stroke);
    // The big form is centred on the axis, while the small one keeps its feet on the baseline.
    return big ? _centerOnAxis(box, c) : box;
}

Box LayoutEngine::_wave(const LayoutContext& c, const MathNode& node, bool looped) const
{
    const double s = c.scale();
    const double axisY = relation_paths::axis(c);
    const double w = 1.2 * s;
    const double p = w / 4;
    const double a = 0.12 * s;
    const double y0 = -axisY;
    const double rho = p / (2 * std::numbers::pi);
    // A factor above 1 makes the traced point move backwards for part of each turn, and that is
    // what closes the loops; at 1 or less there would be none.
    const double lambda = 2.2 * rho;
    QList<PathCommand> path{MoveTo{0, y0}};
    for (int j = 0; j < 4; ++j) {
        const double xj = j * p;
        if (!looped) {
            // A cubic with both control points at the same offset peaks at three quarters of it,
            // so 1.3a gives 0.975a and the curve stays within the a allowed in the box.
            const double bulge = y0 + (j % 2 == 0 ? -1 : 1) * 1.3 * a;
            path.append(CubicTo{xj + p / 3, bulge, xj + 2 * p / 3, bulge, xj + p, y0});
            continue;
        }
        // Starting at n = 1 avoids repeating the current point. At n = 24 the sine term vanishes
        // and x is xj + p, where the next loop begins.
        for (int n = 1; n <= 24; ++n) {
            const double phi = 2 * std::numbers::pi * n / 24;
            path.append(LineTo{xj + rho * phi - lambda * std::sin(phi), y0 - lambda * (1 - std::cos(phi))});
        }
    }
    // The loops rise 2 * lambda = 4.4 * rho above the axis, which is the term added here; changing
    // the factor 2.2 means changing 4.4 too.
    const double height = looped ? axisY + 4.4 * p / (2 * std::numbers::pi) : axisY + a;
    return Box(w, height, a - axisY, ItemVector{_stroked(path, c, node)});
}

}  // namespace orin
