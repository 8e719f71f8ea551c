#pragma once
// The bot half of the channel connection screen, for Telegram and MAX: the bot token is
// looked up 700 ms after the last edit, stored once the platform knows it, and then the
// bot's channels are found (Telegram: back-to-back long polls of the bot's updates; MAX:
// its chat list every 4 seconds) so that the user picks one, or the only one is picked.
//
// Everything runs on the interface thread. Every step looks at the screen's closed flag
// after each wait; a lookup answer for a token that has changed since is dropped. Lookup
// failures go under the token field, watcher failures that are PublishErrors to the
// status line (other failures are retried after 3 s), poll failures nowhere.
#include "app/services/publish/platforms/telegram_publisher.h"

#include <QFrame>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <tuple>

namespace ui {

class ChannelConnectScreen;

} // namespace ui
class QVBoxLayout;
namespace publish {
class MaxPublisher;
}

namespace ui {

// A started timer; stop() or destroying it means it never runs again.
class ScreenTimer {
public:
    virtual ~ScreenTimer() = default;
    virtual void stop() = 0;
};
// Runs `run` once after `delay`, or every `delay` when `repeat`.
using ScreenTimerFactory =
    std::function<std::unique_ptr<ScreenTimer>(std::chrono::milliseconds delay, bool repeat, std::function<void()> run)>;
// Qt timers.
ScreenTimerFactory qtScreenTimers();

// One MAX chat: id, title, type (MaxPublisher's rows).
using MaxChatRow = std::tuple<QString, QString, QString>;

// What the bot half shows: the screen's state holds it.
struct BotDiscoveryState {
    QString botName;  // "@user", or the display name; empty until a lookup succeeded
    QString botError; // the last lookup's failure
    QList<publish::TelegramChat> found; // Telegram, in the order first seen, ids unique
    bool watching = false;
    qint64 offset = 0;
    QList<MaxChatRow> maxChats;
};

// The list of found chats: a radio mark, the title and a small second line per row;
// `picked(index)` when a row is tapped. Rows are made anew only when their texts change.
class BotChatRows : public QWidget {
    Q_OBJECT
public:
    struct Row {
        QString id;
        QString title;
        QString detail;
        bool marked = false;
        bool refused = false; // the second line in red
        bool operator==(const Row&) const = default;
    };
    explicit BotChatRows(QWidget* parent = nullptr);
    void sync(const QList<Row>& rows, bool enabled);
    const QList<Row>& rows() const { return _rows; }

Q_SIGNALS:
    void picked(int index);

private:
    QVBoxLayout* _layout;
    QList<Row> _rows;
    QList<QWidget*> _made;
};

// The lookup, the watcher and the poller of one screen, which owns it.
class ChannelBotDiscovery {
public:
    ChannelBotDiscovery(ChannelConnectScreen& screen, ScreenTimerFactory timers);
    ~ChannelBotDiscovery();

    // An edit of the token field: forget the bot, look it up again 700 ms later.
    void tokenChanged();
    // The lookup now (also at opening with a stored token).
    QCoro::Task<void> lookupBot();
    // "Add the bot to a channel" opened: watch for it (Telegram).
    void startWatching();
    QCoro::Task<void> pickTelegram(publish::TelegramChat chat);
    QCoro::Task<void> pickMax(MaxChatRow chat);
    // "Refresh the channel list", inside the screen's action.
    QCoro::Task<void> findMaxChats();
    // Stops the timers (the screen closes).
    void stop();

    // The rows of the found chats as the screen lists them.
    QList<BotChatRows::Row> telegramRows() const;
    QList<BotChatRows::Row> maxRows() const;

private:
    QCoro::Task<void> watchTelegram();
    void pollMax();
    void pollTick();
    QCoro::Task<void> pollOnce();
    publish::TelegramPublisher* telegram() const;
    publish::MaxPublisher* max() const;
    bool alive() const;

    ChannelConnectScreen& _screen;
    ScreenTimerFactory _timers;
    std::unique_ptr<ScreenTimer> _debounce;
    std::unique_ptr<ScreenTimer> _poll;
};

} // namespace ui
