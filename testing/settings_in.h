#pragma once
// Settings for tests that need AppSettings loaded: an INI file and a data folder inside
// a temporary folder.
#include "app/core/app_settings.h"

#include <QDir>

namespace testing_support {

// settings.ini and data/ in `folder`.
inline core::AppSettings::LoadOptions settingsIn(const QString& folder)
{
    core::AppSettings::LoadOptions options;
    options.settingsFile = QDir(folder).filePath(QStringLiteral("settings.ini"));
    options.dataDir = QDir(folder).filePath(QStringLiteral("data"));
    return options;
}

// settingsIn(folder) on a system whose language is English.
inline core::AppSettings::LoadOptions englishSettingsIn(const QString& folder)
{
    core::AppSettings::LoadOptions options = settingsIn(folder);
    options.systemLanguage = [] { return QStringLiteral("en"); };
    return options;
}

} // namespace testing_support
