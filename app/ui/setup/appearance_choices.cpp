/*
 * Holds both option lists as function-local statics, built on first call, so the returned
 * references stay valid afterwards.
 */
#include "app/ui/setup/appearance_choices.h"

using namespace core;

namespace ui {

const QStringList& languageChoices()
{
    static const QStringList choices = {QString(), QStringLiteral("ru"), QStringLiteral("en")};
    return choices;
}

const QList<ThemeMode>& themeChoices()
{
    static const QList<ThemeMode> choices = {ThemeMode::system, ThemeMode::light, ThemeMode::dark};
    return choices;
}

} // namespace ui
