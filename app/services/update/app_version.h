#pragma once
// The running program's version and build, compiled in as one "version+build" text.
#include <QString>

namespace update {

struct VersionParts {
    QString version;
    QString build; // "" when the text has no "+"
    bool operator==(const VersionParts&) const = default;
};

// The compiled-in text, such as "1.8.0+20".
QString versionText();
// "1.8.0+20" gives 1.8.0 and 20.
VersionParts splitVersion(const QString& text);
// The version part of versionText().
QString runningVersion();

} // namespace update
