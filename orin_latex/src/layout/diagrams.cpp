// LayoutEngine: tikz-cd diagrams. Cells on a grid of column centres and row baselines,
// arrows as straight or bent curves from cell border to cell border with their tips, labels
// beside, on or over the curve, and arrows that cross over earlier ones cutting gaps into
// their lines. Geometry in diagrams_geometry.h.
#include "orin_latex/src/font/math_font.h"
#include "orin_latex/src/layout/diagrams_geometry.h"
#include "orin_latex/src/layout/engine.h"
#include "orin_latex/src/layout/engine_guards.h"

#include <algorithm>
#include <cmath>

namespace orin {
namespace diagrams_detail {

using namespace diagram_geometry;

// One drawn arrow: its lines, its tips, the backgrounds of its description labels and the
// gaps that later crossing arrows cut into it.
struct ArrowShape {
    const DiagramArrow* arrow = nullptr;
    std::vector<Polyline> lines;
    std::vector<QList<PathCommand>> tips;
    std::vector<Rect> knockouts;
    std::vector<Cut> cuts;
};

// No arrow and no cell with anything in it (\begin{tikzcd}\end{tikzcd} has one empty cell).
bool holdsNothing(const DiagramNode& node)
{
    if (!node.arrows().isEmpty())
        return false;
    for (const NodeList& row : node.rows()) {
        for (const NodePtr& cell : row) {
            const RowNode* r = cell ? cell->as<RowNode>() : nullptr;
            if (cell && (!r || !r->nodes().isEmpty()))
                return false;
        }
    }
    return true;
}

double sign(double v) { return std::abs(v) < 0.05 ? 0 : v > 0 ? 1 : -1; }

Box pathBox(const QList<PathCommand>& commands, double stroke, const std::optional<LatexColor>& colour,
            const ItemInfo& info)
{
    PathItem path{commands, stroke, false};
    return Box::ofItem(0, 0, 0, DisplayItem{std::move(path), colour, info});
}

// The cells of a diagram: their boxes, column half-widths W, row heights U and depths D, column
// centres X and row baselines Y, and the extent of everything placed so far.
struct DiagramGrid {
    int rows = 0;
    int cols = 0;
    double ex = 0;
    std::vector<std::vector<Box>> cells;
    std::vector<double> W, U, D, X, Y;
    double minX = 0, maxX = 0, minY = 0, maxY = 0;

    bool inside(int r, int c) const { return r >= 0 && r < rows && c >= 0 && c < cols; }

    // The cell's box with its margin, where arrows start and end.
    Rect cellRect(int i, int j) const
    {
        const Box& b = cells[i][j];
        return Rect{X[j] - b.width() / 2 - ex, Y[i] - b.height() - 0.85 * ex, X[j] + b.width() / 2 + ex,
                    Y[i] + b.depth() + 0.85 * ex};
    }

    void widen(double x0, double y0, double x1, double y1)
    {
        minX = std::min(minX, x0);
        maxX = std::max(maxX, x1);
        minY = std::min(minY, y0);
        maxY = std::max(maxY, y1);
    }
};

// The measures every arrow of one diagram shares.
struct DiagramStroke {
    double s = 0;      // the em of the diagram's context
    double axis = 0;   // the math axis, where arrows meet their cells
    double thick = 0;  // the line thickness
    double H = 0;      // the height of "=", which sets the gap of double lines
};

}  // namespace diagrams_detail

using namespace diagrams_detail;

DiagramGrid LayoutEngine::_diagramGrid(const DiagramNode& node, const LayoutContext& C, double ex)
{
    const double s = C.scale();
    const double rowSep = node.rowSep() ? C.length(*node.rowSep()) : 1.8 * s;
    const double columnSep = node.columnSep() ? C.length(*node.columnSep()) : 2.4 * s;
    DiagramGrid g;
    g.rows = int(node.rows().size());
    g.cols = node.columnCount();
    g.ex = ex;
    g.cells.assign(g.rows, std::vector<Box>(g.cols));
    g.W.assign(g.cols, ex);
    g.U.assign(g.rows, 0.85 * ex);
    g.D.assign(g.rows, 0.85 * ex);
    for (int i = 0; i < g.rows; ++i) {
        const NodeList& r = node.rows()[i];
        for (int j = 0; j < g.cols && j < r.size(); ++j) {
            if (r[j])
                g.cells[i][j] = nodeBox(*r[j], C);
        }
        for (int j = 0; j < g.cols; ++j) {
            g.W[j] = std::max(g.W[j], g.cells[i][j].width() / 2 + ex);
            g.U[i] = std::max(g.U[i], g.cells[i][j].height() + 0.85 * ex);
            g.D[i] = std::max(g.D[i], g.cells[i][j].depth() + 0.85 * ex);
        }
    }
    g.X.assign(g.cols, 0);
    g.Y.assign(g.rows, 0);
    g.X[0] = g.W[0];
    for (int j = 1; j < g.cols; ++j)
        g.X[j] = g.X[j - 1] + (node.columnSepBetweenOrigins() ? columnSep : g.W[j - 1] + columnSep + g.W[j]);
    g.Y[0] = g.U[0];
    for (int i = 1; i < g.rows; ++i)
        g.Y[i] = g.Y[i - 1] + (node.rowSepBetweenOrigins() ? rowSep : g.D[i - 1] + rowSep + g.U[i]);
    g.maxX = g.X[g.cols - 1] + g.W[g.cols - 1];
    g.maxY = g.Y[g.rows - 1] + g.D[g.rows - 1];
    return g;
}

namespace diagrams_detail {

// The arrow's curve from the border of its start cell to the border of its end cell: straight,
// or leaving and entering at the bend's angle.
Curve arrowCurve(const DiagramArrow& arrow, const DiagramGrid& g, double axis, double shift)
{
    Point P{g.X[arrow.fromColumn], g.Y[arrow.fromRow] - axis};
    Point Q{g.X[arrow.toColumn], g.Y[arrow.toRow] - axis};
    const Point u = unit(sub(Q, P));
    const Point n = left(u);
    if (arrow.shift) {
        P = add(P, mul(n, shift));
        Q = add(Q, mul(n, shift));
    }
    // A bend that is no finite number (which the parser never gives) draws the arrow straight.
    const double bend = std::isfinite(arrow.bend) ? arrow.bend : 0;
    const Point turn = angleDirection(bend);
    const Point a = add(mul(u, turn.x), mul(n, turn.y));
    const Point b = add(mul(u, -turn.x), mul(n, turn.y));
    const Point S = border(P, a, g.cellRect(arrow.fromRow, arrow.fromColumn));
    const Point E = border(Q, b, g.cellRect(arrow.toRow, arrow.toColumn));
    if (bend != 0) {
        const double L = 0.3915 * len(sub(E, S));
        return {S, add(S, mul(a, L)), add(E, mul(b, L)), E};
    }
    return {S, add(S, mul(sub(E, S), 1.0 / 3)), add(S, mul(sub(E, S), 2.0 / 3)), E};
}

// Where a label's box centres: beside the curve at M, on its side N, or on the curve itself.
Point labelAnchor(DiagramLabelPlacement placement, Point M, Point N, double J, double K)
{
    switch (placement) {
    case DiagramLabelPlacement::auto_: return {M.x + sign(N.x) * J, M.y + sign(N.y) * K};
    case DiagramLabelPlacement::above: return {M.x, M.y - K};
    case DiagramLabelPlacement::below: return {M.x, M.y + K};
    case DiagramLabelPlacement::left: return {M.x - J, M.y};
    case DiagramLabelPlacement::right: return {M.x + J, M.y};
    case DiagramLabelPlacement::center:
    case DiagramLabelPlacement::description: break;
    }
    return M;
}

}  // namespace diagrams_detail

void LayoutEngine::_diagramLabels(const DiagramArrow& arrow, const Curve& curve, const LayoutContext& C,
                                  DiagramGrid& g, std::vector<Rect>& knockouts, std::vector<PlacedBox>& labels)
{
    const double ex = g.ex;
    for (const DiagramLabel& label : arrow.labels) {
        if (!label.node)
            continue;
        const bool centre = label.placement == DiagramLabelPlacement::center;
        const LayoutContext lc = centre ? C : C.withStyle(MathStyle::script, false);
        const std::optional<LatexColor> colour = label.color ? label.color : arrow.color ? arrow.color : C.color;
        const Box box = nodeBox(*label.node, lc).decorate(std::nullopt, colour);
        const double t = label.position;
        const Point M = curve.at(t);
        const Point T = curve.tangent(t);
        Point N{T.y, -T.x};
        if (label.swap)
            N = mul(N, -1);
        const double J = box.width() / 2 + 0.5 * ex;
        const double K = (box.height() + box.depth()) / 2 + 0.5 * ex;
        if (label.placement == DiagramLabelPlacement::description)
            knockouts.push_back({M.x - J, M.y - K, M.x + J, M.y + K});
        const Point anchor = labelAnchor(label.placement, M, N, J, K);
        const double x = anchor.x - box.width() / 2;
        const double y = anchor.y + (box.height() - box.depth()) / 2;
        labels.push_back({box, y, x});
        g.widen(x, y - box.height(), x + box.width(), y + box.depth());
    }
}

namespace diagrams_detail {

// The arrow's lines (one, or two for a double arrow) trimmed for its tips, and the tips.
void arrowLines(const DiagramArrow& arrow, const Curve& curve, const DiagramStroke& stroke,
                DiagramGrid& g, ArrowShape& shape, Polyline& flat)
{
    const double s = stroke.s;
    const double thick = stroke.thick;
    const bool twoLines = arrow.doubleLine;
    const double tl = twoLines ? 0.3 * s : 0.25 * s;
    const double tw = twoLines ? 0.3 * s : 0.19 * s;
    const double G = std::max(2 * (stroke.H - stroke.axis - thick), thick);
    const double O = G / 2 + thick / 2;
    flat = curve.flatten();
    const Polyline trimmed = trimPolyline(flat, tipCut(arrow.tail, twoLines, tl, tw, O, thick),
                                          tipCut(arrow.head, twoLines, tl, tw, O, thick));
    if (trimmed.size() >= 2) {
        if (twoLines)
            shape.lines = {offsetPolyline(trimmed, O), offsetPolyline(trimmed, -O)};
        else
            shape.lines = {trimmed};
    }
    for (QList<PathCommand>& p : tip(arrow.head, curve.end, curve.tangent(1), twoLines, tl, tw))
        shape.tips.push_back(std::move(p));
    for (QList<PathCommand>& p : tip(arrow.tail, curve.start, mul(curve.tangent(0), -1), twoLines, tl, tw, true))
        shape.tips.push_back(std::move(p));
    for (const Point& p : flat)
        g.widen(p.x - tw, p.y - tw, p.x + tw, p.y + tw);
}

// The gaps an arrow drawn over the earlier ones cuts into their lines where it crosses them.
void cutCrossed(std::vector<ArrowShape>& earlierShapes, const Polyline& flat, double ex, double thick,
                const Charge& charge)
{
    for (ArrowShape& earlier : earlierShapes) {
        for (const Polyline& line : earlier.lines) {
            for (const Crossing& c : crossings(line, flat, charge))
                earlier.cuts.push_back({c.point, (0.75 * ex + thick) / std::max(c.sine, 0.3)});
        }
    }
}

}  // namespace diagrams_detail

void LayoutEngine::_diagramArrowItems(const DiagramNode& node, const std::vector<ArrowShape>& shapes,
                                      const DiagramStroke& stroke, const LayoutContext& C,
                                      std::vector<PlacedBox>& entries)
{
    const Charge charge = [this](qint64 n) { _step(n); };
    const double thick = stroke.thick;
    const ItemInfo diagramInfo = info(node);
    for (const ArrowShape& shape : shapes) {
        const DiagramArrow& arrow = *shape.arrow;
        ItemInfo i = diagramInfo;
        i.span = arrow.span;
        const std::optional<LatexColor> colour = arrow.color ? arrow.color : C.color;
        for (const Polyline& line : shape.lines) {
            for (const Polyline& piece : cutPolyline(line, shape.knockouts, shape.cuts, charge)) {
                QList<PathCommand> commands;
                if (arrow.line == DiagramLine::solid)
                    commands = polyline(piece);
                else if (arrow.line == DiagramLine::dashed)
                    commands = dashed(piece, 7 * thick, 4 * thick, charge);
                else
                    commands = dashed(piece, thick, 0.2 * stroke.s, charge);
                if (!commands.isEmpty()) {
                    _countItems(1);
                    entries.push_back({pathBox(commands, thick, colour, i), 0, 0});
                }
            }
        }
        for (const QList<PathCommand>& t : shape.tips) {
            _countItems(1);
            entries.push_back({pathBox(t, thick, colour, i), 0, 0});
        }
    }
}

Box LayoutEngine::_diagram(const DiagramNode& node, const LayoutContext& ctx)
{
    const LayoutContext C = ctx.withStyle(MathStyle::text, false);
    const double s = C.scale();
    const double ex = _font->xHeight() * s;
    DiagramStroke stroke;
    stroke.s = s;
    stroke.axis = C.c(MathConstant::axisHeight);
    stroke.thick = _thick(C.c(MathConstant::fractionRuleThickness));
    const int equals = _font->glyph('=');
    stroke.H = equals ? _font->metrics(equals).height * s : 0.367 * s;
    if (node.columnCount() == 0 || holdsNothing(node))
        return Box();

    DiagramGrid g = _diagramGrid(node, C, ex);
    std::vector<PlacedBox> entries;
    for (int i = 0; i < g.rows; ++i) {
        for (int j = 0; j < g.cols; ++j) {
            if (g.cells[i][j].itemCount() > 0)
                entries.push_back({g.cells[i][j], g.Y[i], g.X[j] - g.cells[i][j].width() / 2});
        }
    }
    const Charge charge = [this](qint64 n) { _step(n); };
    std::vector<ArrowShape> shapes;
    std::vector<PlacedBox> labels;
    for (const DiagramArrow& arrow : node.arrows()) {
        if (!g.inside(arrow.fromRow, arrow.fromColumn) || !g.inside(arrow.toRow, arrow.toColumn) ||
            (arrow.fromRow == arrow.toRow && arrow.fromColumn == arrow.toColumn))
            continue;
        // A shift that is no finite number (which the parser never gives) leaves the arrow centred.
        const bool shifted = arrow.shift && std::isfinite(arrow.shift->value);
        const Curve curve = arrowCurve(arrow, g, stroke.axis, shifted ? C.length(*arrow.shift) : 0);
        ArrowShape shape;
        shape.arrow = &arrow;
        _diagramLabels(arrow, curve, C, g, shape.knockouts, labels);
        if (!arrow.draw)
            continue;
        Polyline flat;
        arrowLines(arrow, curve, stroke, g, shape, flat);
        if (arrow.crossingOver)
            cutCrossed(shapes, flat, ex, stroke.thick, charge);
        shapes.push_back(std::move(shape));
    }
    _diagramArrowItems(node, shapes, stroke, C, entries);
    entries.insert(entries.end(), labels.begin(), labels.end());

    const int rows = g.rows;
    const double beta = rows == 1 ? g.Y[0] : (g.Y[rows - 1] + g.D[rows - 1]) / 2;
    for (PlacedBox& e : entries) {
        e.dx -= g.minX;
        e.dy -= beta;
    }
    return Box::vbox(entries, g.maxX - g.minX)
        .withSize(g.maxY - beta, beta - g.minY)
        .withItalic(0)
        .decorate(std::nullopt, C.color);
}

}  // namespace orin
