/*
 * Makes the renderer's links and copies its own span kinds with changed parts. Each `rebuilt`
 * override uses those arguments that suit its kind and carries the old span's extra fields over,
 * so a copy does not lose a link's target or a code span's look. The fields are const, so a change
 * means a new span. `buildLinkSpan` settles the look first, because the label is built under it.
 */
#include "rill_markdown/shared_render.h"

#include "rill_markdown/markdown_component/markdown_component.h"
#include "rill_markdown/theme.h"

namespace rill {

std::shared_ptr<const TextSpan> TappableTextSpan::rebuilt(std::optional<TextStyle> newStyle,
                                                          std::optional<QString> newText, InlineSpans newChildren) const
{
    return std::make_shared<const TappableTextSpan>(newText, std::move(newStyle), std::move(newChildren), hoverStyle);
}

// New text is ignored: a link's wording lives in its children, and the constructor gives the base
// no text.
std::shared_ptr<const TextSpan> LinkTextSpan::rebuilt(std::optional<TextStyle> newStyle, std::optional<QString>,
                                                      InlineSpans newChildren) const
{
    return std::make_shared<const LinkTextSpan>(url, linkStyle, hoverStyle, std::move(newChildren), std::move(newStyle));
}

// Children are dropped, and a null text gives an empty span rather than the old text, so a caller
// changing only the style must pass the text too.
std::shared_ptr<const TextSpan> CodeTextSpan::rebuilt(std::optional<TextStyle> newStyle, std::optional<QString> newText,
                                                      InlineSpans) const
{
    return std::make_shared<const CodeTextSpan>(newText.value_or(QString()), std::move(newStyle), codeStyle);
}

// Style and text are ignored, since this kind is built with neither; `content` stays as it was
// even when the children are new.
std::shared_ptr<const TextSpan> RevealableSpan::rebuilt(std::optional<TextStyle>, std::optional<QString>,
                                                        InlineSpans newChildren) const
{
    return std::make_shared<const RevealableSpan>(content, rebuild, std::move(newChildren));
}

std::shared_ptr<const LinkTextSpan> buildLinkSpan(const LayoutContext& context, const RillMarkdownConfig& config,
                                                  const QString& label, const QString& url,
                                                  const LinkSpanOptions& options)
{
    const RillMarkdownThemeData theme = RillMarkdownTheme::of(context);
    // Each value still empty after resolving falls back on its own, so a sheet may set just one of
    // them.
    const LinkStyle given = resolvedStyleSheet(context, config).link.value_or(LinkStyle()).resolve();
    const ThemeColor color = given.color.value_or(theme.linkColor);
    const ThemeColor hover = given.hoverColor.value_or(theme.linkHoverColor);
    const TextDecoration decoration = given.decoration.value_or(TextDecoration::underline);

    TextStyle linkText = config.style();
    linkText.color = color;
    linkText.decorationColor = color;
    linkText.decoration = decoration;

    const RillMarkdownConfig labelConfig = config.copyWith({.scope = MarkdownScope::linkLabel, .style = linkText});
    InlineSpans labelSpans;
    if (options.buildLabelSpans)
        labelSpans = options.buildLabelSpans(labelConfig);
    else if (options.parseLabel) // only the component renderer's own links come here
        labelSpans = MarkdownComponent::generate(context, label, labelConfig, false);
    else
        labelSpans = {textSpan(label, linkText)};

    // Only the two colours are set, so the merge on hover leaves the other properties of the label
    // alone.
    TextStyle hoverStyle;
    hoverStyle.color = hover;
    hoverStyle.decorationColor = hover;
    return std::make_shared<const LinkTextSpan>(url, LinkStyle{color, hover, TextDecoration::underline}, hoverStyle,
                                                std::move(labelSpans), linkText);
}

} // namespace rill
