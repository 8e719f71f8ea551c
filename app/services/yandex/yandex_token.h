#pragma once
// The records of a Yandex sign-in: the access token with its refresh token and expiry,
// the signed-in user, a started device-code sign-in, and the token pasted from the
// address the browser reached after allowing access.
//
// Readers are lenient and never throw: what cannot be read gives none.
#include "support/json_text.h"

#include <QDateTime>
#include <QString>
#include <chrono>
#include <optional>

namespace yandex {

struct YandexToken {
    QString accessToken; // never empty in a stored record
    std::optional<QString> refreshToken;
    std::optional<QDateTime> expiresAt; // local; none: no known expiry

    // From a token endpoint answer: "access_token" (required), "refresh_token",
    // "expires_in" seconds from `now`. None without a non-empty access token.
    static std::optional<YandexToken> fromTokenResponse(const support::Json& answer,
                                                        const QDateTime& now = QDateTime::currentDateTime());
    // The stored form: {"access_token", "refresh_token"?, "expires_at"?}.
    support::Json toJson() const;
    // None when there is no object or no non-empty "access_token"; an "expires_at" that
    // does not parse gives no expiry.
    static std::optional<YandexToken> fromJson(const support::Json& object);

    // The expiry lies before `now` + 3 days; false without expiry.
    bool expiringSoon(const QDateTime& now = QDateTime::currentDateTime()) const;

    bool operator==(const YandexToken&) const = default;
};

struct YandexUser {
    QString login;
    QString displayName;
    std::optional<QString> avatar; // the avatar image id

    // {"login", "display_name", "avatar"} ("avatar" null when none).
    support::Json toJson() const;
    static std::optional<YandexUser> fromJson(const support::Json& object);
    // `<avatarBase>/get-yapic/<avatar>/islands-68`; none without an avatar id.
    std::optional<QString> avatarUrl(const QString& avatarBase) const;

    bool operator==(const YandexUser&) const = default;
};

// A started device-code sign-in.
struct DeviceCode {
    QString deviceCode;
    QString userCode;        // shown to the user
    QString verificationUrl; // the page the user opens
    std::chrono::milliseconds interval{5000};
    QDateTime expiresAt;
};

// ISO 8601 local date-time with 0 to 6 fraction digits, no zone ("2026-03-01T14:05:09",
// "…09.123456"); none when the text is anything else.
std::optional<QDateTime> parseLocalIso(const QString& text);

// The token in the fragment of a pasted address ("…#access_token=…&expires_in=…"); none
// without "#", with nothing after it, with a fragment that does not decode, or without a
// non-empty access token. Never has a refresh token.
std::optional<YandexToken> tokenFromRedirect(const QString& text,
                                             const QDateTime& now = QDateTime::currentDateTime());

} // namespace yandex
