/*
 * Cuts the version text compiled in by the build at its first plus sign.
 */
#include "app/services/update/app_version.h"

#ifndef CF_VERSION_TEXT
#error "CF_VERSION_TEXT must be defined by the build"
#endif

namespace update {

QString versionText()
{
    return QStringLiteral(CF_VERSION_TEXT);
}

VersionParts splitVersion(const QString& text)
{
    const qsizetype plus = text.indexOf(u'+');
    if (plus < 0)
        return {text, {}};
    // The sign itself is dropped; "1.8.0+" gives an empty build.
    return {text.left(plus), text.mid(plus + 1)};
}

QString runningVersion()
{
    return splitVersion(versionText()).version;
}

} // namespace update
