#pragma once
// A short-lived client of the Yandex OAuth service (device-code sign-in, token refresh,
// the token page's address) and of the user-information service.
//
// Failures: requestDeviceCode and pollDeviceToken throw YandexOAuthError with the text
// the sign-in dialog shows, and a poll throws YandexAuthPending while the user has not
// confirmed the code; refresh and userInfo give none. Network failures and requests that
// stay silent for 60 s throw std::runtime_error (yandex_call.h).
#include "app/services/yandex/yandex_token.h"

#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace yandex {

// The addresses of the Yandex services; each CF_YANDEX_* variable overrides its default.
struct YandexUrls {
    QString oauth;  // CF_YANDEX_OAUTH_URL
    QString info;   // CF_YANDEX_INFO_URL
    QString avatar; // CF_YANDEX_AVATAR_URL
    QString device; // CF_YANDEX_DEVICE_URL: the host of the short verification page

    static YandexUrls fromEnvironment();
    // The short verification page: the device host and "/device".
    QString devicePage() const { return device + QStringLiteral("/device"); }
};

class YandexOAuthError : public std::runtime_error {
public:
    explicit YandexOAuthError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// Raised by a poll while the code waits for the user's confirmation.
struct YandexAuthPending {};

class YandexOAuth {
public:
    YandexOAuth(QString clientId, QString clientSecret, YandexUrls urls = YandexUrls::fromEnvironment());
    ~YandexOAuth();
    YandexOAuth(const YandexOAuth&) = delete;
    YandexOAuth& operator=(const YandexOAuth&) = delete;

    const QString& clientId() const { return _clientId; }
    const QString& clientSecret() const { return _clientSecret; }
    const YandexUrls& urls() const { return _urls; }
    // Both a client id and a client secret are set.
    bool deviceFlowAvailable() const { return !_clientId.isEmpty() && !_clientSecret.isEmpty(); }

    // "Clipforge " and the computer's host name.
    static QString deviceName();

    QCoro::Task<DeviceCode> requestDeviceCode();
    QCoro::Task<YandexToken> pollDeviceToken(DeviceCode code);
    // A renewed token, only with a refresh token and the device flow available.
    QCoro::Task<std::optional<YandexToken>> refresh(YandexToken token);
    QCoro::Task<std::optional<YandexUser>> userInfo(QString accessToken);
    // The token page: /authorize?response_type=token&client_id=…&force_confirm=yes.
    QString implicitUrl() const;

private:
    struct Answer {
        int status = 0;
        QByteArray body;
    };
    QCoro::Task<Answer> postForm(QString path, QByteArray body);

    QString _clientId;
    QString _clientSecret;
    YandexUrls _urls;
};

} // namespace yandex
