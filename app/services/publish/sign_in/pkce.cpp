/*
 * Makes the random and derived texts of a sign-in and keeps the clock arithmetic for token
 * lifetimes in one place. `expiresAt` writes the moment as text, and `tokenFresh` later reads it
 * back from the secret map.
 */
#include "app/services/publish/sign_in/pkce.h"

#include "support/json.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cmath>

using namespace models;

namespace publish {

namespace {

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    // Fills whole 32-bit words, so `count` must be a multiple of 4 (48 gives 12 words); leftover
    // bytes would stay uninitialized.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), count / 4);
    return bytes;
}

QString base64url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

Pkce Pkce::generate()
{
    Pkce pair;
    pair.verifier = base64url(randomBytes(48));
    pair.challenge = challengeOf(pair.verifier);
    return pair;
}

QString Pkce::challengeOf(const QString& verifier)
{
    // The hash covers the verifier's text, not the random bytes behind it, because the server gets
    // only that text to check against.
    return base64url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));
}

QString randomState()
{
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9_-]"));
    return base64url(randomBytes(32)).remove(other);
}

QString expiresAt(const support::Json& lifetime)
{
    qint64 seconds = 3600;
    if (lifetime.is_number()) {
        seconds = qint64(std::trunc(lifetime.get<double>()));
    } else if (lifetime.is_string()) {
        bool ok = false;
        const qint64 parsed = support::fromStd(lifetime.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok)
            seconds = parsed;
    }
    // A lifetime of 3600 gives now plus 3,540,000 ms. One of 60 seconds or less is already over
    // when stored, so the next use renews the token.
    return QString::number(QDateTime::currentMSecsSinceEpoch() + (seconds - 60) * 1000);
}

QString expiresAtOf(const support::Json& answer)
{
    const support::Json* lifetime = support::jsonMember(answer, "expires_in");
    return expiresAt(lifetime ? *lifetime : support::Json());
}

bool tokenFresh(const TextMap& secrets)
{
    if (secrets.value(QStringLiteral("access_token")).isEmpty())
        return false;
    bool ok = false;
    const qint64 at = secrets.value(QStringLiteral("expires_at")).toLongLong(&ok);
    // A missing or unreadable expiry counts as 0, which makes the token stale.
    return QDateTime::currentMSecsSinceEpoch() < (ok ? at : 0);
}

} // namespace publish
