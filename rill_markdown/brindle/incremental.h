#pragma once
// `MarkdownSegmentCache`: the last text and its top-level segments (`splitStreamSegments`).
// When a new text only extends the last one, it splits again only from the start of the
// last segment (or of an earlier one that the new text may change, StreamSplit), so the
// earlier segments stay the very same strings and the caches keyed by them keep hitting.
// The list it hands out is shared and never modified.
#include <QString>
#include <QStringList>
#include <memory>

namespace rill {

using MarkdownSegments = std::shared_ptr<const QStringList>;

class MarkdownSegmentCache {
public:
    MarkdownSegmentCache();

    // The segments of `text`; the cached list itself when the text is the cached one.
    MarkdownSegments update(const QString& text);

    const QString& text() const { return _text; }
    const MarkdownSegments& segments() const { return _segments; }

private:
    QString _text;
    MarkdownSegments _segments;
    qsizetype _stable = 0;   // segments of _text that an extension keeps
    qsizetype _resumeAt = 0; // where in _text an extension is split again
};

} // namespace rill
