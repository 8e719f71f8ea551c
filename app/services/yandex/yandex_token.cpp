/*
 * Converts sign-in records between service answers, stored JSON and pasted text. Both token
 * readers for JSON insist on a non-empty access token and treat the rest as optional, so a damaged
 * extra field costs only that field. Relative lifetimes become absolute times on reading, and
 * those are what toJson stores and expiringSoon compares. The redirect parser is stricter about
 * encoding: one undecodable part rejects the whole fragment.
 */
#include "app/services/yandex/yandex_token.h"

#include "app/models/json_forms.h"
#include "support/json.h"

#include <QStringDecoder>
#include <QUrlQuery>

using namespace models;

namespace yandex {

namespace {

constexpr qint64 kSoonSeconds = 259200; // 3 days

// An empty string is kept as a present value; only a missing key or a value of another type, null
// included, gives none.
std::optional<QString> optionalText(const support::Json& object, const char* key)
{
    const support::Json* v = support::jsonMember(object, key);
    if (!v || !v->is_string())
        return std::nullopt;
    return support::fromStd(v->get<std::string>());
}

// One part of a form-encoded text: "+" as a space, percent escapes as UTF-8 bytes.
std::optional<QString> decodeFormPart(QString part)
{
    // This must precede the percent decoding, or a literal plus sent as "%2B" would also turn into
    // a space.
    part.replace(u'+', u' ');
    const QByteArray raw = part.toUtf8();
    QByteArray bytes;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            bytes += raw[i];
            continue;
        }
        bool ok = false;
        // Two characters must follow the percent sign: in "%41" the test is 2 < 3 and the byte is
        // 0x41, while "%4" fails it and gives none.
        const int byte = i + 2 < raw.size() ? raw.mid(i + 1, 2).toInt(&ok, 16) : 0;
        if (!ok)
            return std::nullopt;
        // Bytes are gathered first and decoded together because one character may span several
        // escapes: "%D0%AF" is the single letter "Я".
        bytes += char(byte);
        i += 2;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    // An invalid sequence such as "%FF" gives none instead of a replacement character inside a
    // token.
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

} // namespace

std::optional<YandexToken> YandexToken::fromTokenResponse(const support::Json& answer, const QDateTime& now)
{
    const QString access = support::jsonString(answer, "access_token");
    if (access.isEmpty())
        return std::nullopt;
    YandexToken t;
    t.accessToken = access;
    t.refreshToken = optionalText(answer, "refresh_token");
    // A lifetime sent as a string is ignored and leaves the expiry unknown. With `now` at 12:00,
    // the number 3600 gives 13:00.
    if (const support::Json* v = support::jsonMember(answer, "expires_in"); v && v->is_number())
        t.expiresAt = now.addSecs(qint64(v->get<double>()));
    return t;
}

support::Json YandexToken::toJson() const
{
    support::Json out = support::Json::object();
    out["access_token"] = support::toStd(accessToken);
    // Absent parts are left out instead of being written as null.
    if (refreshToken)
        out["refresh_token"] = support::toStd(*refreshToken);
    if (expiresAt)
        out["expires_at"] = support::toStd(isoLocal(*expiresAt));
    return out;
}

std::optional<YandexToken> YandexToken::fromJson(const support::Json& object)
{
    if (!object.is_object())
        return std::nullopt;
    const QString access = support::jsonString(object, "access_token");
    if (access.isEmpty())
        return std::nullopt;
    YandexToken t;
    t.accessToken = access;
    t.refreshToken = optionalText(object, "refresh_token");
    if (const auto at = optionalText(object, "expires_at"))
        t.expiresAt = parseLocalIso(*at);
    return t;
}

bool YandexToken::expiringSoon(const QDateTime& now) const
{
    // The comparison is strict: on 1 March at 12:00, an expiry of exactly 4 March at 12:00 is not
    // yet soon. An expiry already past counts as soon.
    return expiresAt && *expiresAt < now.addSecs(kSoonSeconds);
}

support::Json YandexUser::toJson() const
{
    support::Json out = support::Json::object();
    out["login"] = support::toStd(login);
    out["display_name"] = support::toStd(displayName);
    out["avatar"] = avatar ? support::Json(support::toStd(*avatar)) : support::Json(nullptr);
    return out;
}

std::optional<YandexUser> YandexUser::fromJson(const support::Json& object)
{
    if (!object.is_object())
        return std::nullopt;
    // A null avatar, as toJson writes it, reads back as none.
    return YandexUser{support::jsonString(object, "login"), support::jsonString(object, "display_name"),
                      optionalText(object, "avatar")};
}

std::optional<QString> YandexUser::avatarUrl(const QString& avatarBase) const
{
    if (!avatar || avatar->isEmpty())
        return std::nullopt;
    return avatarBase + QStringLiteral("/get-yapic/") + *avatar + QStringLiteral("/islands-68");
}

std::optional<QDateTime> parseLocalIso(const QString& text)
{
    const QString t = text.trimmed();
    // The date and time up to the seconds take exactly 19 characters.
    if (t.size() < 19)
        return std::nullopt;
    const QDateTime base = QDateTime::fromString(t.left(19), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (!base.isValid())
        return std::nullopt;
    if (t.size() == 19)
        return base;
    const QString fraction = t.mid(20);
    // Character 19 must be the dot, so a zone mark such as "Z" is refused.
    if (t[19] != u'.' || fraction.size() > 6)
        return std::nullopt;
    for (const QChar c : fraction)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    // Padding on the right keeps the place value: "5" becomes "500", thus 500 ms. Of "123456" the
    // first three digits give 123 ms and the rest is dropped.
    const int ms = (fraction + QStringLiteral("000")).left(3).toInt();
    return base.addMSecs(ms);
}

std::optional<YandexToken> tokenFromRedirect(const QString& text, const QDateTime& now)
{
    const qsizetype hash = text.indexOf(u'#');
    if (hash < 0 || hash + 1 >= text.size())
        return std::nullopt;
    std::optional<QString> access;
    std::optional<QString> expiresIn;
    // The text is split before decoding, so an escaped "&" or "=" stays inside its value.
    for (const QString& pair : text.mid(hash + 1).split(u'&')) {
        const qsizetype eq = pair.indexOf(u'=');
        const auto key = decodeFormPart(eq < 0 ? pair : pair.left(eq));
        const auto value = decodeFormPart(eq < 0 ? QString() : pair.mid(eq + 1));
        if (!key || !value)
            return std::nullopt;
        // The first occurrence of a key wins, even an empty one, so a later access_token cannot
        // replace it.
        if (*key == u"access_token" && !access)
            access = value;
        else if (*key == u"expires_in" && !expiresIn)
            expiresIn = value;
    }
    if (!access || access->isEmpty())
        return std::nullopt;
    YandexToken t;
    t.accessToken = *access;
    bool ok = false;
    // A missing or non-numeric lifetime leaves the token usable with no known expiry.
    const qint64 seconds = expiresIn ? expiresIn->trimmed().toLongLong(&ok) : 0;
    if (ok)
        t.expiresAt = now.addSecs(seconds);
    return t;
}

} // namespace yandex
