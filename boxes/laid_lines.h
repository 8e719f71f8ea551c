#pragma once
// The laid-out lines of a paragraph, as its accessors read them: the lines of its one
// `QTextLayout`, or of the pieces of a long text, each a layout of its own whose offsets
// count from where its text starts in the paragraph's (embedded boxes in their pieces). A
// piece may go on the last line of the one before it, side by side: a line that never wraps
// is cut in pieces along its length.
#include "boxes/line_breaker.h"

#include <QPointF>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <memory>
#include <vector>

namespace boxes {

// A laid-out line of a paragraph, and where the text of its layout starts in the paragraph's
// (a long text laid out in pieces has a layout per piece).
// A line that never wraps may be laid out in pieces side by side (`joined`: it goes on the
// line before it, in a layout placed where that one ends; `across`: it is such a piece or is
// followed by one).
struct PlacedLine {
    QTextLine line;
    QPointF position; // of its layout
    int base = 0;
    bool joined = false, across = false;
    int start() const { return base + line.textStart(); }
    int end() const { return start() + line.textLength(); }
    double left() const { return position.x() + line.x(); }
    double right() const { return left() + line.naturalTextWidth(); }
    double cursorToX(int offset) const { return position.x() + line.cursorToX(offset - base); }
    int xToCursor(double x) const { return base + line.xToCursor(x - position.x(), QTextLine::CursorBetweenCharacters); }
};

// The layout of a piece: a bare one for text alone, the one block's of a document of its own
// when boxes are embedded (the document's layout sizes them).
class PieceLayout {
public:
    PieceLayout() = default;
    explicit PieceLayout(std::unique_ptr<QTextLayout> bare) : _bare(std::move(bare)), _layout(_bare.get()) {}
    explicit PieceLayout(std::unique_ptr<QTextDocument> doc)
        : _doc(std::move(doc)), _layout(_doc->firstBlock().layout())
    {
    }
    QTextLayout* operator->() const { return _layout; }
    QTextLayout& operator*() const { return *_layout; }

private:
    std::unique_ptr<QTextDocument> _doc;
    std::unique_ptr<QTextLayout> _bare;
    QTextLayout* _layout = nullptr;
};

// A paragraph's piece of lines laid out in a layout of its own, with what makes it again:
// its text ends at `end`, its lines go on from `from`.
struct LinePiece {
    int start;     // in the paragraph's text
    int firstLine; // the paragraph's index of its first line
    PieceLayout layout;
    LineBreaker::Continued from;
    int end = 0;
    bool stale = false; // shaped in the formats of colours no longer painted
};

// The laid-out lines of a paragraph: of its one layout, or of its pieces.
class LaidLines {
public:
    explicit LaidLines(const QTextLayout& one) : _one(&one) {}
    explicit LaidLines(const std::vector<LinePiece>& pieces) : _pieces(&pieces) {}

    int count() const
    {
        if (_one)
            return _one->lineCount();
        return _pieces->empty() ? 0 : _pieces->back().firstLine + _pieces->back().layout->lineCount();
    }
    PlacedLine at(int k) const
    {
        if (_one)
            return {_one->lineAt(k), _one->position(), 0};
        const auto after = std::upper_bound(_pieces->cbegin(), _pieces->cend(), k,
                                            [](int line, const LinePiece& p) { return line < p.firstLine; });
        const LinePiece& p = *(after - 1);
        const int own = k - p.firstLine;
        const bool joined = own == 0 && p.from.joinX >= 0;
        const bool followed = after != _pieces->cend() && own == p.layout->lineCount() - 1 && after->from.joinX >= 0;
        return {p.layout->lineAt(own), p.layout->position(), p.start, joined, joined || followed};
    }
    // The first and the last line of the row holding line `k` (itself unless it is laid out in pieces).
    std::pair<int, int> row(int k) const
    {
        int first = k, last = k;
        while (first > 0 && at(first).joined)
            --first;
        while (last + 1 < count() && at(last + 1).joined)
            ++last;
        return {first, last};
    }
    // The first line that ends after `offset` (the count when none).
    int endingAfter(int offset) const
    {
        int low = 0, high = count();
        while (low < high) {
            const int mid = (low + high) / 2;
            if (at(mid).end() <= offset)
                low = mid + 1;
            else
                high = mid;
        }
        return low;
    }
    // The line holding `offset` as `QTextLayout::lineForTextPosition` finds it (-1 for none):
    // the text's end is on the last line.
    int holding(int offset, int textLength) const
    {
        const int n = count();
        if (offset == textLength && n > 0 && at(n - 1).end() >= textLength)
            return n - 1;
        const int k = endingAfter(offset);
        return k < n ? k : -1;
    }

private:
    const QTextLayout* _one = nullptr;
    const std::vector<LinePiece>* _pieces = nullptr;
};

} // namespace boxes
