#pragma once
// Signing in to Yandex: the client-id dialog (asked first while no client id is known) and
// the sign-in dialog, which runs the device-code flow when a client secret is set and
// otherwise takes a pasted token or the address the browser reached.
//
// Failures of the device flow show in the dialog's error line and never close it.
#include "app/services/yandex/yandex_oauth.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace yandex {
class YandexAccount;
}

namespace ui {

class Spinner;

using OpenUrl = std::function<QCoro::Task<void>(QString url)>;

struct YandexLoginOptions {
    yandex::YandexAccount* account = nullptr; // none: the program's account
    OpenUrl openUrl;                          // none: the system browser
};

// The one entry to signing in; true when the account is signed in at the end.
QCoro::Task<bool> showYandexLogin(QWidget* context, YandexLoginOptions options = {});

// How to register an own app at the OAuth service of `urls`, ending with what an empty
// Client ID field means: the built-in app when the program has one (`builtInApp`).
QString ownAppHelp(const yandex::YandexUrls& urls, bool builtInApp);

// Client ID and Client secret of the user's own OAuth app. Accepted after Save with a
// non-empty client id.
class YandexClientIdDialog : public QDialog {
    Q_OBJECT
public:
    YandexClientIdDialog(const yandex::YandexUrls& urls, OpenUrl openUrl, QWidget* parent);

private:
    void save();

    QLineEdit* _clientId;
    QLineEdit* _secret;
};

class YandexLoginDialog : public QDialog {
    Q_OBJECT
public:
    YandexLoginDialog(std::unique_ptr<yandex::YandexOAuth> oauth, OpenUrl openUrl, QWidget* parent);

    // The token the dialog closed with.
    const std::optional<yandex::YandexToken>& token() const { return _token; }
    bool manual() const { return _manual; }
    const QString& error() const { return _error; }

    void done(int result) override;

private:
    static QCoro::Task<void> runDevice(QPointer<YandexLoginDialog> dialog, std::shared_ptr<yandex::YandexOAuth> oauth,
                                       OpenUrl openUrl);
    bool gone() const { return _closed; }
    void finishWith(const yandex::YandexToken& token);
    void showError(const QString& text);
    void signInPressed();
    void sync();
    QString pick(const char* ru, const char* en) const;

    std::shared_ptr<yandex::YandexOAuth> _oauth;
    OpenUrl _openUrl;
    std::optional<yandex::DeviceCode> _code;
    std::optional<yandex::YandexToken> _token;
    QString _error;
    bool _manual = false;
    bool _closed = false;

    QLabel* _hint;
    QStackedWidget* _modes;
    Spinner* _spinner;
    QWidget* _codeBox;
    QLabel* _userCode;
    QPushButton* _verification;
    QPushButton* _toManual;
    QPushButton* _openPage;
    QPlainTextEdit* _tokenField;
    QLabel* _errorLine;
    QPushButton* _signIn;
};

} // namespace ui
