// LayoutEngine: arrays and matrices. The grid of cells (column widths and gaps, row heights
// and baselines), the placement of every cell, spanning columns and rows, the vertical place
// of the whole array and its delimiters. Rules, colours and row numbers: arrays_rules.cpp.
#include "orin_latex/src/layout/arrays_grid.h"
#include "orin_latex/src/layout/engine_guards.h"

#include <algorithm>
#include <cmath>

namespace orin {
namespace arrays_detail {

// Lays out arrays, matrices, aligned equations and lists as one box. _arrayBox carries an
// ArrayGrid through a fixed sequence: columns, cells, widths, heights, then placement and rules,
// each step reading what earlier ones stored. Positions run rightwards and downwards from the top
// left corner of the grid until the baseline is chosen; then the entries are shifted to it. Row
// numbers and outer delimiters come last, because they need the finished baseline and size.
bool isListEnv(const QString& env)
{
    return env == u"itemize" || env == u"enumerate" || env == u"description";
}

bool isEqnarray(const ArrayNode& node) { return node.env().startsWith(u"eqnarray"); }

// These kinds are set in display style by default, get extra space between rows and take closer
// fitting delimiters.
bool isDisplayKind(ArrayKind kind)
{
    return kind == ArrayKind::aligned || kind == ArrayKind::gathered || kind == ArrayKind::equation ||
           kind == ArrayKind::multline;
}

// Skips separators and spacers; null when no alignment column exists. The pointer leads into the
// list, so the list must outlive it.
const AlignColumn* firstAlignColumn(const ColumnList& cols)
{
    for (const ColumnSpec& col : cols) {
        if (const auto* a = std::get_if<AlignColumn>(&col))
            return a;
    }
    return nullptr;
}

// The one child of a row besides its cell colours; none when there is not exactly one.
const NodePtr* soleContent(const RowNode& row)
{
    const NodePtr* sole = nullptr;
    for (const NodePtr& child : row.nodes()) {
        if (child && child->as<CellColorNode>())
            continue;
        if (sole)
            return nullptr;
        sole = &child;
    }
    // A null child still counts as a child in the loop, so it is turned into "none" only here.
    return sole && *sole ? sole : nullptr;
}

// The multi-row node a cell stands for: through rows of one child (cell colours aside) and
// text groups of one.
const MultiRowNode* multiRowOf(const MathNode* node)
{
    while (node) {
        if (const auto* m = node->as<MultiRowNode>())
            return m;
        if (const auto* r = node->as<RowNode>(); r && soleContent(*r))
            node = soleContent(*r)->get();
        else if (const auto* t = node->as<TextGroupNode>(); t && t->body() && t->body()->nodes().size() == 1)
            node = t->body()->nodes().front().get();
        else
            return nullptr;
    }
    return nullptr;
}

}  // namespace arrays_detail

using namespace arrays_detail;

Box LayoutEngine::_array(const ArrayNode& node, const LayoutContext& c)
{
    if (!isListEnv(node.env()))
        return _arrayBox(node, c, false);
    // Puts the depth back on every way out, an exception from _arrayBox included; otherwise later
    // lists would count as nested.
    struct Restore {
        int& depth;
        int saved;
        ~Restore() { depth = saved; }
    } restore{_listDepth, _listDepth};
    // Read before the increment, so the outermost list sees 0 and is centred by default, while a
    // nested one hangs from the baseline of its first row.
    const bool hang = _listDepth > 0;
    ++_listDepth;
    return _arrayBox(node, c, hang);
}

MathStyle LayoutEngine::_arrayStyle(const ArrayNode& node)
{
    if (node.style())
        return *node.style();
    return isDisplayKind(node.arrayKind()) ? MathStyle::display : MathStyle::text;
}

QString LayoutEngine::_defaultAlign(const ArrayNode& node, int j, const QStringList& aligns)
{
    // An explicit alignment wins. _arrayCells passes an empty list to reach the rules by kind
    // below.
    if (j >= 0 && j < aligns.size())
        return aligns[j];
    switch (node.arrayKind()) {
    case ArrayKind::matrix: {
        // The first alignment column speaks for all columns of the matrix, which is centred
        // without one.
        const AlignColumn* first = firstAlignColumn(node.columns());
        return first ? first->align : QStringLiteral("c");
    }
    case ArrayKind::cases:
        return QStringLiteral("l");
    case ArrayKind::aligned:
        if (isEqnarray(node))
            return QString(QChar(u"rcl"[j % 3]));
        // Even columns end and odd columns begin at the same edge, so each pair meets at its
        // alignment point.
        return j % 2 ? QStringLiteral("l") : QStringLiteral("r");
    default:
        return QStringLiteral("c");
    }
}

bool LayoutEngine::_isInterText(const MathNode& node)
{
    // The text group must be the only child; with anything beside it the row is laid out as
    // ordinary cells.
    const auto* r = node.as<RowNode>();
    if (!r || r->nodes().size() != 1 || !r->nodes().front())
        return false;
    const auto* t = r->nodes().front()->as<TextGroupNode>();
    return t && t->cmd() && (*t->cmd() == u"\\intertext" || *t->cmd() == u"\\shortintertext");
}

bool LayoutEngine::_isShortInterText(const MathNode& node)
{
    if (!_isInterText(node))
        return false;
    // _isInterText has checked every pointer followed here, so the chain needs no tests of its
    // own.
    return *node.as<RowNode>()->nodes().front()->as<TextGroupNode>()->cmd() == u"\\shortintertext";
}

Box LayoutEngine::_arrayBox(const ArrayNode& node, const LayoutContext& ctx, bool hang)
{
    if (node.arrayKind() == ArrayKind::cd)
        return _cd(node, ctx);
    ArrayGrid g;
    g.node = &node;
    g.outer = ctx;
    // Scales the outer context rather than only the cells, so the delimiters and the math axis
    // shrink along with them.
    if (node.container() == u"medsize" || node.env() == u"mmatrix")
        g.outer.sizeMultiplier *= 0.8;
    // Cells use g.C, in the array's own style; delimiters and the axis use g.outer, the style
    // around the array.
    g.C = g.outer.withStyle(_arrayStyle(node), false);
    g.s = g.C.scale();
    g.t = _thick(0.04 * g.s);
    _arrayColumns(g);
    _arrayCells(g);
    _arrayWidths(g);
    _arrayHeights(g);

    std::vector<PlacedBox> entries;
    _arrayPlace(g, entries);
    _arrayVerticalRules(g, entries);
    _arrayHorizontalRules(g, entries);

    // \bordermatrix: parentheses from the top of the second row to the bottom of the last.
    const int rows = g.rowCount();
    std::optional<double> mid;
    double parenTop = 0, parenBottom = 0;
    // The tests for more than one row and column also guard the uses of index 1 below.
    if (node.env() == u"\\bordermatrix" && node.arrayKind() == ArrayKind::matrix && g.n > 1 && rows > 1) {
        const double top = g.base[1] - g.h[1];
        const double bottom = g.base[rows - 1] + g.d[rows - 1];
        const ItemInfo i = info(node);
        const Box left = _delimiter(QStringLiteral("("), g.outer, i, bottom - top);
        const Box right = _delimiter(QStringLiteral(")"), g.outer, i, bottom - top);
        mid = (top + bottom) / 2;
        // Centres the delimiter on mid: with height 14, depth 6 and mid 20 the baseline is 24, and
        // the glyph runs from 10 to 30.
        const double yL = *mid + (left.height() - left.depth()) / 2;
        const double yR = *mid + (right.height() - right.depth()) / 2;
        // The left parenthesis stands in the 0.65 that _arrayWidths added after the label column;
        // the same addition after the last column makes room for the right one.
        entries.push_back({left, yL, g.X[1] - g.lg[1] - 0.65 * g.s});
        entries.push_back({right, yR, g.X[g.n - 1] + g.W[g.n - 1]});
        parenTop = yL - left.height();
        parenBottom = yL + left.depth();
    }

    // The array's baseline: its first or last row's, or its middle on the math axis.
    const double axis = g.outer.c(MathConstant::axisHeight);
    // Rows measure down from the top, so adding the axis height puts the middle on the axis. With
    // H = 20 and an axis of 2.5, y0 is 12.5: the middle, at 10, lies 2.5 above the baseline.
    double y0;
    if (rows > 0 && (hang || node.pos() == u"t"))
        y0 = g.base[0];
    else if (rows > 0 && node.pos() == u"b")
        y0 = g.base[rows - 1];
    else
        y0 = (mid ? *mid : g.H / 2) + axis;
    // From here on offsets count from the baseline instead of the top; the rules are already among
    // the entries, so they move too.
    for (PlacedBox& e : entries)
        e.dy -= y0;
    // The size comes from the grid, not from the entries, and grows only where the parentheses
    // reach past it.
    const Box array = Box::vbox(entries, g.T).withSize(std::max(g.H - y0, parenBottom - y0), std::max(y0, y0 - parenTop));
    _arrayNumbers(g, y0);
    return _arrayDelimited(g, array);
}

void LayoutEngine::_arrayColumns(ArrayGrid& g)
{
    // Other kinds leave g.aligns empty here and get their alignments from _defaultAlign in
    // _arrayCells.
    if (g.node->arrayKind() != ArrayKind::array)
        return;
    // Counts the alignment columns read so far. Separators and spacers are filed under it as a
    // boundary: 0 lies before the first column, and the rule in c|c is at boundary 1.
    int j = 0;
    for (const ColumnSpec& col : g.node->columns()) {
        if (const auto* a = std::get_if<AlignColumn>(&col)) {
            // An entry in g.P marks a column of fixed width, whose cells are broken into lines as
            // paragraphs.
            if (a->width) {
                g.P[j] = g.C.length(*a->width);
                g.A[j] = a->lineAlign();
            }
            g.aligns.append(a->align);
            ++j;
        } else if (const auto* sep = std::get_if<SeparatorColumn>(&col)) {
            // Adjacent separators share one boundary: their styles collect in g.V[j], while vOrder
            // lists the boundary once.
            if (!g.V.count(j))
                g.vOrder.push_back(j);
            g.V[j].append(sep->style);
        } else if (const auto* spacer = std::get_if<SpacerColumn>(&col)) {
            if (!g.spacers.count(j))
                g.spacerOrder.push_back(j);
            // An empty spacer is stored too, because its mere presence makes _arrayWidths drop the
            // column gaps on both sides.
            const NodeList content = spacer->content ? spacer->content->nodes() : NodeList();
            g.spacers[j] = row(content, g.C);
        }
    }
}

void LayoutEngine::_arrayCells(ArrayGrid& g)
{
    const ArrayNode& node = *g.node;
    // Bounds the reach of \multicolumn, so that a huge count cannot blow up the grid: ten columns,
    // or as many as are declared, but at least the length of the longest row.
    int limit = g.aligns.isEmpty() ? 10 : int(g.aligns.size());
    for (const ArrayRow& r : node.rows())
        limit = std::max(limit, int(r.cells.size()));
    g.n = int(g.aligns.size());
    for (const ArrayRow& r : node.rows()) {
        std::vector<ArrayCell> cells;
        // Text between rows spans the whole array: it takes no column, leaves g.n alone and is
        // marked full for the later steps.
        if (r.cells.size() == 1 && r.cells.front() && _isInterText(*r.cells.front())) {
            ArrayCell cell;
            cell.box = nodeBox(*r.cells.front(), g.C);
            cell.columnSpan = 0;
            cell.alignment = QStringLiteral("l");
            cell.full = true;
            cells.push_back(std::move(cell));
            g.rows.push_back(std::move(cells));
            continue;
        }
        int c = 0;
        for (const NodePtr& x : r.cells) {
            if (!x)
                continue;
            _arrayCell(g, x, c, limit, cells);
            // _arrayCell appends exactly one cell, so back() is the one just laid out.
            c += cells.back().columnSpan;
        }
        // A row may have more cells than there are declared columns; the grid grows to fit it.
        g.n = std::max(g.n, c);
        g.rows.push_back(std::move(cells));
    }
    // Afterwards every column below g.n has an alignment.
    while (g.aligns.size() < g.n)
        g.aligns.append(_defaultAlign(node, int(g.aligns.size()), {}));
}

void LayoutEngine::_arrayCell(ArrayGrid& g, const NodePtr& cellNode, int c, int limit, std::vector<ArrayCell>& out)
{
    const ArrayNode& node = *g.node;
    ArrayCell cell;
    cell.column = c;
    // x narrows to the content while the wrappers are peeled off: first \multicolumn, then
    // \multirow.
    NodePtr x = cellNode;
    // Colours written before a \multicolumn or \multirow stand beside it in the cell's row.
    const auto readColours = [&cell](const NodePtr& node) {
        const auto* r = node->as<RowNode>();
        for (const NodePtr& child : r ? r->nodes() : NodeList()) {
            if (const auto* colour = child ? child->as<CellColorNode>() : nullptr)
                (colour->row() ? cell.rowBackground : cell.background) = colour->color();
        }
    };
    if (const auto* r = x->as<RowNode>()) {
        if (const NodePtr* sole = soleContent(*r); sole && (*sole)->as<MultiColumnNode>()) {
            // Must run before x is replaced, since the row holding these colours is dropped.
            // Colours inside the remaining content are read further down.
            readColours(x);
            x = *sole;
        }
    }
    std::optional<QString> ownAlign;
    if (const auto* mc = x->as<MultiColumnNode>()) {
        // A count below 1 means one column, and a larger one stops at the limit: with limit 10 and
        // c = 8, a count of 5 becomes 2. At least one column always remains.
        cell.columnSpan = mc->count() > 0 ? std::min(mc->count(), std::max(1, limit - c)) : 1;
        cell.rules = _edgeRules(mc->columns());
        if (const AlignColumn* first = firstAlignColumn(mc->columns()))
            ownAlign = first->align;
        // A missing body becomes an empty row, because the code below dereferences x.
        x = mc->body() ? mc->body() : makeNode<RowNode>(mc->span(), NodeList());
    }
    if (const MultiRowNode* mr = multiRowOf(x.get())) {
        NodePtr body = mr->body() ? mr->body() : makeNode<RowNode>(mr->span(), NodeList());
        Box b;
        if (mr->width()) {
            // The paragraph is given a text group, so a plain row is wrapped in one first.
            if (const auto* r = body->as<RowNode>())
                body = makeNode<TextGroupNode>(r->span(), std::static_pointer_cast<const RowNode>(body));
            b = _paragraph(*body, g.C, QStringLiteral("l"), QStringLiteral("l"), g.C.length(*mr->width()));
        } else {
            b = nodeBox(*body, g.C);
        }
        cell.multirow = mr;
        cell.multiBox = b;
        // Only the width counts for the grid. With no height or depth, content spanning several
        // rows does not stretch the row it is written in; _arrayPlace draws multiBox instead.
        cell.box = Box(b.width(), 0, 0);
    }
    readColours(x);
    const bool paragraph = cell.columnSpan == 1 && g.P.count(c);
    NodePtr measured = x;
    // Fills can only stretch once the column widths are known. The cell is measured in a
    // substitute form, and its source is kept for _arrayPlace to lay out again at full width.
    if (_countFills(*x) > 0) {
        measured = _withFills(x, 0, 1);
        cell.source = x;
    }
    if (!cell.multirow) {
        if (paragraph) {
            const auto a = g.A.find(c);
            cell.box = _paragraph(*x, g.C, g.aligns.value(c), a == g.A.end() ? QStringLiteral("j") : a->second,
                                  g.P.at(c));
        } else if (node.arrayKind() == ArrayKind::aligned && !isEqnarray(node) && c % 2 == 1) {
            // A leading relation gets its spacing as after an empty group.
            NodeList nodes{makeNode<RowNode>(cellNode->span(), NodeList(), true)};
            if (const auto* r = measured->as<RowNode>())
                nodes.append(r->nodes());
            else
                nodes.append(measured);
            cell.box = row(nodes, g.C);
        } else {
            cell.box = nodeBox(*measured, g.C);
        }
    }
    // The alignment given by \multicolumn overrides that of the column.
    cell.alignment = ownAlign ? *ownAlign : _defaultAlign(node, c, g.aligns);
    out.push_back(std::move(cell));
}

void LayoutEngine::_arrayWidths(ArrayGrid& g)
{
    const ArrayNode& node = *g.node;
    const int n = g.n;
    const double s = g.s;
    // Cells of one column set the widths first; spanning cells follow after the gaps, which count
    // towards the room they have.
    g.W.assign(n, 0);
    for (const auto& cells : g.rows) {
        for (const ArrayCell& cell : cells) {
            if (cell.columnSpan == 1 && cell.column < n)
                g.W[cell.column] = std::max(g.W[cell.column], cell.box.width());
        }
    }
    // F is the gap on one side of a column, so neighbours normally stand 2F apart: one em by
    // default.
    const double F = node.colsep() ? g.C.length(*node.colsep()) : node.env() == u"smallmatrix" ? 5.0 / 18 * s : 0.5 * s;
    g.lg.assign(n, 0);
    g.rg.assign(n, 0);
    for (int j = 0; j < n; ++j) {
        switch (node.arrayKind()) {
        case ArrayKind::array:
            // Arrays keep the gap at their outer edges as well, unlike matrices; a spacer at a
            // boundary replaces the gaps beside it.
            g.lg[j] = g.spacers.count(j) ? 0 : F;
            g.rg[j] = g.spacers.count(j + 1) ? 0 : F;
            break;
        case ArrayKind::matrix:
            g.lg[j] = j == 0 ? 0 : F;
            g.rg[j] = j == n - 1 ? 0 : F;
            break;
        case ArrayKind::cases:
            g.rg[j] = j == 0 && n > 1 ? s : 0;
            break;
        case ArrayKind::aligned:
            if (isEqnarray(node)) {
                g.lg[j] = j == 0 ? 0 : F;
                g.rg[j] = j == n - 1 ? 0 : F;
            } else {
                // Space follows each complete pair except at the end: of four columns only column
                // 1 gets a gap, and the two halves of a pair touch.
                g.rg[j] = j % 2 == 1 && j + 1 < n ? s : 0;
            }
            break;
        default:
            break;
        }
    }
    // Room for the parentheses that _arrayBox draws after the labels and after the last column.
    if (node.arrayKind() == ArrayKind::matrix && node.env() == u"\\bordermatrix" && n > 1) {
        g.rg[0] += 0.65 * s;
        g.rg[n - 1] += 0.65 * s;
    }
    // Widens the single column to the given line width, so that the first line can go left and the
    // last one right.
    if (node.arrayKind() == ArrayKind::multline && n == 1) {
        if (const AlignColumn* first = firstAlignColumn(node.columns()); first && first->width)
            g.W[0] = std::max(g.W[0], g.C.length(*first->width));
    }
    // A spanning cell wider than its columns widens the last of them.
    for (const auto& cells : g.rows) {
        for (const ArrayCell& cell : cells) {
            const int c = cell.column;
            if (cell.columnSpan <= 1 || c >= n)
                continue;
            // A span is cut off at the last column of the grid.
            const int last = std::min(c + cell.columnSpan, n) - 1;
            double covered = 0;
            for (int j = c; j <= last; ++j)
                covered += g.W[j];
            for (int j = c; j < last; ++j)
                covered += g.rg[j] + g.boundaryWidth(j + 1) + g.lg[j + 1];
            // Two columns of 10 with gaps of 5 + 5 between them cover 30; a cell of 36 widens the
            // second to 16. Later spans see the new width.
            if (cell.box.width() > covered)
                g.W[last] += cell.box.width() - covered;
        }
    }
    // start[j] is where boundary j begins, before its rules and spacers; X[j] is where the content
    // of column j begins. The extra element of start is the boundary after the last column.
    g.start.assign(n + 1, 0);
    g.X.assign(n, 0);
    double x = 0;
    for (int j = 0; j < n; ++j) {
        g.start[j] = x;
        x += g.boundaryWidth(j) + g.lg[j];
        g.X[j] = x;
        x += g.W[j] + g.rg[j];
    }
    g.start[n] = x;
    g.T = x + g.boundaryWidth(n);
    // Full-width text widens the array as a whole but no column, so the grid stays at the left.
    for (const auto& cells : g.rows) {
        for (const ArrayCell& cell : cells) {
            if (cell.full)
                g.T = std::max(g.T, cell.box.width());
        }
    }
}

void LayoutEngine::_arrayHeights(ArrayGrid& g)
{
    const ArrayNode& node = *g.node;
    const double s = g.s;
    const bool small = node.env() == u"subarray" || node.env() == u"smallmatrix";
    const double stretch = node.stretch() ? *node.stretch() : small ? 0.5 : 1;
    const bool substack = node.arrayKind() == ArrayKind::substack;
    const double jot = !isDisplayKind(node.arrayKind()) ? 0 : node.jot() ? g.C.length(*node.jot()) : 0.3 * s;
    const int rows = g.rowCount();
    g.h.assign(rows, 0);
    g.d.assign(rows, 0);
    for (int m = 0; m < rows; ++m) {
        const ArrayRow& r = node.rows()[m];
        // A minimum for each row, like a strut: 1.2 em in all at stretch 1, split 0.84 above the
        // baseline and 0.36 below. Substacks have their own smaller minimum further down.
        double h = substack ? 0 : 0.84 * stretch * s;
        double d = substack ? 0 : 0.36 * stretch * s;
        for (const ArrayCell& cell : g.rows[m]) {
            h = std::max(h, cell.box.height());
            d = std::max(d, cell.box.depth());
        }
        // Added to the depth after the cells are measured, so the gap is kept in full and cell
        // backgrounds cover it too.
        if (r.gap)
            d += g.C.length(*r.gap);
        if (_vspaces > 0)  // the cells are laid out: without a \vspace among them the sum is 0
            d += _vspaceIn(r.cells, initialContext()) * s;
        // The extra space goes between rows, not below the last one.
        if (m + 1 < rows)
            d += jot;
        if (substack) {
            h = std::max(h, 0.5 * s);
            d = std::max(d, 0.15 * s);
        }
        g.h[m] = h;
        g.d[m] = d;
    }
    // R[k] is the space for horizontal rules above row k, and R[rows] the space below the last
    // row. Rules stacked together stand 0.2 em apart, so three of them take 0.4 em plus their own
    // spacing.
    g.R.assign(rows + 1, 0);
    for (int k = 0; k <= rows; ++k) {
        const QList<HLine>& rules = k == rows ? node.trailingLines() : node.rows()[k].linesAbove;
        double space = rules.size() >= 2 ? (rules.size() - 1) * 0.2 * s : 0;
        for (const HLine& rule : rules)
            space += (rule.spaceAbove + rule.spaceBelow) * s;
        g.R[k] = space;
    }
    const bool list = isListEnv(node.env());
    g.base.assign(rows, 0);
    double y = 0;
    for (int m = 0; m < rows; ++m) {
        const ArrayRow& r = node.rows()[m];
        y += g.R[m];
        if (list && m > 0) {
            const auto* first = r.cells.isEmpty() || !r.cells.front() ? nullptr : r.cells.front()->as<RowNode>();
            // A row that opens with an empty cell gets no extra space above it; other rows after
            // the first do.
            if (!(first && first->nodes().isEmpty()))
                y += 0.4 * s;
        }
        const bool inter = g.rows[m].size() == 1 && g.rows[m].front().full;
        // Only a row with exactly one non-null cell is marked full, which makes front() and the
        // dereference valid.
        const bool shortInter = inter && _isShortInterText(*r.cells.front());
        // Ordinary text between rows gets one em above and below; the short form gets none above
        // and 0.7 em below. Nothing is added at the outer edges of the array.
        if (inter && m > 0 && !shortInter)
            y += s;
        y += g.h[m];
        g.base[m] = y;
        y += g.d[m];
        if (inter && m + 1 < rows)
            y += shortInter ? 0.7 * s : s;
    }
    y += g.R[rows];
    g.H = y;
}

// Step through the cells of every row: colours, cell items, spanning rows and fills.
void LayoutEngine::_arrayPlace(ArrayGrid& g, std::vector<PlacedBox>& out)
{
    const ArrayNode& node = *g.node;
    const int rows = g.rowCount();
    const int n = g.n;
    const ItemInfo arrayInfo = info(node);
    // The rectangle travels in a box without size, so it affects no measurements. Its entry comes
    // before the cell content it belongs to, which puts it behind.
    const auto colourRect = [&](double x, double y, double w, double h, LatexColor colour) {
        RectItem rect{x, y, w, h};
        _countItems(1);
        out.push_back({Box::ofItem(0, 0, 0, DisplayItem{rect, colour, arrayInfo}), 0, 0});
    };
    for (int m = 0; m < rows; ++m) {
        const double top = g.base[m] - g.h[m];
        const double height = g.h[m] + g.d[m];
        // Runs as a pass of its own, so that the row's colour lies under all its cells, even when
        // a later cell asks for it. The first colour found wins.
        for (const ArrayCell& cell : g.rows[m]) {
            if (cell.rowBackground) {
                colourRect(0, top, g.T, height, *cell.rowBackground);
                break;
            }
        }
        for (const ArrayCell& cell : g.rows[m]) {
            if (cell.full) {
                out.push_back({cell.box, g.base[m], 0});
                continue;
            }
            const int c = cell.column;
            // Columns only increase along a row, so the cells after this one lie outside the grid
            // too.
            if (c >= n)
                break;
            const int last = std::min(c + cell.columnSpan, n) - 1;
            // The content width of the span, gaps between its columns included but not those at
            // its ends. The background adds the outer gaps.
            const double Q = g.X[last] + g.W[last] - g.X[c];
            if (cell.background)
                colourRect(g.X[c] - g.lg[c], top, g.lg[c] + Q + g.rg[last], height, *cell.background);
            QString align = cell.alignment;
            // The first line goes left, the last right and those between are centred; a single
            // line counts as the first.
            if (node.arrayKind() == ArrayKind::multline)
                align = m == 0 ? QStringLiteral("l") : m == rows - 1 ? QStringLiteral("r") : QStringLiteral("c");
            // Laid out again only when there is room to fill; the tolerance keeps rounding errors
            // from triggering it. Otherwise the measured box is placed below.
            if (cell.source && Q > cell.box.width() + 1e-9) {
                out.push_back({_arrayFillCell(g, cell, Q), g.base[m], g.X[c]});
                continue;
            }
            if (cell.multirow) {
                const MultiRowNode& mr = *cell.multirow;
                const int count = mr.count() == 0 ? 1 : mr.count();
                // A positive count reaches down and a negative one up, clipped to the grid: count
                // 3 in row 1 covers rows 1-3, count -3 in row 4 covers rows 2-4.
                const int first = count < 0 ? std::max(0, m + count + 1) : m;
                const int lastRow = count < 0 ? m : std::min(rows - 1, m + count - 1);
                const Box& b = cell.multiBox;
                // The default centres the box between the top of the first row and the bottom of
                // the last one covered.
                double y;
                if (mr.pos() == u"t")
                    y = g.base[first];
                else if (mr.pos() == u"b")
                    y = g.base[lastRow];
                else
                    y = (g.base[first] - g.h[first] + g.base[lastRow] + g.d[lastRow]) / 2 + (b.height() - b.depth()) / 2;
                // Offsets grow downwards, so a positive move raises the box.
                if (mr.move())
                    y -= g.C.length(*mr.move());
                const double offset = align == u"r" ? Q - b.width() : align == u"c" ? (Q - b.width()) / 2 : 0;
                out.push_back({b, y, g.X[c] + offset});
                continue;
            }
            // Paragraph columns (p, m, b) start at the left like "l"; an unknown alignment is
            // centred.
            double o = 0;
            if (align == u"r")
                o = Q - cell.box.width();
            else if (align != u"l" && align != u"p" && align != u"m" && align != u"b")
                o = (Q - cell.box.width()) / 2;
            out.push_back({cell.box, g.base[m], g.X[c] + o});
        }
    }
    for (int k : g.spacerOrder) {
        const Box& spacer = g.spacers.at(k);
        // Boundary n, after the last column, is valid because start has n + 1 elements; a larger
        // one has no position.
        if (k > n)
            continue;
        for (int m = 0; m < rows; ++m)
            out.push_back({spacer, g.base[m], g.start[k]});
    }
}

Box LayoutEngine::_arrayDelimited(const ArrayGrid& g, const Box& array)
{
    const ArrayNode& node = *g.node;
    if (!node.left() && !node.right())
        return array.decorate(std::nullopt, g.C.color);
    const double a = g.outer.c(MathConstant::axisHeight);
    const double s = g.outer.scale();
    // The delimiter is symmetric about the axis, so twice the larger reach is needed: height 12.5,
    // depth 7.5 and axis 2.5 give 20.
    const double size = 2 * std::max(array.height() - a, array.depth() + a);
    // Delimiters may fall a little short of the content, by the smaller of a share and a fixed
    // amount. With s = 10 and size 100, display kinds ask for 99 and the others for 95.
    const double delim = isDisplayKind(node.arrayKind()) ? std::max(0.95 * size, size - 0.1 * s)
                                                         : std::max(0.901 * size, size - 0.5 * s);
    const ItemInfo i = info(node);
    // When only one side has a delimiter, the other gets a narrow blank instead.
    const Box left = node.left() ? _delimiter(*node.left(), g.outer, i, delim) : Box(0.12 * s, 0, 0);
    const Box right = node.right() ? _delimiter(*node.right(), g.outer, i, delim) : Box(0.12 * s, 0, 0);
    return Box::hbox({left, array, right}).decorate(std::nullopt, g.C.color);
}

}  // namespace orin
