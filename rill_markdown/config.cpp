#include "rill_markdown/config.h"

#include "rill_markdown/box_layer.h"
#include "rill_markdown/custom_views/bidi_text.h"
#include "rill_markdown/segment_stack_box.h"

namespace rill {

QString name(MarkdownScope s)
{
    switch (s) {
    case MarkdownScope::content: return QStringLiteral("content");
    case MarkdownScope::tableCell: return QStringLiteral("tableCell");
    case MarkdownScope::heading: return QStringLiteral("heading");
    case MarkdownScope::linkLabel: return QStringLiteral("linkLabel");
    }
    return {};
}

QString toString(MarkdownScope s) { return QStringLiteral("MarkdownScope.") + name(s); }

QString name(TableOverflow o) { return o == TableOverflow::scroll ? QStringLiteral("scroll") : QStringLiteral("wrap"); }

QString toString(TableOverflow o) { return QStringLiteral("TableOverflow.") + name(o); }

RillMarkdownConfig RillMarkdownConfig::copyWith(const ConfigChanges& changes) const
{
    return RillMarkdownConfig(changes.style.value_or(_style), changes.blocksRenderDirectly.value_or(_blocksRenderDirectly),
                              changes.scope.value_or(_scope));
}

bool RillMarkdownConfig::isSame(const RillMarkdownConfig& other) const
{
    return _style == other._style && _scope == other._scope && _blocksRenderDirectly == other._blocksRenderDirectly;
}

namespace {

// A paragraph of more lines is laid out in pieces of this many lines, stacked.
constexpr int kLinesPerPiece = 64;

BoxPtr richParagraph(const InlineSpanPtr& span, std::optional<double> scale)
{
    InlineRuns runs = collectInlineRuns(*span); // one walk of a tree that may hold a long text
    const bool fix = runs.placeholdersAmongRtl;
    if (!runs.code.isEmpty() || !runs.taps.isEmpty() || fix)
        return std::make_shared<BidiParagraphBox>(span, fix, std::move(runs.code), std::move(runs.taps), scale);
    return std::make_shared<ParagraphBox>(span, scale);
}

// The pieces `span` is laid out in. A long text of a few lines that embeds a box (a heading
// over its rule) is cut at each line: a text embedding no box is laid out in pieces of its
// own as it shows, and paints new colours a piece at a time, where one embedding a box is
// laid out in one document.
QList<InlineSpanPtr> piecesOf(const InlineSpanPtr& span)
{
    QList<InlineSpanPtr> pieces = splitAtLineBreaks(span, kLinesPerPiece);
    if (pieces.size() == 1 && !placeholderOffsets(*span).isEmpty()
        && plainTextLength(*span) > ParagraphBox::kPieceCharacters)
        pieces = splitAtLineBreaks(span, 1);
    return pieces;
}

} // namespace

BoxPtr RillMarkdownConfig::getRich(const InlineSpanPtr& span, RichOptions options) const
{
    const bool ambient = options.isRoot || options.ambientScaling;
    const std::optional<double> scale = ambient ? std::nullopt : std::optional<double>(1.0);
    const QList<InlineSpanPtr> pieces = piecesOf(span);
    BoxPtr paragraph;
    if (pieces.size() == 1) {
        paragraph = richParagraph(span, scale);
    } else if (options.isRoot && pieces.size() > SegmentStackBox::kWholeSegments) {
        // A view's own paragraph of many lines: laid out on demand as its pieces show (a
        // piece not laid out yet is as high as its lines unwrapped, 1.5 em each).
        auto boxes = std::make_shared<QList<BoxPtr>>();
        for (const InlineSpanPtr& piece : pieces)
            *boxes << richParagraph(piece, scale);
        const double line = 1.5 * _style.fontSize.value_or(14);
        auto stack = std::make_shared<SegmentStackBox>(
            0, SegmentStackBox::Source{[boxes](int i) { return boxes->value(i); },
                                       [line](int, double) { return kLinesPerPiece * line; }});
        QList<quint64> keys;
        for (qsizetype k = 0; k < boxes->size(); ++k)
            keys << quint64(k + 1);
        stack->setSegments(keys);
        paragraph = stack;
    } else {
        QList<BoxPtr> boxes;
        boxes.reserve(pieces.size());
        for (const InlineSpanPtr& piece : pieces)
            boxes << richParagraph(piece, scale);
        paragraph = std::make_shared<ColumnBox>(std::move(boxes), 0);
    }
    if (ambient)
        return paragraph;
    return std::make_shared<TextScalingBox>(paragraph, 1.0);
}

} // namespace rill
