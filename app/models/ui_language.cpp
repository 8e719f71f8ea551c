#include "app/models/ui_language.h"

#include "app/core/app_settings.h"

bool labelsInRussian() { return AppSettings::uiRu(); }
