#include "rill_markdown/brindle/stream_splitter.h"

#include "rill_markdown/brindle/scanner.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace rill {

namespace {

// Whether `line` holds `needle`, found by its first character (a long line is scanned fast).
bool holds(QStringView line, QStringView needle) { return findText(line, needle) >= 0; }

// The splitter's walk over the lines of one text.
class SegmentWalk {
public:
    SegmentWalk(const QString& storage, const MdLineViews& lines) : _storage(storage), _lines(lines), _closes(lines) {}

    StreamSplit run()
    {
        for (qsizetype i = 0; i < _lines.size(); ++i)
            step(i);
        flush();
        StreamSplit split;
        split.stable = _firstUnopened >= 0 ? _firstUnopened : std::max<qsizetype>(0, _segments.size() - 1);
        split.resumeAt = split.stable < _starts.size() ? _starts[split.stable] : _storage.size();
        split.segments = std::move(_segments);
        return split;
    }

private:
    void step(qsizetype i)
    {
        const QStringView line = _lines[i];
        if (_fence) {
            _current << line;
            if (_fence->closedBy(line))
                _fence.reset();
        } else if (_displayMath) {
            _current << line;
            _displayMath = !holds(line, u"\\]");
        } else if (_comment) {
            _current << line;
            _comment = !holds(line, u"-->");
        } else if (!isBlank(line)) {
            _current << line;
            opens(mdTrimLeft(line), i);
        } else if (!_current.isEmpty()) {
            const std::optional<QStringView> next = nextNonBlank(i);
            if (!next || !continuesAfterBlank(*next))
                flush();
            else
                _current << line;
        }
        if (!isBlank(line))
            noteIndent(line);
    }

    // Keeps `_shallower` the current segment's non-blank lines each less indented than every
    // one after it: the last line less indented than a given width is among them.
    void noteIndent(QStringView line)
    {
        const int width = indentWidth(line);
        while (!_shallower.isEmpty() && _shallower.back().first >= width)
            _shallower.removeLast();
        _shallower.append({width, line});
    }

    // continuesAfterBlank(_current, line), answered from `_shallower`, so that a long item of
    // many paragraphs is not searched again at each blank line.
    bool continuesAfterBlank(QStringView line) const
    {
        const int width = indentWidth(line);
        const auto above = std::lower_bound(_shallower.begin(), _shallower.end(), width,
                                            [](const Shallower& s, int w) { return s.first < w; });
        return above != _shallower.begin() && rill::continuesAfterBlank({std::prev(above)->second}, line);
    }

    // What a non-blank line outside any open construct opens. A formula may also open right
    // after a list item's marker, as the parser reads the item's first line.
    void opens(QStringView trimmed, qsizetype i)
    {
        if ((_fence = fenceOpen(trimmed)))
            return;
        if (trimmed.startsWith(u"<!--")) {
            _comment = !holds(trimmed.mid(4), u"-->");
            return;
        }
        QStringView formula = trimmed;
        if (const std::optional<QStringView> rest = unorderedMarker(trimmed))
            formula = mdTrimLeft(*rest);
        else if (const std::optional<OrderedMarkerMatch> m = orderedMarker(trimmed))
            formula = mdTrimLeft(m->rest);
        if (_closes.opensAt(formula, i))
            _displayMath = !holds(formula, u"\\]");
        else if (_firstUnopened < 0 && startsWithText(formula, u"\\["))
            _firstUnopened = _segments.size();
    }

    // The first non-blank line after line `i`; a run of blank lines is searched once.
    std::optional<QStringView> nextNonBlank(qsizetype i)
    {
        if (_nextNonBlank <= i) {
            _nextNonBlank = i + 1;
            while (_nextNonBlank < _lines.size() && isBlank(_lines[_nextNonBlank]))
                ++_nextNonBlank;
        }
        return _nextNonBlank < _lines.size() ? std::optional<QStringView>(_lines[_nextNonBlank]) : std::nullopt;
    }

    // The lines are contiguous in the storage: the segment shares its characters.
    void flush()
    {
        if (_current.isEmpty())
            return;
        const qsizetype from = _current.front().data() - _storage.constData();
        const qsizetype to = _current.back().data() + _current.back().size() - _storage.constData();
        _segments << sharedSlice(_storage, from, to - from);
        _starts << from;
        _current.clear();
        _shallower.clear();
    }

    const QString& _storage;
    const MdLineViews& _lines;
    const FormulaCloses _closes;
    MdLineViews _current;
    std::optional<FenceOpening> _fence;
    bool _displayMath = false;
    bool _comment = false;
    QStringList _segments;
    using Shallower = std::pair<int, QStringView>; // indent width, line
    QList<Shallower> _shallower;
    qsizetype _nextNonBlank = 0;
    QList<qsizetype> _starts; // of each segment in the storage
    qsizetype _firstUnopened = -1; // the first segment holding a "\[" that opens no formula
};

} // namespace

QStringList splitStreamSegments(const QString& text) { return splitStreamSegmentsForGrowth(text).segments; }

StreamSplit splitStreamSegmentsForGrowth(const QString& text)
{
    QString storage;
    const MdLineViews lines = splitLineViews(text, storage);
    return SegmentWalk(storage, lines).run();
}

} // namespace rill
