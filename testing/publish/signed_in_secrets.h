#pragma once
// The stored secrets of an account signed in through the platform's own app: the app's
// keys, a refresh token and an access token that is good for another hour.
#include "app/models/text_map.h"

#include <QDateTime>

namespace publish_testing {

// `app` (the app's keys, in order), then refresh_token, access_token "live" and its
// expires_at an hour from now.
inline models::TextMap signedInSecrets(models::TextMap app, const QString& refreshToken)
{
    app.set(QStringLiteral("refresh_token"), refreshToken);
    app.set(QStringLiteral("access_token"), QStringLiteral("live"));
    app.set(QStringLiteral("expires_at"), QString::number(QDateTime::currentMSecsSinceEpoch() + 3600000));
    return app;
}

} // namespace publish_testing
