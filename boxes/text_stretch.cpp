/*
 * Turns selection events into two edge offsets in a paragraph's text and derives the highlight,
 * the handles and the copied text from them. Handlers change the edges through `setEdges`, which
 * marks the geometry stale and requests a repaint; `updateStaleGeometry` does the computing later.
 * The result of a move tells the caller where to go on: `previous` or `next` when it leaves this
 * stretch, `end` when it stops here.
 */
#include "boxes/text_stretch.h"

#include "boxes/paragraph_box.h"

#include <QTextBoundaryFinder>

namespace boxes {

std::optional<std::pair<int, int>> TextStretch::selectedRange() const
{
    if (selectedWhole())
        return std::pair{_start, _end};
    if (!_startEdge || !_endEdge)
        return std::nullopt;
    // The edges may stand in reverse order: a start edge at 8 and an end edge at 3 give the range
    // 3 to 8.
    return std::pair{std::min(*_startEdge, *_endEdge), std::max(*_startEdge, *_endEdge)};
}

QList<QRectF> TextStretch::boundingBoxes() const { return _paragraph.boxesForRange(_start, _end, BoxHeightStyle::max); }

TextStretch::Where TextStretch::where(QPointF local) const
{
    // The lines of the two ends bound the stretch (cheaper than its boxes, on every drag).
    const QRectF first = _paragraph.caretRect(_start), last = _paragraph.caretRect(_end);
    // A null caret rectangle gives no line to compare with, so the position counts as before the
    // stretch.
    if (first.isNull() || local.y() < first.top())
        return {Place::before, _start};
    // The bottom itself is already outside: with a last line from 20 to 40, a y of 40 lies after
    // the stretch and 39 inside it.
    if (local.y() >= last.bottom())
        return {Place::after, _end};
    // The paragraph looks up the offset without knowing this stretch's bounds, so the result is
    // clamped to them.
    return {Place::inside, std::clamp(_paragraph.offsetAt(local), _start, _end)};
}

void TextStretch::setEdges(std::optional<int> start, std::optional<int> end)
{
    if (start == _startEdge && end == _endEdge)
        return; // a drag tells every stretch; most stay as they are
    _startEdge = start;
    _endEdge = end;
    refreshGeometry();
}

void TextStretch::refreshGeometry()
{
    // Nothing selected and none shown: nothing to compute again.
    if (!_startEdge && !_endEdge && storedGeometry().status == SelectionStatus::none && !_stale)
        return;
    // Only a flag is set, so several edge moves before the next read share one computation.
    _stale = true;
    _paragraph.markNeedsPaint();
}

void TextStretch::updateStaleGeometry() const
{
    if (!_stale)
        return;
    // Cleared before `setGeometry`, so that a call coming back here in the meantime returns at
    // once instead of recursing.
    _stale = false;
    SelectionGeometry g;
    g.hasContent = _end > _start;
    if (_startEdge && _endEdge) {
        g.status = *_startEdge == *_endEdge ? SelectionStatus::collapsed : SelectionStatus::uncollapsed;
        const auto [from, to] = *selectedRange();
        g.selectionRects = _paragraph.boxesForRange(from, to, BoxHeightStyle::max);
        auto point = [this](int offset, SelectionHandleType type) {
            const QRectF caret = _paragraph.caretRect(offset);
            return SelectionPoint{caret.bottomLeft(), caret.height(), type};
        };
        // The points follow the edges while the handle types follow text order: with the start
        // edge at 8 and the end edge at 3, the start point sits at 8 and has the right handle.
        const bool forward = *_startEdge <= *_endEdge;
        g.startSelectionPoint = point(*_startEdge, forward ? SelectionHandleType::left : SelectionHandleType::right);
        g.endSelectionPoint = point(*_endEdge, forward ? SelectionHandleType::right : SelectionHandleType::left);
    }
    const_cast<TextStretch*>(this)->setGeometry(g);
}

SelectionResult TextStretch::dispatchSelectionEvent(const SelectionEvent& event)
{
    switch (event.type) {
    case SelectionEventType::selectAll: setEdges(_start, _end); return SelectionResult::next;
    case SelectionEventType::clear: setEdges(std::nullopt, std::nullopt); return SelectionResult::none;
    case SelectionEventType::selectWord: return selectAround(toLocal(event.position), false);
    case SelectionEventType::selectParagraph: return selectAround(toLocal(event.position), true);
    case SelectionEventType::moveEdge: return moveEdge(event.edge, toLocal(event.position));
    case SelectionEventType::extendByStep: return step(event.edge, event.forward, event.granularity);
    case SelectionEventType::extendInDirection: return lineMove(event.edge, event.direction);
    }
    return SelectionResult::none;
}

// Leaves both edges set. With no selection, placing the end edge at 5 gives 5 and 5, a collapsed
// selection; placing it at 9 next gives 5 and 9.
void TextStretch::placeEdge(SelectionEdge edge, int offset)
{
    std::optional<int> start = _startEdge, end = _endEdge;
    (edge == SelectionEdge::start ? start : end) = offset;
    // The first edge placed stands for both until the other one moves.
    if (!start)
        start = offset;
    if (!end)
        end = offset;
    setEdges(start, end);
}

// A position outside still moves the edge, to `_start` or `_end`, so a drag that passes over the
// stretch leaves it selected up to that side.
SelectionResult TextStretch::moveEdge(SelectionEdge edge, QPointF local)
{
    const Where w = where(local);
    placeEdge(edge, w.offset);
    return w.place == Place::before ? SelectionResult::previous
                                    : w.place == Place::after ? SelectionResult::next : SelectionResult::end;
}

SelectionResult TextStretch::selectAround(QPointF local, bool paragraph)
{
    const Where w = where(local);
    // Unlike `moveEdge`, a miss clears the edges, so no earlier selection stays here when the word
    // or paragraph lies elsewhere.
    if (w.place != Place::inside) {
        setEdges(std::nullopt, std::nullopt);
        return w.place == Place::before ? SelectionResult::previous : SelectionResult::next;
    }
    const QString& text = _paragraph.plain();
    int from = w.offset, to = w.offset;
    if (paragraph) {
        // The line breaks stay outside the selection: in a stretch holding "ab\ncd", offset 4
        // grows to the range 3 to 5.
        while (from > _start && text[from - 1] != u'\n')
            --from;
        while (to < _end && text[to] != u'\n')
            ++to;
    } else {
        QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
        words.setPosition(w.offset);
        // At the start of a word the offset is already the left bound; going back would take in
        // the text before it.
        if (!words.isAtBoundary() || !(words.boundaryReasons() & QTextBoundaryFinder::StartOfItem))
            from = int(words.toPreviousBoundary());
        // The search backwards may have moved the finder, so it is set to the offset again.
        words.setPosition(w.offset);
        to = int(words.toNextBoundary());
        from = std::clamp(from, _start, _end);
        // The finder returns -1 when there is no further boundary. It works on the whole
        // paragraph, so its boundaries can lie outside this stretch.
        to = to < 0 ? _end : std::clamp(to, _start, _end);
    }
    setEdges(from, to);
    return SelectionResult::end;
}

SelectionResult TextStretch::step(SelectionEdge edge, bool forward, TextGranularity granularity)
{
    // Without an edge, a forward step sets out from the stretch's start and a backward one from
    // its end.
    const int from = edgeOf(edge).value_or(forward ? _start : _end);
    // At the limit the edge stays where it is and the result names the neighbour to go on with.
    if ((forward && from >= _end) || (!forward && from <= _start))
        return forward ? SelectionResult::next : SelectionResult::previous;
    int to = from + (forward ? 1 : -1);
    if (granularity == TextGranularity::word) {
        QTextBoundaryFinder words(QTextBoundaryFinder::Word, _paragraph.plain());
        words.setPosition(from);
        const qsizetype b = forward ? words.toNextBoundary() : words.toPreviousBoundary();
        to = b < 0 ? (forward ? _end : _start) : int(b);
    }
    placeEdge(edge, std::clamp(to, _start, _end));
    return SelectionResult::end;
}

SelectionResult TextStretch::lineMove(SelectionEdge edge, SelectionExtendDirection direction)
{
    const bool down = direction == SelectionExtendDirection::nextLine || direction == SelectionExtendDirection::forward;
    if (direction == SelectionExtendDirection::forward || direction == SelectionExtendDirection::backward) {
        placeEdge(edge, down ? _end : _start);
        return SelectionResult::end;
    }
    const int from = edgeOf(edge).value_or(down ? _start : _end);
    const QRectF caret = _paragraph.caretRect(from);
    // Aims half a caret height beyond the line at the same x: a caret from 20 to 40 gives a y of
    // 50 going down and 10 going up.
    const QPointF target(caret.left(), down ? caret.bottom() + caret.height() / 2 : caret.top() - caret.height() / 2);
    const QList<QRectF> boxes = boundingBoxes();
    const bool past = boxes.isEmpty() || (down ? target.y() >= boxes.back().bottom() : target.y() < boxes.front().top());
    if (past) {
        // The edge goes to this stretch's end on its way to the neighbour.
        placeEdge(edge, down ? _end : _start);
        return down ? SelectionResult::next : SelectionResult::previous;
    }
    placeEdge(edge, std::clamp(_paragraph.offsetAt(target), _start, _end));
    return SelectionResult::end;
}

std::optional<QString> TextStretch::getSelectedContent() const
{
    const auto range = selectedRange();
    // A collapsed selection yields no content rather than an empty string.
    if (!range || range->first == range->second)
        return std::nullopt;
    return _paragraph.plain().mid(range->first, range->second - range->first);
}

} // namespace boxes
