/*
 * Merges, blends and hashes text styles with optional fields, and builds a `QFont` from them. An
 * unset field leaves the choice to something else: the style merged onto, the fallback size or
 * Qt's default font. Blending interpolates colours and numeric measures where both sides have them
 * and otherwise switches sides at the midpoint.
 */
#include "boxes/text_style.h"

#include "boxes/font_assets.h"
#include "boxes/theme_values.h"

#include <QHashFunctions>

namespace boxes {

namespace {

template <typename T>
void take(std::optional<T>& field, const std::optional<T>& other)
{
    // Tests for presence, not truth: an italic of false in `other` still replaces true.
    if (other)
        field = other;
}

// Adding 1 keeps a colour that hashes to 0 apart from an unset one.
size_t hashColor(const std::optional<ThemeColor>& c) { return c ? qHash(*c) + 1 : 0; }

} // namespace

TextStyle TextStyle::merge(const TextStyle& other) const
{
    TextStyle out = *this;
    take(out.color, other.color);
    take(out.fontFamily, other.fontFamily);
    take(out.fontSize, other.fontSize);
    take(out.fontWeight, other.fontWeight);
    take(out.italic, other.italic);
    take(out.decoration, other.decoration);
    take(out.decorationColor, other.decorationColor);
    take(out.letterSpacing, other.letterSpacing);
    take(out.height, other.height);
    return out;
}

// 16 pixels become 12 points. The floor of 0.75 points, one pixel, keeps the size positive, as Qt
// requires.
void setFontPixels(QFont& font, double pixels)
{
    // Qt's point sizes are 3/4 of logical pixels at the 96 dpi it lays out at.
    font.setPointSizeF(std::max(0.75, pixels * 0.75));
}

QFont TextStyle::font(double scale, double fallbackSize) const
{
    QFont f;
    if (fontFamily)
        f.setFamilies({resolveFontFamily(*fontFamily)});
    setFontPixels(f, fontSize.value_or(fallbackSize) * scale);
    // Qt accepts weights from 1 to 1000 only.
    if (fontWeight)
        f.setWeight(QFont::Weight(std::clamp(*fontWeight, 1, 1000)));
    if (italic)
        f.setItalic(*italic);
    if (letterSpacing)
        f.setLetterSpacing(QFont::AbsoluteSpacing, *letterSpacing * scale);
    return f;
}

size_t qHash(const TextStyle& s, size_t seed)
{
    return qHashMulti(seed, hashColor(s.color), s.fontFamily.value_or(QString()), s.fontSize.value_or(-1),
                      s.fontWeight.value_or(-1), s.italic ? int(*s.italic) : -1,
                      s.decoration ? int(*s.decoration) : -1, hashColor(s.decorationColor),
                      s.letterSpacing.value_or(-1e9), s.height.value_or(-1));
}

} // namespace boxes

namespace boxes {

QColor lerpColor(const QColor& a, const QColor& b, double t)
{
    // The clamp keeps channels valid when `t` overshoots: from 0.2 to 0.6, a `t` of 0.5 gives 0.4,
    // while 3 would give 1.4 and is cut to 1.
    auto mix = [t](float x, float y) { return std::clamp(x + (y - x) * float(t), 0.0f, 1.0f); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            mix(a.alphaF(), b.alphaF()));
}

std::optional<double> lerpOptional(const std::optional<double>& a, const std::optional<double>& b, double t)
{
    // Not clamped, so a `t` beyond 1 extrapolates: 10 to 20 gives 12.5 at 0.25 and 22 at 1.2.
    if (a && b)
        return *a + (*b - *a) * t;
    return t >= 0.5 ? b : a;
}

std::optional<QColor> lerpOptional(const std::optional<QColor>& a, const std::optional<QColor>& b, double t)
{
    if (a && b)
        return lerpColor(*a, *b, t);
    return t >= 0.5 || std::isnan(t) ? b : a;
}

std::optional<ThemeColor> lerpOptional(const std::optional<ThemeColor>& a, const std::optional<ThemeColor>& b,
                                       double t)
{
    // Only two fixed colours are mixed, so a default scheme serves to resolve them; other pairs
    // switch at the midpoint.
    if (a && b && a->isFixed() && b->isFixed()) {
        const ColorScheme any;
        return ThemeColor(lerpColor(a->resolve(any), b->resolve(any), t));
    }
    return t >= 0.5 || std::isnan(t) ? b : a;
}

TextStyle lerp(const TextStyle& a, const TextStyle& b, double t)
{
    // Supplies the fields not blended below, such as weight and family: halfway from weight 400,
    // size 10 to weight 700, size 20 the result has weight 700 and size 15.
    TextStyle out = t >= 0.5 || std::isnan(t) ? b : a;
    out.color = lerpOptional(a.color, b.color, t);
    out.decorationColor = lerpOptional(a.decorationColor, b.decorationColor, t);
    out.fontSize = lerpOptional(a.fontSize, b.fontSize, t);
    out.letterSpacing = lerpOptional(a.letterSpacing, b.letterSpacing, t);
    out.height = lerpOptional(a.height, b.height, t);
    return out;
}

} // namespace boxes
