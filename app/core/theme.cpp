/*
 * Builds the light and dark themes and keeps the one in use. buildTheme fills the colour scheme
 * and the extra colours first, then derives the palette and the style sheet from them, so both
 * carry the same values. Two function-local statics hold the state: the current theme, and the
 * platform's brightness. That brightness has to be read from the application palette before a
 * theme of the program's own replaces it, which is why setCurrentTheme records it first. Views
 * read their colours through currentTheme or ThemeX::current.
 */
#include "app/core/theme.h"

#include <QGuiApplication>
#include <QSettings>
#include <optional>

namespace core {

namespace {

// fromRgba keeps the top byte as alpha; constructing a QColor directly from the number would
// ignore it and give an opaque colour.
QColor argb(quint32 v)
{
    return QColor::fromRgba(v);
}

// Writes a colour as style sheet text, alpha included: black at 12 % becomes rgba(0,0,0,0.120).
// QString::number writes a decimal point whatever the locale, so a comma can't slip in as an extra
// separator.
QString css(const QColor& c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(QString::number(c.alphaF(), 'f', 3));
}

// Sets the roles shared by both brightnesses first, then the rest in one branch per brightness. A
// role added to ColorScheme must be set in both branches or in the shared part, else it stays an
// invalid QColor.
ColorScheme scheme(Brightness b)
{
    const bool dark = b == Brightness::dark;
    ColorScheme cs;
    cs.brightness = b;
    const QColor accent = argb(0xFFFF5A5F);
    const QColor white = argb(0xFFFFFFFF);
    const QColor black = argb(0xFF000000);
    cs.primary = cs.secondary = cs.tertiary = accent;
    cs.primaryContainer = cs.secondaryContainer = cs.tertiaryContainer = accent;
    cs.onPrimary = cs.onSecondary = cs.onTertiary = white;
    cs.onPrimaryContainer = cs.onSecondaryContainer = cs.onTertiaryContainer = white;
    cs.surfaceTint = accent;
    cs.shadow = cs.scrim = black;
    if (dark) {
        cs.error = argb(0xFFFF6B60);
        cs.onError = black;
        cs.surface = argb(0xFF181820);
        cs.onSurface = white;
        cs.background = argb(0xFF121212);
        cs.onBackground = white;
        cs.errorContainer = argb(0xFF8C1D18);
        cs.onErrorContainer = argb(0xFFF9DEDC);
        cs.surfaceVariant = argb(0xFF49454F);
        cs.onSurfaceVariant = argb(0xFFCAC4D0);
        cs.outline = argb(0xFF938F99);
        cs.outlineVariant = argb(0xFF49454F);
        cs.inverseSurface = argb(0xFFE6E1E5);
        cs.onInverseSurface = argb(0xFF313033);
        cs.inversePrimary = argb(0xFF6750A4);
    } else {
        cs.error = argb(0xFFC62828);
        cs.onError = white;
        cs.surface = white;
        cs.onSurface = black;
        cs.background = white;
        cs.onBackground = black;
        cs.errorContainer = argb(0xFFF9DEDC);
        cs.onErrorContainer = argb(0xFF410E0B);
        cs.surfaceVariant = argb(0xFFE7E0EC);
        cs.onSurfaceVariant = argb(0xFF49454F);
        cs.outline = argb(0xFF79747E);
        cs.outlineVariant = argb(0xFFCAC4D0);
        cs.inverseSurface = argb(0xFF313033);
        cs.onInverseSurface = argb(0xFFF4EFF4);
        cs.inversePrimary = argb(0xFFD0BCFF);
    }
    return cs;
}

// Maps the theme onto Qt's palette roles. Reads windowBackground and inputFill as well as the
// scheme, so they must be filled before the call.
QPalette palette(const Theme& t)
{
    const ColorScheme& cs = t.cs;
    QPalette p;
    p.setColor(QPalette::Window, t.windowBackground);
    p.setColor(QPalette::WindowText, cs.onSurface);
    p.setColor(QPalette::Base, cs.surface);
    p.setColor(QPalette::AlternateBase, t.inputFill);
    p.setColor(QPalette::Text, cs.onSurface);
    p.setColor(QPalette::Button, cs.surface);
    p.setColor(QPalette::ButtonText, cs.onSurface);
    p.setColor(QPalette::BrightText, cs.error);
    p.setColor(QPalette::Highlight, cs.primary);
    p.setColor(QPalette::HighlightedText, cs.onPrimary);
    p.setColor(QPalette::Link, cs.primary);
    p.setColor(QPalette::LinkVisited, cs.primary);
    p.setColor(QPalette::ToolTipBase, cs.inverseSurface);
    p.setColor(QPalette::ToolTipText, cs.onInverseSurface);
    p.setColor(QPalette::PlaceholderText, withOpacity(cs.onSurface, 0.4));
    p.setColor(QPalette::Light, cs.surface.lighter(120));
    p.setColor(QPalette::Midlight, cs.outlineVariant);
    p.setColor(QPalette::Mid, cs.outline);
    p.setColor(QPalette::Dark, cs.outline.darker(130));
    p.setColor(QPalette::Shadow, cs.shadow);
    // setColor without a group writes the active, inactive and disabled groups alike. The disabled
    // colours must therefore come after the general ones, or they would be overwritten.
    const QColor disabled = withOpacity(cs.onSurface, 0.38);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    p.setColor(QPalette::Disabled, QPalette::Highlight, withOpacity(cs.onSurface, 0.12));
    return p;
}

// Joins the rules into one text. Their order matters: among selectors of equal weight the later
// rule wins, and several rules below refine an earlier one that way. An attribute such as
// [role="filled"] weighs as much as a state such as :hover.
QString styleSheet(const Theme& t)
{
    const ColorScheme& cs = t.cs;
    QString s;
    // Appends one rule and a newline; it captures the text by reference, so calls add up in order.
    auto rule = [&s](const QString& text) { s += text + u'\n'; };
    rule(QStringLiteral("QMainWindow, QDialog { background: %1; color: %2; }")
             .arg(css(t.windowBackground), css(cs.onSurface)));
    // Overrides only the background set for dialogs just above; their text colour still comes from
    // that rule.
    rule(QStringLiteral("QDialog { background: %1; }").arg(css(cs.surface)));
    // A dialog's scrolled body shows the dialog's own surface, not the window's background.
    rule(QStringLiteral("QDialog QScrollArea, QDialog QScrollArea > QWidget > QWidget { background: transparent; }"));
    // The top bar's tab strip shows the bar through it.
    rule(QStringLiteral("QScrollArea#tabScroll, QScrollArea#tabScroll > QWidget > QWidget { background: transparent; }"));
    // App bar: on-surface foreground, no elevation. Named by its object name: a rule on a
    // property of any QWidget reads that property from every widget at its polish.
    rule(QStringLiteral("QToolBar, QWidget#pageBar { background: %1; color: %2; border: none; }")
             .arg(css(t.windowBackground), css(cs.onSurface)));
    // Cards.
    rule(QStringLiteral("QFrame[role=\"card\"] { background: %1; border: none; border-radius: 12px; }")
             .arg(css(cs.surface)));
    // Filled text fields without a border line.
    rule(QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QDoubleSpinBox, QComboBox, "
                        "QDateEdit, QTimeEdit { background: %1; color: %2; border: none; "
                        "border-radius: 10px; padding: 12px 14px; selection-background-color: %3; "
                        "selection-color: %4; }")
             .arg(css(t.inputFill), css(cs.onSurface), css(cs.primary), css(cs.onPrimary)));
    rule(QStringLiteral("QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QComboBox:focus "
                        "{ border-bottom: 2px solid %1; }")
             .arg(css(cs.primary)));
    // The style sheet takes the drawing of these fields from the platform, arrows included:
    // the buttons' places are set here, inside the field's rounded corners; the program's
    // style draws the arrows in them (app/ui/common/field_arrows.h).
    rule(QStringLiteral("QSpinBox, QDoubleSpinBox, QDateEdit, QTimeEdit { padding-right: 30px; }"));
    // Follows the general field rule, so only the right padding changes, from 14px to 30px. That
    // equals the width of the drop-down area below and keeps text out from under the arrow.
    rule(QStringLiteral("QComboBox { padding-right: 30px; }"));
    rule(QStringLiteral("QComboBox::drop-down { subcontrol-origin: border; subcontrol-position: center right; "
                        "border: none; width: 30px; }"));
    rule(QStringLiteral("QAbstractSpinBox::up-button, QAbstractSpinBox::down-button { subcontrol-origin: border; "
                        "width: 30px; height: 16px; border: none; background: transparent; }"));
    // The margin comes from the constant in the header, so the sheet and the code that draws the
    // arrows can use the same number. Changing it only here would shift the buttons away from
    // their arrows.
    rule(QStringLiteral("QAbstractSpinBox::up-button { subcontrol-position: top right; margin-top: %1px; }")
             .arg(stepButtonMargin));
    rule(QStringLiteral("QAbstractSpinBox::down-button { subcontrol-position: bottom right; margin-bottom: %1px; }")
             .arg(stepButtonMargin));
    // The date picker's month bar: the accent with its own text colour. Rules for common
    // widgets name their parents with `>` where they can: a descendant rule walks up every
    // such widget's ancestors at its polish.
    rule(QStringLiteral("QCalendarWidget QWidget#qt_calendar_navigationbar { background: %1; }").arg(css(cs.primary)));
    rule(QStringLiteral("QCalendarWidget > QWidget#qt_calendar_navigationbar > QToolButton { color: %1; "
                        "background: transparent; border: none; padding: 4px 8px; }")
             .arg(css(cs.onPrimary)));
    rule(QStringLiteral("QCalendarWidget > QWidget#qt_calendar_navigationbar > QToolButton::menu-indicator "
                        "{ image: none; width: 0; }"));
    // Scroll bars: a handle at least 3:1 against its track in both themes.
    rule(QStringLiteral("QScrollBar { background: %1; border: none; margin: 0; }").arg(css(t.scrollTrack)));
    rule(QStringLiteral("QScrollBar:vertical { width: 10px; } QScrollBar:horizontal { height: 10px; }"));
    // On a 10px bar, 2px of margin on both sides leaves a 6px handle, which the 3px radius gives
    // fully round ends.
    rule(QStringLiteral("QScrollBar::handle { background: %1; border-radius: 3px; margin: 2px; }").arg(css(t.scrollHandle)));
    // Keeps the handle large enough to grab when the content is very long.
    rule(QStringLiteral("QScrollBar::handle:vertical { min-height: 32px; } QScrollBar::handle:horizontal { min-width: 32px; }"));
    rule(QStringLiteral("QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }"));
    rule(QStringLiteral("QScrollBar::add-page, QScrollBar::sub-page { background: none; }"));
    // Buttons: text buttons in the accent; filled and dangerous confirming buttons.
    rule(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2; "
                        "border-radius: 18px; padding: 8px 18px; min-height: 20px; }")
             .arg(css(cs.primary), css(withOpacity(cs.onSurface, 0.12))));
    // Reaches plain and text buttons. Filled, tonal and danger buttons set their own background in
    // later rules of equal weight, so this tint does not show on them.
    rule(QStringLiteral("QPushButton:hover { background: %1; }").arg(css(withOpacity(cs.primary, 0.08))));
    rule(QStringLiteral("QPushButton:disabled { color: %1; }").arg(css(withOpacity(cs.onSurface, 0.38))));
    rule(QStringLiteral("QPushButton[role=\"filled\"] { background: %1; color: %2; border: none; }")
             .arg(css(cs.primary), css(cs.onPrimary)));
    // Needed because the filled background above overrides the general hover tint; role and state
    // together outweigh either alone.
    rule(QStringLiteral("QPushButton[role=\"filled\"]:hover { background: %1; }")
             .arg(css(cs.primary.lighter(110))));
    // The general disabled rule changes only the text colour and loses to the later role rules, so
    // filled and tonal buttons get their own. With two conditions it also beats the tonal rule
    // further down, although that one comes later.
    rule(QStringLiteral("QPushButton[role=\"filled\"]:disabled, QPushButton[role=\"tonal\"]:disabled "
                        "{ background: %1; color: %2; }")
             .arg(css(withOpacity(cs.onSurface, 0.12)), css(withOpacity(cs.onSurface, 0.38))));
    rule(QStringLiteral("QPushButton[role=\"danger\"] { background: %1; color: white; border: none; }")
             .arg(css(t.danger)));
    // Removes only the outline; the accent text and hover tint of the plain button remain.
    rule(QStringLiteral("QPushButton[role=\"text\"] { border: none; }"));
    rule(QStringLiteral("QPushButton[role=\"tonal\"] { background: %1; color: %2; border: none; }")
             .arg(css(withOpacity(cs.primary, 0.16)), css(cs.primary)));
    // Segmented buttons.
    rule(QStringLiteral("QPushButton[role=\"segment\"] { border: 1px solid %1; border-radius: 0; padding: 5px 14px; "
                        "background: transparent; color: %2; }")
             .arg(css(cs.outline), css(cs.onSurface)));
    // Neighbouring segments share one line: the left one's right border serves both, where two
    // borders would look 2px thick.
    rule(QStringLiteral("QPushButton[role=\"segment\"][edge=\"middle\"], QPushButton[role=\"segment\"][edge=\"last\"] "
                        "{ border-left: none; }"));
    rule(QStringLiteral("QPushButton[role=\"segment\"][edge=\"first\"] { border-top-left-radius: 15px; "
                        "border-bottom-left-radius: 15px; }"));
    rule(QStringLiteral("QPushButton[role=\"segment\"][edge=\"last\"] { border-top-right-radius: 15px; "
                        "border-bottom-right-radius: 15px; }"));
    // Colours the chosen segment with the accent container. The state adds weight, so this beats
    // the transparent background of the base segment rule.
    rule(QStringLiteral("QPushButton[role=\"segment\"]:checked { background: %1; color: %2; }")
             .arg(css(cs.secondaryContainer), css(cs.onSecondaryContainer)));
    // The copyable text block's panel.
    rule(QStringLiteral("QFrame#copyPanel { background: %1; border-radius: 10px; }")
             .arg(css(withOpacity(cs.onSurface, 0.04))));
    // Chips outlined in on-surface at 12 %.
    rule(QStringLiteral("QPushButton[role=\"chip\"] { color: %1; border: 1px solid %2; border-radius: 8px; "
                        "padding: 4px 12px; }")
             .arg(css(cs.onSurface), css(withOpacity(cs.onSurface, 0.12))));
    // Marks a chosen chip with the same 16 % accent tint as a tonal button; its text and outline
    // stay as they are.
    rule(QStringLiteral("QPushButton[role=\"chip\"]:checked { background: %1; }")
             .arg(css(withOpacity(cs.primary, 0.16))));
    // Dividers: on-surface at 8 %, 1 px.
    rule(QStringLiteral("QFrame[frameShape=\"4\"], QFrame[frameShape=\"5\"], QFrame[role=\"divider\"] "
                        "{ background: %1; border: none; max-height: 1px; min-height: 1px; }")
             .arg(css(withOpacity(cs.onSurface, 0.08))));
    rule(QStringLiteral("QFrame[role=\"verticalDivider\"] { background: %1; border: none; max-width: 1px; min-width: 1px; }")
             .arg(css(withOpacity(cs.onSurface, 0.08))));
    // Linear progress: track on-surface at 10 %.
    rule(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 2px; max-height: 4px; "
                        "text-align: center; color: transparent; }")
             .arg(css(withOpacity(cs.onSurface, 0.10))));
    rule(QStringLiteral("QProgressBar::chunk { background: %1; border-radius: 2px; }").arg(css(cs.primary)));
    // Floating snack bars on the surface colour.
    rule(QStringLiteral("QFrame#snackBar { background: %1; border-radius: 8px; border: 1px solid %2; }")
             .arg(css(cs.surface), css(withOpacity(cs.onSurface, 0.12))));
    rule(QStringLiteral("QFrame#snackBar > QLabel { color: %1; background: transparent; }").arg(css(cs.onSurface)));
    rule(QStringLiteral("QToolTip { background: %1; color: %2; border: none; padding: 4px 8px; }")
             .arg(css(cs.inverseSurface), css(cs.onInverseSurface)));
    rule(QStringLiteral("QTabBar::tab { background: transparent; color: %1; padding: 8px 16px; border: none; }")
             .arg(css(withOpacity(cs.onSurface, 0.6))));
    rule(QStringLiteral("QTabBar::tab:selected { color: %1; border-bottom: 2px solid %2; }")
             .arg(css(cs.onSurface), css(cs.primary)));
    // The 60 % here and the 40 % of the next rule match muted and faint in ThemeX::current; change
    // them together, or labels styled by role will differ from those coloured in code.
    rule(QStringLiteral("QLabel[role=\"muted\"] { color: %1; }").arg(css(withOpacity(cs.onSurface, 0.6))));
    rule(QStringLiteral("QLabel[role=\"faint\"] { color: %1; }").arg(css(withOpacity(cs.onSurface, 0.4))));
    rule(QStringLiteral("QLabel[role=\"title\"] { font-size: 20px; font-weight: 600; }"));
    return s;
}

// Holds the brightness read from the platform's palette, empty until the first successful reading.
// Being a local static, it is created on first use and needs no start-up order.
std::optional<Brightness>& platformBrightness()
{
    static std::optional<Brightness> value;
    return value;
}

// Empty until a theme is set or asked for (the light one then).
std::optional<Theme>& current()
{
    static std::optional<Theme> theme;
    return theme;
}

// Takes the reading once and keeps it for the rest of the process. Without an application object
// it stores nothing, so a later call can still succeed.
void rememberPlatformBrightness()
{
    if (platformBrightness() || !qApp)
        return;
    // Lightness runs from 0 to 255 and is split at the middle. The program's own dark window
    // colour, 0xFF0F0F14, lies near 17 and would count as dark, so a reading taken after that
    // theme was applied would report the program's choice, not the system's.
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    platformBrightness() = window.lightness() < 128 ? Brightness::dark : Brightness::light;
}

} // namespace

// Scales the alpha the colour already has: an opaque colour at 0.4 gets alpha 0.4, a
// half-transparent one gets 0.2.
QColor withOpacity(const QColor& c, double opacity)
{
    QColor out = c;
    out.setAlphaF(float(c.alphaF() * opacity));
    return out;
}

Theme buildTheme(Brightness brightness)
{
    Theme t;
    t.brightness = brightness;
    t.cs = scheme(brightness);
    const bool dark = brightness == Brightness::dark;
    t.windowBackground = argb(dark ? 0xFF0F0F14 : 0xFFF6F6FA);
    t.inputFill = argb(dark ? 0xFF20202A : 0xFFEDEDF4);
    t.danger = argb(0xFFE5484D);
    t.scrollTrack = argb(dark ? 0xFF1E1E28 : 0xFFF0F0F5);
    t.scrollHandle = argb(dark ? 0xFF8A8A96 : 0xFF7C7C88);
    // The palette and the sheet come last because they read the scheme and the colours set above;
    // a colour assigned after them would be missing from both.
    t.palette = palette(t);
    t.styleSheet = styleSheet(t);
    return t;
}

// On Windows the registry value is looked up on each call, so a change made while the program runs
// can be seen. The palette reading used otherwise stays as first recorded.
Brightness systemBrightness()
{
#ifdef Q_OS_WIN
    const QSettings personalize(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
        QSettings::NativeFormat);
    const QVariant light = personalize.value(QStringLiteral("AppsUseLightTheme"));
    // Zero means dark. If the value is absent, the code goes on to the palette reading.
    if (light.isValid())
        return light.toInt() == 0 ? Brightness::dark : Brightness::light;
#endif
    rememberPlatformBrightness();
    // Light is the answer while no application object has existed to read a palette from.
    return platformBrightness().value_or(Brightness::light);
}

Brightness brightnessFor(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::light:
        return Brightness::light;
    case ThemeMode::dark:
        return Brightness::dark;
    // Leaves the switch for the shared return below, which also catches a value outside the listed
    // modes.
    case ThemeMode::system:
        break;
    }
    return systemBrightness();
}

// Stores a copy and changes no widget itself. The platform's brightness is recorded first, since
// afterwards the caller may replace the application palette. Assigning into the filled optional
// reuses its storage, so a reference from currentTheme stays valid and shows the new theme.
void setCurrentTheme(const Theme& theme)
{
    rememberPlatformBrightness();
    current() = theme;
}

const Theme& currentTheme()
{
    // Builds the light theme only when nothing was set before, so the dereference below always
    // finds a value.
    if (!current())
        current() = buildTheme(Brightness::light);
    return *current();
}

// Returns copies, so a view that keeps the result must ask again after a theme change. With the
// light theme, muted is black at alpha 0.6 and faint is black at 0.4.
ThemeX ThemeX::current()
{
    const Theme& t = currentTheme();
    return ThemeX{t.cs, withOpacity(t.cs.onSurface, 0.6), withOpacity(t.cs.onSurface, 0.4)};
}

} // namespace core
