#pragma once
// `RillMarkdownStyleSheet`: one optional element style per element kind. This program
// never supplies entries, so every element is built from its resolved defaults.
#include "rill_markdown/styles/element_styles.h"
#include "rill_markdown/styles/inline_code_style.h"

namespace rill {

struct RillMarkdownStyleSheet {
    std::optional<InlineCodeStyle> inlineCode;
    std::optional<LinkStyle> link;
    std::optional<AlertStyle> alert;
    std::optional<BlockQuoteStyle> blockQuote;
    std::optional<CheckboxStyle> checkbox;
    std::optional<CodeBlockStyle> codeBlock;
    std::optional<HeadingStyle> heading;
    std::optional<HrStyle> hr;
    std::optional<ImageStyle> image;
    std::optional<LatexStyle> latex;
    std::optional<ListStyle> list;
    std::optional<SourceTagStyle> sourceTag;
    std::optional<TableStyle> table;

    bool operator==(const RillMarkdownStyleSheet&) const = default;
    // Inline code interpolated; every other entry taken from `b` from t = 0.5 on.
    static RillMarkdownStyleSheet lerp(const RillMarkdownStyleSheet& a, const RillMarkdownStyleSheet& b, double t);
};

} // namespace rill
