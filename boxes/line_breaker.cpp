#include "boxes/line_breaker.h"

#include <QDeadlineTimer>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <cmath>
#include <limits>

namespace boxes {

namespace {

constexpr double kUnboundedLine = 1e6;

} // namespace

LineBreaker::LineBreaker(QTextLayout& layout, QString text, QList<FontRun> fonts, double maxWidth, bool wordsOnly)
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
}

LineBreaker::Continued LineBreaker::next(int endAfter) const
{
    return {_lines, _run, _lines.laidCharacters, _total, endAfter};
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
        // Baselines on whole pixels keep underlines and glyph stems crisp.
        const double top = std::ceil(y + half + line.ascent()) - line.ascent();
        line.setPosition(QPointF(0, top));
        if (out.lines == 0)
            out.firstBaseline = top + line.ascent();
        ++out.lines;
        y = top + natural + half;
        width = std::max(width, double(line.naturalTextWidth()));
        _run += line.naturalTextWidth();
        out.unbrokenAtLeast = std::max(out.unbrokenAtLeast, _run);
        const bool ends = _endAfter < 0 || _base + to >= _total; // the whole text ends here
        if (to > from && _text.at(to - 1) == QChar::LineSeparator)
            _run = 0;
        else if (!(ends && to == _text.size()))
            out.wrapped = true;
        out.laidCharacters = _base + to;
        out.size = QSizeF(width, y);
        if (!ends && to == _text.size()) { // the piece's text ran out inside a line
            _truncated = true;
            finish();
            break;
        }
        // A line wrapped anywhere inside a word too long for any line ends a piece as well:
        // the next one's lines are wrapped anywhere from its start just the same.
        if (!ends && _base + to >= _endAfter && to > from && (_text.at(to - 1).isSpace() || anywhere)) {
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
