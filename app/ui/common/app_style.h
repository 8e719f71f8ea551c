#pragma once
// Gives a theme to the whole application's widgets.
#include "app/core/theme.h"

// Makes `theme` current and applies it to the application: Fusion with the theme's
// tooltip delay, its palette and its style sheet.
void applyTheme(const Theme& theme);
