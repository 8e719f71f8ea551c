#pragma once
// The Yandex section of the settings: the account card (who is signed in, how much of
// the Disk is used, Sign in / Sign out), the switch that copies finished sets to the
// Disk, the app folder the program writes to, and the optional own OAuth app (Client ID,
// Client secret in the credential store, never shown in the clear).
//
// sync() follows the settings and the account; the two fields are filled once, when the
// section is made, and every keystroke stores their text trimmed.
#include "app/ui/cloud/yandex_login.h"

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
namespace ui {

class ExpandableTile;
class SectionTitle;
class SwitchRow;

} // namespace ui
namespace yandex {
class YandexAccount;
}

namespace ui {

class YandexSettings : public QWidget {
    Q_OBJECT
public:
    YandexSettings(yandex::YandexAccount& account, ui::YandexLoginOptions login, QWidget* parent = nullptr);
    void sync();

    // The card's texts, for looking at in tests.
    QString title() const;
    QString subtitle() const;
    // The leading mark: "avatar", "cloud_done" (signed in) or "cloud_off".
    QString mark() const;

private:
    void syncAvatar();
    QCoro::Task<void> loadAvatar(QString url);

    yandex::YandexAccount& _account;
    ui::YandexLoginOptions _login;
    ui::SectionTitle* _accountTitle;
    QLabel* _avatar;
    QLabel* _cloud;
    QLabel* _title;
    QLabel* _subtitle;
    QPushButton* _signIn;
    QPushButton* _signOut;
    ui::SwitchRow* _autoUpload;
    QLabel* _folder;
    ui::ExpandableTile* _ownApp;
    QLabel* _help;
    QLineEdit* _clientId;
    QLabel* _secretLabel;
    QLineEdit* _secret;
    QLabel* _secretNote;
    QString _avatarUrl; // the picture shown or being loaded
};

} // namespace ui
