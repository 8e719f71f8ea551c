#pragma once
// Pieces the resumable publishers (YouTube, TikTok, VK Video) share for their stored upload
// state and their API calls.
#include "app/services/publish/publish_types.h"

#include <QString>

namespace publish {

// The upload state's key for the file's stamp.
inline const QString kStampKey = QStringLiteral("stamp");

// The file's length and modification time in ms, as the upload state keeps them: a file that
// changed since the state was stored gives another stamp, so its upload starts again.
QString fileStamp(const QString& file);

// The Authorization header of a bearer token.
models::TextMap bearerHeader(const QString& token);

} // namespace publish
