/*
 * Outside Windows, points an unset TZ at the system's zone file if that exists.
 */
#include "app/core/local_zone.h"

#include <QFileInfo>
#include <QtGlobal>

namespace core {

void cacheLocalZone()
{
#ifndef Q_OS_WIN
    if (qEnvironmentVariableIsSet("TZ") || !QFileInfo::exists(QStringLiteral("/etc/localtime")))
        return;
    qputenv("TZ", ":/etc/localtime");
#endif
}

} // namespace core
