/*
 * Computes a path's tight bounding box and the text form of its commands. bounds() fills its cache
 * on first use through computeBounds(), which sends each command to one BoundsWalk; the walk
 * carries the current point along, since curves start where the previous command ended. No member
 * edits the command list, so the cached box needs no reset.
 */
#include "orin_latex/src/font/glyph_path.h"

#include "support/number_text.h"

#include <cmath>
#include <limits>

namespace orin {

namespace {

QString pt(double x, double y)
{
    return support::doubleToString(x) + u',' + support::doubleToString(y);
}

// The box starts inside out, at plus and minus infinity, so the first included point sets all four
// sides.
struct BoundsWalk {
    double minX = std::numeric_limits<double>::infinity();
    double minY = minX;
    double maxX = -minX;
    double maxY = -minX;
    double x = 0, y = 0;

    void include(double px, double py)
    {
        if (px < minX) minX = px;
        if (px > maxX) maxX = px;
        if (py < minY) minY = py;
        if (py > maxY) maxY = py;
    }
    // Finds where one coordinate of the curve turns, given its second difference d. For 0, 10, 0
    // that is d = -20 and t = -10 / -20 = 0.5, where the curve reaches 5 and not the control's 10.
    // With d equal to 0 the coordinate changes evenly, so the end points suffice.
    void quadAxis(double d, double p0, double p1, const QuadTo& q)
    {
        if (d == 0) return;
        const double t = (p0 - p1) / d;
        if (!(t > 0 && t < 1)) return;
        const double u = 1 - t;
        include(u * u * x + 2 * u * t * q.x1 + t * t * q.x, u * u * y + 2 * u * t * q.y1 + t * t * q.y);
    }
    void operator()(const MoveTo& c) { lineTo(c.x, c.y); }
    void operator()(const LineTo& c) { lineTo(c.x, c.y); }
    void operator()(const QuadTo& c)
    {
        include(c.x, c.y);
        quadAxis(x - 2 * c.x1 + c.x, x, c.x1, c);
        quadAxis(y - 2 * c.y1 + c.y, y, c.y1, c);
        // The current point moves only after both axes are done, because quadAxis() still needs
        // the curve's start.
        x = c.x;
        y = c.y;
    }
    void operator()(const CubicTo& c)
    {
        include(c.x, c.y);
        QList<double> ts = GlyphPath::cubicExtrema(x, c.x1, c.x2, c.x);
        ts += GlyphPath::cubicExtrema(y, c.y1, c.y2, c.y);
        for (double t : ts) {
            const double u = 1 - t;
            const double a = u * u * u, b = 3 * u * u * t, d = 3 * u * t * t, e = t * t * t;
            include(a * x + b * c.x1 + d * c.x2 + e * c.x, a * y + b * c.y1 + d * c.y2 + e * c.y);
        }
        x = c.x;
        y = c.y;
    }
    // The closing line leads back to a point already in the box, so there is nothing to include.
    void operator()(const ClosePath&) {}
    void lineTo(double px, double py)
    {
        include(px, py);
        x = px;
        y = py;
    }
};

}  // namespace

QString pathCommandText(const PathCommand& command)
{
    struct Text {
        QString operator()(const MoveTo& c) const { return u'M' + pt(c.x, c.y); }
        QString operator()(const LineTo& c) const { return u'L' + pt(c.x, c.y); }
        QString operator()(const QuadTo& c) const { return u'Q' + pt(c.x1, c.y1) + u' ' + pt(c.x, c.y); }
        QString operator()(const CubicTo& c) const
        {
            return u'C' + pt(c.x1, c.y1) + u' ' + pt(c.x2, c.y2) + u' ' + pt(c.x, c.y);
        }
        QString operator()(const ClosePath&) const { return QStringLiteral("Z"); }
    };
    return std::visit(Text{}, command);
}

QString GlyphBounds::toString() const
{
    return QStringLiteral("GlyphBounds(%1, %2, %3, %4)")
        .arg(support::doubleToString(xMin), support::doubleToString(yMin),
             support::doubleToString(xMax), support::doubleToString(yMax));
}

const GlyphBounds& GlyphPath::bounds() const
{
    if (!_bounds) _bounds = computeBounds();
    return *_bounds;
}

GlyphBounds GlyphPath::computeBounds() const
{
    BoundsWalk walk;
    for (const PathCommand& command : _commands) std::visit(walk, command);
    // Still infinite means that no command had a point, as in an empty path.
    if (walk.minX == std::numeric_limits<double>::infinity()) return {};
    return {walk.minX, walk.minY, walk.maxX, walk.maxY};
}

// Solves a*t^2 + b*t + c = 0, a third of the cubic's derivative. For 0, 10, -10, 0 the values are
// 60, -60 and 10, giving t of about 0.79 and 0.21.
QList<double> GlyphPath::cubicExtrema(double p0, double p1, double p2, double p3)
{
    const double a = -p0 + 3 * p1 - 3 * p2 + p3;
    const double b = 2 * (p0 - 2 * p1 + p2);
    const double c = p1 - p0;
    QList<double> ts;
    const auto keep = [&ts](double t) {
        if (t > 0 && t < 1) ts.append(t);
    };
    // Without a quadratic term the formula below would divide by zero. For 0, 10, 10, 0, a is 0
    // and b is -20, so t = 0.5.
    if (a == 0 || std::fabs(a) < 1e-12) {
        if (std::fabs(b) > 1e-12) keep(-c / b);
        return ts;
    }
    const double d = b * b - 4 * a * c;
    // No real root: the coordinate never turns.
    if (d < 0) return ts;
    const double r = std::sqrt(d);
    keep((-b + r) / (2 * a));
    keep((-b - r) / (2 * a));
    return ts;
}

}  // namespace orin
