#pragma once
// `ThemeColor`: a colour as a box keeps it, resolved when the box paints against the colour
// scheme it paints in (`Box::paintContext`): fixed, one per brightness, or a role of the
// scheme, each with an optional alpha per brightness. A box that keeps its colours this way
// repaints in a new theme without being rendered or laid out again.
//
//   ThemeColor bar = ThemeColor::of(ColorRole::onSurfaceVariant);
//   ThemeColor chip = ThemeColor::of(ColorRole::onSurface).withAlpha(0.10, 0.14); // light, dark
//   painter.fillRect(r, bar.resolve(paintContext().colors));
//
// A `QColor` converts to a fixed one; an invalid `QColor` resolves to an invalid colour.
#include <QColor>

namespace boxes {

struct ColorScheme;

// The colour roles of a `ColorScheme`; none: a colour of no role.
enum class ColorRole : unsigned char {
    none,
    primary,
    onSurface,
    onSurfaceVariant,
    outline,
    outlineVariant,
    surface,
    surfaceContainer,
    surfaceContainerHighest,
    onInverseSurface,
};

class ThemeColor {
public:
    ThemeColor() = default;
    ThemeColor(const QColor& color) : _light(color), _dark(color) {} // NOLINT: a fixed colour stands for itself
    ThemeColor(Qt::GlobalColor color) : ThemeColor(QColor(color)) {} // NOLINT: as a QColor
    static ThemeColor of(ColorRole role);
    static ThemeColor byBrightness(const QColor& light, const QColor& dark);

    // This colour with its alpha replaced (0 … 1) in a light and in a dark scheme.
    ThemeColor withAlpha(double light, double dark) const;
    ThemeColor withAlpha(double alpha) const { return withAlpha(alpha, alpha); }

    QColor resolve(const ColorScheme& scheme) const;
    ColorRole role() const { return _role; }
    // The same in every scheme.
    bool isFixed() const { return _role == ColorRole::none && _light == _dark && _alphaLight == _alphaDark; }
    bool operator==(const ThemeColor&) const = default;
    friend size_t qHash(const ThemeColor& color, size_t seed);

private:
    QColor _light, _dark;                // a colour of no role, in a light and in a dark scheme
    float _alphaLight = -1, _alphaDark = -1; // below zero: the colour's own
    ColorRole _role = ColorRole::none;
};

size_t qHash(const ThemeColor& color, size_t seed = 0);

} // namespace boxes
