/*
 * Supplies the default colours and text styles and looks colours up by role. A scheme is filled
 * for one brightness, and ThemeColor::resolve later asks it for a role through color(). The text
 * theme sets size, weight and line height alone, so its other fields stay absent and inherit.
 */
#include "boxes/theme_values.h"

namespace boxes {

ColorScheme ColorScheme::baseline(Brightness b)
{
    ColorScheme s;
    s.brightness = b;
    // Both branches must set the same nine roles: one left out stays an invalid QColor, and
    // color() would return it.
    if (b == Brightness::light) {
        s.primary = QColor(0x67, 0x50, 0xA4);
        s.onSurface = QColor(0x1D, 0x1B, 0x20);
        s.onSurfaceVariant = QColor(0x49, 0x45, 0x4F);
        s.outline = QColor(0x79, 0x74, 0x7E);
        s.outlineVariant = QColor(0xCA, 0xC4, 0xD0);
        s.surface = QColor(0xFE, 0xF7, 0xFF);
        s.surfaceContainer = QColor(0xF3, 0xED, 0xF7);
        s.surfaceContainerHighest = QColor(0xE6, 0xE0, 0xE9);
        s.onInverseSurface = QColor(0xF5, 0xEF, 0xF7);
    } else {
        s.primary = QColor(0xD0, 0xBC, 0xFF);
        s.onSurface = QColor(0xE6, 0xE0, 0xE9);
        s.onSurfaceVariant = QColor(0xCA, 0xC4, 0xD0);
        s.outline = QColor(0x93, 0x8F, 0x99);
        s.outlineVariant = QColor(0x49, 0x45, 0x4F);
        s.surface = QColor(0x14, 0x12, 0x18);
        s.surfaceContainer = QColor(0x21, 0x1F, 0x26);
        s.surfaceContainerHighest = QColor(0x36, 0x34, 0x3B);
        s.onInverseSurface = QColor(0x32, 0x2F, 0x35);
    }
    return s;
}

QColor ColorScheme::color(ColorRole role) const
{
    // Without a default case, a compiler that checks enum switches can point out a new role; the
    // return below covers values outside the enum.
    switch (role) {
    case ColorRole::none: return {};
    case ColorRole::primary: return primary;
    case ColorRole::onSurface: return onSurface;
    case ColorRole::onSurfaceVariant: return onSurfaceVariant;
    case ColorRole::outline: return outline;
    case ColorRole::outlineVariant: return outlineVariant;
    case ColorRole::surface: return surface;
    case ColorRole::surfaceContainer: return surfaceContainer;
    case ColorRole::surfaceContainerHighest: return surfaceContainerHighest;
    case ColorRole::onInverseSurface: return onInverseSurface;
    }
    return {};
}

TextTheme TextTheme::baseline()
{
    // The height is line height over font size: 40.0 / 32 gives 1.25. The decimal point matters,
    // as 40 / 32 in integers is 1.
    auto style = [](double size, int weight, double height) {
        TextStyle t;
        t.fontSize = size;
        t.fontWeight = weight;
        t.height = height;
        return t;
    };
    // Filled by position, so the order must follow the fields of TextTheme.
    return TextTheme{style(32, 400, 40.0 / 32), style(28, 400, 36.0 / 28), style(24, 400, 32.0 / 24),
                     style(22, 400, 28.0 / 22), style(16, 500, 24.0 / 16),  style(14, 500, 20.0 / 14),
                     style(14, 400, 20.0 / 14)};
}

QColor withAlpha(const QColor& c, double alpha)
{
    QColor out = c;
    out.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return out;
}

} // namespace boxes
