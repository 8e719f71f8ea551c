/*
 * Copies a painter path's elements into plain values in one pass and gathers the extremes of their
 * points on the way, keeping those of a closing move apart from the rest. The extremes can then be
 * joined, mapped and turned into a rectangle without another pass over the points.
 */
#include "orin_latex_view/src/path_elements.h"

#include <algorithm>

namespace orin {

void Extremes::add(double x, double y)
{
    if (empty) {
        *this = {x, y, x, y, false};
        return;
    }
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
}

void Extremes::add(const Extremes& other)
{
    if (other.empty)
        return;
    if (empty) {
        *this = other;
        return;
    }
    minX = std::min(minX, other.minX);
    minY = std::min(minY, other.minY);
    maxX = std::max(maxX, other.maxX);
    maxY = std::max(maxY, other.maxY);
}

Extremes Extremes::mapped(double xScale, double yScale, double dx, double dy) const
{
    // An empty set holds zeros, which mapped would pass for a point at (dx, dy).
    if (empty)
        return {};
    const double x0 = xScale * minX + dx, x1 = xScale * maxX + dx;
    const double y0 = yScale * minY + dy, y1 = yScale * maxY + dy;
    // A negative scale swaps the ends: with yScale -2 and dy 30, minY 1 and maxY 5 become 28 and
    // 20.
    return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1), false};
}

QRectF Extremes::rect() const { return empty ? QRectF() : QRectF(minX, minY, maxX - minX, maxY - minY); }

PathElements::PathElements(const QPainterPath& path) : _rule(path.fillRule())
{
    const int n = path.elementCount();
    _elements.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        _elements.push_back({e.x, e.y, e.type});
        if (i == n - 1 && e.type == QPainterPath::MoveToElement)
            _endingMove.add(e.x, e.y);
        else
            _body.add(e.x, e.y);
    }
}

Extremes PathElements::extremes() const
{
    Extremes all = _body;
    all.add(_endingMove);
    return all;
}

}  // namespace orin
