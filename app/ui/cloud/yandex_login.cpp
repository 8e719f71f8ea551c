/*
 * Signs the user in to Yandex through one or two modal dialogs and hands the resulting token to
 * the account. showYandexLogin() first asks for a Client ID when the account has none, then opens
 * the sign-in dialog, which gets a token either by polling with a device code or from text the
 * user pastes. Both ways end in finishWith(), which takes one token and closes the dialog. The
 * dialog's look comes from its mode, code and error, which sync() redraws, so a change to any of
 * them must be followed by sync(). Coroutines can outlive the windows and check for that after
 * each wait.
 */
#include "app/ui/cloud/yandex_login.h"

#include "app/core/app_settings.h"
#include "app/core/platform/system_open.h"
#include "app/core/utils.h"
#include "app/l10n/tr.h"
#include "app/services/yandex/yandex_account.h"
#include "app/ui/common/dialogs.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/palette.h"
#include "app/ui/common/plain_label.h"
#include "app/ui/common/status_chip.h"
#include "app/ui/common/widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <qcoro/qcorotimer.h>

using namespace core;

namespace ui {

using yandex::YandexToken;

namespace {

// The result is never empty, so callers can await it without a check. The address is a by-value
// parameter, which the coroutine keeps in its own frame.
OpenUrl orSystem(OpenUrl open)
{
    if (open)
        return open;
    return [](QString url) -> QCoro::Task<void> {
        platform::openWebAddress(url);
        co_return;
    };
}

// The server's addresses are outside input: only an http(s) address is opened.
void startOpen(const OpenUrl& open, const QString& url)
{
    if (!platform::isWebAddress(url))
        return;
    // The opener and the address are passed as parameters, not captured: the closure is a
    // temporary that dies with this statement, while parameters are copied into the coroutine's
    // frame. The returned task is dropped, and the coroutine runs on by itself.
    [](OpenUrl o, QString u) -> QCoro::Task<void> { co_await o(u); }(open, url);
}

// Both dialogs delete themselves on closing, so a pointer to one must not be used after its run
// has ended. The fixed width has to be set here, before any text is added, because innerWidth()
// reads it back.
QVBoxLayout* dialogFrame(QDialog* dialog, const char* name, const QString& title, int width)
{
    dialog->setObjectName(QString::fromLatin1(name));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    dialog->setFixedWidth(width);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    auto* heading = new ui::PlainLabel(title, dialog);
    heading->setProperty("role", "title");
    layout->addWidget(heading);
    return layout;
}

// The width inside the dialogs' margins, which wrapped texts are laid out for.
int innerWidth(const QWidget* dialog)
{
    // 48 is the left and right margin of 24 each from dialogFrame(), so a 480 px dialog leaves 432
    // px. Change the two together. setFixedWidth() also sets the minimum width, which makes it
    // readable before the dialog is shown.
    return dialog->minimumWidth() - 48;
}

// The dialog supplies the width, the optional parent owns the label when it sits inside a nested
// page. Without the minimum width a wrapping label may settle on a narrower shape and a wrong
// height.
QLabel* mutedText(const QString& text, qreal px, QWidget* dialog, QWidget* parent = nullptr)
{
    auto* label = new ui::PlainLabel(text, parent ? parent : dialog);
    label->setProperty("role", "muted");
    label->setWordWrap(true);
    label->setMinimumWidth(innerWidth(dialog));
    setTextSize(label, px);
    return label;
}

QPushButton* linkButton(const QString& text, const char* role, QWidget* parent)
{
    auto* b = new QPushButton(materialIcon(QStringLiteral("open_in_new"), 16), text, parent);
    b->setProperty("role", role);
    return b;
}

// For display only; opening uses the full address. The match is case-sensitive, and an address
// with neither prefix comes back whole.
QString withoutScheme(QString url)
{
    for (const char* scheme : {"https://", "http://"})
        if (url.startsWith(QLatin1String(scheme)))
            return url.mid(qsizetype(qstrlen(scheme)));
    return url;
}

// The stretch comes first, so buttons added later gather at the right edge.
QHBoxLayout* actionRow(QVBoxLayout* layout)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    layout->addLayout(row);
    return row;
}

} // namespace

// ---- client id

QString ownAppHelp(const yandex::YandexUrls& urls, bool builtInApp)
{
    const QString host = QUrl(urls.oauth).host();
    const QString redirect = urls.oauth + QStringLiteral("/verification_code");
    // Both values go into one arg() call, which fills %1 and %2 in a single pass; a percent sign
    // inside the host could not be taken for a placeholder.
    const QString steps =
        l10n::tr(QStringLiteral("Своё приложение на %1: платформа «Веб-сервисы», Redirect URI — %2; доступы — Яндекс Диск: "
                                "«Доступ к папке приложения на Диске» («Информация о Диске» — по желанию, чтобы видеть "
                                "квоту) и Яндекс ID: логин. "),
                 QStringLiteral("Your own app at %1: platform \"Web services\", Redirect URI %2; access — Yandex Disk: "
                                "\"Access to the app folder\" (\"Disk info\" is optional, to see the quota) and Yandex ID: "
                                "login. "))
            .arg(host, redirect);
    const QString end =
        builtInApp ? l10n::tr(QStringLiteral("Вставьте его Client ID; пустое поле — встроенное приложение Clipforge."),
                              QStringLiteral("Paste its Client ID; an empty field means the built-in Clipforge app."))
                   : l10n::tr(QStringLiteral("Вставьте сюда его Client ID. Своего приложения у Clipforge пока нет, "
                                             "поэтому без Client ID войти не получится."),
                              QStringLiteral("Paste its Client ID here. Clipforge has no app of its own yet, so "
                                             "signing in needs one."));
    return steps + end;
}

// Shows the stored ID and secret for editing and writes nothing until save(), so Cancel leaves the
// settings as they were.
YandexClientIdDialog::YandexClientIdDialog(const yandex::YandexUrls& urls, OpenUrl openUrl, QWidget* parent)
    : QDialog(parent)
{
    auto* layout = dialogFrame(this, "yandexClientIdDialog", l10n::tr(QStringLiteral("Приложение Яндекс OAuth"),
                                                                   QStringLiteral("Yandex OAuth app")), 480);
    const QString host = QUrl(urls.oauth).host();
    layout->addWidget(mutedText(ownAppHelp(urls, false), 12.5, this));
    auto* link = linkButton(host, "text", this);
    link->setObjectName(QStringLiteral("newAppLink"));
    const QString newApp = urls.oauth + QStringLiteral("/client/new");
    // The lambda below holds its own copy of the opener, so the dialog needs no member for it.
    const OpenUrl open = orSystem(std::move(openUrl));
    connect(link, &QPushButton::clicked, this, [open, newApp] { startOpen(open, newApp); });
    auto* linkRow = new QHBoxLayout;
    linkRow->addWidget(link);
    linkRow->addStretch(1);
    layout->addLayout(linkRow);

    layout->addWidget(new ui::PlainLabel(QStringLiteral("Client ID"), this));
    _clientId = new QLineEdit(AppSettings::instance().yandexClientId(), this);
    _clientId->setObjectName(QStringLiteral("clientIdField"));
    layout->addWidget(_clientId);
    layout->addWidget(new ui::PlainLabel(QStringLiteral("Client secret"), this));
    _secret = new QLineEdit(AppSettings::instance().yandexClientSecret(), this);
    _secret->setObjectName(QStringLiteral("clientSecretField"));
    _secret->setEchoMode(QLineEdit::Password);
    layout->addWidget(_secret);
    layout->addWidget(mutedText(l10n::tr(QStringLiteral("Только для входа по коду на Windows и Linux; можно оставить пустым"),
                                         QStringLiteral("Only for code sign-in on Windows and Linux; may stay empty")),
                                12, this));

    QHBoxLayout* row = actionRow(layout);
    auto* cancel = new QPushButton(l10n::tr(QStringLiteral("Отмена"), QStringLiteral("Cancel")), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setProperty("role", "text");
    auto* save = new QPushButton(l10n::tr(QStringLiteral("Сохранить"), QStringLiteral("Save")), this);
    save->setObjectName(QStringLiteral("saveButton"));
    save->setProperty("role", "filled");
    save->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(save);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, &YandexClientIdDialog::save);
}

// Stores both fields even when the ID is blank, which is how a stored ID is cleared. The result
// then tells the caller whether there is an ID to go on with: an ID of spaces alone counts as
// empty and ends as a rejection, just like Cancel.
void YandexClientIdDialog::save()
{
    AppSettings& settings = AppSettings::instance();
    settings.setYandexClientId(_clientId->text());
    settings.setYandexClientSecret(_secret->text());
    if (_clientId->text().trimmed().isEmpty())
        reject();
    else
        accept();
}

// ---- sign-in

YandexLoginDialog::YandexLoginDialog(std::unique_ptr<yandex::YandexOAuth> oauth, OpenUrl openUrl, QWidget* parent)
    : QDialog(parent)
    , _oauth(std::move(oauth))
    , _openUrl(orSystem(std::move(openUrl)))
    , _manual(!_oauth->deviceFlowAvailable())
{
    // _manual is initialised from _oauth, so the class has to declare _oauth first. Without a
    // device flow the dialog starts on the manual page and never asks for a code.
    auto* layout = dialogFrame(this, "yandexLoginDialog", pick("Войти через Яндекс", "Sign in with Yandex"), 460);
    _hint = mutedText(QString(), 12.5, this);
    _hint->setObjectName(QStringLiteral("loginHint"));
    layout->addWidget(_hint);

    _modes = new QStackedWidget(this);
    layout->addWidget(_modes);
    // Device mode: a spinner until the code is there, then the code and its page.
    auto* devicePage = new QWidget(_modes);
    auto* device = new QVBoxLayout(devicePage);
    device->setContentsMargins(0, 8, 0, 0);
    _spinner = new Spinner(28, 3, devicePage);
    device->addWidget(_spinner, 0, Qt::AlignHCenter);
    _codeBox = new QWidget(devicePage);
    auto* codeLayout = new QVBoxLayout(_codeBox);
    codeLayout->setContentsMargins(0, 0, 0, 0);
    _userCode = new ui::PlainLabel(_codeBox);
    _userCode->setObjectName(QStringLiteral("userCode"));
    _userCode->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont big = _userCode->font();
    big.setPixelSize(30);
    big.setWeight(QFont::Bold);
    big.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    _userCode->setFont(big);
    codeLayout->addWidget(_userCode, 0, Qt::AlignHCenter);
    auto* codeRow = new QHBoxLayout;
    codeRow->addStretch(1);
    auto* copy = new QPushButton(materialIcon(QStringLiteral("content_copy"), 16), pick("Копировать", "Copy"), _codeBox);
    copy->setObjectName(QStringLiteral("copyCode"));
    copy->setProperty("role", "text");
    // The code is looked up at the click, not captured, since it does not exist yet when the
    // button is built.
    connect(copy, &QPushButton::clicked, this, [this] {
        if (_code)
            copyText(this, _code->userCode);
    });
    _verification = linkButton(QString(), "text", _codeBox);
    _verification->setObjectName(QStringLiteral("verificationLink"));
    connect(_verification, &QPushButton::clicked, this, [this] {
        if (_code)
            startOpen(_openUrl, _code->verificationUrl);
    });
    codeRow->addWidget(copy);
    codeRow->addWidget(_verification);
    codeRow->addStretch(1);
    codeLayout->addLayout(codeRow);
    auto* waiting = mutedText(pick("Ждём подтверждения…", "Waiting for confirmation…"), 12, this, _codeBox);
    waiting->setAlignment(Qt::AlignHCenter);
    codeLayout->addWidget(waiting);
    device->addWidget(_codeBox);
    _toManual = new QPushButton(pick("Ввести токен вручную", "Enter a token manually"), devicePage);
    _toManual->setObjectName(QStringLiteral("toManual"));
    _toManual->setProperty("role", "text");
    // Changes the page but does not stop runDevice(): a code confirmed in the browser still
    // completes the sign-in while the token field is showing. Nothing switches back to the device
    // page.
    connect(_toManual, &QPushButton::clicked, this, [this] {
        _manual = true;
        sync();
    });
    device->addWidget(_toManual, 0, Qt::AlignHCenter);
    _modes->addWidget(devicePage);

    // Manual mode: the token page and a field for the token or the page's address.
    auto* manualPage = new QWidget(_modes);
    auto* manual = new QVBoxLayout(manualPage);
    manual->setContentsMargins(0, 0, 0, 0);
    _openPage = linkButton(pick("Открыть страницу входа", "Open the sign-in page"), "outlined", manualPage);
    _openPage->setObjectName(QStringLiteral("openSignInPage"));
    connect(_openPage, &QPushButton::clicked, this, [this] { startOpen(_openUrl, _oauth->implicitUrl()); });
    manual->addWidget(_openPage, 0, Qt::AlignLeft);
    manual->addWidget(new ui::PlainLabel(pick("Токен", "Token"), manualPage));
    _tokenField = new QPlainTextEdit(manualPage);
    _tokenField->setObjectName(QStringLiteral("tokenField"));
    // Tab would otherwise be typed into the text, and the keyboard could not leave the field.
    _tokenField->setTabChangesFocus(true);
    const int line = _tokenField->fontMetrics().lineSpacing();
    // Room for two lines of text plus the frame and 4 px above and below. With a line of 16 px and
    // a frame of 1 px this gives 2 * 16 + 2 * 5 = 42 px.
    _tokenField->setFixedHeight(2 * line + 2 * (_tokenField->frameWidth() + 4));
    manual->addWidget(_tokenField);
    _modes->addWidget(manualPage);

    _errorLine = new ui::PlainLabel(this);
    _errorLine->setObjectName(QStringLiteral("loginError"));
    _errorLine->setWordWrap(true);
    _errorLine->setMinimumWidth(innerWidth(this));
    _errorLine->setStyleSheet(QStringLiteral("color: %1;").arg(red.name()));
    setTextSize(_errorLine, 12);
    layout->addWidget(_errorLine);

    QHBoxLayout* row = actionRow(layout);
    auto* cancel = new QPushButton(pick("Отмена", "Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setProperty("role", "text");
    _signIn = new QPushButton(pick("Войти", "Sign in"), this);
    _signIn->setObjectName(QStringLiteral("signInButton"));
    _signIn->setProperty("role", "filled");
    row->addWidget(cancel);
    row->addWidget(_signIn);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_signIn, &QPushButton::clicked, this, &YandexLoginDialog::signInPressed);

    // The first sync() hides what does not belong to the starting mode, and must follow the
    // creation of all the widgets it touches. runDevice() comes after it, as it starts running at
    // once, inside this constructor.
    sync();
    if (!_manual)
        runDevice(QPointer<YandexLoginDialog>(this), _oauth, _openUrl);
}

// The literals hold Cyrillic text in UTF-8, so a Latin-1 conversion would garble them.
QString YandexLoginDialog::pick(const char* ru, const char* en) const
{
    return l10n::tr(QString::fromUtf8(ru), QString::fromUtf8(en));
}

// Derives the whole look from _manual, _code and _error and can be called any number of times. The
// spinner and the code box exclude each other, depending on whether a code has arrived.
void YandexLoginDialog::sync()
{
    if (_manual) {
        _hint->setText(pick("Откройте страницу входа, разрешите доступ и вставьте сюда токен (или весь адрес страницы).",
                            "Open the sign-in page, allow access and paste the token here (or the whole page address)."));
    } else {
        const QString page = withoutScheme(_oauth->urls().devicePage());
        _hint->setText(pick("Откройте %1 в браузере и введите код — окно закроется само.",
                            "Open %1 in a browser and enter the code — this window closes by itself.")
                           .arg(page));
    }
    _modes->setCurrentIndex(_manual ? 1 : 0);
    _spinner->setVisible(!_code);
    _codeBox->setVisible(_code.has_value());
    if (_code) {
        _userCode->setText(_code->userCode);
        // An address that is not http(s) is shown as plain text, with no way to open it.
        const bool web = platform::isWebAddress(_code->verificationUrl);
        _verification->setText(withoutScheme(_code->verificationUrl));
        _verification->setIcon(web ? materialIcon(QStringLiteral("open_in_new"), 16) : QIcon());
        _verification->setEnabled(web);
    }
    _errorLine->setText(_error);
    _errorLine->setVisible(!_error.isEmpty());
    _signIn->setVisible(_manual);
    // Showing or hiding the code, the error and the button changes the height needed; the width
    // stays fixed.
    adjustSize();
}

// Accepting, rejecting and closing the window all pass through here. The flag is set before the
// base class reports the result, because the dialog object can exist for a while after closing and
// a coroutine must already see it as gone.
void YandexLoginDialog::done(int result)
{
    _closed = true;
    QDialog::done(result);
}

// The polling and the Sign in button may both deliver a token; the first one wins and later calls
// do nothing. The token is stored before accept(), so it is there for whoever reacts to the
// dialog's result.
void YandexLoginDialog::finishWith(const YandexToken& token)
{
    if (_closed)
        return;
    _token = token;
    accept();
}

void YandexLoginDialog::showError(const QString& text)
{
    _error = text;
    sync();
}

void YandexLoginDialog::signInPressed()
{
    const QString text = _tokenField->toPlainText().trimmed();
    if (text.isEmpty())
        return;
    // A pasted page address yields the token found in it. Text in which none is found is taken as
    // the token itself, with the other two fields left empty.
    finishWith(yandex::tokenFromRedirect(text).value_or(YandexToken{text, std::nullopt, std::nullopt}));
}

// Gets a device code, shows it, opens its page and polls until there is a token, the code expires
// or the dialog goes away. The parameters are taken by value so that they live in the coroutine's
// frame: the shared pointer keeps the OAuth object alive during a request even if the dialog is
// destroyed, and the QPointer turns null at that moment.
QCoro::Task<void> YandexLoginDialog::runDevice(QPointer<YandexLoginDialog> dialog,
                                            std::shared_ptr<yandex::YandexOAuth> oauth, OpenUrl openUrl)
{
    // False once the dialog is closed or destroyed. Both can happen during any co_await, so test
    // it after each one before touching the dialog.
    const auto alive = [&dialog] { return dialog && !dialog->gone(); };
    QString failure;
    try {
        const yandex::DeviceCode code = co_await oauth->requestDeviceCode();
        if (!alive())
            co_return;
        dialog->_code = code;
        dialog->sync();
        if (platform::isWebAddress(code.verificationUrl))
            co_await openUrl(code.verificationUrl);
        bool expired = false;
        while (alive()) {
            // Checked before the sleep, so one last poll can come up to an interval late. With 5 s
            // intervals and expiry at 600 s, a check at 598 s passes, the poll follows at 603 s,
            // and the next check ends the loop.
            if (QDateTime::currentDateTime() >= code.expiresAt) {
                expired = true;
                break;
            }
            co_await QCoro::sleepFor(code.interval);
            if (!alive())
                co_return;
            std::optional<YandexToken> token;
            try {
                token = co_await oauth->pollDeviceToken(code);
            } catch (const yandex::YandexAuthPending&) {
            }
            if (token && alive()) {
                dialog->finishWith(*token);
                co_return;
            }
        }
        // The loop also ends when the dialog closes, so the flag tells expiry apart from that.
        if (expired && alive())
            dialog->showError(dialog->pick("Код устарел — откройте окно входа ещё раз",
                                           "The code expired — open the sign-in window again"));
        co_return;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (alive())
        dialog->showError(failure);
}

// ---- the entry

QCoro::Task<bool> showYandexLogin(QWidget* context, YandexLoginOptions options)
{
    yandex::YandexAccount& account = options.account ? *options.account : yandex::YandexAccount::instance();
    // The widget that asked may be destroyed while a dialog is open; the guard then reads as null.
    QPointer<QWidget> guard(context);
    QWidget* parent = context ? context->window() : nullptr;
    if (account.clientId().isEmpty()) {
        const bool saved = co_await runDialog(new YandexClientIdDialog(account.urls(), options.openUrl, parent));
        // Saving is not enough by itself: the account must now report a Client ID, or the sign-in
        // could not work.
        if (!saved || !guard || account.clientId().isEmpty())
            co_return false;
    }
    // The window is taken from the guard again, since the parent found before the first dialog may
    // be gone by now.
    auto* dialog = new YandexLoginDialog(account.oauth(), options.openUrl, guard ? guard->window() : nullptr);
    std::optional<YandexToken> token;
    // The token is copied out by the callback while the dialog still exists; after the wait it may
    // have deleted itself, so the pointer is not used again.
    const bool accepted = co_await runDialog(dialog, [&token, dialog] { token = dialog->token(); });
    if (!accepted || !token)
        co_return false;
    // A token from the dialog is not yet a sign-in: pasted text can be anything, so the result is
    // what the account says after trying it.
    co_await account.signIn(*token);
    co_return account.signedIn();
}

} // namespace ui
