#pragma once
// `RillMarkdownThemeData`: the markdown-wide values (heading styles, divider, link colours,
// inline code style, style sheet), derived from the application theme, and the lookups
// the builders use.
#include "rill_markdown/box_layer.h"
#include "rill_markdown/styles/style_sheet.h"

namespace rill {

class RillMarkdownConfig;

struct RillMarkdownThemeData {
    TextStyle h1Style, h2Style, h3Style, h4Style, h5Style, h6Style;
    double dividerThickness = 1;
    ThemeColor dividerColor;
    EdgeInsets dividerPadding;
    ThemeColor linkColor = QColor::fromRgba(0xFF2196F3);
    ThemeColor linkHoverColor = QColor::fromRgba(0xFFF44336);
    RillMarkdownStyleSheet styleSheet;
    InlineCodeStyle inlineCodeStyle;

    // Its colours are roles of the scheme: the same data for every colour scheme.
    static RillMarkdownThemeData fromTheme(const TextTheme& text);
    // The heading style of level 1 … 6.
    const TextStyle& headingStyle(int level) const;
    RillMarkdownThemeData lerp(const std::optional<RillMarkdownThemeData>& other, double t) const;
    bool operator==(const RillMarkdownThemeData&) const = default;
};

namespace RillMarkdownTheme {
// The theme data in effect: no application registers its own, so always the derived one.
RillMarkdownThemeData of(const LayoutContext& context);
} // namespace RillMarkdownTheme

// The style sheet in effect for a build.
RillMarkdownStyleSheet resolvedStyleSheet(const LayoutContext& context, const RillMarkdownConfig& config);

} // namespace rill
