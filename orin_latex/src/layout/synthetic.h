#pragma once
// Path builders shared by the drawn symbols: quarter ellipses and circles of cubic curves
// (arc constant k = 0.5523). The engine's own drawing operations (outlines with mapped
// points, frame changes, stroked items, turned and mirrored glyphs) are members of
// LayoutEngine in synthetic.cpp.
#include "orin_latex/src/font/glyph_path.h"

namespace orin {

// The control-point factor of every quarter arc drawn here.
inline constexpr double kArcConstant = 0.5523;

// A quarter ellipse from the current point (x0, y0) to (x1, y1): leaving horizontally and
// arriving vertically when `horizontalFirst`, else the other way round.
CubicTo _quarter(bool horizontalFirst, double x0, double y0, double x1, double y1);
// A closed circle starting and ending at its rightmost point, running first towards
// growing y.
QList<PathCommand> _circle(double cx, double cy, double r);

}  // namespace orin
