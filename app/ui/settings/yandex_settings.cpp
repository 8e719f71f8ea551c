/*
 * Builds the account card, the upload switch, the folder note and the own-app fields once in the
 * constructor, then writes their texts and visibility in sync(). Each sync() reads the account,
 * the settings, the theme and the language afresh, so it has to run again after a change in any of
 * them. The picture has its own path: syncAvatar() takes it from the poster cache or starts
 * loadAvatar(), a coroutine that may finish after later syncs or after the widget is gone.
 * _avatarUrl ties the two together, because a loaded picture is shown only while its address is
 * still the wanted one.
 */
#include "app/ui/settings/yandex_settings.h"

#include "app/core/app_settings.h"
#include "app/core/theme.h"
#include "app/core/utils.h"
#include "app/l10n/tr.h"
#include "app/services/yandex/yandex_account.h"
#include "app/ui/common/action.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/palette.h"
#include "app/ui/common/plain_label.h"
#include "app/ui/common/poster.h"
#include "app/ui/common/widgets.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace core;

namespace ui {

namespace {

// In logical pixels. The avatar and the cloud mark both take this size, so swapping one for the
// other doesn't shift the texts beside them.
constexpr int avatarSize = 40;

// Smallest unit first in both languages. The list is split anew on each call, so it follows a
// change of language.
QStringList byteUnits()
{
    return l10n::tr(QStringLiteral("Б,КБ,МБ,ГБ,ТБ"), QStringLiteral("B,KB,MB,GB,TB")).split(u',');
}

// Draws the image into a round pixmap sized for the screen's pixel ratio: at 1.5 it holds 60 x 60
// device pixels, while the painter still works in 0 to 40 logical units. The image is stretched to
// the square, so one that isn't square gets distorted.
QPixmap circled(const QImage& image)
{
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QPixmap out(QSize(avatarSize, avatarSize) * ratio);
    out.setDevicePixelRatio(ratio);
    // A new QPixmap has undefined contents, and the corners outside the circle are never painted.
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, avatarSize, avatarSize));
    p.setClipPath(circle);
    p.drawImage(QRectF(0, 0, avatarSize, avatarSize), image);
    return out;
}

QLabel* mutedLabel(QWidget* parent, const char* name, qreal px)
{
    auto* label = new ui::PlainLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setProperty("role", "muted");
    label->setWordWrap(true);
    ui::setTextSize(label, px);
    return label;
}

} // namespace

// The account is kept by reference and must outlive this widget. The labels and buttons that need
// translation are created without text; the sync() at the end fills them.
YandexSettings::YandexSettings(yandex::YandexAccount& account, ui::YandexLoginOptions login, QWidget* parent)
    : QWidget(parent), _account(account), _login(std::move(login))
{
    setObjectName(QStringLiteral("yandexSettings"));
    // Without an account from the caller, the login dialog gets the one this card shows, so that a
    // sign-in ends up in the same place the card reads from.
    if (!_login.account)
        _login.account = &_account;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    _accountTitle = new ui::SectionTitle(QString(), nullptr, this);
    layout->addWidget(_accountTitle);

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("yandexAccountCard"));
    card->setProperty("role", "card");
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 12, 12, 12);
    row->setSpacing(14);
    _avatar = new ui::PlainLabel(card);
    _avatar->setObjectName(QStringLiteral("yandexAvatar"));
    _avatar->setFixedSize(avatarSize, avatarSize);
    _cloud = ui::iconLabel(QString(), 28, card);
    _cloud->setObjectName(QStringLiteral("yandexCloud"));
    _cloud->setFixedSize(avatarSize, avatarSize);
    _cloud->setAlignment(Qt::AlignCenter);
    // Both marks sit in the row, and syncAvatar() keeps one of them hidden; a hidden widget takes
    // no room in the layout.
    row->addWidget(_avatar);
    row->addWidget(_cloud);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    _title = new ui::PlainLabel(card);
    _title->setObjectName(QStringLiteral("yandexTitle"));
    ui::setTextSize(_title, 14.5, QFont::DemiBold);
    _subtitle = mutedLabel(card, "yandexSubtitle", 12.5);
    column->addWidget(_title);
    column->addWidget(_subtitle);
    row->addLayout(column, 1);
    _signIn = new QPushButton(card);
    _signIn->setObjectName(QStringLiteral("yandexSignIn"));
    _signIn->setProperty("role", "filled");
    _signOut = new QPushButton(card);
    _signOut->setObjectName(QStringLiteral("yandexSignOut"));
    _signOut->setProperty("role", "text");
    row->addWidget(_signIn);
    row->addWidget(_signOut);
    layout->addWidget(card);

    _autoUpload = new ui::SwitchRow(this);
    _autoUpload->setObjectName(QStringLiteral("autoUpload"));
    layout->addWidget(_autoUpload);

    auto* folderRow = new QHBoxLayout;
    folderRow->setSpacing(10);
    auto* folderIcon = ui::iconLabel(QStringLiteral("folder_special"), 18, this);
    folderIcon->setProperty("role", "muted");
    folderRow->addWidget(folderIcon, 0, Qt::AlignTop);
    _folder = mutedLabel(this, "yandexFolder", 12.5);
    folderRow->addWidget(_folder, 1);
    layout->addLayout(folderRow);

    // Has no parent yet; it is handed to the expandable tile once its fields are in place.
    auto* body = new QWidget;
    auto* fields = new QVBoxLayout(body);
    fields->setContentsMargins(16, 4, 16, 12);
    fields->setSpacing(8);
    _help = mutedLabel(body, "ownAppHelp", 12);
    _help->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fields->addWidget(_help);
    fields->addWidget(new ui::PlainLabel(QStringLiteral("Client ID"), body));
    // The stored values are read only here. sync() leaves the text of both fields alone, so a
    // refresh in the middle of typing can't replace the input or move the cursor.
    const AppSettings& s = AppSettings::instance();
    _clientId = new QLineEdit(s.yandexClientId(), body);
    _clientId->setObjectName(QStringLiteral("yandexClientId"));
    fields->addWidget(_clientId);
    _secretLabel = new ui::PlainLabel(QStringLiteral("Client secret"), body);
    fields->addWidget(_secretLabel);
    _secret = new QLineEdit(s.yandexClientSecret(), body);
    _secret->setObjectName(QStringLiteral("yandexClientSecret"));
    _secret->setEchoMode(QLineEdit::Password);
    // Fixes the mask character, which otherwise depends on the widget style.
    _secret->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;")); // "•"
    fields->addWidget(_secret);
    _secretNote = mutedLabel(body, "secretNote", 12);
    fields->addWidget(_secretNote);
    _ownApp = new ui::ExpandableTile(body, this);
    _ownApp->setObjectName(QStringLiteral("ownYandexApp"));
    ui::setTextSize(_ownApp->header(), 13.5);
    layout->addWidget(_ownApp);

    // The lambda captures nothing and takes the context and the options as parameters: a coroutine
    // copies its parameters into its frame, whereas captures would stay in the temporary lambda
    // object, which is gone once this statement ends.
    connect(_signIn, &QPushButton::clicked, this, [this] {
        ui::runAction(this, [](QWidget* context, ui::YandexLoginOptions o) -> QCoro::Task<void> {
            co_await ui::showYandexLogin(context, o);
        }(this, _login), QStringLiteral("Yandex sign-in"));
    });
    // Only the account is told here; the card changes with the next sync().
    connect(_signOut, &QPushButton::clicked, this, [this] { _account.signOut(); });
    connect(_autoUpload, &ui::SwitchRow::toggled, this, [](bool on) { AppSettings::instance().setAutoUpload(on); });
    // textEdited fires for the user's own edits and not for setText(), so filling a field from
    // code stores nothing.
    connect(_clientId, &QLineEdit::textEdited, this,
            [](const QString& text) { AppSettings::instance().setYandexClientId(text); });
    connect(_secret, &QLineEdit::textEdited, this,
            [](const QString& text) { AppSettings::instance().setYandexClientSecret(text); });
    sync();
}

QString YandexSettings::title() const
{
    return _title->text();
}

QString YandexSettings::subtitle() const
{
    return _subtitle->text();
}

// isVisibleTo() asks whether the avatar would show if this widget did, so the answer is right even
// while the settings are closed. The cloud label's text is the icon's name, which is returned as
// it is.
QString YandexSettings::mark() const
{
    return _avatar->isVisibleTo(this) ? QStringLiteral("avatar") : _cloud->text();
}

void YandexSettings::sync()
{
    const ThemeX t = ThemeX::current();
    const bool in = _account.signedIn();
    const std::optional<yandex::YandexUser>& user = _account.user();
    _accountTitle->setText(l10n::tr(QStringLiteral("Аккаунт"), QStringLiteral("Account")));

    // The best name at hand: signed in without user data gives "Signed in", a user with an empty
    // display name gives the login, otherwise the display name is used.
    QString title = l10n::tr(QStringLiteral("Вход не выполнен"), QStringLiteral("Not signed in"));
    if (in)
        title = !user ? l10n::tr(QStringLiteral("Вход выполнен"), QStringLiteral("Signed in"))
                : user->displayName.isEmpty() ? user->login
                                              : user->displayName;
    _title->setText(title);
    // Disk figures, when the account has them, take precedence over the plain signed-in or
    // signed-out line.
    if (const auto& disk = _account.diskInfo()) {
        const QStringList units = byteUnits();
        _subtitle->setText(l10n::tr(QStringLiteral("Занято %1 из %2"), QStringLiteral("%1 of %2 used"))
                               .arg(formatBytes(disk->usedSpace, units), formatBytes(disk->totalSpace, units)));
    } else {
        _subtitle->setText(in ? l10n::tr(QStringLiteral("Вход выполнен"), QStringLiteral("Signed in"))
                              : l10n::tr(QStringLiteral("Без входа всё хранится только на этом компьютере"),
                                         QStringLiteral("Without signing in everything stays on this computer")));
    }
    _cloud->setText(in ? QStringLiteral("cloud_done") : QStringLiteral("cloud_off"));
    // HexArgb keeps the alpha channel of the theme colour, which a plain #rrggbb would drop.
    ui::setStyleSheetOnce(_cloud, QStringLiteral("color: %1;").arg((in ? ui::green : t.muted).name(QColor::HexArgb)));
    syncAvatar();
    _signIn->setVisible(!in);
    _signIn->setText(l10n::tr(QStringLiteral("Войти"), QStringLiteral("Sign in")));
    _signOut->setVisible(in);
    _signOut->setText(l10n::tr(QStringLiteral("Выйти"), QStringLiteral("Sign out")));

    _autoUpload->sync(l10n::tr(QStringLiteral("Копировать готовые ролики на Диск"),
                               QStringLiteral("Copy finished videos to Disk")),
                      l10n::tr(QStringLiteral("Как только агент закончил набор, ролики и тексты уходят на Яндекс Диск"),
                               QStringLiteral("As soon as the agent finishes a set, videos and texts go to Yandex Disk")),
                      AppSettings::instance().autoUpload());
    const QString root = _account.rootLabel();
    _folder->setText(l10n::tr(QStringLiteral("Приложение пишет только в свою папку на Диске: %1. Остальной Диск оно не "
                                             "видит и не трогает."),
                              QStringLiteral("The app writes only to its own folder on Disk: %1. It neither sees nor "
                                             "touches the rest of the Disk."))
                         .arg(root));

    // An empty default ID means there is no built-in app, so the user's own ID turns from optional
    // to required. The subtitle and the help text both follow this flag.
    const QString fallbackId = yandex::YandexAccount::defaultClientId();
    const bool builtIn = !fallbackId.isEmpty();
    // Passes the tile's current state back to it, so a refresh neither opens nor closes it.
    _ownApp->sync(l10n::tr(QStringLiteral("Своё приложение Яндекс OAuth"), QStringLiteral("Your own Yandex OAuth app")),
                  _ownApp->expanded());
    _ownApp->setSubtitle(
        builtIn ? l10n::tr(QStringLiteral("Необязательно: по умолчанию используется приложение Clipforge — достаточно "
                                          "нажать «Войти»"),
                           QStringLiteral("Optional: the Clipforge app is used by default — just press \"Sign in\""))
                : l10n::tr(QStringLiteral("Нужно для входа: своего приложения у Clipforge пока нет"),
                           QStringLiteral("Needed to sign in: Clipforge has no app of its own yet")));
    _help->setText(ui::ownAppHelp(_account.urls(), builtIn));
    // Shows the ID that applies while the field is empty; as a placeholder it is never stored as
    // the user's own.
    _clientId->setPlaceholderText(fallbackId);
    _secretNote->setText(l10n::tr(QStringLiteral("Только для входа по коду на Windows и Linux; можно оставить пустым"),
                                  QStringLiteral("Only for code sign-in on Windows and Linux; may stay empty")));
}

// The avatar when the user has one and its picture has come; the cloud mark otherwise.
void YandexSettings::syncAvatar()
{
    // Signed out counts as having no avatar, whatever address the account might still give.
    const std::optional<QString> url = _account.signedIn() ? _account.avatarUrl() : std::nullopt;
    if (!url) {
        // Forgetting the address makes a load still under way drop its result, and lets a later
        // sign-in with the same address get past the comparison below.
        _avatarUrl.clear();
        _avatar->hide();
        _cloud->show();
        return;
    }
    // This picture is already shown or on its way; without the check every sync() would start
    // another load. A failed load is therefore not repeated until the address changes or is
    // cleared.
    if (*url == _avatarUrl)
        return;
    _avatarUrl = *url;
    // A cached picture is set at once, without the cloud appearing in between.
    const QImage cached = ui::PosterCache::instance().cached(ui::posterImage(*url));
    if (!cached.isNull()) {
        _avatar->setPixmap(circled(cached));
        _avatar->show();
        _cloud->hide();
        return;
    }
    // The previous picture belongs to another address, so the cloud stands in until the new one
    // arrives.
    _avatar->hide();
    _cloud->show();
    ui::runAction(this, loadAvatar(*url), QStringLiteral("Yandex avatar"));
}

// Takes the address by value, since the coroutine's frame must still own it after the wait.
QCoro::Task<void> YandexSettings::loadAvatar(QString url)
{
    // The widget may be destroyed during the wait, so everything after it goes through this
    // pointer, which then reads as null.
    QPointer<YandexSettings> self(this);
    const QImage image = co_await ui::PosterCache::instance().load(ui::posterImage(url));
    // The null test must come first, as the second one reads a member. If address A is loading
    // when the account switches to B, A's picture arrives while _avatarUrl is B and is dropped. A
    // null image leaves the cloud in place.
    if (!self || self->_avatarUrl != url || image.isNull())
        co_return;
    self->_avatar->setPixmap(circled(image));
    self->_avatar->show();
    self->_cloud->hide();
}

} // namespace ui
