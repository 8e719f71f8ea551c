#include "rill_markdown/brindle/incremental.h"

#include "rill_markdown/brindle/stream_splitter.h"

namespace rill {

MarkdownSegmentCache::MarkdownSegmentCache() : _segments(std::make_shared<const QStringList>()) {}

MarkdownSegments MarkdownSegmentCache::update(const QString& text)
{
    if (text == _text)
        return _segments;
    QStringList segments;
    qsizetype from = 0;
    const bool extends = !_segments->isEmpty() && !text.contains(u'\r') && text.startsWith(_text);
    if (extends) {
        const qsizetype last = _text.lastIndexOf(_segments->back());
        if (last >= 0) {
            segments = _segments->mid(0, _segments->size() - 1);
            from = last;
        }
    }
    segments += splitStreamSegments(from == 0 ? text : text.mid(from));
    _text = text;
    _segments = std::make_shared<const QStringList>(std::move(segments));
    return _segments;
}

} // namespace rill
