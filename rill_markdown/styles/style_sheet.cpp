/*
 * Blends two style sheets by copying the nearer one whole, then replacing its inline code entry
 * with the interpolated one.
 */
#include "rill_markdown/styles/style_sheet.h"

namespace rill {

RillMarkdownStyleSheet RillMarkdownStyleSheet::lerp(const RillMarkdownStyleSheet& a, const RillMarkdownStyleSheet& b,
                                                    double t)
{
    RillMarkdownStyleSheet out = t >= 0.5 ? b : a;
    out.inlineCode = InlineCodeStyle::lerp(a.inlineCode, b.inlineCode, t);
    return out;
}

} // namespace rill
