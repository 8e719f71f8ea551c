#pragma once
// The channel connection screen: a full page over the current one that connects one
// channel of a project to its platform. It shows how to set the platform up, takes the
// platform's keys and settings, signs in through the browser (channel_sign_in_card.h),
// finds a Telegram or MAX bot's channels (channel_bot_discovery.h), checks, disconnects
// and switches posting on schedule.
//
// Connections belong to the computer: everything is read and written through the
// connection store under the channel's key, public settings in channels.json, secrets in
// the credential store. Fields are made once and never refilled; sync() shows the state.
//
// Errors: an action (check, sign-in, Done, the MAX channel list) that fails shows the
// PublishError's message, or "Failed: <text>", in red on the status line; every failure
// text shown or logged has the channel's secrets taken out (publish::redactSecrets).
// Secrets that the credential store cannot take are no failure: the store keeps them
// until the program closes, as the storage note says.
#include "app/models/channel.h"
#include "app/models/text_map.h"
#include "app/ui/publishing/channel_bot_discovery.h"

#include <QList>
#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <utility>

namespace publish {
class PublishConnections;
} // namespace publish
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
namespace ui {

class ChannelSignInCard;

} // namespace ui
namespace publish {
class Publisher;
class PublishQueue;
}
namespace ui {

class ExpandableTile;
class PageBar;
class SectionTitle;
class Spinner;
class SwitchRow;

struct ChannelConnectOptions {
    publish::PublishQueue* queue = nullptr;     // PublishQueue::instance() when null
    publish::PublishConnections* connections = nullptr; // PublishConnections::instance() when null
    ScreenTimerFactory timers;                  // Qt timers when empty
    std::function<bool()> yandexSignedIn;       // the program's Yandex account when empty
    std::function<bool(const QString&)> openAddress; // platform::openWebAddress when empty
};

struct ChannelConnectState {
    QString key;   // the connection key
    models::TextMap conn;  // public settings as last kept
    models::TextMap secret; // secrets as last kept
    QString status;
    bool statusError = false;
    bool busy = false;
    bool closed = false;
    QString pasteHint;
    BotDiscoveryState bot;
    QList<std::pair<QString, QString>> categories; // RuTube: id, name
};

class ChannelConnectScreen : public QWidget {
    Q_OBJECT
public:
    ChannelConnectScreen(models::Channel channel, ChannelConnectOptions options = {}, QWidget* parent = nullptr);
    ~ChannelConnectScreen() override;

    const ChannelConnectState& state() const { return _state; }
    const models::Channel& channel() const { return _channel; }
    void sync();

    // The views of the current values: stored maps with the fields' trimmed texts over them.
    publish::PublishTarget target() const;
    models::TextMap currentSecret() const;
    bool connected() const;
    // The field of a settings key; null when the platform has none.
    QLineEdit* field(const QString& key) const;
    // The typed token, trimmed.
    QString tokenText() const;
    // The Bot API address typed is one the token may not go to.
    bool apiRefused() const;

    // The actions (tests call them as the buttons do).
    QCoro::Task<void> check();
    QCoro::Task<void> login();
    QCoro::Task<void> disconnect();
    QCoro::Task<void> done();
    void acceptPaste();
    void setAutoPost(bool on);

    // `text` without the channel's secrets (stored and typed).
    QString scrub(const QString& text) const;

    // The closing steps (the page was taken off); idempotent.
    void closeScreen();

protected:
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend class ChannelBotDiscovery;
    struct Field {
        QString key;
        QWidget* row = nullptr;
        QLabel* label = nullptr;
        QLineEdit* edit = nullptr;
        QLabel* okLine = nullptr;
        QLabel* errorLine = nullptr;
    };

    void retranslate();
    void build();
    void buildPlatformFields(QVBoxLayout* column);
    Field& makeField(const QString& key, QWidget* parent, QVBoxLayout* layout, bool obscured);
    void syncFields();
    void syncTelegram();
    void syncMax();
    void syncCopyRows();
    QStringList screenSecretKeys() const;
    publish::Publisher* publisher() const;
    bool handPosted() const;
    // Runs one action: busy flag, status line, failures worded and scrubbed.
    QCoro::Task<void> run(std::function<QCoro::Task<void>()> action);
    QCoro::Task<void> checkInner();
    QCoro::Task<void> loginInner();
    QCoro::Task<void> persist();
    // Saves the secrets; a vault that cannot take them leaves them kept for this run.
    QCoro::Task<void> keepSecret(models::TextMap secret);
    void saveConn(const models::TextMap& conn);
    void start(std::function<QCoro::Task<void>()> action, const char* what);
    void loadCategories();
    bool alive() const { return !_state.closed; }

    models::Channel _channel;
    ChannelConnectOptions _options;
    publish::PublishConnections& _connections;
    publish::PublishQueue& _queue;
    ChannelConnectState _state;
    std::unique_ptr<ChannelBotDiscovery> _bot;
    bool _shown = false;

    ui::PageBar* _bar = nullptr;
    QPushButton* _done = nullptr;
    QList<QLabel*> _handTexts;
    ui::SectionTitle* _howTitle = nullptr;
    QLabel* _setup = nullptr;
    QLabel* _limits = nullptr;
    QList<std::pair<QLabel*, QWidget*>> _copyRows; // the text, the copy button
    QList<Field> _fields;
    // Telegram and MAX
    QPushButton* _addBot = nullptr;
    ui::Spinner* _spinner = nullptr;
    QLabel* _waiting = nullptr;
    QLabel* _addHint = nullptr;
    BotChatRows* _chats = nullptr;
    QLabel* _channelLine = nullptr;
    ui::SwitchRow* _fit = nullptr;
    ui::ExpandableTile* _manual = nullptr;
    QPushButton* _refresh = nullptr;
    QLabel* _maxHint = nullptr;
    // VK Stories and RuTube
    QLabel* _listLabel = nullptr;
    QComboBox* _list = nullptr;
    QLabel* _communityLine = nullptr;
    QLabel* _yandexWarning = nullptr;
    QLabel* _rutubeWarning = nullptr;
    // Common
    QPushButton* _connect = nullptr;
    QPushButton* _check = nullptr;
    QPushButton* _disconnect = nullptr;
    QProgressBar* _progress = nullptr;
    ChannelSignInCard* _card = nullptr;
    QLabel* _notReady = nullptr;
    QLabel* _statusLine = nullptr;
    ui::SwitchRow* _auto = nullptr;
    QLabel* _storage = nullptr;
};

// Pushes the screen of `channel` onto the main window's page stack (PageStack::of
// `context`, also from a dialog over that window, which is hidden while the page is up
// and shown again after) and completes once it is closed; "←" closes it without saving.
// Without a page stack it opens as a window of its own.
QCoro::Task<void> showChannelConnect(QWidget* context, models::Channel channel);
QCoro::Task<void> showChannelConnect(QWidget* context, models::Channel channel, ChannelConnectOptions options);

} // namespace ui
