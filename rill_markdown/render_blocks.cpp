// The block builders of `shared_render.h`.
#include "rill_markdown/bundled_fonts.h"
#include "rill_markdown/custom_views/code_field.h"
#include "rill_markdown/custom_views/decorations.h"
#include "rill_markdown/custom_views/frames.h"
#include "rill_markdown/custom_views/hanging_item.h"
#include "rill_markdown/custom_views/table.h"
#include "rill_markdown/shared_render.h"
#include "rill_markdown/theme.h"

#include "orin_latex_view/src/math_view.h"

namespace rill {

namespace {

// The result refers to `holder`, which the caller owns and must keep alive while it reads the
// sheet. The callers below copy one style out with `value_or`, and that copy no longer depends on
// the holder.
const RillMarkdownStyleSheet& sheetOf(const LayoutContext& context, const RillMarkdownConfig& config,
                                      RillMarkdownStyleSheet& holder)
{
    holder = resolvedStyleSheet(context, config);
    return holder;
}

// The spans `children` in a span without a style of its own, as one paragraph.
BoxPtr richOf(const RillMarkdownConfig& config, InlineSpans children, std::optional<TextStyle> style = std::nullopt)
{
    // The paragraph takes the ambient text scale only where blocks render directly. The renderer
    // clears that flag for blocks inside list items and quotes, whose text sits within another
    // paragraph.
    return config.getRich(std::make_shared<const TextSpan>(std::nullopt, std::move(style), std::move(children)),
                          {.ambientScaling = config.blocksRenderDirectly()});
}

// A bottom-aligned embedding of `view` (text scaling off) in a styled span of its own.
InlineSpanPtr blockSpanOf(BoxPtr view)
{
    BoxPtr shown = MarkdownTextScaling::wrap(view, false);
    return std::make_shared<const TextSpan>(
        std::nullopt, std::nullopt,
        InlineSpans{std::make_shared<const BlockViewSpan>(std::move(shown), view, PlaceholderAlignment::bottom)});
}

// The alert's title: the icon and the title text in the alert colour, or an empty box.
BoxPtr alertTitle(const LayoutContext& context, const RillMarkdownConfig& config, const AlertStyle& style)
{
    const QString text = style.title.value_or(QString());
    // An unset `showIcon` counts as true, so only an explicit false hides an icon the style has.
    const bool icon = style.icon && style.showIcon.value_or(true);
    // `alertSpan` knows the untitled case by the type of this box and then leaves out the gap
    // below the title, so the empty result has to stay a `SizedBox`.
    if (text.isEmpty() && !icon)
        return std::make_shared<SizedBox>(std::make_shared<ColumnBox>(QList<BoxPtr>{}), 0, 0);
    TextStyle titleStyle = config.style();
    titleStyle.color = style.color;
    titleStyle.fontWeight = 600;
    // The size falls back from the config to the ambient text style and then to the default. Icon
    // and gap are measured from it: at 16 the glyph is 18.4 and the gap 6.4.
    const double f = titleStyle.fontSize.value_or(context.defaultTextStyle.fontSize.value_or(defaultFontSize));
    InlineSpans spans;
    if (icon) {
        TextStyle glyph;
        glyph.fontFamily = materialIconsFamily();
        glyph.fontSize = 1.15 * f;
        glyph.color = style.color;
        glyph.height = 1;
        // `fromUcs4` also takes a code point above U+FFFF, which one QChar cannot hold and which
        // becomes a surrogate pair.
        auto iconBox = std::make_shared<ParagraphBox>(textSpan(QString::fromUcs4(&style.icon->codePoint, 1), glyph), 1.0);
        iconBox->setSelectable(false); // the glyph is no text to copy
        // The gap is set only when text follows, so an icon alone has no padding beside it.
        const EdgeInsets pad{0, 0, text.isEmpty() ? 0 : 0.4 * f, 0};
        spans << std::make_shared<const PlaceholderSpan>(std::make_shared<PaddingBox>(iconBox, pad),
                                                         PlaceholderAlignment::middle);
    }
    if (!text.isEmpty())
        spans << textSpan(text);
    return config.getRich(std::make_shared<const TextSpan>(std::nullopt, titleStyle, spans),
                          {.ambientScaling = config.blocksRenderDirectly()});
}

} // namespace

double blockGap(const LayoutContext& context, const RillMarkdownConfig& config)
{
    // A size of 16 gives 18.4 before scaling. The factor equals the line height in
    // `paragraphBreakSpan`, so this gap matches the blank line between paragraphs as long as both
    // change together.
    return MarkdownTextScaling::fontSize(context, config.style().fontSize.value_or(defaultFontSize) * 1.15);
}

// `content` already carries the heading's text style, so the paragraph is built without one. Only
// level 1 gets a rule, and it sits in the same paragraph as the text.
BoxPtr headingView(const LayoutContext& context, const RillMarkdownConfig& config, int level, const InlineSpans& content)
{
    InlineSpans children = content;
    if (level == 1) {
        TextStyle zero;
        zero.fontSize = 0;
        zero.height = 0;
        // The line break puts the divider on a line of its own. At the normal size and height it
        // would also add a line's worth of space between title and rule.
        children << textSpan(QStringLiteral("\n "), zero);
        const RillMarkdownThemeData theme = RillMarkdownTheme::of(context);
        children << std::make_shared<const PlaceholderSpan>(
            std::make_shared<DividerBox>(theme.dividerColor, theme.dividerThickness, theme.dividerPadding),
            PlaceholderAlignment::bottom);
    }
    return richOf(config, std::move(children));
}

BoxPtr hrView(const LayoutContext& context)
{
    const RillMarkdownThemeData theme = RillMarkdownTheme::of(context);
    return std::make_shared<DividerBox>(theme.dividerColor, theme.dividerThickness, theme.dividerPadding);
}

BoxPtr codeBlockView(const LayoutContext& context, const RillMarkdownConfig& config, bool closed, const QString& code,
                     const QString& info)
{
    RillMarkdownStyleSheet sheet;
    const CodeBlockStyle style = sheetOf(context, config, sheet).codeBlock.value_or(CodeBlockStyle()).resolve();
    // A closed block is passed as highlighted whatever the style says; `highlightUnclosed` decides
    // only for an open one, and unset means yes.
    const bool highlight = closed || style.highlightUnclosed.value_or(true);
    return codeField(info, code, highlight, style, config.blocksRenderDirectly());
}

// Bold text has three forms to fall through: the formula in a bold group, the bare formula, then
// the TeX source. Each is the error builder of the one before. Other text starts at the bare
// formula.
BoxPtr latexView(const LayoutContext& context, const RillMarkdownConfig& config, const QString& tex,
                 bool ambientScaling)
{
    const TextStyle& given = config.style();
    const bool bold = given.fontWeight.value_or(400) >= 600;
    // The fallback is the theme's body size, not the ambient text style that the list items use.
    // Math is set 1.2 times larger, so 16 becomes 19.2, while the source fallback uses `given` and
    // keeps the plain size.
    const double base = given.fontSize ? *given.fontSize : context.textTheme.bodyMedium.fontSize.value_or(defaultFontSize);
    TextStyle mathStyle = given;
    mathStyle.color = given.color.value_or(ThemeColor::of(ColorRole::onSurface));
    mathStyle.fontSize = base * 1.2;

    // One value for every formula: a copy shares its sets instead of making them anew.
    static const orin::ParseOptions options = [] {
        orin::ParseOptions o;
        o.strict = orin::Strict::ignore;
        return o;
    }();
    // The formula as written, as a plain left-to-right paragraph. The error builders are
    // called inside `build` only: they refer to the locals here instead of copying them.
    auto source = [&tex, &given](const orin::ParseResult&) -> BoxPtr {
        return std::make_shared<ParagraphBox>(textSpan(tex, given));
    };
    // The one place that scales a formula: its math and its source fallback take this scale.
    orin::Math bare{.tex = tex,
                    .displayMode = true,
                    .textStyle = mathStyle,
                    .textScale = ambientScaling ? context.textScale : 1.0,
                    .options = options,
                    .errorBuilder = source};
    if (bold) {
        // A formula that typesets bare can fail inside the bold group (a top-level `&`):
        // then it shows bare, not as its source.
        orin::Math wrapped = bare;
        // `x^2` becomes `\boldsymbol{x^2}`. The copy keeps style, scale and options, so both forms
        // are set at the same size.
        wrapped.tex = QStringLiteral("\\boldsymbol{") + tex + u'}';
        wrapped.errorBuilder = [&bare](const orin::ParseResult&) { return bare.build(); };
        return wrapped.build();
    }
    return bare.build();
}

BoxPtr checkboxView(const RillMarkdownConfig& config, BoxPtr body, bool value)
{
    // Uses the default checkbox style; the style sheet of `config` is not consulted.
    return checkboxView(config.blocksRenderDirectly(), std::move(body), value, CheckboxStyle().resolve());
}

BoxPtr radioView(const RillMarkdownConfig& config, BoxPtr body, bool value)
{
    // A radio button takes the checkbox style too, so a change to those defaults reaches both.
    return radioView(config.blocksRenderDirectly(), std::move(body), value, CheckboxStyle().resolve());
}

BoxPtr unorderedListItem(const LayoutContext& context, const RillMarkdownConfig& config, BoxPtr paragraph)
{
    const TextStyle& style = config.style();
    const double f = style.fontSize.value_or(context.defaultTextStyle.fontSize.value_or(defaultFontSize));
    // The dot follows the text colour, first the config's and then the ambient one, and stays
    // unset if neither has any.
    const std::optional<ThemeColor> dot = style.color ? style.color : context.defaultTextStyle.color;
    return unorderedListView(config.blocksRenderDirectly(), 0.3 * f, 10, 7, dot, std::move(paragraph));
}

BoxPtr orderedListItem(const RillMarkdownConfig& config, const QString& marker, BoxPtr paragraph)
{
    // Only the marker gets weight 100; the rest of its style is that of the text. The full stop is
    // added below, so `marker` must come as the bare number.
    TextStyle markerStyle = config.style();
    markerStyle.fontWeight = 100;
    return orderedListView(marker + u'.', markerStyle, config.blocksRenderDirectly(), std::move(paragraph));
}

InlineSpanPtr blockQuoteSpan(const LayoutContext& context, const RillMarkdownConfig& config, const BodyBuilder& body)
{
    RillMarkdownStyleSheet sheet;
    const BlockQuoteStyle style =
        sheetOf(context, config, sheet).blockQuote.value_or(BlockQuoteStyle()).resolve();
    // The padding lies between bar and body. The margin is wrapped around afterwards, so it stays
    // outside the bar.
    BoxPtr view = std::make_shared<QuoteBarBox>(body(config), style.barColor.value_or(ThemeColor::of(ColorRole::onSurfaceVariant)),
                                                3, style.padding.value_or(EdgeInsets{}));
    if (style.margin)
        view = std::make_shared<PaddingBox>(view, *style.margin);
    return blockSpanOf(view);
}

// The view is built from the inside out: title, gap and body, then padding, bar, fill and margin.
// The order shows on screen: the fill lies behind the bar as well as the text, and the margin
// stays unfilled.
InlineSpanPtr alertSpan(const LayoutContext& context, const RillMarkdownConfig& config, const BodyBuilder& body,
                        const BodyBuilder&, MarkdownAlertType type)
{
    RillMarkdownStyleSheet sheet;
    const AlertStyle style = sheetOf(context, config, sheet).alert.value_or(AlertStyle()).resolve(type);
    const BoxPtr title = alertTitle(context, config, style);
    QList<BoxPtr> column{title};
    // Without a title there is no gap either, or the body would start lower than the padding asks.
    if (!std::dynamic_pointer_cast<SizedBox>(title))
        column << std::make_shared<SizedBox>(std::make_shared<ColumnBox>(QList<BoxPtr>{}), std::nullopt,
                                             style.titleGap.value_or(4));
    column << body(config);
    BoxPtr view = std::make_shared<ColumnBox>(column);
    view = std::make_shared<PaddingBox>(view, style.padding.value_or(EdgeInsets{12, 8, 12, 8}));
    view = std::make_shared<QuoteBarBox>(view, *style.color, 3);
    // A fixed transparent fill is none; a theme's is resolved where it paints.
    const bool clear = style.backgroundColor && style.backgroundColor->isFixed()
        && style.backgroundColor->resolve(ColorScheme()).alpha() == 0;
    // With a clear fill dropped here, an alert without a radius gets no `FilledBox` at all.
    const std::optional<ThemeColor> fill = clear ? std::nullopt : style.backgroundColor;
    const double radius = style.radius.value_or(0);
    if (fill || radius != 0)
        view = std::make_shared<FilledBox>(view, fill, radius);
    view = std::make_shared<PaddingBox>(view, style.margin.value_or(EdgeInsets::symmetric(0, 4)));
    return blockSpanOf(view);
}

std::shared_ptr<const TableColumnWidth> _defaultTableColumnWidth(TableOverflow overflow, int columns)
{
    // Only the wrapping policy uses the column count, which has to be the count after the
    // renderer's cap.
    if (overflow == TableOverflow::wrap)
        return std::make_shared<const WrapTableColumnWidth>(columns);
    return std::make_shared<const CustomTableColumnWidth>();
}

InlineSpanPtr paragraphBreakSpan(const RillMarkdownConfig& config)
{
    // Only colour and size come from the config, so a bold or decorated style does not reach the
    // break. The first line feed ends the paragraph and the second leaves a blank line, 18.4 high
    // at size 16.
    TextStyle style;
    style.color = config.style().color;
    style.fontSize = config.style().fontSize.value_or(defaultFontSize);
    style.height = 1.15;
    return textSpan(QStringLiteral("\n\n"), style);
}

} // namespace rill
