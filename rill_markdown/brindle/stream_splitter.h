#pragma once
// `splitStreamSegments`: a markdown text cut into top-level segments, runs of whole lines
// that parse without the rest of the text.
//
// The text is cut at blank lines, except where a blank line lies inside a fenced code
// block, a display formula (`\[` … `\]`), an HTML comment, or a list item or footnote that
// continues after it. A segment holds its lines joined with "\n"; the blank lines between
// segments belong to none. "\r\n" and a lone "\r" read as "\n". Never fails: an empty or
// blank text gives no segments, and an unclosed fence, formula or comment runs to the end.
#include <QString>
#include <QStringList>

namespace rill {

QStringList splitStreamSegments(const QString& text);

} // namespace rill
