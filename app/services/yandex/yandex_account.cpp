#include "app/services/yandex/yandex_account.h"

#include "app/core/app_settings.h"
#include "app/core/detached.h"
#include "support/json.h"

using namespace core;

namespace yandex {

Q_LOGGING_CATEGORY(lcYandex, "clipforge.yandex")

namespace {

// A stored record: none for the empty text; throws when the text is no JSON object.
std::optional<support::Json> storedObject(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    const auto json = support::parseJson(text);
    if (!json || !json->is_object())
        throw std::runtime_error("not a JSON object");
    return json;
}

} // namespace

YandexAccount& YandexAccount::instance()
{
    static YandexAccount* account = new YandexAccount; // lives as long as the program
    return *account;
}

YandexAccount::YandexAccount(Options options)
    : _options(std::move(options))
{
}

QString YandexAccount::clientId() const
{
    const QString stored = AppSettings::instance().yandexClientId();
    return stored.isEmpty() ? defaultClientId() : stored;
}

QString YandexAccount::defaultClientId()
{
    const QString env = qEnvironmentVariable("CF_YANDEX_CLIENT_ID").trimmed();
    return env.isEmpty() ? QString::fromLatin1(builtInClientId) : env;
}

QString YandexAccount::clientSecret() const { return AppSettings::instance().yandexClientSecret(); }

QString YandexAccount::rootLabel() const
{
    const QString path = AppSettings::instance().yandexAppPath();
    return path.isEmpty() ? QStringLiteral("app:/") : path;
}

YandexUrls YandexAccount::urls() const { return _options.urls ? *_options.urls : YandexUrls::fromEnvironment(); }

std::optional<QString> YandexAccount::avatarUrl() const
{
    return _user ? _user->avatarUrl(urls().avatar) : std::nullopt;
}

std::unique_ptr<YandexOAuth> YandexAccount::oauth() const
{
    return std::make_unique<YandexOAuth>(clientId(), clientSecret(), urls());
}

std::unique_ptr<YandexDisk> YandexAccount::client() const
{
    if (!_token)
        return nullptr;
    return std::make_unique<YandexDisk>(_token->accessToken, _options.disk);
}

void YandexAccount::load()
{
    AppSettings& settings = AppSettings::instance();
    try {
        const auto token = storedObject(settings.yandexToken());
        const auto user = storedObject(settings.yandexUser());
        _token = token ? YandexToken::fromJson(*token) : std::nullopt;
        _user = user ? YandexUser::fromJson(*user) : std::nullopt;
    } catch (const std::exception& e) {
        qCInfo(lcYandex) << "the stored sign-in is unreadable:" << e.what();
        _token.reset();
        _user.reset();
    }
    Q_EMIT changed();
    if (_token)
        startDetached(afterLoad(), QStringLiteral("refreshing the Yandex account"));
}

QCoro::Task<void> YandexAccount::afterLoad()
{
    if (AppSettings::instance().yandexAppPath().isEmpty())
        co_await fetchAppPath();
    co_await refreshInfo();
}

void YandexAccount::storeToken()
{
    AppSettings::instance().setYandexToken(_token ? QString::fromUtf8(support::dumpJson(_token->toJson())) : QString());
}

QCoro::Task<void> YandexAccount::signIn(YandexToken token)
{
    _token = std::move(token);
    storeToken();
    try {
        const auto user = co_await oauth()->userInfo(_token->accessToken);
        _user = user;
        if (user)
            AppSettings::instance().setYandexUser(QString::fromUtf8(support::dumpJson(user->toJson())));
    } catch (const std::exception& e) {
        qCInfo(lcYandex) << "user information failed:" << e.what();
    }
    co_await fetchAppPath();
    Q_EMIT changed();
    co_await refreshInfo();
}

void YandexAccount::signOut()
{
    _token.reset();
    _user.reset();
    _diskInfo.reset();
    AppSettings& settings = AppSettings::instance();
    settings.setYandexToken(QString());
    settings.setYandexUser(QString());
    settings.setYandexAppPath(QString());
    Q_EMIT changed();
}

QCoro::Task<void> YandexAccount::refreshInfo()
{
    if (!_token)
        co_return;
    ++_refreshing;
    struct Done {
        int& count;
        ~Done() { --count; }
    } done{_refreshing};
    if (_token->expiringSoon()) {
        std::optional<YandexToken> renewed;
        try {
            renewed = co_await oauth()->refresh(*_token);
        } catch (const std::exception& e) {
            qCInfo(lcYandex) << "token refresh failed:" << e.what();
        }
        if (renewed && _token) {
            _token = renewed;
            storeToken();
        }
    }
    std::unique_ptr<YandexDisk> disk = client();
    if (!disk)
        co_return;
    bool signedOut = false;
    try {
        const DiskInfo info = co_await disk->info();
        _diskInfo = info;
        if (!_user)
            _user = YandexUser{info.login.value_or(QString()), info.displayName.value_or(QString()), std::nullopt};
    } catch (const YandexAuthError&) {
        signedOut = true;
    } catch (const YandexDiskError& e) {
        qCInfo(lcYandex) << "Disk information:" << e.what();
        _diskInfo.reset();
    } catch (const std::exception& e) {
        qCInfo(lcYandex) << "Disk information failed:" << e.what();
    }
    disk->close();
    if (signedOut)
        signOut();
    else
        Q_EMIT changed();
}

QCoro::Task<void> YandexAccount::fetchAppPath()
{
    std::unique_ptr<YandexDisk> disk = client();
    if (!disk)
        co_return;
    std::optional<QString> path;
    try {
        path = co_await disk->resourcePath();
    } catch (const std::exception& e) {
        qCInfo(lcYandex) << "app folder path failed:" << e.what();
    }
    disk->close();
    if (path && _token) {
        AppSettings::instance().setYandexAppPath(*path);
        Q_EMIT changed();
    }
}

} // namespace yandex
