/*
 * Joins a file's size and time into one comparable text, and a token into a request header.
 */
#include "app/services/publish/platforms/upload_stamp.h"

#include <QDateTime>
#include <QFileInfo>

using namespace models;

namespace publish {

QString fileStamp(const QString& file)
{
    const QFileInfo info(file);
    // 1000 bytes, changed 5 s after the epoch: "1000:5000".
    return QString::number(info.size()) + u':' + QString::number(info.lastModified().toMSecsSinceEpoch());
}

TextMap bearerHeader(const QString& token)
{
    return TextMap{{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token}};
}

} // namespace publish
