#pragma once
// The arrows of U+2B00–U+2BEF in the drawn set: a few builders draw one rightwards arrow of a
// half-length along the x axis, and composers turn it, pair it, bend or curve it and centre
// the result on the middle of the line with 0.06 em on each side.
#include "orin_latex/src/layout/dingbat_outlines.h"

namespace orin::dingbats::detail {

// Shaft half-width, head half-width and head length of an arrow.
struct ArrowStyle {
    double shaft, headWidth, headLength;
};
inline constexpr ArrowStyle kThin{0.03, 0.12, 0.22};
inline constexpr ArrowStyle kHeavy{0.07, 0.19, 0.27};
inline constexpr ArrowStyle kSmall{0.03, 0.08, 0.14};

// n + 1 points of a circle of radius r about the origin from a0 to a1 degrees,
// n = ceil(|a1 - a0| / 10); clockwise when a1 < a0.
Polygon arc(double r, double a0, double a1);

// A polyline ending in an arrowhead at its last point: the shaft (first) runs 30 % of the way
// into the head (second). A head longer than the polyline puts its base at the first point.
Drawing path(const Polygon& points, ArrowStyle style = kThin);

// The drawing of a member of the drawn set in U+2B00–U+2BEF that is not U+2B95.
DrawnSymbol drawArrow(uint32_t codePoint);

}  // namespace orin::dingbats::detail
