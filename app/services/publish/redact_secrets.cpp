/*
 * Blanks secrets in two passes: first the values the caller knows, raw and percent-encoded, then
 * whatever two patterns recognise by its surroundings alone.
 */
#include "app/services/publish/redact_secrets.h"

#include <QRegularExpression>
#include <QUrl>
#include <algorithm>

namespace publish {

QString redactSecrets(QString text, const QStringList& secrets)
{
    const QString ellipsis = QStringLiteral("…");
    // Longer secrets first, so that one holding another is taken out whole.
    QStringList ordered = secrets;
    std::sort(ordered.begin(), ordered.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& secret : ordered) {
        if (secret.isEmpty())
            continue;
        text.replace(secret, ellipsis);
        // Two encodings of the same secret: "a:b" becomes "a%3Ab" with nothing kept, and stays
        // "a:b" with the reserved characters kept.
        for (const QByteArray& keep : {QByteArray(), QByteArray("!$&'()*+,;=:@")}) {
            const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(secret, keep));
            if (encoded != secret)
                text.replace(encoded, ellipsis, Qt::CaseInsensitive);
        }
    }
    // The lookbehind leaves the prefix standing: "/bot12:abc/getMe" becomes "/bot…/getMe".
    static const QRegularExpression botToken(QStringLiteral(R"((?<=\bbot)\d+(?::|%3[Aa])[A-Za-z0-9_\-%]+)"));
    text.replace(botToken, ellipsis);
    static const QRegularExpression named(
        QStringLiteral(R"(\b(access_token|refresh_token|client_secret|code)(=|"\s*:\s*"?)(?!…)[^&\s"',;}<>]+)"));
    // Name and separator are put back: "code=abc&x=1" becomes "code=…&x=1".
    text.replace(named, QStringLiteral("\\1\\2") + ellipsis);
    return text;
}

} // namespace publish
