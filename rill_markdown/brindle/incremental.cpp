#include "rill_markdown/brindle/incremental.h"

#include "rill_markdown/brindle/scanner.h"
#include "rill_markdown/brindle/stream_splitter.h"

namespace rill {

MarkdownSegmentCache::MarkdownSegmentCache() : _segments(std::make_shared<const QStringList>()) {}

MarkdownSegments MarkdownSegmentCache::update(const QString& text)
{
    if (text.size() == _text.size() && (text.constData() == _text.constData() || text == _text))
        return _segments;
    QStringList segments;
    qsizetype from = 0;
    // The old text had no "\r" either, so its split's offsets are offsets in it.
    const bool extends = !_segments->isEmpty() && !text.contains(u'\r') && text.startsWith(_text);
    if (extends) {
        segments = _segments->mid(0, _stable);
        from = _resumeAt;
    }
    // The rest shares the text's characters: a copy of a long text is most of the work.
    StreamSplit split = splitStreamSegmentsForGrowth(from == 0 ? text : sharedSlice(text, from, text.size() - from));
    segments += split.segments;
    _stable = qsizetype(segments.size() - split.segments.size()) + split.stable;
    _resumeAt = from + split.resumeAt;
    _text = text;
    _segments = std::make_shared<const QStringList>(std::move(segments));
    return _segments;
}

} // namespace rill
