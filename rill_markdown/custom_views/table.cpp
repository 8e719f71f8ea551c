/*
 * Lays out, paints and hit-tests a table whose column widths come from measuring its cells. Rows
 * pass from unknown to measured to laid: measure() feeds the column maxima and minima,
 * updateWidths() fits them to the container, layOutRow() lays cells out at the result, and
 * updateTops() turns row heights into positions. On demand, performLayout() and showRegion() do
 * this for the region shown, while layoutPending() works through the other rows in slices and then
 * asks for a layout. Heights and widths may be set in any order, but updateTops() has to run
 * before positions are read. A measure depth shared by the whole program decides whether the width
 * rules lay cells out.
 */
#include "rill_markdown/custom_views/table.h"

#include "boxes/paint_clip.h"
#include "boxes/selection.h"

#include <QDeadlineTimer>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numeric>

namespace rill {

namespace {

// A counter rather than a flag, so that when guards nest, the end of an inner one does not turn
// layout back on for the outer one.
int gMeasureDepth = 0;

// Runs a measurement with the depth raised; the depth is restored even when it throws.
template <typename F>
auto withoutLayout(F&& query)
{
    // The destructor runs after the returned expression is evaluated, so the whole query sees the
    // raised depth.
    struct Raise {
        Raise() { ++gMeasureDepth; }
        ~Raise() { --gMeasureDepth; }
    } raise;
    return query();
}

// The indices [first, end) of the slots (starting at `starts`, rising, with `sizes`) that meet
// [low, high]: halving finds the last one starting at or before `low`.
std::pair<int, int> slotsMeeting(const QList<double>& starts, const QList<double>& sizes, double low, double high)
{
    // The lists may differ in length, as before a first layout; only slots with both a start and a
    // size count.
    const int count = int(std::min(starts.size(), sizes.size()));
    // With starts {0, 20, 50}, sizes {20, 30, 10}, low 30 and high 55, the search gives 2; slot 1
    // ends at 50, past 30, so first steps back to 1. The end is 3, and slots 1 and 2 meet the
    // range.
    int first = int(std::upper_bound(starts.cbegin(), starts.cbegin() + count, low) - starts.cbegin());
    if (first > 0 && starts[first - 1] + sizes[first - 1] >= low)
        --first;
    // The search begins at `first`, so the range can be empty but never reversed.
    const int end = int(std::upper_bound(starts.cbegin() + first, starts.cbegin() + count, high) - starts.cbegin());
    return {first, std::max(first, end)};
}

// Column widths from their widest and narrowest: over a finite container the columns shrink
// toward their minimums, in proportion to each column's room.
QList<double> fitted(QList<double> max, const QList<double>& min, double container)
{
    // For max {300, 100}, min {100, 50} and container 300, the sum is 400 and the room 200 + 50 =
    // 250. The cut of 100 takes 80 from the first column and 20 from the second, leaving {220,
    // 80}. Each min must be no larger than its max, or the room would count negative.
    double sum = 0, room = 0;
    for (qsizetype k = 0; k < max.size(); ++k) {
        sum += max[k];
        room += max[k] - min[k];
    }
    // With no room at all the division below would be by zero; such columns keep their widths even
    // when they overflow.
    if (!std::isinf(container) && sum > container && room > 0) {
        // Cutting no more than the room keeps every column at or above its minimum, so the sum may
        // still exceed the container.
        const double cut = std::min(sum - container, room);
        for (qsizetype k = 0; k < max.size(); ++k)
            max[k] -= cut * (max[k] - min[k]) / room;
    }
    return max;
}

// Each start is the sum of the sizes before it: {20, 30, 10} gives {0, 20, 50}.
QList<double> startsOf(const QList<double>& sizes)
{
    QList<double> starts;
    starts.reserve(sizes.size());
    double at = 0;
    for (const double size : sizes) {
        starts << at;
        at += size;
    }
    return starts;
}

} // namespace

int tableMeasureDepth() { return gMeasureDepth; }

// The result is at least 50 unless the container is narrower, and a column without cells gets that
// floor too. Outside a guarded measurement this has a side effect that TableBox::measure() relies
// on: the cells are left laid out at unbounded width, with sizes it can read row heights from.
double TableColumnWidth::maxIntrinsicWidth(const QList<Box*>& cells, double containerWidth, const LayoutContext& context,
                                           double padding) const
{
    double w = 50;
    for (Box* cell : cells) {
        double width;
        // Inside a guarded measurement the cells must keep the layout they have, so they are only
        // asked for their width.
        if (gMeasureDepth == 0) {
            cell->layout(BoxConstraints(), context);
            width = cell->size().width();
        } else {
            width = cell->maxIntrinsicWidth(kUnbounded, context);
        }
        w = std::max(w, width + padding);
        // No later cell can change a capped result, so the rest are neither measured nor laid out.
        if (w >= containerWidth)
            return containerWidth;
    }
    return std::min(w, containerWidth);
}

// Asks the cells for intrinsic widths at any measure depth. With a container of 600 and 3 columns
// the cap is 200, so a cell needing 250 with padding makes the column's minimum 200.
double WrapTableColumnWidth::minIntrinsicWidth(const QList<Box*>& cells, double containerWidth,
                                               const LayoutContext& context, double padding) const
{
    // Neither an infinite nor a NaN container has a share to give, so the minimum is then
    // uncapped; a column count below 1 is taken as 1 to keep the division valid.
    const double cap = std::isinf(containerWidth) || std::isnan(containerWidth)
        ? kUnbounded
        : containerWidth / std::max(_columnCount, 1);
    double w = 0;
    for (Box* cell : cells) {
        w = std::max(w, cell->minIntrinsicWidth(kUnbounded, context) + padding);
        if (w >= cap)
            return cap;
    }
    return w;
}

// Rows may be ragged: the longest one sets the column count, and null cells are kept in place but
// not adopted. The default rule must not be null if a column lacks its own, since rule()
// dereferences it.
TableBox::TableBox(QList<QList<BoxPtr>> rows, QList<std::optional<ThemeColor>> backgrounds, TableBorder border,
                   std::shared_ptr<const TableColumnWidth> defaultColumnWidth,
                   QHash<int, std::shared_ptr<const TableColumnWidth>> columnWidths, EdgeInsets cellPadding)
    : _rows(std::move(rows)), _backgrounds(std::move(backgrounds)), _border(std::move(border)),
      _default(std::move(defaultColumnWidth)), _rules(std::move(columnWidths)), _padding(cellPadding)
{
    for (const auto& row : _rows) {
        _columns = std::max(_columns, int(row.size()));
        for (const BoxPtr& cell : row)
            adopt(cell.get());
    }
}

// Short rows and null cells are left out, so a position in the result is not a row number.
QList<Box*> TableBox::column(int k) const
{
    QList<Box*> cells;
    for (const auto& row : _rows) {
        if (k < row.size() && row[k])
            cells << row[k].get();
    }
    return cells;
}

const TableColumnWidth& TableBox::rule(int k) const
{
    const auto it = _rules.constFind(k);
    return it != _rules.constEnd() ? **it : *_default;
}

// Measures the whole table at once for dryLayout(), leaving the maxima, minima and row states of
// the real layout untouched.
QList<double> TableBox::widths(double container, const LayoutContext& context) const
{
    QList<double> max, min;
    for (int k = 0; k < _columns; ++k) {
        const QList<Box*> cells = column(k);
        max << rule(k).maxIntrinsicWidth(cells, container, context, _padding.horizontal());
        // Holding the minimum to the maximum keeps the room that fitted() shares out from going
        // negative.
        min << std::min(max.back(), rule(k).minIntrinsicWidth(cells, container, context, _padding.horizontal()));
    }
    return fitted(std::move(max), min, container);
}

QSizeF TableBox::performLayout(const BoxConstraints& c, const LayoutContext& context)
{
    // A layout this box asked for (its slices changed heights) goes on with what it knows;
    // any other (a new container or context, a cell that asked) starts again.
    const std::shared_ptr<const LayoutContext>& shared = sharedLayoutContext();
    // Going on is right only if the widths and heights known still hold: the container is the
    // same, and the context is the same or differs just in a view width that no cell met so far
    // reads.
    const bool goOn = _asked && _laidIn && c.maxWidth == _container
        && (_laidIn == shared || _laidIn->sameLayout(*shared) || (!_readsWidth && sameLayoutButWidth(_laidIn, shared)));
    // The request counts for one layout; left set, it would make a later layout asked for by a
    // cell keep stale measurements.
    _asked = false;
    _laidIn = shared;
    if (!goOn)
        restart(c.maxWidth);
    if (_onDemand) {
        // After a restart the first updateTops() places rows by the fallback estimate, so that the
        // region can pick rows to measure. Their mean then replaces the estimate and the tops are
        // set again.
        if (!goOn) {
            // The rows not known yet take the height of those of the region.
            updateTops();
            layOutRegion(context);
            takeEstimate();
            updateTops();
        } else if (takePendingCells(context)) {
            updateTops();
        }
        // New tops can bring other rows into the region, so it is gone over once more; when
        // nothing is missing this ends at once.
        layOutRegion(context);
    } else {
        // Every row is measured before any is laid out, since the last row may still widen a
        // column.
        QList<int> all(_rows.size());
        std::iota(all.begin(), all.end(), 0);
        measure(all, context);
        updateWidths();
        for (int r = 0; r < _rows.size(); ++r)
            layOutRow(r, context);
        updateTops();
    }
    return {std::accumulate(_widths.cbegin(), _widths.cend(), 0.0), totalHeight()};
}

// The region and the shift not yet taken are kept, so the same part of the table is laid out
// again.
void TableBox::restart(double container)
{
    const int n = int(_rows.size());
    _container = container;
    _state.assign(n, RowState::unknown);
    _heights = QList<double>(n, 0.0);
    _maxima = QList<double>(_columns, 0.0);
    _minima = QList<double>(_columns, 0.0);
    _widths = QList<double>(_columns, 0.0);
    _measured = _laid = _known = 0;
    _knownHeight = 0;
    // A negative cursor makes nextRows() begin just below the region.
    _nextMeasure = _nextLay = -1;
    // A negative guess makes the next updateTops() take a fresh estimate.
    _guess = -1;
    _topsFrom = 0;
    _readsWidth = false;
    _pending.clear();
    hoverExit();
}

// The rows must be unknown ones: a row measured twice would be counted twice in _measured, and a
// laid one would lose its state without _laid going down. The widths are merged by maximum, so the
// order in which rows arrive does not matter.
void TableBox::measure(const QList<int>& rows, const LayoutContext& context)
{
    // Cells are told to lay out on demand as they are met: a long table's cells are many.
    for (const int r : rows) {
        for (const BoxPtr& cell : _rows[r]) {
            if (cell && _onDemand)
                cell->layOutOnDemand();
        }
    }
    const double padding = _padding.horizontal();
    // Only the columns the rows reach: a ragged table's short rows measure what they hold.
    int reach = 0;
    for (const int r : rows)
        reach = std::max(reach, int(_rows[r].size()));
    QList<Box*> cells;
    for (int k = 0; k < reach; ++k) {
        cells.clear();
        for (const int r : rows) {
            if (k < _rows[r].size() && _rows[r][k])
                cells << _rows[r][k].get();
        }
        // A column as wide as the container takes no more measuring.
        if (_maxima[k] < _container)
            _maxima[k] = std::max(_maxima[k], rule(k).maxIntrinsicWidth(cells, _container, context, padding));
        // The minimum is still gathered for a column already as wide as the container, because
        // fitted() needs it to know how far the column may shrink.
        _minima[k] = std::max(_minima[k], rule(k).minIntrinsicWidth(cells, _container, context, padding));
    }
    // A row is about as high as its cells laid out for measuring (when they were).
    for (const int r : rows) {
        double h = 0;
        for (const BoxPtr& cell : _rows[r]) {
            if (cell) {
                h = std::max(h, cell->size().height() + _padding.vertical());
                _readsWidth = _readsWidth || cell->readsViewWidth();
            }
        }
        // The height goes in before the state changes: setHeight() tells a row's first known
        // height by its state still being unknown.
        setHeight(r, h);
        _state[r] = RowState::measured;
        ++_measured;
        ++_rowMeasures;
        notePending(r);
    }
}

// Returns true only when a width differs. Laid rows then fall back to measured but keep their
// heights as the best known until they are laid out again.
bool TableBox::updateWidths()
{
    QList<double> min;
    for (int k = 0; k < _columns; ++k)
        min << std::min(_maxima[k], _minima[k]);
    QList<double> widths = fitted(_maxima, min, _container);
    if (widths == _widths)
        return false;
    _widths = std::move(widths);
    if (_laid > 0) {
        for (RowState& state : _state) {
            if (state == RowState::laid)
                state = RowState::measured;
        }
        _laid = 0;
    }
    // The rows nearest below the region are to be laid out first again.
    _nextLay = -1;
    return true;
}

void TableBox::layOutRow(int row, const LayoutContext& context)
{
    const QList<BoxPtr>& cells = _rows[row];
    double h = 0;
    for (int k = 0; k < cells.size(); ++k) {
        if (!cells[k])
            continue;
        // One still measured goes on where it is measured, its lines those of any width it fits in.
        const BoxConstraints slot{_widths[k], _widths[k], 0, kUnbounded};
        // Laying out a cell still being measured at the column's width would end its measurement
        // before its full width is known.
        if (!measuring(row, k))
            cells[k]->layout(slot.deflate(_padding.horizontal(), _padding.vertical()), context);
        h = std::max(h, cells[k]->size().height() + _padding.vertical());
        _readsWidth = _readsWidth || cells[k]->readsViewWidth();
    }
    setHeight(row, h);
    // A laid row can come here again through takePendingCells(), and must not be counted twice.
    if (_state[row] != RowState::laid)
        ++_laid;
    _state[row] = RowState::laid;
    ++_rowLayouts;
    notePending(row);
}

// Recognised by the constraints of the cell's last layout. Once the column is as wide as the
// container, more measuring cannot widen it, so the cell no longer counts; over an unbounded
// container that point is not reached.
bool TableBox::laidToMeasure(int row, int column) const
{
    const Box* cell = _rows[row][column].get();
    return cell && _onDemand && !cell->constraints().hasBoundedWidth() && _maxima.value(column) < _container;
}

bool TableBox::measuring(int row, int column) const
{
    return laidToMeasure(row, column) && cellOf({row, column})->hasPendingLayout();
}

bool TableBox::anyMeasuring() const
{
    return std::any_of(_pending.cbegin(), _pending.cend(), [this](CellAt at) { return measuring(at.row, at.column); });
}

// A cell is noted once, however often its row is measured or laid out.
void TableBox::notePending(int row)
{
    if (!_onDemand)
        return;
    for (int k = 0; k < _rows[row].size(); ++k) {
        const CellAt at{row, k};
        if (_rows[row][k] && _rows[row][k]->hasPendingLayout() && std::find(_pending.cbegin(), _pending.cend(), at) == _pending.cend())
            _pending.push_back(at);
    }
}

// Works in two steps, because layOutRow() may append to _pending: the loop over _pending only
// collects rows, and they are laid out after it.
bool TableBox::takePendingCells(const LayoutContext& context)
{
    QList<int> changed;
    bool narrower = false;
    for (const CellAt at : std::as_const(_pending)) {
        Box* cell = cellOf(at);
        // One whose slices ended its lines is measured to its end here.
        const bool measured = laidToMeasure(at.row, at.column);
        if (cell->needsLayout()) {
            const double before = cell->size().width();
            // Going through the rule lays the cell out again at unbounded width and gives the
            // column's new maximum in one step.
            if (measured) // measured further: its column at least as wide
                _maxima[at.column] = std::max(_maxima[at.column], rule(at.column).maxIntrinsicWidth(
                                                                      {cell}, _container, context, _padding.horizontal()));
            else
                cell->layout(cell->constraints(), context);
            // The column maxima only grow, so a cell that came out narrower cannot be taken back
            // out of them.
            narrower = narrower || (measured && cell->size().width() < before);
            changed << at.row;
        }
        // Measured to its end (its slices may end with no new lines): laid out at its column's width.
        if (!measuring(at.row, at.column) && !cell->constraints().hasBoundedWidth() && isLaid(at.row))
            changed << at.row;
    }
    if (narrower) { // a width measured so far is one the cell takes at least, else all is measured again
        restart(_container);
        updateTops();
        layOutRegion(context);
        return true;
    }
    // Cells that are done are dropped first; layOutRow() notes again those that its new layout
    // leaves unfinished.
    std::erase_if(_pending, [this](CellAt at) { return !cellOf(at)->hasPendingLayout(); });
    for (const int r : std::as_const(changed)) {
        if (isLaid(r)) {
            layOutRow(r, context);
        } else if (_state[r] == RowState::measured) {
            // A row not laid out yet only takes its new measured height; its layout comes later.
            double h = 0;
            for (const BoxPtr& cell : _rows[r])
                h = cell ? std::max(h, cell->size().height() + _padding.vertical()) : h;
            setHeight(r, h);
        }
    }
    if (updateWidths())
        layOutRegion(context);
    return !changed.isEmpty();
}

void TableBox::showPendingCells()
{
    const QList<double> lefts = startsOf(_widths);
    for (const CellAt at : std::as_const(_pending)) {
        if (!isLaid(at.row) || at.column >= lefts.size())
            continue;
        // Brings the region into the cell's own coordinates: for a row top of 500, a top padding
        // of 4 and a region starting at 600, the cell is shown from 96 down.
        const QPointF origin = QPointF(lefts[at.column], _tops[at.row]) + inset();
        const QRectF shown = _region.translated(-origin);
        if (shown.bottom() >= 0 && shown.top() <= cellOf(at)->size().height())
            cellOf(at)->showRegion(shown);
    }
}

// Keeps _knownHeight the sum over the known rows. With two rows adding up to 50, a first height of
// 30 makes it three rows and 80; changing that 30 to 40 later makes it 90.
void TableBox::setHeight(int row, double height)
{
    // An unknown row's stored height is only the guess, which was never added to the sum, so it
    // must not be subtracted.
    if (_state[row] != RowState::unknown) {
        _knownHeight += height - _heights[row];
    } else {
        ++_known;
        _knownHeight += height;
    }
    if (height != _heights[row])
        _topsFrom = std::min(_topsFrom, row);
    _heights[row] = height;
}

void TableBox::takeEstimate()
{
    // Small changes wait: each would move the tops of every row.
    const double guess = estimate();
    if (_guess < 0 || std::abs(guess - _guess) > 0.1) {
        _guess = guess;
        _topsFrom = 0;
    }
}

// The mean of the known heights, so three rows adding up to 90 give 30. With none known it is one
// and a half font sizes plus the vertical padding.
double TableBox::estimate() const
{
    return _known > 0 ? _knownHeight / _known : _padding.vertical() + 1.5 * defaultFontSize;
}

// Recomputes only from the first row whose height changed, and gives unknown rows the current
// guess as their height. Positions are out of date between a setHeight() and this call.
void TableBox::updateTops()
{
    // The estimate changes in the slices alone, which move the region by what it moves.
    if (_guess < 0)
        takeEstimate();
    const int n = int(_heights.size());
    if (_tops.size() != n) {
        _tops.resize(n);
        _topsFrom = 0;
    }
    // Continues from the bottom of the last row still up to date.
    double at = _topsFrom > 0 && _topsFrom <= n ? _tops[_topsFrom - 1] + _heights[_topsFrom - 1] : 0;
    for (int r = std::min(_topsFrom, n); r < n; ++r) {
        if (_state[r] == RowState::unknown)
            _heights[r] = _guess;
        _tops[r] = at;
        at += _heights[r];
    }
    _topsFrom = n;
}

double TableBox::totalHeight() const { return _tops.isEmpty() ? 0 : _tops.back() + _heights.back(); }

// With tops {0, 30, 60}, y = 45 gives row 1. A y above the table gives row 0 and one below it the
// last row; an empty table also gives 0, so callers must check the index before using it.
int TableBox::rowAt(double y) const
{
    const auto after = std::upper_bound(_tops.cbegin(), _tops.cend(), y);
    return std::max(0, int(after - _tops.cbegin()) - 1);
}

// The end is exclusive: the first row that starts beyond the margin below the region.
int TableBox::regionEnd() const
{
    const double bottom = _region.bottom() + kShownAhead;
    int r = rowAt(_region.top());
    while (r < _tops.size() && _tops[r] <= bottom)
        ++r;
    return r;
}

bool TableBox::layOutRegion(const LayoutContext& context)
{
    // Measured rows may be lower than estimated, and bring more rows into the region.
    bool changed = false;
    // Each pass can change heights and so which rows meet the region; the limit ends the loop even
    // if they do not settle.
    for (int pass = 0; pass < 16; ++pass) {
        QList<int> unknown, unlaid;
        for (int r = rowAt(_region.top()), end = regionEnd(); r < end; ++r) {
            if (_state[r] == RowState::unknown)
                unknown << r;
            else if (_state[r] == RowState::measured)
                unlaid << r;
        }
        if (unknown.isEmpty() && unlaid.isEmpty())
            break;
        changed = true;
        // Unknown rows go first and are laid out in a later pass, because measuring them may
        // change the widths that layout uses.
        if (!unknown.isEmpty()) {
            measure(unknown, context);
            updateWidths();
        } else {
            for (const int r : unlaid)
                layOutRow(r, context);
        }
        updateTops();
    }
    return changed;
}

// With 100 unknown rows, the cursor at 90 and a count of 16, it returns rows 90 to 99 and 0 to 5
// and leaves the cursor at 6. One round at most is scanned, so fewer rows may come back.
QList<int> TableBox::nextRows(RowState state, int count, int& cursor) const
{
    QList<int> rows;
    const int n = int(_state.size());
    if (n == 0)
        return rows;
    if (cursor < 0 || cursor >= n)
        cursor = cursor < 0 ? regionEnd() % n : 0;
    for (int scanned = 0; scanned < n && rows.size() < count; ++scanned) {
        // Relies on the order of RowState: unknown, measured, laid.
        if (_state[cursor] < state)
            rows << cursor;
        if (++cursor >= n)
            cursor = 0;
    }
    return rows;
}

// The flag is what lets performLayout() keep the measurements instead of starting again.
void TableBox::askLayout()
{
    _asked = true;
    markNeedsLayout();
}

void TableBox::layOutOnDemand() { set(_onDemand, true, Dirty::layout); }

void TableBox::walkAhead()
{
    for (const QList<BoxPtr>& row : std::as_const(_rows)) {
        for (const BoxPtr& cell : row) {
            if (cell)
                cell->walkAhead();
        }
    }
}

// False until a first layout has run, since there is no container or context to work with before
// it.
bool TableBox::hasPendingLayout() const
{
    return _onDemand && _laidIn && (_measured < _rows.size() || _laid < _rows.size() || !_pending.empty());
}

std::optional<double> TableBox::estimatedHeight(double) const
{
    // Unbounded (in a viewport), the table is as high at any width.
    return _onDemand && _laidIn && std::isinf(_container) ? std::optional(totalHeight()) : std::nullopt;
}

void TableBox::showRegion(const QRectF& region)
{
    _region = region;
    if (!_onDemand || !_laidIn || needsLayout())
        return; // the coming layout lays the region out
    const LayoutContext& context = this->context();
    // The rows come first: showPendingCells() skips cells of rows not laid out and reads the tops
    // set here.
    bool changed = layOutRegion(context);
    showPendingCells();
    if (takePendingCells(context)) {
        updateTops();
        layOutRegion(context);
        changed = true;
    }
    if (changed)
        askLayout();
}

// One slice of work: measure rows, let unfinished cells go on, then lay rows out. The return value
// says whether more is left. The deadline is checked between steps, so a chunk once begun is
// finished.
bool TableBox::layoutPending(const QDeadlineTimer& deadline)
{
    if (!hasPendingLayout() || needsLayout())
        return hasPendingLayout();
    const LayoutContext& context = this->context();
    // The region keeps its place on the row at its top.
    const int anchor = rowAt(_region.top());
    const double anchorTop = _tops.value(anchor);
    const int n = int(_rows.size());
    bool changed = false;
    while (_measured < n && !deadline.hasExpired()) {
        measure(nextRows(RowState::measured, kMeasureChunk, _nextMeasure), context);
        changed = true;
    }
    bool wider = changed && updateWidths();
    // The cells with lines left lay them out (those measured first: their columns wait for them).
    for (const bool first : {true, false}) {
        for (const CellAt at : std::vector<CellAt>(_pending)) {
            if (!deadline.hasExpired() && measuring(at.row, at.column) == first)
                cellOf(at)->layoutPending(deadline);
        }
    }
    if (!_pending.empty()) {
        const QList<double> was = _widths;
        // The call stands first so that it runs even when `changed` is already true.
        changed = takePendingCells(context) || changed;
        wider = wider || _widths != was;
    }
    // Once every column has its width, the rows are laid out at it.
    while (_measured == n && _laid < n && !anyMeasuring() && !deadline.hasExpired()) {
        // Laying out waits for all measuring, as any later change of width would undo it.
        for (const int r : nextRows(RowState::laid, 16, _nextLay))
            layOutRow(r, context);
        changed = true;
    }
    if (!changed)
        return hasPendingLayout();
    takeEstimate();
    updateTops();
    if (wider) // the rows shown at once, at the new widths
        layOutRegion(context);
    // If the anchor row moves from 1200 to 1260, the region moves down by 60 and the same rows
    // stay in view. The shift adds up over slices until takeShownShift() collects it.
    const double shift = anchor < _tops.size() ? _tops[anchor] - anchorTop : 0;
    _region.translate(0, shift);
    _shift += shift;
    askLayout();
    return hasPendingLayout();
}

// Works from the cells' intrinsic heights at the fitted widths and covers every row, whatever has
// been laid out on demand.
QSizeF TableBox::dryLayout(const BoxConstraints& c, const LayoutContext& context) const
{
    const QList<double> w = widths(c.maxWidth, context);
    double width = 0, height = 0;
    for (double x : w)
        width += x;
    for (const auto& row : _rows) {
        double h = 0;
        for (int k = 0; k < row.size(); ++k) {
            if (row[k]) {
                // A column narrower than the padding leaves its cell a width of zero, not a
                // negative one.
                const double inner = row[k]->maxIntrinsicHeight(std::max(0.0, w[k] - _padding.horizontal()), context);
                h = std::max(h, inner + _padding.vertical());
            }
        }
        height += h;
    }
    return c.constrain({width, height});
}

// Measured as if the container had no bound, so no share of it caps a column.
double TableBox::minIntrinsicWidth(double, const LayoutContext& context) const
{
    double w = 0;
    for (int k = 0; k < _columns; ++k)
        w += rule(k).minIntrinsicWidth(column(k), kUnbounded, context, _padding.horizontal());
    return w;
}

double TableBox::maxIntrinsicWidth(double, const LayoutContext& context) const
{
    double w = 0;
    for (int k = 0; k < _columns; ++k)
        w += rule(k).maxIntrinsicWidth(column(k), kUnbounded, context, _padding.horizontal());
    return w;
}

double TableBox::minIntrinsicHeight(double width, const LayoutContext& context) const
{
    return dryLayout(BoxConstraints::maxWidthOnly(width), context).height();
}

// The width alone decides the height here, so both heights are the same.
double TableBox::maxIntrinsicHeight(double width, const LayoutContext& context) const
{
    return minIntrinsicHeight(width, context);
}

// Taken from the first cell of the first row that has one. That row starts at 0, so only the top
// padding is added; an empty table fails the isLaid() check before front() is reached.
std::optional<double> TableBox::baseline() const
{
    if (!isLaid(0))
        return std::nullopt;
    for (const BoxPtr& cell : _rows.front()) {
        if (cell) {
            if (const auto b = cell->baseline())
                return *b + _padding.top;
        }
    }
    return std::nullopt;
}

void TableBox::visitChildren(const ChildVisitor& visit) const
{
    // Before a first layout there are no tops yet, so nothing is visited.
    for (int r = 0; r < _rows.size() && r < _tops.size(); ++r) {
        if (!isLaid(r))
            continue;
        double x = 0;
        for (int k = 0; k < _rows[r].size() && k < _widths.size(); ++k) {
            if (_rows[r][k])
                visit(*_rows[r][k], QPointF(x, _tops[r]) + inset());
            x += _widths[k];
        }
    }
}

// Goes through all rows, laid out or not, so a selection is not cut to the part shown.
std::optional<QString> TableBox::selectedText(const boxes::SelectionRegistrar& registrar) const
{
    std::optional<QString> text;
    qsizetype lastRow = -1, lastColumn = 0;
    for (qsizetype r = 0; r < _rows.size(); ++r) {
        for (qsizetype k = 0; k < _rows[r].size(); ++k) {
            const auto part = _rows[r][k] ? _rows[r][k]->selectedText(registrar) : std::nullopt;
            if (!part)
                continue;
            // Parts in columns 0 and 2 of a row are joined by two tabs; a row whose first part is
            // in column 1 begins with a newline and one tab.
            const qsizetype tabs = r == lastRow ? k - lastColumn : k;
            const QString separator = (r == lastRow ? QString() : QStringLiteral("\n")) + QString(tabs, u'\t');
            boxes::appendSelectedPart(text, separator, part);
            lastRow = r;
            lastColumn = k;
        }
    }
    return text;
}

void TableBox::paint(QPainter& painter, QPointF offset) const
{
    // Only the rows, cells and rules that meet the clip are painted.
    const std::optional<QRectF> clip = boxes::paintClip(painter);
    const QList<double> lefts = startsOf(_widths);
    // The clip is moved into the table's coordinates, where the tops and lefts are.
    const QRectF shown = clip ? clip->translated(-offset) : QRectF(QPointF(0, 0), size());
    const auto [firstRow, endRow] = slotsMeeting(_tops, _heights, shown.top(), shown.bottom());
    const auto [firstColumn, endColumn] = slotsMeeting(lefts, _widths, shown.left(), shown.right());
    for (int r = firstRow; r < endRow; ++r) {
        if (!isLaid(r))
            continue;
        const double y = _tops[r];
        if (r < _backgrounds.size() && _backgrounds[r])
            painter.fillRect(QRectF(offset + QPointF(0, y), QSizeF(size().width(), _heights[r])), resolve(*_backgrounds[r]));
        for (int k = firstColumn; k < endColumn && k < _rows[r].size(); ++k) {
            if (_rows[r][k])
                _rows[r][k]->paint(painter, offset + QPointF(lefts[k], y) + inset());
        }
    }
    if (_border.width <= 0)
        return;
    painter.save();
    painter.setPen(QPen(resolve(_border.color), _border.width));
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on its line, so moving the frame in by half its width keeps the whole
    // stroke within the table's size.
    const double half = _border.width / 2;
    painter.drawRect(QRectF(offset, size()).adjusted(half, half, -half, -half));
    // The rules between columns run over the rows shown; those between rows are drawn for them.
    const double top = std::max(0.0, shown.top()), bottom = std::min(size().height(), shown.bottom());
    // Starts at 1 because the frame already draws the left edge; the row rules below do the same
    // for the top.
    for (int k = std::max(1, firstColumn); k < endColumn; ++k)
        painter.drawLine(offset + QPointF(lefts[k], top), offset + QPointF(lefts[k], bottom));
    for (int r = std::max(1, firstRow); r < endRow; ++r)
        painter.drawLine(offset + QPointF(0, _tops[r]), offset + QPointF(size().width(), _tops[r]));
    painter.restore();
}

// A slot's padding belongs to its cell, so `local` can be negative or lie beyond the cell's size.
// It is set only when a cell is returned.
Box* TableBox::cellAt(QPointF p, QPointF& local) const
{
    const auto [firstRow, endRow] = slotsMeeting(_tops, _heights, p.y(), p.y());
    for (int r = firstRow; r < endRow; ++r) {
        if (!isLaid(r))
            continue;
        double x = 0;
        for (int k = 0; k < _rows[r].size(); ++k) {
            // The edges count as inside, so a point on the border of two columns goes to the left
            // one if it has a cell there.
            if (QRectF(x, _tops[r], _widths[k], _heights[r]).contains(p) && _rows[r][k]) {
                local = p - QPointF(x, _tops[r]) - inset();
                return _rows[r][k].get();
            }
            x += _widths[k];
        }
    }
    return nullptr;
}

void TableBox::hover(QPointF p)
{
    QPointF local;
    Box* cell = cellAt(p, local);
    // The old cell is told before the new one, and not at all while the pointer stays within the
    // same cell.
    if (_hovered && _hovered != cell)
        _hovered->hoverExit();
    _hovered = cell;
    if (cell)
        cell->hover(local);
}

void TableBox::hoverExit()
{
    if (_hovered)
        _hovered->hoverExit();
    _hovered = nullptr;
}

// True before the first layout, when nothing is known about the cells yet.
bool TableBox::readsViewWidth() const
{
    // Only the cells laid out so far: the others are laid out in the context they find.
    return !_laidIn || _readsWidth;
}

bool TableBox::press(QPointF p)
{
    QPointF local;
    Box* cell = cellAt(p, local);
    return cell && cell->press(local);
}

std::optional<Qt::CursorShape> TableBox::cursor(QPointF p) const
{
    QPointF local;
    Box* cell = cellAt(p, local);
    return cell ? cell->cursor(local) : std::nullopt;
}

// With the depth raised, the table's width rules ask cells for their intrinsic widths, so
// answering a measurement does not replace the layout the cells already have. The other
// measurements below work the same way.
double TableIntrinsicsGuardBox::minIntrinsicWidth(double h, const LayoutContext& context) const
{
    return withoutLayout([&] { return _child->minIntrinsicWidth(h, context); });
}
double TableIntrinsicsGuardBox::maxIntrinsicWidth(double h, const LayoutContext& context) const
{
    return withoutLayout([&] { return _child->maxIntrinsicWidth(h, context); });
}
double TableIntrinsicsGuardBox::minIntrinsicHeight(double w, const LayoutContext& context) const
{
    return withoutLayout([&] { return _child->minIntrinsicHeight(w, context); });
}
double TableIntrinsicsGuardBox::maxIntrinsicHeight(double w, const LayoutContext& context) const
{
    return withoutLayout([&] { return _child->maxIntrinsicHeight(w, context); });
}
QSizeF TableIntrinsicsGuardBox::dryLayout(const BoxConstraints& c, const LayoutContext& context) const
{
    return withoutLayout([&] { return _child->dryLayout(c, context); });
}

// The depth is not raised here: in a real layout the rules are meant to lay the cells out.
QSizeF TableIntrinsicsGuardBox::performLayout(const BoxConstraints& c, const LayoutContext& context)
{
    _child->layout(c, context);
    return _child->size();
}

} // namespace rill
