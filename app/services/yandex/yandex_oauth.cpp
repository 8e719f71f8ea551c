/*
 * Turns each sign-in step into one HTTP call and maps the reply to a record, a thrown error or
 * none. The form requests share one path: formBody encodes the fields, postForm sends them, and
 * objectOf reads the reply. For a device sign-in, requestDeviceCode comes first and its result
 * feeds pollDeviceToken, which makes a single attempt and leaves the waiting and repeating to its
 * caller. The client id, secret and addresses are set at construction and only read afterwards.
 */
#include "app/services/yandex/yandex_oauth.h"

#include "app/services/publish/platforms/reply_errors.h"
#include "app/services/yandex/yandex_call.h"
#include "support/json.h"

#include <QSysInfo>
#include <QUrl>
#include <QUrlQuery>

namespace yandex {

namespace {

// A variable that is set but empty counts as unset, so an empty override cannot produce an address
// without a host.
QString envOr(const char* name, const char* fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

using Fields = std::initializer_list<std::pair<const char*, QString>>;

// Values are percent-encoded, so a "&" or "=" inside one cannot split the form: {"a", "x y"},
// {"b", "1&2"} becomes a=x%20y&b=1%262. Keys are written as given and must need no escaping.
QByteArray formBody(Fields fields)
{
    QByteArray out;
    for (const auto& [key, value] : fields) {
        if (!out.isEmpty())
            out += '&';
        out += QByteArray(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return out;
}

// Text that does not parse, or whose top level is not an object, becomes an empty object, so
// callers can look fields up without checking the parse themselves.
support::Json objectOf(const QByteArray& body)
{
    const auto json = support::parseJson(body);
    return json && json->is_object() ? *json : support::Json::object();
}

} // namespace

YandexUrls YandexUrls::fromEnvironment()
{
    // The request paths are appended with their own leading slash, so an override should end
    // without one.
    return {envOr("CF_YANDEX_OAUTH_URL", "https://oauth.yandex.ru"),
            envOr("CF_YANDEX_INFO_URL", "https://login.yandex.ru"),
            envOr("CF_YANDEX_AVATAR_URL", "https://avatars.yandex.net"),
            envOr("CF_YANDEX_DEVICE_URL", "https://ya.ru")};
}

// The text is stored as UTF-8, which message() decodes again, so non-Latin text survives the trip
// through what().
YandexOAuthError::YandexOAuthError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

YandexOAuth::YandexOAuth(QString clientId, QString clientSecret, YandexUrls urls)
    : _clientId(std::move(clientId))
    , _clientSecret(std::move(clientSecret))
    , _urls(std::move(urls))
{
}

YandexOAuth::~YandexOAuth() = default;

QString YandexOAuth::deviceName()
{
    return QStringLiteral("Clipforge ") + QSysInfo::machineHostName();
}

// Returns the answer whatever its status, because the callers judge statuses differently. The
// parameters are taken by value so that they live in the coroutine frame while the call is
// suspended.
QCoro::Task<YandexOAuth::Answer> YandexOAuth::postForm(QString path, QByteArray body)
{
    net::HttpCallOptions options;
    options.headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
    options.headers.set(QStringLiteral("Accept"), QStringLiteral("application/json"));
    options.body = std::move(body);
    const QUrl url(_urls.oauth + path);
    const net::HttpReply reply = co_await yandexCall(QStringLiteral("Yandex OAuth"), QStringLiteral("POST"), url, options);
    co_return Answer{reply.status, reply.body.toUtf8()};
}

QCoro::Task<DeviceCode> YandexOAuth::requestDeviceCode()
{
    const QByteArray body = formBody({{"client_id", _clientId}, {"device_name", deviceName()}});
    const Answer a = co_await postForm(QStringLiteral("/device/code"), body);
    if (a.status != 200)
        throw YandexOAuthError(QStringLiteral("device/code %1: %2").arg(a.status).arg(publish::answerBrief(QString::fromUtf8(a.body))));
    const support::Json o = objectOf(a.body);
    DeviceCode code;
    code.deviceCode = support::jsonString(o, "device_code");
    code.userCode = support::jsonString(o, "user_code");
    // Without an address in the answer, the user is sent to the configured short page.
    code.verificationUrl = support::jsonString(o, "verification_url", _urls.devicePage());
    // The service counts in seconds: 5, also the fallback, becomes 5000 ms.
    code.interval = std::chrono::milliseconds(qint64(support::jsonNumber(o, "interval", 5) * 1000));
    // The lifetime is counted from the moment the answer is handled, on the local clock; 300
    // seconds is assumed when none is given.
    code.expiresAt = QDateTime::currentDateTime().addMSecs(qint64(support::jsonNumber(o, "expires_in", 300) * 1000));
    co_return code;
}

QCoro::Task<YandexToken> YandexOAuth::pollDeviceToken(DeviceCode code)
{
    const QByteArray body = formBody({{"grant_type", QStringLiteral("device_code")},
                                      {"code", code.deviceCode},
                                      {"client_id", _clientId},
                                      {"client_secret", _clientSecret}});
    const Answer a = co_await postForm(QStringLiteral("/token"), body);
    // The body is read before the status is judged, since a refusal carries its reason there.
    const support::Json o = objectOf(a.body);
    // A 200 without a usable access token falls through and ends as an error below.
    if (a.status == 200)
        if (auto token = YandexToken::fromTokenResponse(o))
            co_return *token;
    const QString error = support::jsonString(o, "error");
    // Both codes mean that the sign-in is still open, so the caller may poll again; slow_down does
    // not change the interval here.
    if (error == u"authorization_pending" || error == u"slow_down")
        throw YandexAuthPending{};
    throw YandexOAuthError(publish::answerBrief(support::jsonString(o, "error_description", error)));
}

// The result is built from the answer alone: it has a refresh token only if the service sent one,
// and the old one is not copied over.
QCoro::Task<std::optional<YandexToken>> YandexOAuth::refresh(YandexToken token)
{
    if (!token.refreshToken || !deviceFlowAvailable())
        co_return std::nullopt;
    const QByteArray body = formBody({{"grant_type", QStringLiteral("refresh_token")},
                                      {"refresh_token", *token.refreshToken},
                                      {"client_id", _clientId},
                                      {"client_secret", _clientSecret}});
    const Answer a = co_await postForm(QStringLiteral("/token"), body);
    if (a.status != 200)
        co_return std::nullopt;
    co_return YandexToken::fromTokenResponse(objectOf(a.body));
}

QCoro::Task<std::optional<YandexUser>> YandexOAuth::userInfo(QString accessToken)
{
    net::HttpCallOptions options;
    options.headers.set(QStringLiteral("Authorization"), QStringLiteral("OAuth ") + accessToken);
    const QUrl url(_urls.info + QStringLiteral("/info?format=json"));
    const net::HttpReply reply = co_await yandexCall(QStringLiteral("Yandex ID"), QStringLiteral("GET"), url, options);
    if (reply.status != 200)
        co_return std::nullopt;
    const support::Json o = objectOf(reply.body.toUtf8());
    YandexUser user;
    user.login = support::jsonString(o, "login");
    user.displayName = support::jsonString(o, "display_name");
    // The real name stands in when the display name is empty.
    if (user.displayName.isEmpty())
        user.displayName = support::jsonString(o, "real_name");
    if (!support::jsonBool(o, "is_avatar_empty"))
        if (const support::Json* v = support::jsonMember(o, "default_avatar_id"); v && v->is_string())
            user.avatar = support::fromStd(v->get<std::string>());
    co_return user;
}

QString YandexOAuth::implicitUrl() const
{
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("response_type"), QStringLiteral("token"));
    // QUrlQuery expects delimiters in a value to be encoded already, so an "&" in the id would
    // otherwise start a new parameter.
    q.addQueryItem(QStringLiteral("client_id"), QString::fromLatin1(QUrl::toPercentEncoding(_clientId)));
    q.addQueryItem(QStringLiteral("force_confirm"), QStringLiteral("yes"));
    return _urls.oauth + QStringLiteral("/authorize?") + q.query(QUrl::FullyEncoded);
}

} // namespace yandex
