/*
 * Lets a user connect one channel to its publishing platform: fill in the connection fields, sign
 * in, check the connection, or erase the keys. What is typed stays in the line edits until
 * target() and currentSecret() lay it over the maps in _state, and persist() writes the result
 * through PublishConnections. Check, login and done pass through run(), which owns the busy flag,
 * turns exceptions into the status text and calls sync(). closeScreen() marks the end of the
 * screen, so coroutines that touch it after a wait first test a QPointer and alive().
 * showChannelConnect() puts the screen up and resumes its caller once the screen is destroyed.
 */
#include "app/ui/publishing/channel_connect_screen.h"

#include "app/core/delete_later.h"
#include "app/core/detached.h"
#include "app/core/platform/secret_vault.h"
#include "app/data/failure_reason.h"
#include "app/l10n/tr.h"
#include "app/services/publish/sign_in/pending_oauth.h"
#include "app/services/publish/publish_connections.h"
#include "app/services/publish/publish_errors.h"
#include "app/services/publish/platforms/publish_platform.h"
#include "app/services/publish/queue/publish_queue.h"
#include "app/services/publish/redact_secrets.h"
#include "app/services/publish/platforms/rutube_publisher.h"
#include "app/ui/common/page_stack.h"
#include "app/ui/common/ui_log.h"
#include "app/ui/publishing/channel_sign_in_card.h"

#include <QEvent>
#include <QHideEvent>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <qcoro/qcorosignal.h>

using namespace core;
using namespace models;

namespace channel_connect {

publish::ConnectionFields fieldsOf(const TextMap& map)
{
    publish::ConnectionFields out;
    for (const auto& [key, value] : map)
        out.insert(key, value);
    return out;
}

TextMap textMapOf(const publish::ConnectionFields& fields)
{
    TextMap out;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        out.set(it.key(), it.value());
    return out;
}

// Reads what() as UTF-8, matching the toStdString() used where errors are rethrown as
// runtime_error, so Russian text survives. An error "disk full" gives "Failed: disk full". Secrets
// are not removed here; callers pass the result through scrub().
QString failed(const std::exception& e)
{
    return l10n::tr(QStringLiteral("Не вышло"), QStringLiteral("Failed")) + QStringLiteral(": ") + QString::fromUtf8(e.what());
}

} // namespace channel_connect

using namespace channel_connect;

namespace ui {

// The store and queue come from the options when given, otherwise from the shared instances. They
// are read from _options because the parameter has already been moved from, so _options must stay
// declared before _connections and _queue.
ChannelConnectScreen::ChannelConnectScreen(Channel channel, ChannelConnectOptions options, QWidget* parent)
    : QWidget(parent)
    , _channel(std::move(channel))
    , _options(std::move(options))
    , _connections(_options.connections ? *_options.connections : publish::PublishConnections::instance())
    , _queue(_options.queue ? *_options.queue : publish::PublishQueue::instance())
{
    setObjectName(QStringLiteral("channelConnectScreen"));
    setAttribute(Qt::WA_StyledBackground);
    _state.key = publish::PublishConnections::keyOf(_channel);
    _state.conn = textMapOf(_connections.conn(_state.key));
    _state.secret = textMapOf(_connections.secret(_state.key));
    _bot = std::make_unique<ChannelBotDiscovery>(*this, _options.timers);
    build();
    // The pending sign-in lives outside the screen, so its changes arrive by signal. Having this
    // screen as receiver ends the connection when the screen is destroyed.
    connect(&publish::pendingOAuth(), &publish::PendingOAuthHolder::changed, this, &ChannelConnectScreen::sync);
    retranslate();
    const bool isBot = _channel.platform == u"telegram" || _channel.platform == u"max";
    if (isBot && !_state.secret.value(QStringLiteral("token")).isEmpty())
        startDetached(_bot->lookupBot(), QStringLiteral("bot lookup"));
    if (_channel.platform == u"rutube" && !handPosted())
        loadCategories();
}

ChannelConnectScreen::~ChannelConnectScreen()
{
    closeScreen();
}

// ---- the views of the current values

QStringList ChannelConnectScreen::screenSecretKeys() const
{
    // Names the secrets typed by hand here, which may be fewer than the publisher needs. target()
    // uses the list to keep them out of the plain connection fields, so a new secret field must be
    // added here too.
    const QString& p = _channel.platform;
    if (p == u"telegram" || p == u"max" || p == u"vkstories")
        return {QStringLiteral("token")};
    if (p == u"youtube")
        return {QStringLiteral("client_id"), QStringLiteral("client_secret")};
    if (p == u"vkvideo" || p == u"x")
        return {QStringLiteral("client_id")};
    if (p == u"tiktok")
        return {QStringLiteral("client_key"), QStringLiteral("client_secret")};
    return {};
}

publish::Publisher* ChannelConnectScreen::publisher() const
{
    return _queue.publisherFor(_channel.platform);
}

// True when the platform is unknown, cannot be posted to, or has no publisher in the queue; any
// one of these is enough.
bool ChannelConnectScreen::handPosted() const
{
    const publish::PublishPlatform* row = publish::publishPlatform(_channel.platform);
    return !row || !row->canPost || !publisher();
}

// Returns null when this platform's form has no such field, so callers test the result before
// using it.
QLineEdit* ChannelConnectScreen::field(const QString& key) const
{
    for (const Field& f : _fields)
        if (f.key == key)
            return f.edit;
    return nullptr;
}

QString ChannelConnectScreen::tokenText() const
{
    const QLineEdit* token = field(QStringLiteral("token"));
    return token && alive() ? token->text().trimmed() : QString();
}

// Starts from the stored connection so that values without a field on the form survive, then lets
// the fields override it. With stored "auto" = "1" and "api" set, clearing the api field gives a
// map holding just "auto", provided "auto" has no field of its own.
publish::PublishTarget ChannelConnectScreen::target() const
{
    TextMap conn = _state.conn;
    const QStringList secret = screenSecretKeys();
    for (const Field& f : _fields) {
        if (secret.contains(f.key))
            continue;
        const QString text = f.edit->text().trimmed();
        // A Bot API address the token may not go to is neither used nor saved.
        const bool refused = f.key == u"api" && !text.isEmpty() && !publish::botApiAllowed(QUrl(text));
        if (text.isEmpty() || refused)
            conn.remove(f.key);
        else
            conn.set(f.key, text);
    }
    return publish::PublishTarget{conn};
}

// Same overlay for secrets: a cleared field removes its key, while keys that are not typed here,
// such as those a sign-in returned, are carried over from _state.
TextMap ChannelConnectScreen::currentSecret() const
{
    TextMap secret = _state.secret;
    for (const QString& key : screenSecretKeys()) {
        const QLineEdit* edit = field(key);
        if (!edit)
            continue;
        const QString text = edit->text().trimmed();
        if (text.isEmpty())
            secret.remove(key);
        else
            secret.set(key, text);
    }
    return secret;
}

// Judges by the fields as they stand, so a key typed but not yet saved already counts. A single
// empty value among the publisher's secretKeys() is enough for false.
bool ChannelConnectScreen::connected() const
{
    const publish::Publisher* p = publisher();
    if (!p)
        return false;
    const TextMap secret = currentSecret();
    for (const QString& key : p->secretKeys())
        if (secret.value(key).isEmpty())
            return false;
    return true;
}

// target() drops a refused address silently; this test lets check and done stop with a message
// instead. An empty address is not a refusal.
bool ChannelConnectScreen::apiRefused() const
{
    const QLineEdit* api = field(QStringLiteral("api"));
    const QString text = api ? api->text().trimmed() : QString();
    return !text.isEmpty() && !publish::botApiAllowed(QUrl(text));
}

// Collects both the stored and the typed values, because an error may quote a key that has since
// been edited in its field. The values of expires_at and not_ready are left readable.
QString ChannelConnectScreen::scrub(const QString& text) const
{
    QStringList secrets;
    for (const TextMap& map : {_state.secret, currentSecret()})
        for (const auto& [key, value] : map)
            if (key != u"expires_at" && key != u"not_ready")
                secrets << value;
    return publish::redactSecrets(text, secrets);
}

// ---- actions

void ChannelConnectScreen::start(std::function<QCoro::Task<void>()> action, const char* what)
{
    startDetached(run(std::move(action)), QString::fromLatin1(what));
}

// The action is taken by value so that it lives in this coroutine's frame: a lambda's captures
// must outlast the coroutine it returned, which reads them after each suspension.
QCoro::Task<void> ChannelConnectScreen::run(std::function<QCoro::Task<void>()> action)
{
    const QPointer<ChannelConnectScreen> self(this);
    _state.busy = true;
    _state.status.clear();
    _state.statusError = false;
    sync();
    QString failure;
    try {
        co_await action();
    } catch (const publish::PublishError& e) {
        // An empty failure string means success below, so an error without a message gets a
        // placeholder.
        failure = e.message().isEmpty() ? QStringLiteral("…") : e.message();
    } catch (const std::exception& e) {
        failure = failed(e);
    }
    // The action may have outlived the screen, and everything from here on reads members.
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        failure = scrub(failure);
        qCWarning(lcUi).noquote() << "channel" << _state.key << "action failed:" << failure;
        // On a closed screen the failure is logged but no longer shown.
        if (alive()) {
            _state.status = failure;
            _state.statusError = true;
        }
    }
    // The status is not reset here, so a success text set by the action stays visible.
    if (alive()) {
        _state.busy = false;
        sync();
    }
}

// The connection goes first: if saving it fails, the throw leaves the stored secrets untouched and
// run() shows the error.
QCoro::Task<void> ChannelConnectScreen::persist()
{
    const QPointer<ChannelConnectScreen> self(this);
    const publish::PublishConnections::SaveResult saved = _connections.saveConn(_state.key, fieldsOf(target().conn));
    if (!saved.ok)
        throw std::runtime_error(saved.error.toStdString());
    co_await keepSecret(currentSecret());
}

QCoro::Task<void> ChannelConnectScreen::keepSecret(TextMap secret)
{
    // The key is copied because the handler below may run after the screen is gone. Exceptions
    // other than VaultError pass on to the caller.
    const QString key = _state.key;
    const publish::ConnectionFields fields = fieldsOf(secret);
    try {
        co_await _connections.saveSecret(key, fields);
    } catch (const platform::VaultError& e) {
        // The store holds them in memory; the storage note already says so. (The vault's
        // messages carry no secret.)
        qCInfo(lcUi).noquote() << "channel" << key << "secrets kept for this run only:" << e.message();
    }
}

void ChannelConnectScreen::saveConn(const TextMap& conn)
{
    // The new values are kept in _state even when saving fails; the status then tells the user
    // why.
    _state.conn = conn;
    const publish::PublishConnections::SaveResult saved = _connections.saveConn(_state.key, fieldsOf(conn));
    if (!saved.ok) {
        _state.status = l10n::tr(QStringLiteral("Не вышло"), QStringLiteral("Failed")) + QStringLiteral(": ")
                        + scrub(data::failureReason(saved.error));
        _state.statusError = true;
    }
    sync();
}

// The actions are named before they are awaited: GCC 12 destroys a lambda temporary of a
// co_await expression twice.
QCoro::Task<void> ChannelConnectScreen::check()
{
    std::function<QCoro::Task<void>()> action = [this] { return checkInner(); };
    co_await run(std::move(action));
}

// Saves first, then asks the publisher, then stores whatever fields the check returned. It throws
// on failure, so it has to run inside run(), as both check() and login() arrange.
QCoro::Task<void> ChannelConnectScreen::checkInner()
{
    const QPointer<ChannelConnectScreen> self(this);
    if (apiRefused())
        throw publish::PublishError(publish::botApiRule());
    co_await persist();
    if (!self || !alive())
        co_return;
    publish::Publisher* p = publisher();
    if (!p)
        co_return;
    // The store and key are captured apart from the screen, so secrets renewed after the screen is
    // gone are still saved.
    publish::PublishConnections* connections = &_connections;
    const QString key = _state.key;
    const publish::Publisher::SecretsCallback save = [self, connections, key](const TextMap& renewed) {
        if (self)
            self->_state.secret = renewed;
        startDetached(connections->saveSecret(key, fieldsOf(renewed)), QStringLiteral("renewed channel secrets"));
    };
    // Named copies stay in the coroutine frame for the whole wait, even if check() takes its
    // arguments by reference.
    const publish::PublishTarget current = target();
    const TextMap secret = currentSecret();
    const publish::CheckResult result = co_await p->check(current, secret, save);
    if (!self || !alive())
        co_return;
    // The fields are read again after the wait, so edits made during the check are kept, except
    // where the result supplies the same key.
    TextMap conn = target().conn;
    for (const auto& [k, value] : result.fields)
        conn.set(k, value);
    _state.conn = conn;
    const publish::PublishConnections::SaveResult saved = _connections.saveConn(key, fieldsOf(conn));
    if (!saved.ok)
        throw std::runtime_error(saved.error.toStdString());
    _state.status = QStringLiteral("✓ ") + result.message;
    _state.statusError = false;
}

QCoro::Task<void> ChannelConnectScreen::login()
{
    std::function<QCoro::Task<void>()> action = [this] { return loginInner(); };
    co_await run(std::move(action));
}

QCoro::Task<void> ChannelConnectScreen::loginInner()
{
    const QPointer<ChannelConnectScreen> self(this);
    _state.pasteHint.clear();
    _card->field()->clear();
    _state.status = l10n::tr(QStringLiteral("Страница входа открыта в браузере — войдите и разрешите доступ…"),
                             QStringLiteral("The sign-in page is open in the browser — sign in and allow access…"));
    _state.statusError = false;
    sync();
    // Saving before the sign-in means typed client keys are kept even if the user abandons it.
    co_await persist();
    if (!self || !alive())
        co_return;
    publish::Publisher* p = publisher();
    if (!p)
        co_return;
    const publish::PublishTarget current = target();
    const TextMap given = currentSecret();
    const TextMap fresh = co_await p->login(current, given);
    if (!self || !alive())
        co_return;
    // The returned map replaces the secrets whole; keys still in the form are laid over it again
    // by currentSecret(). It is saved before the check, so a failing check does not lose the
    // sign-in.
    _state.secret = fresh;
    co_await keepSecret(fresh);
    if (!self || !alive())
        co_return;
    co_await checkInner();
}

QCoro::Task<void> ChannelConnectScreen::disconnect()
{
    const QPointer<ChannelConnectScreen> self(this);
    // Both the map and the fields have to be emptied, since currentSecret() merges them: text left
    // in a field would count as connected and be saved again by the next persist().
    _state.secret = TextMap();
    for (const QString& key : screenSecretKeys())
        if (QLineEdit* edit = field(key))
            edit->clear();
    sync();
    QString failure;
    try {
        co_await keepSecret(TextMap());
    } catch (const std::exception& e) {
        failure = scrub(failed(e));
    }
    if (!self || !alive())
        co_return;
    if (failure.isEmpty()) {
        _state.status = l10n::tr(QStringLiteral("Отключено: ключи этого канала стёрты с компьютера."),
                                 QStringLiteral("Disconnected: this channel’s keys are erased from the computer."));
        _state.statusError = false;
    } else {
        qCWarning(lcUi).noquote() << "channel" << _state.key << "disconnect failed:" << failure;
        _state.status = failure;
        _state.statusError = true;
    }
    sync();
}

QCoro::Task<void> ChannelConnectScreen::done()
{
    const QPointer<ChannelConnectScreen> self(this);
    std::function<QCoro::Task<void>()> action = [this]() -> QCoro::Task<void> {
        if (apiRefused())
            throw publish::PublishError(publish::botApiRule());
        co_await persist();
    };
    // run() does not rethrow, so statusError is how a failure shows. It is reset at the start of
    // each run, so an older error does not keep the screen open.
    co_await run(std::move(action));
    if (!self || !alive() || _state.statusError)
        co_return;
    // Pops only while this screen is on top, so another page pushed over it is not removed by
    // mistake.
    if (ui::PageStack* stack = ui::PageStack::of(this); stack && stack->top() == this)
        stack->pop();
    else if (isWindow())
        close();
}

void ChannelConnectScreen::acceptPaste()
{
    // The shared pointer keeps the pending sign-in alive through paste(), even if the holder lets
    // go of it meanwhile.
    const std::shared_ptr<const publish::PendingOAuth> pending = publish::pendingOAuth().value();
    if (!pending)
        return;
    const std::optional<QString> hint = pending->paste(_card->field()->text());
    if (!alive())
        return;
    // No hint means the text was accepted and the field is cleared; otherwise the text stays for
    // correction beside the hint.
    _state.pasteHint = hint.value_or(QString());
    if (!hint)
        _card->field()->clear();
    sync();
}

void ChannelConnectScreen::setAutoPost(bool on)
{
    // Builds on target(), so unsaved edits in the other fields are stored together with the
    // switch.
    TextMap conn = target().conn;
    conn.set(QStringLiteral("auto"), on ? QStringLiteral("1") : QStringLiteral("0"));
    saveConn(conn);
}

void ChannelConnectScreen::loadCategories()
{
    // The cast gives null both for a missing publisher and for one of another type.
    auto* rutube = dynamic_cast<publish::RutubePublisher*>(publisher());
    if (!rutube)
        return;
    // The lambda captures nothing and takes its values as parameters: those are copied into the
    // coroutine frame, while captures would die with the temporary lambda at the first suspension.
    startDetached([](QPointer<ChannelConnectScreen> self, publish::RutubePublisher* p) -> QCoro::Task<void> {
        QList<std::pair<QString, QString>> list;
        try {
            list = co_await p->categories();
        } catch (const std::exception& e) {
            qCInfo(lcUi).noquote() << "RuTube categories not loaded:" << e.what();
            co_return;
        }
        if (!self || !self->alive())
            co_return;
        self->_state.categories = list;
        self->sync();
    }(QPointer<ChannelConnectScreen>(this), rutube),
                  QStringLiteral("RuTube categories"));
}

// ---- closing

void ChannelConnectScreen::closeScreen()
{
    if (_state.closed)
        return;
    // Set before the cancel below, which may resume the waiting sign-in at once. The flag also
    // makes a second call, from the destructor after a hide, do nothing.
    _state.closed = true;
    _bot->stop();
    // A sign-in still waiting ends as cancelled (its action sees the closed flag).
    if (const std::shared_ptr<const publish::PendingOAuth> pending = publish::pendingOAuth().value())
        pending->cancel();
}

void ChannelConnectScreen::showEvent(QShowEvent* event)
{
    // Keeps a hide that comes before the first show from closing the screen. Spontaneous hides,
    // such as minimising the window, do not close it either.
    _shown = true;
    QWidget::showEvent(event);
}

void ChannelConnectScreen::hideEvent(QHideEvent* event)
{
    // Taken off the page stack, or its own window closed.
    if (_shown && !event->spontaneous())
        closeScreen();
    QWidget::hideEvent(event);
}

void ChannelConnectScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    else if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        sync();
    QWidget::changeEvent(event);
}

// ---- showing

QCoro::Task<void> showChannelConnect(QWidget* context, Channel channel)
{
    ChannelConnectOptions options;
    co_await showChannelConnect(context, std::move(channel), std::move(options));
}

QCoro::Task<void> showChannelConnect(QWidget* context, Channel channel, ChannelConnectOptions options)
{
    // The screen has no parent yet; the page stack takes it, or else WA_DeleteOnClose deletes it.
    // The wait below depends on that deletion.
    auto* screen = new ChannelConnectScreen(std::move(channel), std::move(options));
    // A relay of its own hears the page go (an awaiter on the page itself would not).
    const std::unique_ptr<QObject, DeleteLater> relay(new QObject);
    // Renaming the relay from its empty name to "closed" emits objectNameChanged, which is the
    // signal awaited at the end.
    QObject::connect(screen, &QObject::destroyed, relay.get(),
                     [r = relay.get()] { r->setObjectName(QStringLiteral("closed")); });
    ui::PageStack* stack = ui::PageStack::of(context);
    // A dialog over the page (the project properties) steps aside while the page is up.
    QPointer<QWidget> dialog = context && stack && context->window() != stack->window() ? context->window() : nullptr;
    if (stack) {
        if (dialog)
            dialog->hide();
        stack->push(screen);
    } else {
        qCWarning(lcUi) << "no page stack for the channel connection; it opens as its own window";
        screen->setAttribute(Qt::WA_DeleteOnClose);
        // Without a stack nothing else would handle the back button, so it closes the window. This
        // needs the PageBar to exist once the constructor has finished.
        QObject::connect(screen->findChild<ui::PageBar*>()->backButton(), &QToolButton::clicked, screen,
                         &QWidget::close);
        screen->resize(960, 760);
        screen->show();
    }
    co_await qCoro(relay.get(), &QObject::objectNameChanged);
    // The dialog may have been deleted during the wait, in which case the QPointer is null.
    if (dialog)
        dialog->show();
}

} // namespace ui
