#pragma once
// A text style whose every field may be absent: absent fields inherit from the style it
// is merged onto. A value: equality and hash compare every field. Its colours are theme
// colours, resolved where the text is painted.
#include "boxes/theme_color.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <optional>

namespace boxes {

// The text size, in logical pixels, wherever neither a style nor its context sets one.
inline constexpr double defaultFontSize = 14.0;

enum class TextDecoration { none, underline, lineThrough };

struct TextStyle {
    std::optional<ThemeColor> color;
    std::optional<QString> fontFamily;
    std::optional<double> fontSize;   // logical pixels
    std::optional<int> fontWeight;    // 100 … 900
    std::optional<bool> italic;
    std::optional<TextDecoration> decoration;
    std::optional<ThemeColor> decorationColor;
    std::optional<double> letterSpacing;
    std::optional<double> height;     // line height as a factor of the font size

    // This style with every field `other` sets replaced by other's value.
    TextStyle merge(const TextStyle& other) const;
    bool operator==(const TextStyle&) const = default;

    // The font of this style at text scale `scale`; absent fields come from `fallback`.
    QFont font(double scale = 1.0, double fallbackSize = defaultFontSize) const;
};

size_t qHash(const TextStyle& style, size_t seed = 0);

// Sets `font` `pixels` logical pixels high, at least one: a font Qt would size 0 px fails to
// load from every family, and each text in it would have every font of the system tried.
void setFontPixels(QFont& font, double pixels);

} // namespace boxes

namespace boxes {

// Colours, sizes and spacing interpolated; the other fields taken from `b` from t = 0.5 on.
TextStyle lerp(const TextStyle& a, const TextStyle& b, double t);
QColor lerpColor(const QColor& a, const QColor& b, double t);
// Two optional values interpolated when both are set; else `a` before t = 0.5 and `b` from
// it on. A NaN `t` keeps `a`'s number but takes `b`'s colour.
std::optional<double> lerpOptional(const std::optional<double>& a, const std::optional<double>& b, double t);
std::optional<QColor> lerpOptional(const std::optional<QColor>& a, const std::optional<QColor>& b, double t);
// Two fixed colours interpolated; others (roles, colours per brightness) as `a` before
// t = 0.5 and `b` from it on.
std::optional<ThemeColor> lerpOptional(const std::optional<ThemeColor>& a, const std::optional<ThemeColor>& b,
                                       double t);

} // namespace boxes
