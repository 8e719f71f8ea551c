/*
 * Turns an authorization code or a refresh token into a stored access token with one POST to the
 * token endpoint. Both paths end in `tokens`, which lays the answer over the existing secret map.
 * `login` gets its code from a browser round trip, while `token` goes to the network when the
 * stored token is no longer fresh. The object holds settings alone; the state that changes is the
 * caller's secret map.
 */
#include "app/services/publish/sign_in/own_app_sign_in.h"

#include "app/l10n/tr.h"
#include "app/services/net/http_transport.h"
#include "app/services/publish/sign_in/pkce.h"
#include "app/services/publish/platforms/publish_json.h"
#include "app/services/publish/platforms/reply_errors.h"
#include "support/es_text.h"
#include "support/json.h"

using namespace models;

namespace publish {

quint16 OwnAppSignIn::portOf(const PublishTarget& target)
{
    bool ok = false;
    // " 8080 " gives 8080, while an empty text, "0", "70000" or "abc" falls back to defaultPort.
    const uint port = support::esTrim(target.conn.value(QStringLiteral("port"))).toUInt(&ok);
    return ok && port > 0 && port <= 65535 ? quint16(port) : defaultPort;
}

QString OwnAppSignIn::redirectFor(const PublishTarget& target)
{
    return loopbackRedirect(QStringLiteral("127.0.0.1"), portOf(target), QStringLiteral("/callback"));
}

TextMap OwnAppSignIn::tokens(const support::Json& answer, const TextMap& secrets) const
{
    // Starting from the old map keeps what the answer doesn't mention: a renewal that returns no
    // new refresh token leaves the stored one in place. The access token is written
    // unconditionally, so callers check that it isn't empty first.
    TextMap out = secrets;
    out.set(QStringLiteral("access_token"), memberText(answer, "access_token"));
    out.set(QStringLiteral("expires_at"), expiresAtOf(answer));
    for (const char* key : kept) {
        const QString value = memberText(answer, key);
        if (!value.isEmpty())
            out.set(QString::fromLatin1(key), value);
    }
    return out;
}

PublishError OwnAppSignIn::expired(const QString& platform)
{
    return PublishError(
        l10n::tr(QStringLiteral("Вход в ") + platform + QStringLiteral(" истёк — подключите аккаунт заново."),
                 QStringLiteral("The ") + platform + QStringLiteral(" sign-in expired — connect the account again.")));
}

QString OwnAppSignIn::didNotAnswer(const QString& platform)
{
    return l10n::tr(platform + QStringLiteral(" не ответил"), platform + QStringLiteral(" did not answer"));
}

QCoro::Task<TextMap> OwnAppSignIn::login(PublishTarget target, TextMap secrets, AuthorizeAddress authorize,
                                         CodeForm form) const
{
    LoopbackLoginOptions options;
    options.port = portOf(target);
    const auto [answer, redirect] = co_await runLoopbackLogin(authorize, options);
    net::HttpCallOptions call;
    // OAuth wants the code exchanged with the same redirect address that the browser step used, so
    // the address comes from the login's result and isn't built again here.
    call.form = form(answer.code(), redirect);
    const net::HttpReply reply = co_await net::httpCall(QStringLiteral("POST"), tokenUrl, call);
    const support::Json issued = reply.map();
    if (reply.status == 200 && !memberText(issued, "access_token").isEmpty())
        co_return tokens(issued, secrets);
    QString why = memberText(issued, "error_description");
    if (why.isEmpty())
        why = memberText(issued, "error");
    if (why.isEmpty())
        why = replyBrief(reply);
    throw PublishError(l10n::tr(name + QStringLiteral(" не выдал токен"), name + QStringLiteral(" issued no token")) +
                       QStringLiteral(": ") + why);
}

// `secrets` is a reference held across the network wait, so the caller's map must outlive the
// task.
QCoro::Task<QString> OwnAppSignIn::token(TextMap& secrets, Publisher::SecretsCallback onSecrets,
                                         RefreshForm form) const
{
    if (tokenFresh(secrets))
        co_return secrets.value(QStringLiteral("access_token"));
    const QString refresh = support::esTrim(secrets.value(QStringLiteral("refresh_token")));
    if (refresh.isEmpty())
        throw PublishError(l10n::tr(name + QStringLiteral(" не подключён — нажмите «Подключить»."),
                                    name + QStringLiteral(" is not connected — press “Connect”.")));
    net::HttpCallOptions call;
    call.form = form(refresh);
    const net::HttpReply reply = co_await net::httpCall(QStringLiteral("POST"), tokenUrl, call);
    // Server failures and throttling are sorted out before the answer is judged, so a passing
    // outage isn't reported as an expired sign-in that the user has to repeat.
    if (reply.status >= 500)
        throw PublishError(didNotAnswer(name), true);
    if (std::optional<PublishError> wait = throttled(reply, name + QStringLiteral(" просит подождать"),
                                                      name + QStringLiteral(" asks to wait")))
        throw *wait;
    requirePlatformAnswer(reply, name);
    const support::Json answer = reply.map();
    if (reply.status != 200 || memberText(answer, "access_token").isEmpty())
        throw expired(name);
    const TextMap renewed = tokens(answer, secrets);
    // If the callback throws, `secrets` still holds the old map.
    if (onSecrets)
        onSecrets(renewed);
    secrets = renewed;
    co_return renewed.value(QStringLiteral("access_token"));
}

} // namespace publish
