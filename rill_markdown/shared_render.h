#pragma once
// The span kinds other parts read back (tappable, link, inline code, embedded block,
// revealable block) and `buildLinkSpan`, which makes every link the renderer shows.
#include "rill_markdown/box_layer.h"
#include "rill_markdown/config.h"
#include "rill_markdown/styles/element_styles.h"
#include "rill_markdown/styles/inline_code_style.h"

#include <functional>

namespace rill {

// A span merged with `hoverStyle` while the pointer is over it.
class TappableTextSpan : public TextSpan {
public:
    TappableTextSpan(std::optional<QString> text, std::optional<TextStyle> style, InlineSpans children,
                     TextStyle hoverStyle)
        : TextSpan(std::move(text), std::move(style), std::move(children)), hoverStyle(std::move(hoverStyle))
    {
    }
    std::shared_ptr<const TextSpan> rebuilt(std::optional<TextStyle> newStyle, std::optional<QString> newText,
                                            InlineSpans newChildren) const override;
    const TextStyle hoverStyle;
};

// A link: its label spans as children, its target and its resolved look.
class LinkTextSpan final : public TappableTextSpan {
public:
    LinkTextSpan(QString url, LinkStyle linkStyle, TextStyle hoverStyle, InlineSpans label, std::optional<TextStyle> style)
        : TappableTextSpan(std::nullopt, std::move(style), std::move(label), std::move(hoverStyle)),
          url(std::move(url)), linkStyle(std::move(linkStyle))
    {
    }
    std::shared_ptr<const TextSpan> rebuilt(std::optional<TextStyle> newStyle, std::optional<QString> newText,
                                            InlineSpans newChildren) const override;
    const QString url;
    const LinkStyle linkStyle;
};

// Inline code; the paragraph paints its background and border under its range.
class CodeTextSpan final : public TextSpan {
public:
    CodeTextSpan(QString text, std::optional<TextStyle> style, InlineCodeStyle codeStyle)
        : TextSpan(std::move(text), std::move(style)), codeStyle(std::move(codeStyle))
    {
    }
    std::shared_ptr<const TextSpan> rebuilt(std::optional<TextStyle> newStyle, std::optional<QString> newText,
                                            InlineSpans newChildren) const override;
    const InlineCodeStyle codeStyle;
};

// An embedded block; `block` is its box as built before any wrapping.
class BlockViewSpan final : public PlaceholderSpan {
public:
    BlockViewSpan(BoxPtr shown, BoxPtr block, PlaceholderAlignment alignment = PlaceholderAlignment::baseline)
        : PlaceholderSpan(std::move(shown), alignment), block(std::move(block))
    {
    }
    const BoxPtr block;
};

// A block whose content spans can be cut and the block built again from them.
class RevealableSpan final : public TextSpan {
public:
    using Transform = std::function<InlineSpans(const InlineSpans&)>;
    using Rebuild = std::function<std::shared_ptr<const RevealableSpan>(const Transform&)>;
    RevealableSpan(InlineSpans content, Rebuild rebuild, InlineSpans children)
        : TextSpan(std::nullopt, std::nullopt, std::move(children)), content(std::move(content)),
          rebuild(std::move(rebuild))
    {
    }
    std::shared_ptr<const TextSpan> rebuilt(std::optional<TextStyle> newStyle, std::optional<QString> newText,
                                            InlineSpans newChildren) const override;
    const InlineSpans content;
    const Rebuild rebuild;
};

struct LinkSpanOptions {
    // Builds the label spans under the link's configuration.
    std::function<InlineSpans(const RillMarkdownConfig&)> buildLabelSpans;
    bool parseLabel = true;
};

std::shared_ptr<const LinkTextSpan> buildLinkSpan(const LayoutContext& context, const RillMarkdownConfig& config,
                                                  const QString& label, const QString& url,
                                                  const LinkSpanOptions& options = {});

// The block builders. `context` is the build position: theme, colours, ambient text style
// and scale.

// Gap between top-level segments: the style's size (14 without one) × 1.15, scaled.
double blockGap(const LayoutContext& context, const RillMarkdownConfig& config);
// A heading paragraph of `content`; level 1 is followed by a rule on a line of its own.
BoxPtr headingView(const LayoutContext& context, const RillMarkdownConfig& config, int level, const InlineSpans& content);
BoxPtr hrView(const LayoutContext& context);
BoxPtr codeBlockView(const LayoutContext& context, const RillMarkdownConfig& config, bool closed, const QString& code,
                     const QString& info);
// A formula through the `Math` element, at 1.2 × the base size; bold in bold text. With
// `ambientScaling` it takes the context's text scale; without it, unscaled, for a formula
// embedded in a paragraph, which magnifies it.
BoxPtr latexView(const LayoutContext& context, const RillMarkdownConfig& config, const QString& tex,
                 bool ambientScaling);
BoxPtr checkboxView(const RillMarkdownConfig& config, BoxPtr body, bool value);
BoxPtr radioView(const RillMarkdownConfig& config, BoxPtr body, bool value);
BoxPtr unorderedListItem(const LayoutContext& context, const RillMarkdownConfig& config, BoxPtr paragraph);
BoxPtr orderedListItem(const RillMarkdownConfig& config, const QString& marker, BoxPtr paragraph);
// Builds a quote or alert body under the configuration it is given.
using BodyBuilder = std::function<BoxPtr(const RillMarkdownConfig&)>;
InlineSpanPtr blockQuoteSpan(const LayoutContext& context, const RillMarkdownConfig& config, const BodyBuilder& body);
InlineSpanPtr alertSpan(const LayoutContext& context, const RillMarkdownConfig& config, const BodyBuilder& body,
                        const BodyBuilder& wholeQuote, MarkdownAlertType type);
class TableColumnWidth;
std::shared_ptr<const TableColumnWidth> _defaultTableColumnWidth(TableOverflow overflow, int columns);

// The inline builders.
InlineSpanPtr inlineCodeSpan(const LayoutContext& context, const QString& code, const RillMarkdownConfig& config);
using SpanWrap = std::function<InlineSpanPtr(BoxPtr)>;
InlineSpanPtr _latexSpan(const LayoutContext& context, const RillMarkdownConfig& config, const SpanWrap& wrap,
                         const QString& tex);
// Embeds `view`, which the paragraph lays out with text scaling switched off.
InlineSpanPtr scaledViewSpan(BoxPtr view, PlaceholderAlignment alignment = PlaceholderAlignment::baseline);
InlineSpanPtr imageSpan(const LayoutContext& context, const RillMarkdownConfig& config, std::optional<double> height,
                        const QString& url, std::optional<double> width);
InlineSpanPtr sourceTagSpan(const LayoutContext& context, const QString& label, const RillMarkdownConfig& config,
                            const std::optional<QString>& url);
// "\n\n" with only colour, font size and line height 1.15 set.
InlineSpanPtr paragraphBreakSpan(const RillMarkdownConfig& config);

} // namespace rill
