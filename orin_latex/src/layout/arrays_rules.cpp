// LayoutEngine: the rules of arrays (column separators, \multicolumn edges, \hline and its
// relatives, partial rules and skips) and the equation numbers of numbered and tagged rows.
// Rules carry the array's info and the cells' colour.
#include "orin_latex/src/layout/arrays_grid.h"

#include <algorithm>

namespace orin {
namespace arrays_rules_detail {

// Turns the finished measurements of an ArrayGrid into drawn rules and equation numbers, reading
// the grid without changing it. The column starts, row baselines and depths and the total size
// must therefore be set before these methods run. The two rule methods append boxes of zero size
// whose items carry their own coordinates, measured from the array's top left corner, so a rule
// takes no room in the layout. _edgeRules splits a column specification into the separators at its
// two edges, and _arrayNumbers writes to the engine's own list of numbers instead of to the output
// boxes.
Box itemBox(ItemShape shape, const std::optional<LatexColor>& colour, const ItemInfo& info)
{
    return Box::ofItem(0, 0, 0, DisplayItem{std::move(shape), colour, info});
}

}  // namespace arrays_rules_detail

using namespace arrays_rules_detail;

std::pair<QList<LineStyle>, QList<LineStyle>> LayoutEngine::_edgeRules(const ColumnList& cols)
{
    QList<LineStyle> left, right;
    bool seenAlign = false;
    for (const ColumnSpec& col : cols) {
        if (std::holds_alternative<AlignColumn>(col)) {
            seenAlign = true;
            // Clearing at each alignment column leaves just the separators after the last one: for
            // |l|r|| the left list gets one rule and the right list two, and the rule between l
            // and r is dropped.
            right.clear();
        } else if (const auto* sep = std::get_if<SeparatorColumn>(&col)) {
            (seenAlign ? right : left).append(sep->style);
        }
    }
    return {left, right};
}

void LayoutEngine::_arrayVerticalRules(const ArrayGrid& g, std::vector<PlacedBox>& out)
{
    // An entry in maps replaces the specification at that boundary even when its list is empty;
    // that is how a rule is suppressed for one row.
    const int rows = g.rowCount();
    // Per-row replacements of the specification's rules: spanning cells and their edges.
    std::vector<std::map<int, QList<LineStyle>>> maps(rows);
    std::vector<int> boundaries = g.vOrder;
    // Adds boundaries that the specification has no rule for, so that edges set by a single cell
    // are drawn as well.
    const auto name = [&boundaries](int k) {
        if (std::find(boundaries.begin(), boundaries.end(), k) == boundaries.end())
            boundaries.push_back(k);
    };
    for (int m = 0; m < rows; ++m) {
        for (const ArrayCell& cell : g.rows[m]) {
            // Intertext rows leave no entry, so the specification's rules run on through them.
            if (cell.full)
                continue;
            const int c = cell.column;
            const int e = c + cell.columnSpan;
            // Blanks the boundaries inside a spanning cell: one that starts in column 1 and spans
            // 3 ends at boundary 4 and clears 2 and 3.
            for (int k = c + 1; k < e; ++k) {
                maps[m][k] = {};
                name(k);
            }
            if (cell.rules) {
                // A cell sets its left edge just in the first column. Elsewhere that boundary is
                // the right edge of the cell before it.
                if (c == 0) {
                    maps[m][0] = cell.rules->first;
                    name(0);
                }
                maps[m][e] = cell.rules->second;
                name(e);
            }
        }
    }
    const ItemInfo arrayInfo = info(*g.node);
    const auto stylesAt = [&](int k, int m) -> QList<LineStyle> {
        if (const auto it = maps[m].find(k); it != maps[m].end())
            return it->second;
        if (const auto it = g.V.find(k); it != g.V.end())
            return it->second;
        return {};
    };
    const auto draw = [&](int k, const QList<LineStyle>& styles, double y0, double y1) {
        // The rules start after the boundary's spacer and advance by t + 0.2 s, the same step that
        // boundaryWidth reserves.
        double x = g.start[k] + g.spacerWidth(k);
        for (LineStyle style : styles) {
            _countItems(1);
            if (style == LineStyle::solid) {
                out.push_back({itemBox(RectItem{x, y0, g.t, y1 - y0}, g.C.color, arrayInfo), 0, 0});
            } else {
                // A line item is placed by its centre, hence the t / 2, while the rectangle above
                // starts at its left edge.
                LineItem line{x + g.t / 2, y0, x + g.t / 2, y1, g.t, true};
                out.push_back({itemBox(line, g.C.color, arrayInfo), 0, 0});
            }
            x += g.t + 0.2 * g.s;
        }
    };
    for (int k : boundaries) {
        if (k > g.n)
            continue;
        // With no rows there is no entry in maps to look up, so the specification's rules are
        // drawn over the full height.
        if (rows == 0) {
            if (const auto it = g.V.find(k); it != g.V.end())
                draw(k, it->second, 0, g.H);
            continue;
        }
        // Joins neighbouring rows with equal styles into one segment. If row 1 of four differs,
        // the segments are row 0, row 1, and rows 2 to 3. The pass with m equal to rows closes the
        // last segment.
        int first = 0;
        QList<LineStyle> styles = stylesAt(k, 0);
        for (int m = 1; m <= rows; ++m) {
            QList<LineStyle> next;
            if (m < rows) {
                next = stylesAt(k, m);
                if (next == styles)
                    continue;
            }
            // A segment starts at the bottom of the row before it, so segments meet without a gap;
            // the first starts at 0 and the last runs to H.
            const double y0 = first == 0 ? 0 : g.base[first - 1] + g.d[first - 1];
            const double y1 = m == rows ? g.H : g.base[m - 1] + g.d[m - 1];
            draw(k, styles, y0, y1);
            first = m;
            styles = next;
        }
    }
}

void LayoutEngine::_arrayHorizontalRules(const ArrayGrid& g, std::vector<PlacedBox>& out)
{
    const ArrayNode& node = *g.node;
    const int rows = g.rowCount();
    const ItemInfo arrayInfo = info(node);
    for (int k = 0; k <= rows; ++k) {
        double y = k == 0 ? 0 : g.base[k - 1] + g.d[k - 1];
        const QList<HLine>& rules = k == rows ? node.trailingLines() : node.rows()[k].linesAbove;
        for (const HLine& rule : rules) {
            y += rule.spaceAbove * g.s;
            // A line of weight 0 is a pure skip: it moves y for the lines after it and draws
            // nothing.
            if (rule.weight == 0) {
                y += rule.spaceBelow * g.s;
                continue;
            }
            // A partial rule covers its columns with their half gaps; with no columns at all
            // it runs over the whole width.
            double x0 = 0, x1 = g.T;
            if (rule.firstColumn && g.n > 0) {
                // Column numbers count from 1 and are clamped to the grid: columns 2 to 9 of a
                // three-column array become indices 1 and 2.
                const int i = std::clamp(*rule.firstColumn - 1, 0, g.n - 1);
                x0 = g.X[i] - g.lg[i];
            }
            if (rule.lastColumn && g.n > 0) {
                const int i = std::clamp(*rule.lastColumn - 1, 0, g.n - 1);
                x1 = g.X[i] + g.W[i] + g.rg[i];
            }
            const double thickness = rule.weight * g.t;
            _countItems(1);
            if (rule.style == LineStyle::solid) {
                out.push_back({itemBox(RectItem{x0, y - thickness / 2, x1 - x0, thickness}, g.C.color, arrayInfo), 0, 0});
            } else {
                out.push_back({itemBox(LineItem{x0, y, x1, y, thickness, true}, g.C.color, arrayInfo), 0, 0});
            }
            // y is the centre of a rule, so two plain rules in a row have their centres 0.2 s
            // apart, whatever their thickness.
            y += rule.spaceBelow * g.s + 0.2 * g.s;
        }
    }
}

void LayoutEngine::_arrayNumbers(const ArrayGrid& g, double y0)
{
    const ArrayNode& node = *g.node;
    if (!_isTopLevelArray(node))
        return;
    // Resets the subequation state on every way out of the method, exceptions included, so it
    // cannot leak into the next array.
    struct Clear {
        std::optional<int>& sub;
        ~Clear() { sub.reset(); }
    } clear{_subequation};
    if (node.container() == u"subequations") {
        // The whole group takes one equation number, and its letters start afresh.
        _subequation = ++_equationCount;
        _subequationLetter = 0;
    }
    for (int m = 0; m < g.rowCount(); ++m) {
        const ArrayRow& r = node.rows()[m];
        std::optional<Box> number;
        // A tag wins over automatic numbering: _autoNumber is not called for a tagged row.
        if (r.tag)
            number = _tagBox(*r.tag, g.C);
        else if (r.numbered)
            number = _autoNumber(g.C, node);
        // Subtracting y0 moves the row's baseline from the array's top to the caller's origin:
        // base 3 with y0 2.5 gives 0.5.
        if (number)
            _numbers.append(EquationNumber{r.tag && r.tag->left(), *number, g.base[m] - y0});
    }
}

}  // namespace orin
