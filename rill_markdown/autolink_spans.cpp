/*
 * Turns a text into inline spans, with link spans for the addresses found and plain spans in the
 * configured style between them; a cheap test first spares text without link characters the full
 * scan.
 */
#include "rill_markdown/autolink_spans.h"

#include "rill_markdown/brindle/autolink_scan.h"
#include "rill_markdown/shared_render.h"

namespace rill {

InlineSpans autolinkSpans(const LayoutContext& context, const QString& text, const RillMarkdownConfig& config)
{
    if (!mayHoldLink(text))
        return {textSpan(text, config.style())};
    InlineSpans out;
    for (const AutolinkPiece& piece : autolinkPieces(text)) {
        if (piece.link)
            out << buildLinkSpan(context, config, piece.link->label, piece.link->url, {.parseLabel = false});
        else
            out << textSpan(text.mid(piece.start, piece.end - piece.start), config.style());
    }
    return out;
}

} // namespace rill
