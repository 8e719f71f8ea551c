#pragma once
// The language and theme choices of the settings page and the setup wizard, in the
// order of their segments.
#include "app/core/app_settings.h"

#include <QList>
#include <QStringList>

namespace ui {

// The system's language (empty), Russian, English.
const QStringList& languageChoices();
const QList<core::ThemeMode>& themeChoices();

} // namespace ui
