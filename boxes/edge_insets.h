/*
 * A plain value of four side distances that grows or shrinks rectangles, adds up per axis, blends
 * with another and can be a hash key.
 */
#pragma once
// Distances on the four sides of a rectangle.
#include <QRectF>
#include <QtGlobal>

namespace boxes {

struct EdgeInsets {
    double left = 0, top = 0, right = 0, bottom = 0;

    static constexpr EdgeInsets all(double v) { return {v, v, v, v}; }
    static constexpr EdgeInsets symmetric(double horizontal, double vertical)
    {
        return {horizontal, vertical, horizontal, vertical};
    }
    double horizontal() const { return left + right; }
    double vertical() const { return top + bottom; }
    QRectF inflate(const QRectF& r) const { return r.adjusted(-left, -top, right, bottom); }
    // Nothing is clamped: a rectangle 10 wide with 6 taken off each side comes out with a width of
    // -2.
    QRectF deflate(const QRectF& r) const { return r.adjusted(left, top, -right, -bottom); }
    bool operator==(const EdgeInsets&) const = default;

    // `t` may lie outside 0 to 1 and then extrapolates: from 4 to 8, 1.5 gives 10.
    static EdgeInsets lerp(const EdgeInsets& a, const EdgeInsets& b, double t)
    {
        auto mix = [t](double x, double y) { return x + (y - x) * t; };
        return {mix(a.left, b.left), mix(a.top, b.top), mix(a.right, b.right), mix(a.bottom, b.bottom)};
    }
};

inline size_t qHash(const EdgeInsets& e, size_t seed = 0) { return qHashMulti(seed, e.left, e.top, e.right, e.bottom); }

} // namespace boxes
