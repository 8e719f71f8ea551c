#pragma once
// The application theme as the boxes see it: colour roles and text roles, with the
// Material 3 baseline as defaults for each brightness.
#include "boxes/text_style.h"
#include "boxes/theme_color.h"

#include <QColor>

namespace boxes {

enum class Brightness { light, dark };

struct ColorScheme {
    Brightness brightness = Brightness::light;
    QColor primary, onSurface, onSurfaceVariant, outline, outlineVariant, surface, surfaceContainer,
        surfaceContainerHighest, onInverseSurface;

    static ColorScheme baseline(Brightness brightness);
    // The colour of `role` (an invalid one for none).
    QColor color(ColorRole role) const;
    bool isDark() const { return brightness == Brightness::dark; }
    bool operator==(const ColorScheme&) const = default;
};

struct TextTheme {
    TextStyle headlineLarge, headlineMedium, headlineSmall, titleLarge, titleMedium, titleSmall, bodyMedium;

    static TextTheme baseline();
    bool operator==(const TextTheme&) const = default;
};

// A colour with its alpha replaced by `alpha` (0 … 1).
QColor withAlpha(const QColor& c, double alpha);

} // namespace boxes
