#pragma once
// The plane geometry of diagram arrows and dashed proof-tree lines: vectors, the cubic curve
// of an arrow, where an arrow leaves its cell, flattening, trimming, offsetting and cutting
// polylines, crossings between polylines, dash patterns and the nine arrow tips. Pure
// functions of points and lists. Coordinates are em with y downward; "left" of a direction
// is the side a traveller's left hand points to (up, for a direction pointing right).
//
//   Curve arrow{s, c1, c2, e};
//   Polyline line = trimPolyline(arrow.flatten(), 0, tipCut(DiagramTip::arrow, false, l, w, 0, t));
//   QList<PathCommand> path = dashed(line, 7 * t, 4 * t, charge);
//
// The loops that grow with their input (dashes, cut samples, segment pairs) report their
// work to the optional `Charge`, which may throw to stop them.
#include "orin_latex/src/ast/math_values.h"
#include "orin_latex/src/font/glyph_path.h"

#include <QtCore/QtGlobal>

#include <functional>
#include <vector>

namespace orin::diagram_geometry {

using Charge = std::function<void(qint64)>;

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};
using Polyline = std::vector<Point>;

struct Rect {
    double left = 0, top = 0, right = 0, bottom = 0;
};

Point add(Point a, Point b);
Point sub(Point a, Point b);
Point mul(Point a, double k);
double len(Point a);
// a / len(a); (1, 0) for the zero vector.
Point unit(Point a);
// (y, -x): the left normal of a direction.
Point left(Point a);
// (cos, sin) of an angle in degrees, exact at the multiples of 90.
Point angleDirection(double degrees);

// A cubic Bezier curve; a straight one has its controls at the thirds of its chord.
struct Curve {
    Point start, control1, control2, end;

    bool straight() const;
    Point at(double t) const;
    // [start, end] when straight, else 41 points at t = i / 40.
    Polyline flatten() const;
    // The unit tangent at t; the chord where the derivative vanishes.
    Point tangent(double t) const;
};

// Where the ray from the point along the direction leaves the rectangle; the point itself
// when the direction is zero or the point lies beyond the side the ray heads for.
Point border(Point point, Point direction, const Rect& rect);
// The polyline less `startCut` at its start and `endCut` at its end (along its length);
// empty when the cuts meet.
Polyline trimPolyline(const Polyline& points, double startCut, double endCut);
// Every point moved by `distance` to the left of the local direction.
Polyline offsetPolyline(const Polyline& points, double distance);

struct Cut {
    Point point;
    double radius = 0;
};
// The pieces of the polyline outside the knockout rectangles (strictly inside counts) and
// outside the circles of the cuts, sampled every 0.01 em; a straight two-point line keeps
// two-point pieces, a curve's pieces are thinned.
std::vector<Polyline> cutPolyline(const Polyline& points, const std::vector<Rect>& knockouts,
                                  const std::vector<Cut>& cuts, const Charge& charge = {});
// About 40 points of a long polyline: every k-th and the last.
Polyline thin(const Polyline& points);

struct Crossing {
    Point point;   // on the first polyline
    double sine;   // absolute sine of the crossing angle
};
// Every crossing of a segment of `a` with a segment of `b` (closed parameter ranges);
// parallel segments never cross.
std::vector<Crossing> crossings(const Polyline& a, const Polyline& b, const Charge& charge = {});

// MoveTo the first point, LineTo every further one; nothing for fewer than two points.
QList<PathCommand> polyline(const Polyline& points);
// Dashes of `dash` and gaps of `gap` running on across the joints; never ends in a MoveTo.
QList<PathCommand> dashed(const Polyline& points, double dash, double gap, const Charge& charge = {});

// How much of the line a tip leaves off.
double tipCut(DiagramTip tip, bool doubleLine, double length, double halfWidth, double offset, double thickness);
// The tip's stroked subpaths at the point, pointing along the direction (a tail tip gets the
// start point and the reversed tangent).
std::vector<QList<PathCommand>> tip(DiagramTip tip, Point point, Point direction, bool doubleLine, double length,
                                    double halfWidth, bool tail = false);

}  // namespace orin::diagram_geometry
