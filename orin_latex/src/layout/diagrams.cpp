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

double sign(double v) { return std::abs(v) < 0.05 ? 0 : v > 0 ? 1 : -1; }

Box pathBox(const QList<PathCommand>& commands, double stroke, const std::optional<LatexColor>& colour,
            const ItemInfo& info)
{
    PathItem path{commands, stroke, false};
    return Box(0, 0, 0, ItemVector{DisplayItem{std::move(path), colour, info}});
}

}  // namespace diagrams_detail

using namespace diagrams_detail;

Box LayoutEngine::_diagram(const DiagramNode& node, const LayoutContext& ctx)
{
    const LayoutContext C = ctx.withStyle(MathStyle::text, false);
    const double s = C.scale();
    const double ex = _font->xHeight() * s;
    const double axis = C.c(QStringLiteral("axisHeight"));
    const double thick = _thick(C.c(QStringLiteral("fractionRuleThickness")));
    const double rowSep = node.rowSep() ? C.length(*node.rowSep()) : 1.8 * s;
    const double columnSep = node.columnSep() ? C.length(*node.columnSep()) : 2.4 * s;
    const int rows = int(node.rows().size());
    const int cols = node.columnCount();
    if (rows == 0 || cols == 0)
        return Box();

    std::vector<std::vector<Box>> cells(rows, std::vector<Box>(cols));
    std::vector<double> W(cols, ex), U(rows, 0.85 * ex), D(rows, 0.85 * ex);
    for (int i = 0; i < rows; ++i) {
        const NodeList& r = node.rows()[i];
        for (int j = 0; j < cols && j < r.size(); ++j) {
            if (r[j])
                cells[i][j] = nodeBox(*r[j], C);
        }
        for (int j = 0; j < cols; ++j) {
            W[j] = std::max(W[j], cells[i][j].width() / 2 + ex);
            U[i] = std::max(U[i], cells[i][j].height() + 0.85 * ex);
            D[i] = std::max(D[i], cells[i][j].depth() + 0.85 * ex);
        }
    }
    std::vector<double> X(cols), Y(rows);
    X[0] = W[0];
    for (int j = 1; j < cols; ++j)
        X[j] = X[j - 1] + (node.columnSepBetweenOrigins() ? columnSep : W[j - 1] + columnSep + W[j]);
    Y[0] = U[0];
    for (int i = 1; i < rows; ++i)
        Y[i] = Y[i - 1] + (node.rowSepBetweenOrigins() ? rowSep : D[i - 1] + rowSep + U[i]);
    double minX = 0, maxX = X[cols - 1] + W[cols - 1], minY = 0, maxY = Y[rows - 1] + D[rows - 1];
    const auto widen = [&](double x0, double y0, double x1, double y1) {
        minX = std::min(minX, x0);
        maxX = std::max(maxX, x1);
        minY = std::min(minY, y0);
        maxY = std::max(maxY, y1);
    };

    std::vector<PlacedBox> entries;
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            if (cells[i][j].itemCount() > 0)
                entries.push_back({cells[i][j], Y[i], X[j] - cells[i][j].width() / 2});
        }
    }
    const auto cellRect = [&](int i, int j) {
        const Box& b = cells[i][j];
        return Rect{X[j] - b.width() / 2 - ex, Y[i] - b.height() - 0.85 * ex, X[j] + b.width() / 2 + ex,
                    Y[i] + b.depth() + 0.85 * ex};
    };
    const Charge charge = [this](qint64 n) { _step(n); };
    std::vector<ArrowShape> shapes;
    std::vector<PlacedBox> labels;
    for (const DiagramArrow& arrow : node.arrows()) {
        const auto inside = [&](int r, int c) { return r >= 0 && r < rows && c >= 0 && c < cols; };
        if (!inside(arrow.fromRow, arrow.fromColumn) || !inside(arrow.toRow, arrow.toColumn) ||
            (arrow.fromRow == arrow.toRow && arrow.fromColumn == arrow.toColumn))
            continue;
        Point P{X[arrow.fromColumn], Y[arrow.fromRow] - axis};
        Point Q{X[arrow.toColumn], Y[arrow.toRow] - axis};
        const Point u = unit(sub(Q, P));
        const Point n = left(u);
        if (arrow.shift) {
            const double shift = C.length(*arrow.shift);
            P = add(P, mul(n, shift));
            Q = add(Q, mul(n, shift));
        }
        const Point turn = angleDirection(arrow.bend);
        const Point a = add(mul(u, turn.x), mul(n, turn.y));
        const Point b = add(mul(u, -turn.x), mul(n, turn.y));
        const Point S = border(P, a, cellRect(arrow.fromRow, arrow.fromColumn));
        const Point E = border(Q, b, cellRect(arrow.toRow, arrow.toColumn));
        Curve curve;
        if (arrow.bend != 0) {
            const double L = 0.3915 * len(sub(E, S));
            curve = {S, add(S, mul(a, L)), add(E, mul(b, L)), E};
        } else {
            curve = {S, add(S, mul(sub(E, S), 1.0 / 3)), add(S, mul(sub(E, S), 2.0 / 3)), E};
        }

        ArrowShape shape;
        shape.arrow = &arrow;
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
            Point anchor = M;
            switch (label.placement) {
            case DiagramLabelPlacement::auto_:
                anchor = {M.x + sign(N.x) * J, M.y + sign(N.y) * K};
                break;
            case DiagramLabelPlacement::above:
                anchor = {M.x, M.y - K};
                break;
            case DiagramLabelPlacement::below:
                anchor = {M.x, M.y + K};
                break;
            case DiagramLabelPlacement::left:
                anchor = {M.x - J, M.y};
                break;
            case DiagramLabelPlacement::right:
                anchor = {M.x + J, M.y};
                break;
            case DiagramLabelPlacement::center:
                break;
            case DiagramLabelPlacement::description:
                shape.knockouts.push_back({M.x - J, M.y - K, M.x + J, M.y + K});
                break;
            }
            const double x = anchor.x - box.width() / 2;
            const double y = anchor.y + (box.height() - box.depth()) / 2;
            labels.push_back({box, y, x});
            widen(x, y - box.height(), x + box.width(), y + box.depth());
        }
        if (!arrow.draw)
            continue;

        const bool twoLines = arrow.doubleLine;
        const double tl = twoLines ? 0.3 * s : 0.25 * s;
        const double tw = twoLines ? 0.3 * s : 0.19 * s;
        const int equals = _font->glyph('=');
        const double H = equals ? _font->metrics(equals).height * s : 0.367 * s;
        const double G = std::max(2 * (H - axis - thick), thick);
        const double O = G / 2 + thick / 2;
        const Polyline F = curve.flatten();
        const Polyline trimmed = trimPolyline(F, tipCut(arrow.tail, twoLines, tl, tw, O, thick),
                                              tipCut(arrow.head, twoLines, tl, tw, O, thick));
        if (trimmed.size() >= 2) {
            if (twoLines)
                shape.lines = {offsetPolyline(trimmed, O), offsetPolyline(trimmed, -O)};
            else
                shape.lines = {trimmed};
        }
        for (QList<PathCommand>& p : tip(arrow.head, E, curve.tangent(1), twoLines, tl, tw))
            shape.tips.push_back(std::move(p));
        for (QList<PathCommand>& p : tip(arrow.tail, S, mul(curve.tangent(0), -1), twoLines, tl, tw, true))
            shape.tips.push_back(std::move(p));
        for (const Point& p : F)
            widen(p.x - tw, p.y - tw, p.x + tw, p.y + tw);
        if (arrow.crossingOver) {
            for (ArrowShape& earlier : shapes) {
                for (const Polyline& line : earlier.lines) {
                    for (const Crossing& c : crossings(line, F, charge))
                        earlier.cuts.push_back({c.point, (0.75 * ex + thick) / std::max(c.sine, 0.3)});
                }
            }
        }
        shapes.push_back(std::move(shape));
    }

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
                    commands = dashed(piece, thick, 0.2 * s, charge);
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
    entries.insert(entries.end(), labels.begin(), labels.end());

    const double beta = rows == 1 ? Y[0] : (Y[rows - 1] + D[rows - 1]) / 2;
    for (PlacedBox& e : entries) {
        e.dx -= minX;
        e.dy -= beta;
    }
    return Box::vbox(entries, maxX - minX)
        .withSize(maxY - beta, beta - minY)
        .withItalic(0)
        .decorate(std::nullopt, C.color);
}

}  // namespace orin
