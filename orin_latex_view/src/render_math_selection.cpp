// RenderMath's part in the text selection: units, boundaries, events, geometry and copying.
#include "orin_latex_view/src/render_math.h"

#include "orin_latex/src/parser/parse_result.h"
#include "orin_latex_view/src/part_rects.h"

#include <algorithm>

namespace orin {

namespace {

using boxes::SelectionResult;

// Written as a negated test so that a NaN edge also counts as empty. A rectangle of zero width or
// height, such as a thin rule, does not.
bool isEmptyRect(const EmRect& r) { return !(r.left <= r.right && r.top <= r.bottom); }

// The first node of the path is the top-level one; a unit with an empty path is itself top level.
const MathNode* topLevelNode(const SelectionUnit& unit)
{
    return unit.path.isEmpty() ? unit.node.get() : unit.path.front().get();
}

QRectF unitedRect(const std::optional<QRectF>& a, const QRectF& b) { return a ? a->united(b) : b; }

} // namespace

// Built on first use and kept until forgetSelection(), even when the list is empty for want of a
// result or layout. References to it must not be held across that call.
const std::vector<SelectionUnit>& RenderMath::units() const
{
    if (!_units)
        _units = std::make_unique<const std::vector<SelectionUnit>>(
            _result && _layout ? deepSelectionUnits(*_result, *_layout) : std::vector<SelectionUnit>{});
    return *_units;
}

// The edges are indices into the units, so they must go together with the units: against a new
// list they would point at other places in the formula.
void RenderMath::forgetSelection()
{
    _units.reset();
    _partRects.reset();
    _start.reset();
    _end.reset();
    updateGeometry();
}

QList<QRectF> RenderMath::boundingBoxes() const { return {QRectF(QPointF(0, 0), size())}; }

// Boundary i lies before unit i and boundary n after the last, so n units have n + 1 boundaries.
// The result tells whether the point falls before the formula, after it or within it.
std::pair<int, SelectionResult> RenderMath::boundaryAt(QPointF local) const
{
    const std::vector<SelectionUnit>& all = units();
    const int n = int(all.size());
    if (n == 0)
        return {0, SelectionResult::next};
    std::vector<QRectF> rects;
    rects.reserve(all.size());
    double top = INFINITY, bottom = -INFINITY;
    for (const SelectionUnit& unit : all) {
        rects.push_back(localRect(unit.bounds));
        top = std::min(top, rects.back().top());
        bottom = std::max(bottom, rects.back().bottom());
    }
    const double x = local.x(), y = local.y();
    if (y < top)
        return {0, SelectionResult::previous};
    if (y > bottom)
        return {n, SelectionResult::next};

    // Units whose vertical extent holds y compete for the point. When y falls in a gap between
    // them, the unit with the nearest vertical centre stands in, the earlier one on a tie.
    std::vector<int> candidates;
    for (int i = 0; i < n; ++i)
        if (rects[i].top() <= y && y <= rects[i].bottom())
            candidates.push_back(i);
    if (candidates.empty()) {
        int nearest = 0;
        for (int i = 1; i < n; ++i)
            if (std::abs(rects[i].center().y() - y) < std::abs(rects[nearest].center().y() - y))
                nearest = i;
        candidates.push_back(nearest);
    }
    const bool rtl = _layout && _layout->rtl();
    for (int c : candidates) {
        const QRectF& r = rects[c];
        // The first candidate whose centre lies past the point takes the boundary before it. With
        // units at 0 to 10 and 10 to 20, x = 12 passes the centre 5 but not 15 and gives boundary
        // 1, while x = 17 passes both and ends at boundary 2. Right to left, the comparisons are
        // mirrored.
        if (rtl ? x > r.center().x() : x < r.center().x()) {
            // Only a point outside the first unit's leading edge belongs to what precedes the
            // formula; inside the unit's leading half the edge stays here.
            const bool before = c == 0 && (rtl ? x > r.right() : x < r.left());
            return {c, before ? SelectionResult::previous : SelectionResult::end};
        }
    }
    // Past the trailing edge of every unit (a superscript that does not reach down to y
    // included), the whole formula lies before the point.
    double leading = rtl ? INFINITY : -INFINITY;
    for (const QRectF& rect : rects)
        leading = rtl ? std::min(leading, rect.left()) : std::max(leading, rect.right());
    if (rtl ? x < leading : x > leading)
        return {n, SelectionResult::next};
    // The point is past the centre of every candidate but still within the formula's width, so the
    // boundary after the last candidate is taken.
    const int last = candidates.back();
    const QRectF& r = rects[last];
    const bool beyond = last + 1 == n && (rtl ? x < r.left() : x > r.right());
    return {last + 1, beyond ? SelectionResult::next : SelectionResult::end};
}

SelectionResult RenderMath::dispatchSelectionEvent(const boxes::SelectionEvent& event)
{
    using boxes::SelectionEventType;
    const int n = int(units().size());
    // References to the edge the event moves and to the opposite one, so the cases below need not
    // tell start from end.
    std::optional<int>& edge = event.edge == boxes::SelectionEdge::start ? _start : _end;
    std::optional<int>& other = event.edge == boxes::SelectionEdge::start ? _end : _start;
    auto place = [&](int boundary) {
        edge = boundary;
        // The first edge placed also sets the missing one, which gives a collapsed selection
        // instead of one with a single edge.
        if (!other)
            other = boundary;
        updateGeometry();
    };
    switch (event.type) {
    case SelectionEventType::selectAll:
        _start = 0;
        _end = n;
        updateGeometry();
        return SelectionResult::none;
    case SelectionEventType::clear:
        _start.reset();
        _end.reset();
        updateGeometry();
        return SelectionResult::none;
    case SelectionEventType::selectWord:
    case SelectionEventType::selectParagraph: {
        const QPointF p = toLocal(event.position);
        // The whole formula acts as one word and one paragraph. A point outside it leaves both
        // edges as they are and only reports the side on which to go on.
        if (p.x() >= 0 && p.y() >= 0 && p.x() < size().width() && p.y() < size().height()) {
            _start = 0;
            _end = n;
            updateGeometry();
            return SelectionResult::end;
        }
        return p.y() < 0 || p.x() < 0 ? SelectionResult::previous : SelectionResult::next;
    }
    case SelectionEventType::moveEdge: {
        const auto [boundary, result] = boundaryAt(toLocal(event.position));
        place(boundary);
        return result;
    }
    case SelectionEventType::extendByStep: {
        // An unset edge enters from the side the step comes from. With n = 3, a first step forward
        // lands on 1 and a first step backward on 2; a step forward from 3 gives 4, which reports
        // next and is clamped back to 3.
        const int moved = edge.value_or(event.forward ? 0 : n) + (event.forward ? 1 : -1);
        const SelectionResult result =
            moved > n ? SelectionResult::next : moved < 0 ? SelectionResult::previous : SelectionResult::end;
        place(std::clamp(moved, 0, n));
        return result;
    }
    case SelectionEventType::extendInDirection: {
        using boxes::SelectionExtendDirection;
        const bool ahead = event.direction == SelectionExtendDirection::forward ||
                           event.direction == SelectionExtendDirection::nextLine;
        // There is no inner stop for these directions: the edge runs to the end of the formula and
        // the result passes the extension on to the neighbour.
        place(ahead ? n : 0);
        return ahead ? SelectionResult::next : SelectionResult::previous;
    }
    }
    return SelectionResult::none;
}

// Gives the bottom corner at which a handle sits: the leading corner of the unit after the
// boundary, or the trailing corner of the last unit for boundary n. The boundary must not be
// negative.
QPointF RenderMath::pointOf(int boundary) const
{
    const std::vector<SelectionUnit>& all = units();
    if (all.empty())
        return {0, _height};
    const bool rtl = _layout && _layout->rtl();
    if (boundary < int(all.size())) {
        const QRectF r = localRect(all[size_t(boundary)].bounds);
        return {rtl ? r.right() : r.left(), r.bottom()};
    }
    const QRectF r = localRect(all.back().bounds);
    return {rtl ? r.left() : r.right(), r.bottom()};
}

// Only marks the geometry as out of date. The rectangles are built in updateStaleGeometry(), so
// several edge changes in a row cost one rebuild.
void RenderMath::updateGeometry()
{
    _staleGeometry = true;
    if (_start && _end)
        markNeedsPaint();
}

void RenderMath::updateStaleGeometry() const
{
    if (!_staleGeometry)
        return;
    // Cleared before the work, so a nested call made while the geometry is being set returns at
    // once.
    _staleGeometry = false;
    auto* self = const_cast<RenderMath*>(this);
    boxes::SelectionGeometry geometry;
    if (!_start || !_end) {
        // Units are made on first use: a formula that joined no selection area (yet) needs none.
        geometry.hasContent = !joined() || !units().empty();
        self->setGeometry(geometry);
        return;
    }
    const int n = int(units().size());
    geometry.hasContent = n > 0;
    // The end edge may lie before the start edge, so the range is sorted for the rectangles while
    // the handles keep their own edges.
    const int lo = std::min(*_start, *_end);
    const int hi = std::min(std::max(*_start, *_end), n);
    geometry.selectionRects = selectionRects(lo, hi);
    const double lineHeight = 0.9 * (ascent() + descent());
    // When the selection runs backwards, the handle types swap so that each still faces outwards.
    const bool forward = *_end >= *_start;
    geometry.startSelectionPoint = boxes::SelectionPoint{
        pointOf(*_start), lineHeight, forward ? boxes::SelectionHandleType::left : boxes::SelectionHandleType::right};
    geometry.endSelectionPoint = boxes::SelectionPoint{
        pointOf(*_end), lineHeight, forward ? boxes::SelectionHandleType::right : boxes::SelectionHandleType::left};
    geometry.status = *_start == *_end ? boxes::SelectionStatus::collapsed : boxes::SelectionStatus::uncollapsed;
    self->setGeometry(geometry);
}

std::vector<int> RenderMath::unitLines() const
{
    const std::vector<SelectionUnit>& all = units();
    std::vector<int> lines(all.size(), 0);
    const bool rtl = _layout && _layout->rtl();
    // Groups: consecutive units with one top-level node, with their bounds.
    struct Group {
        size_t first, last;
        EmRect bounds;
    };
    std::vector<Group> groups;
    // Grouping keeps stacked parts of one node on one line: a denominator starts left of and below
    // the end of its numerator, yet both share their top-level node.
    for (size_t i = 0; i < all.size(); ++i) {
        if (groups.empty() || topLevelNode(all[i]) != topLevelNode(all[groups.back().first])) {
            groups.push_back({i, i, all[i].bounds});
        } else {
            groups.back().last = i;
            groups.back().bounds = groups.back().bounds.united(all[i].bounds);
        }
    }
    int line = 0;
    for (size_t g = 0; g < groups.size(); ++g) {
        if (g > 0) {
            const EmRect& before = groups[g - 1].bounds;
            const EmRect& here = groups[g].bounds;
            // A line break needs both a step back past the previous group's start and a top at or
            // below its bottom. After a group with left 4 and bottom 1, one with left 0 and top
            // 1.2 opens a new line. The 0.01 absorbs rounding.
            const bool back = rtl ? here.right > before.right + 0.01 : here.left < before.left - 0.01;
            if (back && here.top >= before.bottom - 0.01)
                ++line;
        }
        for (size_t i = groups[g].first; i <= groups[g].last; ++i)
            lines[i] = line;
    }
    return lines;
}

// Takes units lo up to but not including hi and returns one rectangle per line. Its width comes
// from the selected units and their ink, its height from the whole line.
QList<QRectF> RenderMath::selectionRects(int lo, int hi) const
{
    const std::vector<SelectionUnit>& all = units();
    hi = std::min(hi, int(all.size()));
    if (lo < 0 || lo >= hi || !_result || !_layout)
        return {};
    const SourceSpan selected = selectedSpan(all, size_t(lo), size_t(hi));
    QList<QRectF> ink;
    // Items whose source lies wholly inside the selection count as selected ink, so drawing that
    // reaches beyond the unit bounds is covered as well.
    for (const DisplayItem& item : *_layout->items()) {
        const SourceSpan& s = item.info.span;
        if (s.isEmpty() || s.start < selected.start || s.end > selected.end)
            continue;
        const EmRect bounds = itemBounds(item);
        if (!isEmptyRect(bounds))
            ink.append(localRect(bounds));
    }
    QHash<const MathNode*, QRectF> topRects;
    for (const SelectionUnit& unit : selectionUnits(*_result, *_layout))
        topRects.insert(unit.node.get(), localRect(unit.bounds));

    const std::vector<int> lines = unitLines();
    QList<QRectF> rects;
    for (int line = lines[size_t(lo)]; line <= lines[size_t(hi - 1)]; ++line) {
        std::optional<QRectF> band, box;
        for (size_t i = 0; i < all.size(); ++i) {
            if (lines[i] != line)
                continue;
            const QRectF own = localRect(all[i].bounds);
            // The band takes in every unit of the line, selected or not, at the height of its
            // top-level node. The highlight therefore keeps its height while the selection grows,
            // even inside a fraction.
            band = unitedRect(band, topRects.value(topLevelNode(all[i]), own));
            if (int(i) >= lo && int(i) < hi)
                box = unitedRect(box, own);
        }
        if (!box)
            continue;
        for (const QRectF& r : ink) {
            const double centre = r.center().y();
            // Ink is given to a line by its vertical centre, so a tall item that overlaps a
            // neighbouring line does not widen that one too.
            if (band->top() <= centre && centre <= band->bottom())
                box = box->united(r);
        }
        rects.append(QRectF(QPointF(box->left(), band->top()), QPointF(box->right(), band->bottom())));
    }
    return rects;
}

std::optional<QString> RenderMath::getSelectedContent() const
{
    const std::vector<SelectionUnit>& all = units();
    const int n = int(all.size());
    // A formula selected as a whole needs no edges of its own.
    const bool whole = selectedWhole();
    if ((!whole && (!_start || !_end || *_start == *_end)) || n == 0 || !_result)
        return std::nullopt;
    const int lo = whole ? 0 : std::min(*_start, *_end);
    const int hi = whole ? n : std::min(std::max(*_start, *_end), n);
    if (lo >= hi)
        return std::nullopt;
    const QString& input = _result->source().input();
    const bool entire = lo == 0 && hi == n;
    QString text;
    // The input is copied as it stands, which keeps anything written before the first unit or
    // after the last; a span built from units would lose it.
    if (entire) {
        text = input;
    } else {
        // Unit spans count positions in the parsed text, so they are mapped back to the input
        // before it is cut.
        const SourceSpan span = _result->originalSpan(selectedSpan(all, size_t(lo), size_t(hi)));
        const qsizetype start = std::clamp<qsizetype>(span.start, 0, input.size());
        const qsizetype end = std::clamp<qsizetype>(span.end, start, input.size());
        text = input.mid(start, end - start);
    }
    return _copyFormat.apply(text, entire);
}

} // namespace orin
