#pragma once
// The sign-in shared by the publishers that sign the user's own OAuth app in through the
// loopback receiver on a fixed port (TikTok, X): the channel's port and redirect address,
// the browser sign-in that trades its code at the token endpoint, the token answer kept in
// the secret map, and the access token renewed with the refresh token.
//
// Errors: PublishError worded with the platform's name (not retryable, except a token
// endpoint that did not answer); transport failures pass through.
#include "app/services/publish/sign_in/loopback_login.h"
#include "app/services/publish/publish_errors.h"
#include "app/services/publish/publisher.h"
#include "support/json_text.h"

#include <QList>
#include <QUrl>
#include <functional>

namespace publish {

struct OwnAppSignIn {
    static constexpr quint16 defaultPort = 53682;

    // The token form of a sign-in, from the code and the redirect address used.
    using CodeForm = std::function<models::TextMap(const QString& code, const QString& redirect)>;
    // The token form of a renewal, from the trimmed refresh token.
    using RefreshForm = std::function<models::TextMap(const QString& refresh)>;

    QString name;              // the platform as the messages name it
    QUrl tokenUrl;
    QList<const char*> kept;   // answer members kept when not empty, besides the access token

    // The channel's `port` setting when it reads as a port number, else defaultPort.
    static quint16 portOf(const PublishTarget& target);
    // "http://127.0.0.1:<port>/callback".
    static QString redirectFor(const PublishTarget& target);

    // Signs in through the browser on the channel's port and gives `tokens` of the answer.
    QCoro::Task<models::TextMap> login(PublishTarget target, models::TextMap secrets, AuthorizeAddress authorize,
                                       CodeForm form) const;
    // The stored access token while fresh, else a renewed one: `secrets` is replaced by
    // the renewed map, which `onSecrets` hears first.
    QCoro::Task<QString> token(models::TextMap& secrets, Publisher::SecretsCallback onSecrets, RefreshForm form) const;
    // `secrets` with the answer's access token, its expiry and the kept members.
    models::TextMap tokens(const support::Json& answer, const models::TextMap& secrets) const;

    // "The <platform> sign-in expired — connect the account again." (not retryable).
    static PublishError expired(const QString& platform);
    // "<platform> did not answer".
    static QString didNotAnswer(const QString& platform);
};

} // namespace publish
