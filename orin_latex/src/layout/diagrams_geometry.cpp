/*
 * Plane geometry for diagram arrows, in coordinates where y grows downwards. A cubic curve between
 * two cell borders is flattened to a polyline, trimmed to make room for the tips, offset to both
 * sides for double lines, cut where labels or crossing arrows need a gap, and finally turned into
 * solid or dashed path commands. Crossings between two polylines supply the places for those gaps.
 * The functions keep no state between calls; the longer loops report their work through an
 * optional charge callback.
 */
#include "orin_latex/src/layout/diagrams_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orin::diagram_geometry {

Point add(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point mul(Point a, double k) { return {a.x * k, a.y * k}; }
double len(Point a) { return std::sqrt(a.x * a.x + a.y * a.y); }

// A zero vector has no direction and yields (1, 0), so callers never divide by zero.
Point unit(Point a)
{
    const double l = len(a);
    return l == 0 ? Point{1, 0} : Point{a.x / l, a.y / l};
}

// Left as seen by someone travelling along the vector on the page: (1, 0), to the right, gives (0,
// -1), which is up.
Point left(Point a) { return {a.y, -a.x}; }

Point angleDirection(double degrees)
{
    const double quarter = degrees / 90;
    // Multiples of 90 degrees come from the table, free of the rounding residue of cos and sin.
    // The bound keeps the cast to qint64 in range and turns infinity away.
    if (quarter == std::floor(quarter) && std::abs(quarter) < 1e15) {
        static constexpr Point kQuarters[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        // The double modulo makes negative turns index correctly: -90 degrees is quarter -1, which
        // becomes 3 and gives (0, -1).
        return kQuarters[((qint64(quarter) % 4) + 4) % 4];
    }
    const double radians = degrees * M_PI / 180;
    return {std::cos(radians), std::sin(radians)};
}

// Tests control1 alone against the first third of the chord. That suits arrowCurve, which puts
// both controls on the thirds for a straight arrow and turns both for a bent one.
bool Curve::straight() const
{
    return len(sub(control1, add(start, mul(sub(end, start), 1.0 / 3)))) < 1e-9;
}

Point Curve::at(double t) const
{
    const double u = 1 - t;
    return add(add(mul(start, u * u * u), mul(control1, 3 * u * u * t)),
               add(mul(control2, 3 * u * t * t), mul(end, t * t * t)));
}

// A straight curve must give exactly two points, because cutPolyline recognises a single segment
// by that count. Other curves become 40 segments.
Polyline Curve::flatten() const
{
    if (straight())
        return {start, end};
    Polyline points;
    points.reserve(41);
    for (int i = 0; i <= 40; ++i)
        points.push_back(at(i / 40.0));
    return points;
}

Point Curve::tangent(double t) const
{
    const double u = 1 - t;
    const Point d = add(add(mul(sub(control1, start), 3 * u * u), mul(sub(control2, control1), 6 * u * t)),
                        mul(sub(end, control2), 3 * t * t));
    // The derivative vanishes where a control point coincides with its end point; the chord then
    // gives the direction.
    return unit(len(d) < 1e-9 ? sub(end, start) : d);
}

// Follows the ray from p along d to the first side it meets. From (0, 0) along (0.6, 0.8) with
// right = 10 and bottom = 4, the steps are 16.7 and 5, so the ray leaves at (3, 4).
Point border(Point p, Point d, const Rect& r)
{
    double step = std::numeric_limits<double>::infinity();
    if (d.x > 1e-9)
        step = std::min(step, (r.right - p.x) / d.x);
    if (d.x < -1e-9)
        step = std::min(step, (r.left - p.x) / d.x);
    if (d.y > 1e-9)
        step = std::min(step, (r.bottom - p.y) / d.y);
    if (d.y < -1e-9)
        step = std::min(step, (r.top - p.y) / d.y);
    // No usable direction, or p already beyond a side the ray faces: the point itself is the
    // border.
    if (std::isinf(step) || std::isnan(step) || step < 0)
        return p;
    return add(p, mul(d, step));
}

namespace {

double totalLength(const Polyline& points)
{
    double total = 0;
    for (size_t i = 1; i < points.size(); ++i)
        total += len(sub(points[i], points[i - 1]));
    return total;
}

// The point at length s along the polyline; the last point past its end.
Point pointAt(const Polyline& points, double s)
{
    double walked = 0;
    for (size_t i = 1; i < points.size(); ++i) {
        const Point seg = sub(points[i], points[i - 1]);
        const double l = len(seg);
        if (walked + l >= s) {
            // A repeated point makes a segment of length zero, which must not reach the division
            // below.
            if (l == 0)
                return points[i - 1];
            return add(points[i - 1], mul(seg, (s - walked) / l));
        }
        walked += l;
    }
    return points.back();
}

}  // namespace

Polyline trimPolyline(const Polyline& points, double startCut, double endCut)
{
    const double total = totalLength(points);
    // When the cuts use up the whole line nothing is left. arrowLines then adds no line but still
    // draws the tips.
    if (points.size() < 2 || total <= startCut + endCut)
        return {};
    Polyline out{pointAt(points, startCut)};
    double walked = 0;
    for (size_t i = 1; i + 1 < points.size(); ++i) {
        walked += len(sub(points[i], points[i - 1]));
        // Strict comparisons keep a vertex that lies exactly on a cut from appearing twice. With
        // vertices at lengths 0, 1, 2, 3 and cuts of 0.5 and 1, the result lies at 0.5, 1 and 2.
        if (walked > startCut && walked < total - endCut)
            out.push_back(points[i]);
    }
    out.push_back(pointAt(points, total - endCut));
    return out;
}

// Shifts points along the normal of the chord between their neighbours; the two ends use their
// single adjoining segment. A positive distance goes to the left of the direction of travel.
Polyline offsetPolyline(const Polyline& points, double distance)
{
    Polyline out;
    out.reserve(points.size());
    const size_t last = points.empty() ? 0 : points.size() - 1;
    for (size_t i = 0; i < points.size(); ++i) {
        const Point a = points[i == 0 ? 0 : i - 1];
        const Point b = points[std::min(i + 1, last)];
        const Point d = a == b ? Point{1, 0} : unit(sub(b, a));
        out.push_back(add(points[i], mul(left(d), distance)));
    }
    return out;
}

Polyline thin(const Polyline& points)
{
    const size_t n = points.size();
    if (n < 4)
        return points;
    // Keeps one point in k: 100 points give k = 2, so indices 0 to 98 in steps of two stay, and
    // the last point is added separately to preserve the end.
    const size_t k = std::max<size_t>(1, n / 40);
    Polyline out;
    for (size_t i = 0; i < n; i += k)
        out.push_back(points[i]);
    if ((n - 1) % k != 0)
        out.push_back(points.back());
    return out;
}

// Samples the line finely, drops the samples inside a knockout or a cut, and returns the surviving
// runs as separate pieces. The ends of a gap are therefore accurate to about one sampling step.
std::vector<Polyline> cutPolyline(const Polyline& points, const std::vector<Rect>& knockouts,
                                  const std::vector<Cut>& cuts, const Charge& charge)
{
    if (knockouts.empty() && cuts.empty())
        return {points};
    const auto removed = [&](Point p) {
        for (const Rect& r : knockouts) {
            if (r.left < p.x && p.x < r.right && r.top < p.y && p.y < r.bottom)
                return true;
        }
        for (const Cut& c : cuts) {
            if (len(sub(p, c.point)) < c.radius)
                return true;
        }
        return false;
    };
    std::vector<Polyline> runs(1);
    const auto take = [&](Point p) {
        if (removed(p)) {
            // A new run opens only if the current one has points, so a stretch of removed samples
            // makes one break.
            if (!runs.back().empty())
                runs.emplace_back();
        } else {
            runs.back().push_back(p);
        }
    };
    for (size_t i = 1; i < points.size(); ++i) {
        const Point p = points[i - 1];
        const Point seg = sub(points[i], p);
        // Steps are at most 0.01 long: a segment of 0.025 gets 3. A length that is not finite
        // falls back to one step, as it could not be converted to an integer.
        const double steps = std::max(1.0, std::ceil(len(seg) / 0.01));
        const qint64 m = std::isfinite(steps) ? qint64(steps) : 1;
        // Charged before the sampling starts, for one unit per step plus one per shape tested: 300
        // steps with one knockout and two cuts cost 1200.
        if (charge)
            charge(m * qint64(1 + knockouts.size() + cuts.size()));
        // The start of a later segment was already taken as the end of the one before.
        for (qint64 j = i == 1 ? 0 : 1; j <= m; ++j)
            take(add(p, mul(seg, double(j) / double(m))));
    }
    std::vector<Polyline> pieces;
    for (const Polyline& run : runs) {
        if (run.size() < 2)
            continue;
        // Samples of a single segment lie on one line, so the two ends describe the run fully.
        pieces.push_back(points.size() == 2 ? Polyline{run.front(), run.back()} : thin(run));
    }
    return pieces;
}

std::vector<Crossing> crossings(const Polyline& a, const Polyline& b, const Charge& charge)
{
    std::vector<Crossing> out;
    if (a.size() < 2 || b.size() < 2)
        return out;
    const auto bounds = [](const Polyline& p) {
        Rect r{p[0].x, p[0].y, p[0].x, p[0].y};
        for (const Point& q : p) {
            r.left = std::min(r.left, q.x);
            r.right = std::max(r.right, q.x);
            r.top = std::min(r.top, q.y);
            r.bottom = std::max(r.bottom, q.y);
        }
        return r;
    };
    const Rect ra = bounds(a), rb = bounds(b);
    // Disjoint bounding boxes cannot cross, which spares both the charge and the pairwise loop.
    if (ra.right < rb.left || rb.right < ra.left || ra.bottom < rb.top || rb.bottom < ra.top)
        return out;
    if (charge)
        charge(qint64(a.size() - 1) * qint64(b.size() - 1));
    for (size_t i = 1; i < a.size(); ++i) {
        const Point p = a[i - 1];
        const Point d = sub(a[i], p);
        for (size_t j = 1; j < b.size(); ++j) {
            const Point r = b[j - 1];
            const Point e = sub(b[j], r);
            const double den = d.x * e.y - d.y * e.x;
            // Parallel and zero-length segments are skipped, which also protects the divisions
            // below. Overlapping collinear lines thus report no crossing.
            if (std::abs(den) < 1e-12)
                continue;
            const Point rp = sub(r, p);
            const double t = (rp.x * e.y - rp.y * e.x) / den;
            const double u = (rp.x * d.y - rp.y * d.x) / den;
            // The ends count, so a crossing at a shared vertex can be reported more than once. The
            // second value is the sine of the angle, 1 for a right angle and 0.5 for 30 degrees;
            // cutCrossed widens the gap as it shrinks.
            if (t >= 0 && t <= 1 && u >= 0 && u <= 1)
                out.push_back({add(p, mul(d, t)), std::abs(den) / (len(d) * len(e))});
        }
    }
    return out;
}

QList<PathCommand> polyline(const Polyline& points)
{
    QList<PathCommand> out;
    if (points.size() < 2)
        return out;
    out.append(MoveTo{points[0].x, points[0].y});
    for (size_t i = 1; i < points.size(); ++i)
        out.append(LineTo{points[i].x, points[i].y});
    return out;
}

QList<PathCommand> dashed(const Polyline& points, double dash, double gap, const Charge& charge)
{
    QList<PathCommand> out;
    // The negated comparisons also reject NaN.
    if (points.size() < 2 || !(dash > 0) || !(gap >= 0))
        return out;
    bool on = true;
    double remaining = dash;
    for (size_t i = 1; i < points.size(); ++i) {
        const Point p = points[i - 1];
        const Point q = points[i];
        // The dash pattern runs on across vertices, so a dash that turns a corner continues
        // without a new MoveTo.
        if (on && (i == 1 || out.isEmpty()))
            out.append(MoveTo{p.x, p.y});
        const Point direction = unit(sub(q, p));
        double rest = len(sub(q, p));
        Point pen = p;
        // With dash 7 and gap 4, a line of length 20 is drawn from 0 to 7 and from 11 to 18, and
        // ends inside a gap.
        while (rest > 0) {
            const double step = std::min(rest, remaining);
            pen = add(pen, mul(direction, step));
            if (charge)
                charge(1);
            if (on)
                out.append(LineTo{pen.x, pen.y});
            remaining -= step;
            rest -= step;
            if (remaining <= 1e-9) {
                on = !on;
                remaining = on ? dash : gap;
                if (remaining <= 0) {
                    // A zero gap: the next dash follows at once.
                    on = true;
                    remaining = dash;
                }
                if (on)
                    out.append(MoveTo{pen.x, pen.y});
            }
        }
    }
    // A dash that would begin right at the end of the line leaves a MoveTo with nothing after it.
    while (!out.isEmpty() && std::holds_alternative<MoveTo>(out.last()))
        out.removeLast();
    return out;
}

double tipCut(DiagramTip tip, bool doubleLine, double length, double halfWidth, double offset, double thickness)
{
    switch (tip) {
    case DiagramTip::arrow:
    case DiagramTip::twoHeads:
    case DiagramTip::harpoon:
    case DiagramTip::harpoonOpposite:
        // Near its point the head opens with slope 0.6 * halfWidth / length, so a double line
        // stops where that slope reaches offset + thickness. For offset 2, thickness 1 and length
        // and halfWidth 3, the cut is 3 * 3 / 1.8 = 5.
        return doubleLine ? (offset + thickness) * length / (0.6 * halfWidth) : thickness;
    default:
        return 0;
    }
}

// The direction points outwards from the line, so arrowLines passes the reversed tangent at the
// start. In local coordinates u runs along that direction and v to its left.
std::vector<QList<PathCommand>> tip(DiagramTip kind, Point point, Point direction, bool doubleLine, double length,
                                    double halfWidth, bool tail)
{
    const Point n = left(direction);
    const auto local = [&](double u, double v) { return add(add(point, mul(direction, u)), mul(n, v)); };
    const auto move = [](Point p) -> PathCommand { return MoveTo{p.x, p.y}; };
    const auto line = [](Point p) -> PathCommand { return LineTo{p.x, p.y}; };
    const auto quad = [](Point c, Point p) -> PathCommand { return QuadTo{c.x, c.y, p.x, p.y}; };
    const auto cubic = [](Point c1, Point c2, Point p) -> PathCommand { return CubicTo{c1.x, c1.y, c2.x, c2.y, p.x, p.y}; };
    const auto head = [&](double u0, bool lower = true, bool upper = true) {
        QList<PathCommand> path;
        if (upper) {
            path.append(move(local(u0 - length, halfWidth)));
            path.append(quad(local(u0 - 0.5 * length, 0.3 * halfWidth), local(u0, 0)));
        } else {
            path.append(move(local(u0, 0)));
        }
        if (lower)
            path.append(quad(local(u0 - 0.5 * length, -0.3 * halfWidth), local(u0 - length, -halfWidth)));
        return path;
    };
    // Reversing the direction at the tail also swaps left and right. The sign undoes this, so a
    // harpoon or hook of one kind lies on the same side of the arrow at either end.
    const double sigma = tail ? -1 : 1;
    switch (kind) {
    case DiagramTip::none:
        return {};
    case DiagramTip::arrow:
        return {head(0)};
    case DiagramTip::twoHeads:
        // The second head sits 0.55 of a head length behind the first.
        return {head(0), head(-0.55 * length)};
    case DiagramTip::harpoon:
        return {head(0, sigma < 0, sigma > 0)};
    case DiagramTip::harpoonOpposite:
        return {head(0, sigma > 0, sigma < 0)};
    case DiagramTip::tail:
        return {{move(local(0, -halfWidth)), quad(local(-0.5 * length, -0.3 * halfWidth), local(-length, 0)),
                 quad(local(-0.5 * length, 0.3 * halfWidth), local(0, halfWidth))}};
    case DiagramTip::bar: {
        const double w = doubleLine ? halfWidth : 0.8 * halfWidth;
        return {{move(local(0, w)), line(local(0, -w))}};
    }
    case DiagramTip::hook:
    case DiagramTip::hookOpposite: {
        const double r = 0.5 * halfWidth;
        const double g = kind == DiagramTip::hook ? sigma : -sigma;
        const double h = g * r;
        // The usual cubic approximation of a quarter circle; 0.4477 and 1.5523 are 1 - kappa and 1
        // + kappa. Two quarters of radius r form a half circle that bulges past the end of the
        // line, and the sign of h picks its side.
        const double kappa = 0.5523;
        return {{move(local(0, 0)), cubic(local(kappa * r, 0), local(r, 0.4477 * h), local(r, h)),
                 cubic(local(r, 1.5523 * h), local(kappa * r, 2 * h), local(0, 2 * h))}};
    }
    }
    return {};
}

}  // namespace orin::diagram_geometry
