#pragma once
// `BrindleRenderer`: a parsed document as one flat list of spans: styled text for running
// text, embedded view elements for the blocks that are not plain text. Stateless; every
// operation takes the build position (theme, colours, ambient text style and scale).
#include "rill_markdown/brindle/ast.h"
#include "rill_markdown/shared_render.h"

namespace rill {

class BrindleRenderer {
public:
    static InlineSpans renderDocument(const LayoutContext& context, const MdDocument& document,
                                      const RillMarkdownConfig& config);

    static InlineSpans _blockSpans(const LayoutContext& context, const MdNodes& blocks, const RillMarkdownConfig& config,
                                   const QString& separator = QStringLiteral("\n\n"));
    static InlineSpans _block(const LayoutContext& context, const MdNode& node, const RillMarkdownConfig& config);
    static InlineSpans _inlineSpans(const LayoutContext& context, const MdNodes& nodes, const RillMarkdownConfig& config);
    static InlineSpanPtr _inline(const LayoutContext& context, const MdNode& node, const RillMarkdownConfig& config);
    // The label text of a link: the text of its inline content, images left out.
    static QString _plainText(const MdNodes& nodes);

    // A table shows at most this many columns; the cells past them are dropped, and a line
    // below the table says how many columns it has.
    static constexpr int kMaxTableColumns = 100;

private:
    struct ListEntry {
        QList<MdNodePtr> children;
        std::optional<qint64> number;
    };
    static InlineSpans list(const LayoutContext& context, const QList<ListEntry>& items,
                            const RillMarkdownConfig& config, bool numbered, qint64 first);
    static QList<ListEntry> entries(const MdArray<MdListItem>& items);
    template <typename Nodes>
    static InlineSpans blockSpansOf(const LayoutContext& context, const Nodes& blocks, const RillMarkdownConfig& config,
                                    const QString& separator);
    template <typename Nodes>
    static InlineSpans inlineSpansOf(const LayoutContext& context, const Nodes& nodes, const RillMarkdownConfig& config);
    static InlineSpans footnotes(const LayoutContext& context, const MdFootnoteDefinitions& node,
                                 const RillMarkdownConfig& config);
    static InlineSpanPtr table(const LayoutContext& context, const MdTable& node, const RillMarkdownConfig& config);
    static InlineSpanPtr quote(const LayoutContext& context, const MdBlockQuote& node, const RillMarkdownConfig& config);
    // The quote or alert over its rendered content.
    static InlineSpanPtr quoteSpan(const LayoutContext& context, const MdBlockQuote& node, const RillMarkdownConfig& config,
                                   const InlineSpans& content);
    static InlineSpanPtr listItem(const LayoutContext& context, const RillMarkdownConfig& config,
                                  const std::optional<QString>& marker, InlineSpans body);
    static InlineSpanPtr heading(const LayoutContext& context, const MdHeading& heading, const RillMarkdownConfig& config);
    // A check box or radio button item.
    static InlineSpanPtr task(const LayoutContext& context, const MdNode& node, const RillMarkdownConfig& config);
    // A rule, a display formula or a code block.
    static InlineSpanPtr leafBlock(const LayoutContext& context, const MdNode& node, const RillMarkdownConfig& config);
    static InlineSpanPtr link(const LayoutContext& context, const MdLink& link, const RillMarkdownConfig& config);
    // Text, code, a formula, an image, a footnote reference or a source tag.
    static InlineSpanPtr leafInline(const LayoutContext& context, const MdNode& node, const RillMarkdownConfig& config);
    static InlineSpanPtr separatorSpan(const QString& separator, const RillMarkdownConfig& config);
    static InlineSpanPtr cutSpan(const RillMarkdownConfig& config);
    static InlineSpanPtr styledChildren(const LayoutContext& context, const MdNodes& children,
                                        const RillMarkdownConfig& config, const TextStyle& change);
};

// The embedding of a block element: a row as wide as its content holding the element, with
// text scaling switched off inside, on the alphabetic baseline.
InlineSpanPtr _blockSpan(BoxPtr view);
// A block whose content can be cut and built again; built here with the identity.
InlineSpanPtr _revealableBlock(InlineSpans content, std::function<BoxPtr(const InlineSpans&)> build);

} // namespace rill
