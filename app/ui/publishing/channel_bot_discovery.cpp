/*
 * Finds the chats a Telegram or MAX bot can post to and puts the chosen one into the connection
 * screen's state. A token edit restarts a debounce timer, its lookup names the bot, and a success
 * without a saved chat_id starts the Telegram watch loop or the MAX poll timer. Both fill lists in
 * the screen's BotDiscoveryState, from which the row builders derive what the list widget draws.
 * The screen owns the discovery object, so a coroutine that goes on after a wait tests its
 * QPointer to the screen before touching a member.
 */
#include "app/ui/publishing/channel_bot_discovery.h"

#include "app/core/detached.h"
#include "app/l10n/tr.h"
#include "app/services/publish/platforms/max_publisher.h"
#include "app/services/publish/publish_connections.h"
#include "app/services/publish/publish_errors.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/palette.h"
#include "app/ui/common/plain_label.h"
#include "app/ui/common/ui_log.h"
#include "app/ui/common/widgets.h"
#include "app/ui/publishing/channel_connect_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <qcoro/qcorotimer.h>

using namespace core;
using namespace models;

using namespace std::chrono_literals;

namespace bot_discovery {

class QtScreenTimer : public ui::ScreenTimer {
public:
    QtScreenTimer(std::chrono::milliseconds delay, bool repeat, std::function<void()> run) : _timer(new QTimer)
    {
        _timer->setSingleShot(!repeat);
        QObject::connect(_timer, &QTimer::timeout, _timer, [run = std::move(run)] { run(); });
        _timer->start(delay);
    }
    // The timer has no parent, so this is what frees it. Stopping it first prevents another
    // timeout while the deferred deletion waits for the event loop; pollTick() relies on the
    // deferral when it resets _poll from inside its own callback.
    ~QtScreenTimer() override
    {
        _timer->stop();
        _timer->deleteLater(); // it may be running its own callback
    }
    void stop() override { _timer->stop(); }

private:
    QTimer* _timer;
};

// For exceptions other than PublishError, whose bare text needs a lead-in; a PublishError's
// message is shown as it is.
QString failedText(const std::exception& e)
{
    return l10n::tr(QStringLiteral("Не вышло"), QStringLiteral("Failed")) + QStringLiteral(": ") + QString::fromUtf8(e.what());
}

} // namespace bot_discovery

namespace ui {

// The default when ChannelBotDiscovery is given an empty factory.
ScreenTimerFactory qtScreenTimers()
{
    return [](std::chrono::milliseconds delay, bool repeat, std::function<void()> run) -> std::unique_ptr<ScreenTimer> {
        return std::make_unique<bot_discovery::QtScreenTimer>(delay, repeat, std::move(run));
    };
}

// ---- the rows

BotChatRows::BotChatRows(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("botChats"));
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(4);
}

// Rows are compared field by field, so a moved mark also rebuilds the list. The enabled state is
// applied on every call, because the screen can become busy while the rows stay the same.
void BotChatRows::sync(const QList<Row>& rows, bool enabled)
{
    if (rows != _rows) {
        // A click on one of these buttons can lead back here through picked() and the screen's
        // sync, so they are hidden now and deleted later, not destroyed inside their own signal.
        for (QWidget* made : _made) {
            made->hide();
            made->deleteLater();
        }
        _made.clear();
        _rows = rows;
        for (int i = 0; i < int(rows.size()); ++i) {
            const Row& r = rows[i];
            auto* button = new QPushButton(this);
            button->setObjectName(QStringLiteral("chat_") + r.id);
            button->setProperty("role", "text");
            button->setCursor(Qt::PointingHandCursor);
            auto* line = new QHBoxLayout(button);
            line->setContentsMargins(8, 6, 8, 6);
            line->setSpacing(10);
            QLabel* mark = ui::iconLabel(r.marked ? QStringLiteral("radio_button_checked")
                                                  : QStringLiteral("radio_button_unchecked"),
                                         20, button);
            mark->setObjectName(r.marked ? QStringLiteral("marked") : QStringLiteral("unmarked"));
            auto* texts = new QVBoxLayout;
            texts->setSpacing(0);
            auto* title = new ui::PlainLabel(r.title, button);
            title->setObjectName(QStringLiteral("chatTitle"));
            auto* detail = new ui::PlainLabel(r.detail, button);
            detail->setObjectName(QStringLiteral("chatDetail"));
            ui::setTextSize(detail, 11.5);
            if (r.refused)
                detail->setStyleSheet(QStringLiteral("color: %1;").arg(ui::red.name()));
            else
                detail->setProperty("role", "muted");
            texts->addWidget(title);
            texts->addWidget(detail);
            line->addWidget(mark);
            line->addLayout(texts, 1);
            // QPushButton computes its size from its own text and icon, both empty here, so the
            // height comes from the labels: 18 and 15 pixels give 18 + 15 + 14 = 47, of which 12
            // are the layout's margins.
            button->setMinimumHeight(title->sizeHint().height() + detail->sizeHint().height() + 14);
            // The index can be captured by value because any change of the rows makes all buttons
            // anew.
            connect(button, &QPushButton::clicked, this, [this, i] { Q_EMIT picked(i); });
            _layout->addWidget(button);
            _made << button;
        }
    }
    for (QWidget* made : _made)
        made->setEnabled(enabled);
    setVisible(!_rows.isEmpty());
}

// ---- discovery

ChannelBotDiscovery::ChannelBotDiscovery(ChannelConnectScreen& screen, ScreenTimerFactory timers)
    : _screen(screen), _timers(timers ? std::move(timers) : qtScreenTimers())
{
}

ChannelBotDiscovery::~ChannelBotDiscovery() = default;

// Reads the screen, so after a wait the QPointer must be tested first: a closed screen may still
// exist, a destroyed one may not be asked.
bool ChannelBotDiscovery::alive() const
{
    return !_screen._state.closed;
}

// Null when the channel is on another platform or its publisher is of another type; callers use
// that as the platform test.
publish::TelegramPublisher* ChannelBotDiscovery::telegram() const
{
    return _screen._channel.platform == u"telegram" ? dynamic_cast<publish::TelegramPublisher*>(_screen.publisher())
                                                    : nullptr;
}

publish::MaxPublisher* ChannelBotDiscovery::max() const
{
    return _screen._channel.platform == u"max" ? dynamic_cast<publish::MaxPublisher*>(_screen.publisher()) : nullptr;
}

// Prevents future ticks but does not interrupt a coroutine that is already waiting; that one ends
// at its next alive() test, once the closed flag is set.
void ChannelBotDiscovery::stop()
{
    _debounce.reset();
    _poll.reset();
}

// Replacing the timer restarts the delay: edits at 0 and 500 ms lead to one lookup, at 1200 ms.
void ChannelBotDiscovery::tokenChanged()
{
    _debounce.reset();
    BotDiscoveryState& bot = _screen._state.bot;
    bot.botName.clear();
    bot.botError.clear();
    _screen.sync();
    _debounce = _timers(700ms, false, [this] { startDetached(lookupBot(), QStringLiteral("bot lookup")); });
}

QCoro::Task<void> ChannelBotDiscovery::lookupBot()
{
    const QPointer<ChannelConnectScreen> self(&_screen);
    // The token is remembered so that the answer can be matched against the field after the wait.
    const QString token = _screen.tokenText();
    if (token.isEmpty() || !alive() || _screen.apiRefused())
        co_return;
    publish::TelegramPublisher* tg = telegram();
    publish::MaxPublisher* mx = max();
    if (!tg && !mx)
        co_return;
    QString failure;
    std::pair<QString, QString> me;
    try {
        if (tg)
            me = co_await tg->bot(_screen.target(), token);
        else
            me = co_await mx->bot(token);
        // Tested before the secret is kept, so an answer for an outdated token is neither stored
        // nor shown. If the field went from A to B during the request, A's answer ends here and B
        // has its own lookup.
        if (!self || !alive() || _screen.tokenText() != token)
            co_return;
        // A vault that cannot take the token keeps it for this run: the lookup goes on.
        co_await _screen.keepSecret(_screen.currentSecret());
    } catch (const publish::PublishError& e) {
        failure = e.message();
    } catch (const std::exception& e) {
        failure = bot_discovery::failedText(e);
    }
    // Keeping the secret was another wait, so the screen has to be tested again.
    if (!self || !alive())
        co_return;
    BotDiscoveryState& bot = _screen._state.bot;
    if (!failure.isEmpty()) {
        bot.botError = _screen.scrub(failure);
        qCWarning(lcUi).noquote() << "bot lookup failed:" << bot.botError;
        _screen.sync();
        co_return;
    }
    // The pair holds the username, then the display name: ("clip_bot", "Clip") becomes
    // "@clip_bot", and ("", "Clip") becomes "Clip".
    bot.botName = me.first.isEmpty() ? me.second : u'@' + me.first;
    bot.botError.clear();
    _screen.sync();
    // A channel that already has a chat_id gets its bot named but starts no search.
    if (_screen.target().conn.value(QStringLiteral("chat_id")).isEmpty()) {
        if (tg)
            startDetached(watchTelegram(), QStringLiteral("telegram watcher"));
        else
            pollMax();
    }
}

// Pressing the button again while a watch runs starts no second loop, since watchTelegram()
// returns at once when bot.watching is set.
void ChannelBotDiscovery::startWatching()
{
    startDetached(watchTelegram(), QStringLiteral("telegram watcher"));
}

QCoro::Task<void> ChannelBotDiscovery::watchTelegram()
{
    const QPointer<ChannelConnectScreen> self(&_screen);
    BotDiscoveryState& bot = _screen._state.bot;
    publish::TelegramPublisher* tg = telegram();
    if (!tg || bot.watching || !alive())
        co_return;
    // Set before the first wait, so a second call sees it. The flag is also the way to end the
    // loop: pickTelegram() clears it after a good check.
    bot.watching = true;
    _screen.sync();
    while (self && alive() && bot.watching) {
        // Read again in every round, so an edited token takes effect with the next poll and an
        // emptied field ends the watch.
        const QString token = _screen.tokenText();
        if (token.isEmpty() || _screen.apiRefused())
            break;
        std::pair<QList<publish::TelegramChat>, qint64> seen;
        QString refusal;
        QString failure;
        try {
            seen = co_await tg->watch(_screen.target(), token, bot.offset);
        } catch (const publish::PublishError& e) {
            refusal = e.message();
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
            // An empty string means success below. Without a substitute text, an exception with an
            // empty what() would pass as an answer and the untouched `seen` would set the offset
            // back to 0.
            if (failure.isEmpty())
                failure = QStringLiteral("error");
        }
        if (!self || !alive())
            co_return;
        const bool failed = !failure.isEmpty();
        if (failed)
            qCWarning(lcUi).noquote() << "telegram watch failed, again in 3 s:" << _screen.scrub(failure);
        if (!refusal.isEmpty()) {
            _screen._state.status = _screen.scrub(refusal);
            _screen._state.statusError = true;
            bot.watching = false;
            break;
        }
        if (failed) {
            // C++ does not allow co_await inside a catch handler, so the failure is recorded there
            // and the pause comes here. The offset is unchanged, so the next round asks from the
            // same place.
            co_await QCoro::sleepFor(3s);
            continue;
        }
        // Stored even when the answer holds no chats, so that the next poll continues from the new
        // position.
        bot.offset = seen.second;
        if (seen.first.isEmpty())
            continue;
        // Merges the news into the known list by id: [A, B] with "B removed" and a new C becomes
        // [A, C]. A known chat is overwritten in place and keeps its position.
        for (const publish::TelegramChat& chat : seen.first) {
            const auto at = std::find_if(bot.found.begin(), bot.found.end(),
                                         [&chat](const publish::TelegramChat& c) { return c.id == chat.id; });
            if (chat.removed) {
                if (at != bot.found.end())
                    bot.found.erase(at);
            } else if (at != bot.found.end()) {
                *at = chat;
            } else {
                bot.found << chat;
            }
        }
        _screen.sync();
        QList<publish::TelegramChat> postable;
        for (const publish::TelegramChat& chat : bot.found)
            if (chat.canPost != false)
                postable << chat;
        // With A postable and B refused, A is picked without asking; with two postable chats the
        // user decides. The chat_id test keeps later rounds from replacing a choice already made.
        if (postable.size() == 1 && _screen.target().conn.value(QStringLiteral("chat_id")).isEmpty())
            co_await pickTelegram(postable.first());
    }
    // Reached when the loop ends with the screen still open; the sync hides the spinner and shows
    // a refusal's status text.
    if (self && alive()) {
        bot.watching = false;
        _screen.sync();
    }
}

// Takes the chat by value: callers pass elements of lists that the watcher may change while
// check() is waiting.
QCoro::Task<void> ChannelBotDiscovery::pickTelegram(publish::TelegramChat chat)
{
    const QPointer<ChannelConnectScreen> self(&_screen);
    if (!alive())
        co_return;
    if (QLineEdit* field = _screen.field(QStringLiteral("chat"))) {
        const QSignalBlocker quiet(field);
        field->setText(chat.id);
        field->deselect();
    }
    // Starts from the current connection so that its other keys, such as "fit", survive the pick.
    TextMap conn = _screen.target().conn;
    conn.set(QStringLiteral("chat"), chat.id);
    conn.set(QStringLiteral("chat_id"), chat.id);
    conn.set(QStringLiteral("title"), chat.title);
    _screen._state.conn = conn;
    _screen.sync();
    co_await _screen.check();
    // A failed check leaves the watch running, so further chats can still turn up.
    if (self && alive() && !_screen._state.statusError)
        _screen._state.bot.watching = false;
}

// The first poll goes out at once and the timer adds the later ones, at 4 s, 8 s and so on.
void ChannelBotDiscovery::pollMax()
{
    _poll.reset();
    startDetached(pollOnce(), QStringLiteral("max channels"));
    _poll = _timers(4s, true, [this] { pollTick(); });
}

// Polling ends once a chat is chosen and the status is not an error. With an error showing, it
// goes on despite a stored chat_id.
void ChannelBotDiscovery::pollTick()
{
    if (!_screen.target().conn.value(QStringLiteral("chat_id")).isEmpty() && !_screen._state.statusError) {
        _poll.reset();
        return;
    }
    startDetached(pollOnce(), QStringLiteral("max channels"));
}

QCoro::Task<void> ChannelBotDiscovery::pollOnce()
{
    const QPointer<ChannelConnectScreen> self(&_screen);
    const QString token = _screen.tokenText();
    publish::MaxPublisher* mx = max();
    if (token.isEmpty() || !alive() || !mx)
        co_return;
    QList<MaxChatRow> chats;
    QString failure;
    try {
        chats = co_await mx->chats(token);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self || !alive())
        co_return;
    if (!failure.isEmpty()) {
        qCInfo(lcUi).noquote() << "max channel poll failed:" << _screen.scrub(failure);
        co_return;
    }
    // Reached after a successful answer, so a failed poll leaves the previous list on the screen.
    _screen._state.bot.maxChats = chats;
    _screen.sync();
    // The list shows chats of all types, but the automatic pick looks at channels: one "channel"
    // beside three other chats is still picked.
    QList<MaxChatRow> channels;
    for (const MaxChatRow& chat : chats)
        if (std::get<2>(chat) == u"channel")
            channels << chat;
    if (channels.size() == 1 && _screen.target().conn.value(QStringLiteral("chat_id")).isEmpty()) {
        // No tick may start another poll while the pick is being checked.
        _poll.reset();
        co_await pickMax(channels.first());
        // A failed check keeps the list refreshing.
        if (self && alive() && _screen._state.statusError && !_poll)
            _poll = _timers(4s, true, [this] { pollTick(); });
    }
}

// Nothing is touched after the final wait, so no QPointer is needed here.
QCoro::Task<void> ChannelBotDiscovery::pickMax(MaxChatRow chat)
{
    if (!alive())
        co_return;
    TextMap conn = _screen.target().conn;
    conn.set(QStringLiteral("chat_id"), std::get<0>(chat));
    conn.set(QStringLiteral("title"), std::get<1>(chat));
    _screen._state.conn = conn;
    _screen.sync();
    co_await _screen.check();
}

// Unlike pollOnce(), it lets exceptions through to the caller, because the user asked for this
// list and an error has to be reported. It changes the state without calling sync() itself.
QCoro::Task<void> ChannelBotDiscovery::findMaxChats()
{
    const QPointer<ChannelConnectScreen> self(&_screen);
    const QString token = _screen.tokenText();
    if (token.isEmpty())
        throw publish::PublishError(l10n::tr(QStringLiteral("Сначала вставьте токен бота."),
                                             QStringLiteral("Paste the bot token first.")));
    publish::MaxPublisher* mx = max();
    if (!mx)
        co_return;
    const QList<MaxChatRow> chats = co_await mx->chats(token);
    if (!self || !alive())
        co_return;
    _screen._state.bot.maxChats = chats;
    if (chats.isEmpty()) {
        _screen._state.status = l10n::tr(QStringLiteral("Бот пока ни в одном чате: добавьте его в канал администратором."),
                                         QStringLiteral("The bot is in no chat yet: add it to the channel as an admin."));
        _screen._state.statusError = true;
    } else {
        _screen._state.status = l10n::tr(QStringLiteral("Выберите канал из списка."), QStringLiteral("Pick the channel from the list."));
        _screen._state.statusError = false;
    }
}

// Keeps the order and count of bot.found, because the index sent by picked() is used directly on
// that list.
QList<BotChatRows::Row> ChannelBotDiscovery::telegramRows() const
{
    const TextMap conn = _screen.target().conn;
    // A stored chat_id wins over the "chat" value; the latter is used when the chat_id key is
    // absent.
    const QString chosen = conn.contains(QStringLiteral("chat_id")) ? conn.value(QStringLiteral("chat_id"))
                                                                    : conn.value(QStringLiteral("chat"));
    QList<BotChatRows::Row> rows;
    for (const publish::TelegramChat& chat : _screen._state.bot.found) {
        BotChatRows::Row row;
        row.id = chat.id;
        row.title = chat.title.isEmpty() ? chat.id : chat.title;
        // A refused chat with the username "clips" reads "@clips · cannot post" in English;
        // without a username the id takes its place.
        row.detail = chat.username.isEmpty() ? chat.id : u'@' + chat.username;
        row.refused = chat.canPost == false;
        if (row.refused)
            row.detail += QStringLiteral(" · ") + l10n::tr(QStringLiteral("нет права публиковать"), QStringLiteral("cannot post"));
        row.marked = !chosen.isEmpty() && chat.id == chosen;
        rows << row;
    }
    return rows;
}

// One row per entry of bot.maxChats in the same order, as the picked index requires. A second line
// reads, for example, "channel · 123".
QList<BotChatRows::Row> ChannelBotDiscovery::maxRows() const
{
    const QString chosen = _screen.target().conn.value(QStringLiteral("chat_id"));
    QList<BotChatRows::Row> rows;
    for (const auto& [id, title, type] : _screen._state.bot.maxChats) {
        BotChatRows::Row row;
        row.id = id;
        row.title = title.isEmpty() ? id : title;
        row.detail = type + QStringLiteral(" · ") + id;
        row.marked = !chosen.isEmpty() && id == chosen;
        rows << row;
    }
    return rows;
}

} // namespace ui
