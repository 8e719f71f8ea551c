/*
 * Derives the markdown-wide styles from a text theme and blends two such sets field by field.
 * RillMarkdownTheme::of builds the data anew through fromTheme on each call, and
 * resolvedStyleSheet takes its sheet out of that same result. Of the layout context just the text
 * theme is read, so the colour scheme plays no part here.
 */
#include "rill_markdown/theme.h"

#include "rill_markdown/config.h"

namespace rill {

RillMarkdownThemeData RillMarkdownThemeData::fromTheme(const TextTheme& text)
{
    RillMarkdownThemeData d;
    d.h1Style = text.headlineLarge;
    d.h2Style = text.headlineMedium;
    d.h3Style = text.headlineSmall;
    d.h4Style = text.titleLarge;
    d.h5Style = text.titleMedium;
    d.h6Style = text.titleSmall;
    d.dividerColor = ThemeColor::of(ColorRole::outline);
    d.inlineCodeStyle = InlineCodeStyle().resolve();
    return d;
}

// The reference points into this object, so the theme data must outlive its use. A level outside 1
// to 5, such as 0 or 9, gets the sixth style.
const TextStyle& RillMarkdownThemeData::headingStyle(int level) const
{
    switch (level) {
    case 1: return h1Style;
    case 2: return h2Style;
    case 3: return h3Style;
    case 4: return h4Style;
    case 5: return h5Style;
    default: return h6Style;
    }
}

RillMarkdownThemeData RillMarkdownThemeData::lerp(const std::optional<RillMarkdownThemeData>& other, double t) const
{
    // With no other side the result is this data unchanged, whatever t is.
    if (!other)
        return *this;
    const RillMarkdownThemeData& b = *other;
    RillMarkdownThemeData d;
    d.h1Style = rill::lerp(h1Style, b.h1Style, t);
    d.h2Style = rill::lerp(h2Style, b.h2Style, t);
    d.h3Style = rill::lerp(h3Style, b.h3Style, t);
    d.h4Style = rill::lerp(h4Style, b.h4Style, t);
    d.h5Style = rill::lerp(h5Style, b.h5Style, t);
    d.h6Style = rill::lerp(h6Style, b.h6Style, t);
    // Linear and not clamped: from 1 to 3, t = 0.25 gives 1.5 and t = 2 gives 5.
    d.dividerThickness = dividerThickness + (b.dividerThickness - dividerThickness) * t;
    d.dividerColor = *lerpOptional(std::optional(dividerColor), std::optional(b.dividerColor), t);
    d.dividerPadding = EdgeInsets::lerp(dividerPadding, b.dividerPadding, t);
    d.linkColor = *lerpOptional(std::optional(linkColor), std::optional(b.linkColor), t);
    d.linkHoverColor = *lerpOptional(std::optional(linkHoverColor), std::optional(b.linkHoverColor), t);
    d.styleSheet = RillMarkdownStyleSheet::lerp(styleSheet, b.styleSheet, t);
    // Falls back to this side's style if the blend yields none.
    d.inlineCodeStyle = InlineCodeStyle::lerp(inlineCodeStyle, b.inlineCodeStyle, t).value_or(inlineCodeStyle);
    return d;
}

RillMarkdownThemeData RillMarkdownTheme::of(const LayoutContext& context)
{
    return RillMarkdownThemeData::fromTheme(context.textTheme);
}

RillMarkdownStyleSheet resolvedStyleSheet(const LayoutContext& context, const RillMarkdownConfig&)
{
    return RillMarkdownTheme::of(context).styleSheet;
}

} // namespace rill
