#pragma once
// The program's two themes: one colour scheme, palette and style sheet per brightness.
#include "app/core/app_settings.h"

#include <QColor>
#include <QPalette>
#include <QString>

class QWidget;

namespace core {

enum class Brightness { light, dark };

// Material 3 colour roles; the accent, surface, background and error come from the
// program's own table, the rest from the Material 3 baseline.
struct ColorScheme {
    Brightness brightness = Brightness::light;
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor surface, onSurface, background, onBackground;
    QColor surfaceVariant, onSurfaceVariant, outline, outlineVariant;
    QColor inverseSurface, onInverseSurface, inversePrimary, shadow, scrim, surfaceTint;
};

struct Theme {
    Brightness brightness = Brightness::light;
    ColorScheme cs;
    QColor windowBackground; // also the app bar's background
    QColor inputFill;        // fill of text fields
    QColor danger;           // confirming button of a dangerous action
    QColor scrollTrack, scrollHandle; // scroll bars, at least 3:1 apart
    int tooltipDelayMs = 500;
    QPalette palette;
    QString styleSheet;
};

Theme buildTheme(Brightness brightness);

// The gap between a spin box's step buttons and its top and bottom edges (the style
// sheet's margin; the arrows sit in the rest).
constexpr int stepButtonMargin = 4;

// The colour `c` at `opacity` (0..1).
QColor withOpacity(const QColor& c, double opacity);

// Brightness the system asks for (Windows: AppsUseLightTheme; elsewhere the platform's
// own palette as it was before the program applied its theme).
Brightness systemBrightness();
Brightness brightnessFor(ThemeMode mode);

// Makes `theme` the current one; `applyTheme` (app/ui/common/app_style.h) also gives it
// to the widgets.
void setCurrentTheme(const Theme& theme);
// The theme last applied (the light one before any).
const Theme& currentTheme();

// Shorthand for a view's colours: the scheme, secondary text (60 %) and hints (40 %).
struct ThemeX {
    ColorScheme cs;
    QColor muted;
    QColor faint;
    static ThemeX current();
};

} // namespace core
