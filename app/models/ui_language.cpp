/*
 * Asks the settings at each call and keeps no copy here.
 */
#include "app/models/ui_language.h"

#include "app/core/app_settings.h"

using namespace core;

namespace models {

bool labelsInRussian() { return AppSettings::uiRu(); }

} // namespace models
