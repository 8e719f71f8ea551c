#pragma once
// `PreparedMarkdown`: a text made ready for `RillMarkdown` where it was read: its line endings
// read as line feeds, cut into top-level segments and its definitions collected. Cutting a
// long text takes tens of milliseconds: a worker prepares it (`prepareMarkdown`) and the view
// takes it as it is (`RillMarkdown::setSource(const PreparedMarkdown&)`), cutting nothing
// again. A value; made on any thread.
#include "rill_markdown/brindle/definitions.h"
#include "rill_markdown/brindle/incremental.h"

#include <QString>

namespace rill {

struct PreparedMarkdown {
    QString source;                  // the text as given
    QString normalized;              // as the view reads it (`_normalizeMarkdownSource`)
    MarkdownSegmentCache segments;   // of `normalized`
    MarkdownDefinitions definitions; // of `normalized`
};

// `shown`: the segments of the text a view shows now (`RillMarkdown::segmentCache`): a text
// that extends it is cut again only from its last segment on, and the segments before stay
// the very strings the view's caches know.
PreparedMarkdown prepareMarkdown(const QString& source, MarkdownSegmentCache shown = {});

} // namespace rill
