#pragma once
// `splitStreamSegments`: a markdown text cut into top-level segments, runs of whole lines
// that parse without the rest of the text.
//
// The text is cut at blank lines, except where a blank line lies inside a fenced code
// block, a display formula (`\[` … `\]`), an HTML comment, or a list item or footnote that
// continues after it. A segment holds its lines joined with "\n"; the blank lines between
// segments belong to none. "\r\n" and a lone "\r" read as "\n". Never fails: an empty or
// blank text gives no segments, and an unclosed fence or comment runs to the end; a "\["
// opens a formula only when a "\]" follows it (FormulaCloses).
#include <QString>
#include <QStringList>

namespace rill {

QStringList splitStreamSegments(const QString& text);

// The segments, and what of them a longer text that begins with this one keeps: its first
// `stable` segments are these, and the rest is split again from `resumeAt` (the start of
// segment `stable` in the text, its line ends read as "\n"). All but the last segment are stable, unless one holds a
// "\[" that opens no formula: a "\]" appended later opens it and joins what follows.
struct StreamSplit {
    QStringList segments;
    qsizetype stable = 0;
    qsizetype resumeAt = 0;
};
StreamSplit splitStreamSegmentsForGrowth(const QString& text);

} // namespace rill
