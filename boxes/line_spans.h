#pragma once
// Where the characters of a range of one laid-out line are drawn, as horizontal extents.
#include <QList>
#include <QStringView>
#include <utility>

class QTextLine;

namespace boxes {

// A horizontal extent of a line, from its left to its right edge.
using Extent = std::pair<double, double>;

// Whether the text holds a character that runs right to left (or opens such a run).
bool holdsRightToLeft(QStringView text);

// The extents that the characters [s, e) of `line` cover, left to right, apart where they
// are apart. `text` is the layout's text; `objects` are the extents of the embedded objects
// in the range (which have no glyphs). A line of left-to-right text alone covers one extent,
// from the first character's leading edge to the last one's trailing edge. Elsewhere the
// line's glyph runs of the range say where its glyphs are drawn: at a change of direction
// the cursor position of either end of a run names the boundary for both its edges.
QList<Extent> horizontalSpans(const QTextLine& line, int s, int e, QStringView text, QList<Extent> objects);

} // namespace boxes
