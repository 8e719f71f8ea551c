/*
 * Finds the horizontal stretches a range of characters covers on a laid-out line. With no
 * right-to-left character on the line, two cursor positions bound one stretch; otherwise the range
 * may be split up on screen, so the extents of its glyph runs are gathered, sorted and merged.
 */
#include "boxes/line_spans.h"

#include <QGlyphRun>
#include <QTextLayout>
#include <algorithm>

namespace boxes {

bool holdsRightToLeft(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // Right-to-left scripts start at U+0590, so Latin text skips the direction lookup.
        if (c < 0x0590)
            continue;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        switch (QChar::direction(c)) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI: return true;
        default: break;
        }
    }
    return false;
}

// `e` is one past the last character and the range must not be empty, as `e - 1` is read.
// `objects` count only on a line holding right-to-left text.
QList<Extent> horizontalSpans(const QTextLine& line, int s, int e, QStringView text, QList<Extent> objects)
{
    if (!holdsRightToLeft(text.sliced(line.textStart(), line.textLength())))
        return {{line.cursorToX(s, QTextLine::Leading), line.cursorToX(e - 1, QTextLine::Trailing)}};
    // One call lists the runs of the whole range, at a cost of the line's length.
    QList<Extent> extents = std::move(objects);
    for (const QGlyphRun& run : line.glyphRuns(s, e - s)) {
        const QRectF r = run.boundingRect();
        if (r.width() > 0)
            extents.append({r.left(), r.right()});
    }
    if (extents.isEmpty()) { // no glyph with an advance (a line break): where the cursor stands
        const double a = line.cursorToX(s, QTextLine::Leading), b = line.cursorToX(e - 1, QTextLine::Trailing);
        return {{std::min(a, b), std::max(a, b)}};
    }
    std::sort(extents.begin(), extents.end());
    QList<Extent> spans;
    for (const Extent& x : extents) {
        // Extents closer than 0.01 join: {0, 5}, {5.005, 9} and {12, 15} give {0, 9} and {12, 15}.
        if (!spans.isEmpty() && x.first <= spans.back().second + 0.01)
            spans.back().second = std::max(spans.back().second, x.second);
        else
            spans.append(x);
    }
    return spans;
}

} // namespace boxes
