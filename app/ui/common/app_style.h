#pragma once
// Gives a theme or a language change to the whole application's widgets.
#include "app/core/theme.h"

namespace ui {

// Makes `theme` current and applies it to the application: Fusion with the theme's
// tooltip delay (the kit's arrows in the date picker, the fields' arrows of field_arrows.h),
// its palette and its style sheet. The first call also installs the
// keyboard's aids (keyboard.h), the controls' accessible names (accessible_names.h) and
// the plain tooltips (plain_tooltips.h).
void applyTheme(const core::Theme& theme);

// Tells every widget of every window that the interface language changed (after the
// language flag was set): each gets QEvent::LanguageChange on the next turn of the event
// loop, and a screen sets its texts again from its changeEvent. Two changes before that
// turn arrive as one.
void announceLanguageChange();

} // namespace ui
