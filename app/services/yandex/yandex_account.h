#pragma once
// The program-wide Yandex sign-in: the token, the user and the Disk information, kept
// across restarts through AppSettings (the token in the credential store, the user and
// the app folder's path as preferences). Emits changed() on every change.
//
// Signed in exactly while a token is held. The account signs itself out when the Disk
// answers 401 to refreshInfo (and the cloud backup does the same for its requests).
// No operation throws: failures of the services leave the state as the header says.
#include "app/services/yandex/yandex_disk.h"
#include "app/services/yandex/yandex_oauth.h"
#include "app/services/yandex/yandex_token.h"

#include <QLoggingCategory>
#include <QObject>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace yandex {

Q_DECLARE_LOGGING_CATEGORY(lcYandex)

class YandexAccount : public QObject {
    Q_OBJECT
public:
    // The program's own registration at the OAuth service; none yet, so the sign-in
    // asks for a client id first. CF_YANDEX_CLIENT_ID sets one.
    static constexpr const char* builtInClientId = "";

    struct Options {
        YandexDisk::Options disk;        // of every Disk client the account makes
        std::optional<YandexUrls> urls;  // empty: YandexUrls::fromEnvironment() at each use
    };

    static YandexAccount& instance();
    explicit YandexAccount(Options options = {});

    bool signedIn() const { return _token.has_value(); }
    const std::optional<YandexToken>& token() const { return _token; }
    const std::optional<YandexUser>& user() const { return _user; }
    const std::optional<DiskInfo>& diskInfo() const { return _diskInfo; }

    // The setting yandex_client_id, else the default client id.
    QString clientId() const;
    // CF_YANDEX_CLIENT_ID, else the built-in id; empty while the program has none.
    static QString defaultClientId();
    QString clientSecret() const;
    // The app folder's Disk path once fetched, else "app:/".
    QString rootLabel() const;
    YandexUrls urls() const;
    std::optional<QString> avatarUrl() const;

    // A new OAuth client with the current client id and secret.
    std::unique_ptr<YandexOAuth> oauth() const;
    // A new Disk client for the token; null while signed out. The caller closes it.
    std::unique_ptr<YandexDisk> client() const;

    // Reads the stored records (unreadable ones sign out) and, when signed in, fetches
    // the app path (when unknown) and refreshes the information in the background.
    void load();
    // Takes the token, asks for the user and the app path, then refreshes.
    QCoro::Task<void> signIn(YandexToken token);
    // Forgets the token, user and Disk information and clears what is stored.
    void signOut();
    // Renews a token about to expire, then reads the Disk information; 401 signs out.
    QCoro::Task<void> refreshInfo();
    QCoro::Task<void> fetchAppPath();
    // A refreshInfo is under way.
    bool refreshing() const { return _refreshing > 0; }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> afterLoad();
    void storeToken();

    Options _options;
    std::optional<YandexToken> _token;
    std::optional<YandexUser> _user;
    std::optional<DiskInfo> _diskInfo;
    int _refreshing = 0;
};

} // namespace yandex
