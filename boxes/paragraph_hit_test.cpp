// `ParagraphBox`'s geometry and pointer: offsets, carets and ranges of the laid-out lines,
// the embedded boxes' places, hover, press, cursor and tool tips.
#include "boxes/paragraph_text.h"

namespace boxes {

using namespace paragraph_detail;

// Answers where things stand in a paragraph already laid out, reading the lines and embedded boxes
// kept in `_t` and laying out nothing itself. Carets, offsets and range rectangles come from
// finding the right line first, then asking it for positions across. Hover, press, cursor, tool
// tip and wheel share one path: `placeholderAt` finds the box under the point, and
// `placeholderOrigin` with the scale turns the point into that box's own coordinates.
// `_hoveredChild` carries the box last hovered from one pointer move to the next.
QRectF ParagraphBox::caretRect(int offset) const
{
    if (!_t || _t->laidLines == 0)
        return {};
    const LaidLines lines = _t->lines();
    if (lines.count() == 0)
        return {};
    int k = lines.holding(offset, int(_t->text.size()));
    // An offset that no line holds still gets a caret: on the first line at or below zero,
    // otherwise on the last one laid out.
    if (k < 0)
        k = offset <= 0 ? 0 : lines.count() - 1;
    const PlacedLine line = lines.at(k);
    return QRectF(line.cursorToX(offset), line.line.y(), 0, line.line.height());
}

// A row laid out in pieces across counts once: 5 laid lines of which 2 are joined make 3.
int ParagraphBox::lineCount() const { return _t ? _t->laidLines - _t->laidJoined : 0; }

int ParagraphBox::offsetAt(QPointF p) const
{
    if (!_t)
        return 0;
    const LaidLines lines = _t->lines();
    if (lines.count() == 0)
        return 0;
    // The first line reaching below the point (the last when none does), found by halving.
    int low = 0, high = lines.count() - 1;
    while (low < high) {
        const int mid = (low + high) / 2;
        const QTextLine line = lines.at(mid).line;
        if (p.y() < line.y() + line.height())
            high = mid;
        else
            low = mid + 1;
    }
    // A row laid out in pieces across: the piece under the point.
    while (low + 1 < lines.count() && lines.at(low + 1).joined && lines.at(low + 1).left() <= p.x())
        ++low;
    return lines.at(low).xToCursor(p.x());
}

std::pair<int, int> ParagraphBox::lineBoundary(int offset) const
{
    if (!_t)
        return {0, 0};
    if (_t->laidLines == 0)
        return {0, 0};
    const LaidLines lines = _t->lines();
    const int k = lines.holding(offset, int(_t->text.size()));
    if (k < 0)
        return {0, 0};
    // A row in pieces across spans several laid lines, so the boundary runs from its first piece
    // to its last.
    const auto [first, last] = lines.row(k);
    return {lines.at(first).start(), lines.at(last).end()};
}

QList<QRectF> ParagraphBox::boxesForRange(int start, int end, BoxHeightStyle height) const
{
    QList<QRectF> out;
    if (!_t || start >= end)
        return out;
    const LaidLines lines = _t->lines();
    const QList<int>& offsets = _t->placeholderOffsets;
    for (int k = lines.endingAfter(start); k < lines.count(); ++k) {
        const PlacedLine placed = lines.at(k);
        const QTextLine& line = placed.line;
        if (placed.start() >= end)
            break;
        const int s = std::max(start, placed.start());
        const int e = std::min(end, placed.end());
        // A line without characters of the range, such as an empty one, adds no rectangle.
        if (s >= e)
            continue;
        // Only the fonts and boxes inside the selected part count here, so a taller run elsewhere
        // on the line does not stretch a tight rectangle.
        double ascent = 0, descent = 0;
        for (const FontRun& run : _t->fontsWithin(s, e)) {
            const QFontMetricsF fm(run.font);
            ascent = std::max(ascent, double(fm.ascent()));
            descent = std::max(descent, double(fm.descent()));
        }
        QList<Extent> objects;
        // The offsets ascend, and an offset's position in the list is also its box's index in
        // `placeholders`.
        for (auto at = std::lower_bound(offsets.cbegin(), offsets.cend(), s); at != offsets.cend() && *at < e; ++at) {
            const Placeholder& p = _t->placeholders[at - offsets.cbegin()];
            ascent = std::max(ascent, p.ascent);
            descent = std::max(descent, p.descent);
            const double left = placeholderLeft(line, *at - placed.base, false);
            objects.append({left, left + p.width});
        }
        const double base = line.y() + line.ascent();
        // For a line at y 100, 30 high with ascent 22, and a run of ascent 12 and descent 4, `max`
        // gives 100 to 130, and otherwise the rectangle runs from 110 to 126.
        const double top = height == BoxHeightStyle::max ? line.y() : base - ascent;
        const double bottom = height == BoxHeightStyle::max ? line.y() + line.height() : base + descent;
        const int b = placed.base; // the line's offsets count in its layout's text
        const double x = placed.position.x();
        for (const auto& [left, right] : horizontalSpans(line, s - b, e - b, QStringView(_plain).sliced(b), std::move(objects)))
            appendJoined(out, QRectF(QPointF(x + left, top), QPointF(x + right, bottom)));
    }
    return out;
}

QList<QRectF> ParagraphBox::placeholderRects() const
{
    QList<QRectF> out;
    if (!_t || _t->placeholderOffsets.isEmpty())
        return out;
    const LaidLines lines = _t->lines();
    const int count = lines.count();
    int lineIndex = 0; // the offsets come in text order, so do their lines
    for (int k = 0; k < _t->placeholderOffsets.size(); ++k) {
        const int offset = _t->placeholderOffsets.at(k);
        while (lineIndex < count && lines.at(lineIndex).end() <= offset)
            ++lineIndex;
        if (lineIndex == count) {
            // A box past the laid lines gets a null rectangle, which keeps the list's indices
            // matching the placeholders.
            out << QRectF();
            continue;
        }
        out << placeholderRect(lines.at(lineIndex), k);
    }
    return out;
}

double ParagraphBox::placeholderLeft(const QTextLine& line, int offset, bool leftToRight)
{
    const double leading = line.cursorToX(offset, QTextLine::Leading);
    // In right-to-left text the leading edge may be the right one: with leading 80 and trailing
    // 50, the left is 50.
    return leftToRight ? leading : std::min(leading, line.cursorToX(offset, QTextLine::Trailing));
}

QRectF ParagraphBox::placeholderRect(const PlacedLine& placed, int index) const
{
    const Placeholder& p = _t->placeholders[index];
    const QTextLine& line = placed.line;
    const double baseline = line.y() + line.ascent();
    // The text is scanned for right-to-left characters at the first request, and the answer is
    // kept in `_t` for later ones.
    if (!_t->rightToLeft)
        _t->rightToLeft = holdsRightToLeft(_t->text);
    const double left = placed.position.x() + placeholderLeft(line, _t->placeholderOffsets.at(index) - placed.base, !*_t->rightToLeft);
    return QRectF(left, baseline - p.ascent, p.width, p.ascent + p.descent);
}

void ParagraphBox::visitChildren(const ChildVisitor& visit) const
{
    if (!_t)
        return;
    const QList<QRectF> rects = placeholderRects();
    const bool partly = hasPendingLayout(); // the boxes past the lines laid out have no place yet
    // Boxes come in text order, so while layout is pending the first null rectangle ends the walk.
    for (int k = 0; k < rects.size() && k < _t->placeholders.size() && !(partly && rects[k].isNull()); ++k)
        visit(*_t->placeholders[k].box, rects[k].topLeft());
}

int ParagraphBox::placeholderAt(QPointF p) const
{
    if (!_t || _t->placeholderOffsets.isEmpty())
        return -1;
    // The band has no height, yet lines touching it count, so a point on the edge between two
    // lines tests both.
    const auto [first, end] = linesMeeting(QRectF(p, QSizeF(0, 0)));
    const LaidLines lines = _t->lines();
    const QList<int>& offsets = _t->placeholderOffsets;
    for (int k = first; k < end; ++k) {
        const PlacedLine line = lines.at(k);
        for (auto at = std::lower_bound(offsets.cbegin(), offsets.cend(), line.start());
             at != offsets.cend() && *at < line.end(); ++at) {
            if (placeholderRect(line, int(at - offsets.cbegin())).contains(p))
                return int(at - offsets.cbegin());
        }
    }
    return -1;
}

// Needs a text and a valid index, as neither is checked; a box whose line is not laid out yet
// gives (0, 0).
QPointF ParagraphBox::placeholderOrigin(int index) const
{
    const LaidLines lines = _t->lines();
    const int k = lines.endingAfter(_t->placeholderOffsets.at(index));
    if (k >= lines.count())
        return {};
    return placeholderRect(lines.at(k), index).topLeft();
}

void ParagraphBox::hover(QPointF p)
{
    const int k = placeholderAt(p);
    if (k != _hoveredChild && _hoveredChild >= 0 && _hoveredChild < _t->placeholders.size())
        _t->placeholders[_hoveredChild].box->hoverExit();
    _hoveredChild = k;
    // With scale 2 and the box at (40, 100), the point (60, 130) reaches it as (10, 15).
    if (k >= 0)
        _t->placeholders[k].box->hover((p - placeholderOrigin(k)) / effectiveScale());
}

void ParagraphBox::hoverExit()
{
    if (_t && _hoveredChild >= 0 && _hoveredChild < _t->placeholders.size())
        _t->placeholders[_hoveredChild].box->hoverExit();
    // Forgetting the index keeps a second exit from reaching the box again.
    _hoveredChild = -1;
}

bool ParagraphBox::press(QPointF p)
{
    const int k = placeholderAt(p);
    if (k < 0)
        return false;
    return _t->placeholders[k].box->press((p - placeholderOrigin(k)) / effectiveScale());
}

std::optional<Qt::CursorShape> ParagraphBox::cursor(QPointF p) const
{
    const int k = placeholderAt(p);
    if (k < 0)
        return std::nullopt;
    return _t->placeholders[k].box->cursor((p - placeholderOrigin(k)) / effectiveScale());
}

QString ParagraphBox::toolTip(QPointF p) const
{
    const int k = placeholderAt(p);
    if (k < 0)
        return {};
    return _t->placeholders[k].box->toolTip((p - placeholderOrigin(k)) / effectiveScale());
}

bool ParagraphBox::wheel(QPointF p, QPointF delta)
{
    const int k = placeholderAt(p);
    // The test of `k` must come first, since -1 is no index. The point is scaled for the box,
    // while `delta` is passed on as it came.
    return k >= 0 && _t->placeholders[k].box->wheel((p - placeholderOrigin(k)) / effectiveScale(), delta);
}

} // namespace boxes
