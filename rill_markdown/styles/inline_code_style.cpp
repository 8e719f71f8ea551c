/*
 * Resolves, applies and blends the look of inline code. `applyTo` works with whichever fields are
 * set, so the defaults reach the text style only if `resolve` ran first. `lerp` blends numbers and
 * colours and switches the fields that have no midpoint at half way.
 */
#include "rill_markdown/styles/inline_code_style.h"

#include "rill_markdown/styles/style_values.h"

#include <cmath>

namespace rill {

InlineCodeStyle InlineCodeStyle::resolve() const
{
    const ThemeColor onSurface = ThemeColor::of(ColorRole::onSurface);
    InlineCodeStyle s = *this;
    // The default package goes with the default font only. A caller's font without a package stays
    // without one, since adding this package would name a different font.
    if (!fontFamily) {
        s.fontFamily = QStringLiteral("JetBrainsMono");
        if (!fontPackage)
            s.fontPackage = QStringLiteral("rill_markdown");
    }
    s.fontScale = fontScale.value_or(0.94);
    s.color = color.value_or(onSurface);
    s.backgroundColor = backgroundColor.value_or(onSurface.withAlpha(0.10, 0.14));
    s.borderColor = borderColor.value_or(onSurface.withAlpha(0.28, 0.34));
    s.borderWidth = borderWidth.value_or(1);
    s.radius = radius.value_or(4);
    s.padding = padding.value_or(EdgeInsets::symmetric(0, 1));
    s.boxHeightStyle = boxHeightStyle.value_or(BoxHeightStyle::tight);
    return s;
}

TextStyle InlineCodeStyle::applyTo(const TextStyle& base) const
{
    TextStyle out = base;
    if (fontFamily)
        out.fontFamily = fontPackage ? QStringLiteral("packages/%1/%2").arg(*fontPackage, *fontFamily) : *fontFamily;
    // Scaled only when both numbers are known: 14 at 0.94 gives 13.16.
    if (base.fontSize && fontScale)
        out.fontSize = *base.fontSize * *fontScale;
    out.color = color;
    return out;
}

std::optional<InlineCodeStyle> InlineCodeStyle::lerp(const std::optional<InlineCodeStyle>& a,
                                                      const std::optional<InlineCodeStyle>& b, double t)
{
    // Past these two returns both styles exist, so the lines below may dereference them.
    if (!a)
        return std::nullopt;
    if (!b)
        return a;
    // A NaN compares false with 0.5, so it is sent to `b` explicitly.
    const bool late = t >= 0.5 || std::isnan(t);
    InlineCodeStyle s;
    s.fontFamily = late ? b->fontFamily : a->fontFamily;
    s.fontPackage = late ? b->fontPackage : a->fontPackage;
    s.boxHeightStyle = late ? b->boxHeightStyle : a->boxHeightStyle;
    s.fontScale = lerpOptional(a->fontScale, b->fontScale, t);
    s.borderWidth = lerpOptional(a->borderWidth, b->borderWidth, t);
    s.radius = lerpOptional(a->radius, b->radius, t);
    s.color = lerpOptional(a->color, b->color, t);
    s.backgroundColor = lerpOptional(a->backgroundColor, b->backgroundColor, t);
    s.borderColor = lerpOptional(a->borderColor, b->borderColor, t);
    // Insets blend only when both sides have them; otherwise the value jumps at the half, so at t
    // = 0.25 the result has `a`'s padding or none.
    if (a->padding && b->padding)
        s.padding = EdgeInsets::lerp(*a->padding, *b->padding, t);
    else
        s.padding = late ? b->padding : a->padding;
    return s;
}

size_t qHash(const InlineCodeStyle& s, size_t seed)
{
    return detail::hashFields(seed, s.fontFamily, s.fontPackage, s.fontScale, s.color, s.backgroundColor,
                              s.borderColor, s.borderWidth, s.radius, s.padding, s.boxHeightStyle);
}

} // namespace rill
