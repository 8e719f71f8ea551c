#include "boxes/line_breaker.h"

#include "boxes/line_spans.h"

#include <QDeadlineTimer>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace boxes {

namespace {

// Where a line longer than a piece across, starting at or before `start`, is cut past it
// (`reach`: where a piece across would end).
int cutAcross(QStringView text, int start, int reach)
{
    if (holdsRightToLeft(text.sliced(start, reach - start))) {
        const qsizetype found = text.sliced(reach).indexOf(QChar::LineSeparator);
        return found < 0 ? int(text.size()) : int(reach + found + 1);
    }
    // Before a space, so the piece ends in a glyph and the next begins with the space.
    constexpr int kSearch = 4096;
    for (int c = reach - 1; c > start && c > reach - kSearch; --c) {
        if (text[c].isSpace() && !text[c - 1].isSpace())
            return c;
    }
    // Else between two graphemes neither of which joins the other, found in a window of the text.
    const int from = std::max(start, reach - 64), to = int(std::min<qsizetype>(text.size(), reach + 16));
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text.sliced(from, to - from).toString());
    int boundary = -1;
    for (int c = reach; c > from; --c) {
        graphemes.setPosition(c - from);
        if (!graphemes.isAtBoundary())
            continue;
        if (boundary < 0)
            boundary = c;
        if (text[c - 1].joiningType() == QChar::Joining_None && text[c].joiningType() == QChar::Joining_None)
            return c;
    }
    return boundary > start ? boundary : reach;
}

} // namespace

int LineBreaker::acrossEnd(QStringView text, const Continued& from, int across)
{
    // A piece going on a line holds the rest of that line at most.
    const qsizetype size = text.size(), start = from.start;
    const qsizetype want = from.joinX >= 0 ? start : std::clamp<qsizetype>(from.endAfter - 1, start, size);
    const qsizetype before = want > start ? text.sliced(start, want - start).lastIndexOf(QChar::LineSeparator) : -1;
    const qsizetype lineStart = before < 0 ? start : start + before + 1;
    const qsizetype reach = std::min(size, lineStart + across);
    const qsizetype found = reach > want ? text.sliced(want, reach - want).indexOf(QChar::LineSeparator) : -1;
    if (found >= 0)
        return int(want + found + 1);
    if (reach == size)
        return int(size);
    // A long line starts a piece of its own, and is cut across from there.
    return lineStart > start ? int(lineStart) : cutAcross(text, int(start), int(reach));
}

LineBreaker::LineBreaker(QTextLayout& layout, QString text, QList<FontRun> fonts, double maxWidth, bool wordsOnly,
                         bool again)
    : _layout(layout), _text(std::move(text)), _fonts(std::move(fonts)),
      _lineWidth(maxWidth < kUnboundedLine ? maxWidth : kUnboundedLine), _wordsOnly(wordsOnly),
      _longLimit(qsizetype(std::max(64.0, _lineWidth)))
{
    QTextOption option = _layout.textOption();
    option.setWrapMode(wordsOnly ? QTextOption::WordWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    // A document's block layout starts in the automatic direction, which Qt finds again by a
    // scan of the text at every position asked: every paragraph is left to right.
    option.setTextDirection(Qt::LeftToRight);
    _layout.setTextOption(option);
    if (again)
        _layout.clearLayout();
    else
        _layout.beginLayout();
}

LineBreaker::LineBreaker(QTextLayout& layout, QString text, QList<FontRun> fonts, double maxWidth, Continued from)
    : LineBreaker(layout, std::move(text), std::move(fonts), maxWidth, false)
{
    _lines = from.before;
    _run = from.run;
    _base = from.start;
    _total = from.total;
    _endAfter = from.endAfter;
    _joinX = from.joinX;
    _joinBaseline = from.joinBaseline;
    _joinPending = _joinX >= 0;
    if (_joinPending)
        _layout.setPosition(QPointF(_joinX, 0));
}

LineBreaker::Continued LineBreaker::next(int endAfter) const
{
    Continued out{_lines, _run, _lines.laidCharacters, _total, endAfter};
    if (_inside) {
        out.joinX = _lastRight;
        out.joinBaseline = _lastBaseline;
    }
    return out;
}

LineBreaker::~LineBreaker()
{
    if (!_done)
        _layout.endLayout();
}

void LineBreaker::setWrapFor(int lineStart)
{
    // Qt's wrapping at word boundaries, or anywhere when a word does not fit, looks for the
    // end of the word at every line start: a word of a million characters makes that
    // quadratic. Lines come in text order, so one finder walks the text once.
    if (_wordsOnly || _text.size() <= _longLimit)
        return;
    if (!_finder) {
        _finder = std::make_unique<QTextBoundaryFinder>(QTextBoundaryFinder::Line, _text);
        _nextBreak = 0;
    }
    if (_nextBreak <= lineStart) {
        _finder->setPosition(lineStart);
        _nextBreak = _finder->toNextBoundary();
        if (_nextBreak < 0)
            _nextBreak = _text.size();
    }
    const auto mode = _nextBreak - lineStart > _longLimit ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere;
    if (_layout.textOption().wrapMode() != mode) {
        QTextOption option = _layout.textOption();
        option.setWrapMode(mode);
        _layout.setTextOption(option);
    }
}

bool LineBreaker::layOut(double bottom, const QDeadlineTimer& deadline)
{
    if (_done)
        return true;
    BrokenLines& out = _lines;
    double y = out.size.height(), width = out.size.width();
    for (bool first = true;; first = false) {
        if (y >= bottom || (!first && deadline.hasExpired()) || (_stopAt >= 0 && out.lines >= _stopAt))
            break;
        QTextLine line = _layout.createLine();
        if (!line.isValid()) {
            finish();
            break;
        }
        setWrapFor(line.textStart());
        const bool anywhere = _layout.textOption().wrapMode() == QTextOption::WrapAnywhere;
        line.setLineWidth(_lineWidth);
        // A line whose runs all set a line height is as tall as the largest of them, the
        // difference shared above and below; any other run keeps the natural height.
        const double natural = line.height();
        double extent = -1;
        const int from = line.textStart(), to = from + line.textLength();
        const QList<FontRun>& fonts = _fonts; // read only: a shared list stays shared
        while (_firstRun < fonts.size() && fonts[_firstRun].end <= from)
            ++_firstRun;
        for (qsizetype r = _firstRun; r < fonts.size() && fonts[r].start < to; ++r)
            extent = std::max(extent, fonts[r].lineHeight < 0 ? natural : fonts[r].lineHeight);
        const double half = extent < 0 ? 0 : (extent - natural) / 2;
        // Baselines on whole pixels keep underlines and glyph stems crisp. A line going on
        // the one before it stands on that one's baseline.
        const bool joins = std::exchange(_joinPending, false);
        const double top = joins ? _joinBaseline - line.ascent() : std::ceil(y + half + line.ascent()) - line.ascent();
        line.setPosition(QPointF(0, top));
        if (out.lines == 0)
            out.firstBaseline = top + line.ascent();
        ++out.lines;
        if (joins)
            ++out.joined;
        y = joins ? std::max(y, top + natural + half) : top + natural + half;
        const double left = joins ? _joinX : 0;
        _lastRight = left + line.naturalTextWidth();
        _lastBaseline = top + line.ascent();
        width = std::max(width, _lastRight);
        _run += line.naturalTextWidth();
        out.unbrokenAtLeast = std::max(out.unbrokenAtLeast, _run);
        const bool ends = _endAfter < 0 || _base + to >= _total; // the whole text ends here
        const bool broken = to > from && _text.at(to - 1) == QChar::LineSeparator;
        // The piece's text ran out inside a line that never wraps: the next piece goes on with it.
        const bool inside = !ends && to == _text.size() && !broken && neverWraps(_lineWidth);
        if (broken)
            _run = 0;
        else if (!(ends && to == _text.size()) && !inside)
            out.wrapped = true;
        out.laidCharacters = _base + to;
        out.size = QSizeF(width, y);
        if (!ends && to == _text.size() && neverWraps(_lineWidth)) { // a piece of lines that never wrap is cut where it ends
            _full = true;
            _inside = inside;
            finish();
            break;
        }
        if (!ends && to == _text.size()) { // the piece's text ran out inside a line
            _truncated = true;
            finish();
            break;
        }
        // A line wrapped anywhere inside a word too long for any line ends a piece as well:
        // the next one's lines are wrapped anywhere from its start just the same. A text that
        // breaks only between other characters (ideographs, punctuation) ends its piece at
        // such a break a little further on, before the piece's text runs out.
        if (!ends && _base + to >= _endAfter && to > from
            && (_text.at(to - 1).isSpace() || anywhere || _base + to >= _endAfter + kAnyBreakReach)) {
            _full = true;
            finish();
            break;
        }
    }
    return _done;
}

void LineBreaker::layOutAll() { layOut(std::numeric_limits<double>::infinity(), QDeadlineTimer(QDeadlineTimer::Forever)); }

void LineBreaker::layOutLines(int lines)
{
    _stopAt = lines;
    layOutAll();
    _stopAt = -1;
}

void LineBreaker::finish()
{
    _layout.endLayout();
    _done = true;
    _finder.reset();
}

double LineBreaker::estimatedHeight() const
{
    if (done() || _lines.laidCharacters <= 0)
        return _lines.size.height();
    const double total = _endAfter < 0 ? double(_text.size()) : double(_total);
    return _lines.size.height() * total / double(_lines.laidCharacters);
}

} // namespace boxes
