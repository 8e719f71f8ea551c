// The widgets of the channel connection screen: made once per platform by build(), their
// fixed texts set by retranslate(), everything else shown by sync().
#include "app/ui/common/plain_label.h"
#include "app/ui/publishing/channel_connect_screen.h"

#include "app/core/detached.h"
#include "app/core/platform/system_open.h"
#include "app/core/theme.h"
#include "app/l10n/tr.h"
#include "app/models/platform_info.h"
#include "app/services/publish/sign_in/pending_oauth.h"
#include "app/services/publish/publish_connections.h"
#include "app/services/publish/platforms/publish_platform.h"
#include "app/services/publish/publisher.h"
#include "app/services/publish/platforms/tiktok_publisher.h"
#include "app/services/publish/platforms/x_publisher.h"
#include "app/services/yandex/yandex_account.h"
#include "app/ui/common/dialogs.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/page_stack.h"
#include "app/ui/common/palette.h"
#include "app/ui/common/status_chip.h"
#include "app/ui/common/widgets.h"
#include "app/ui/publishing/channel_sign_in_card.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using namespace core;
using namespace models;

namespace channel_layout {

// Makes a wrapping label; `selectable` lets the user mark text with the mouse, for lines worth
// copying such as instructions and errors.
QLabel* label(QWidget* parent, const char* name, bool selectable = false)
{
    auto* l = new ui::PlainLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setWordWrap(true);
    if (selectable)
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

QLabel* muted(QWidget* parent, const char* name)
{
    QLabel* l = label(parent, name);
    l->setProperty("role", "muted");
    ui::setTextSize(l, 12.5);
    return l;
}

// QColor::name() yields #rrggbb, so any transparency of the colour is dropped.
void paint(QLabel* l, const QColor& c)
{
    ui::setStyleSheetOnce(l, QStringLiteral("color: %1;").arg(c.name())); // a sync paints it again
}

// The literals are UTF-8 in the source, so they are decoded as such before the interface language
// picks one.
QString t(const char* ru, const char* en)
{
    return l10n::tr(QString::fromUtf8(ru), QString::fromUtf8(en));
}

// The key is what gets saved in the connection under "button"; the two texts are display labels
// and may change freely without affecting saved channels.
struct StoryButton {
    const char* key;
    const char* ru;
    const char* en;
};
// "watch" has to stay first: fill() falls back to index 0 for an unknown key, and the list's
// handler saves "watch" when an entry has no key.
constexpr StoryButton storyButtons[] = {
    {"watch", "Смотреть", "Watch"},       {"open", "Открыть", "Open"},   {"go_to", "Перейти", "Go to"},
    {"learn_more", "Подробнее", "Learn more"}, {"more", "Ещё", "More"}, {"play", "Играть", "Play"},
    {"install", "Установить", "Install"}, {"read", "Читать", "Read"},   {"view", "Посмотреть", "View"},
};

// Fills the list with `entries` (label, value) unless it holds them; selects `current`.
void fill(QComboBox* list, const QList<std::pair<QString, QString>>& entries, const QString& current)
{
    // Compares labels as well as values, so a language change refills the list while an ordinary
    // sync leaves its entries alone.
    bool same = list->count() == entries.size();
    for (int i = 0; same && i < list->count(); ++i)
        same = list->itemText(i) == entries[i].first && list->itemData(i).toString() == entries[i].second;
    // Clearing and refilling moves the current index several times; blocked signals keep those
    // steps from looking like choices.
    const QSignalBlocker quiet(list);
    if (!same) {
        list->clear();
        for (const auto& [text, value] : entries)
            list->addItem(text, value);
    }
    // findData() gives -1 for a value that is not listed, which becomes the first entry. With the
    // story buttons, "play" selects index 5 and an unset value selects index 0.
    const int at = list->findData(current);
    list->setCurrentIndex(at >= 0 ? at : 0);
}

} // namespace channel_layout

using namespace channel_layout;

namespace ui {

// Builds one labelled input with its own success and error lines and registers it in _fields. The
// returned reference points into that list, so the next makeField() call may invalidate it.
ChannelConnectScreen::Field& ChannelConnectScreen::makeField(const QString& key, QWidget* parent, QVBoxLayout* layout,
                                                              bool obscured)
{
    Field f;
    f.key = key;
    f.row = new QWidget(parent);
    f.row->setObjectName(QStringLiteral("fieldRow_") + key);
    auto* column = new QVBoxLayout(f.row);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(4);
    f.label = new ui::PlainLabel(f.row);
    ui::setTextSize(f.label, 12.5);
    f.edit = new QLineEdit(f.row);
    f.edit->setObjectName(QStringLiteral("field_") + key);
    f.label->setBuddy(f.edit); // the field's accessible name
    if (obscured)
        f.edit->setEchoMode(QLineEdit::Password);
    // Both lines start without text; syncFields() fills them and hides whichever is empty.
    f.okLine = label(f.row, "fieldOk");
    paint(f.okLine, ui::green);
    f.errorLine = label(f.row, "fieldError");
    paint(f.errorLine, ui::red);
    column->addWidget(f.label);
    column->addWidget(f.edit);
    column->addWidget(f.okLine);
    column->addWidget(f.errorLine);
    layout->addWidget(f.row);
    // The key decides where the starting text comes from: secrets are kept apart from the ordinary
    // connection values, so a new secret field must also be listed in screenSecretKeys().
    const bool isSecret = screenSecretKeys().contains(key);
    f.edit->setText(isSecret ? _state.secret.value(key) : _state.conn.value(key));
    // The VK stories channel has a "token" field too, but it belongs to a community and not to a
    // bot, so its edits just refresh the screen.
    const bool lookup = key == u"token" && (_channel.platform == u"telegram" || _channel.platform == u"max");
    // textEdited fires for the user's typing and not for setText(), so filling a field from code
    // starts no lookup. The handler captures no reference to `f`, which is a local copy about to
    // go out of scope.
    connect(f.edit, &QLineEdit::textEdited, this, [this, lookup] {
        if (lookup)
            _bot->tokenChanged();
        else
            sync();
    });
    _fields << f;
    return _fields.last();
}

// Makes the widgets in the order they appear from top to bottom. It has to run before
// retranslate() and sync(), which use the pointers set here without making anything themselves.
void ChannelConnectScreen::build()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _bar = new ui::PageBar(this);
    _done = new QPushButton(this);
    _done->setObjectName(QStringLiteral("doneButton"));
    _done->setProperty("role", "filled");
    // A click handler cannot wait for a coroutine, so the action is started detached, with a name
    // to tell it by.
    connect(_done, &QPushButton::clicked, this, [this] { startDetached(done(), QStringLiteral("channel: done")); });
    _bar->addTrailing(_done);
    layout->addWidget(_bar);
    auto* line = new QFrame(this);
    line->setProperty("role", "divider");
    layout->addWidget(line);

    auto* area = new QScrollArea(this);
    area->setObjectName(QStringLiteral("channelScroll"));
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto* holder = new QWidget(area);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(24, 16, 24, 32);
    auto* body = new QWidget(holder);
    body->setObjectName(QStringLiteral("channelBody"));
    body->setMaximumWidth(720);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // The stretches 1:100:1 give the body nearly the whole width until it meets its maximum of
    // 720; the rest is then shared by both sides. With 1020 pixels available inside the margins,
    // 300 are left over, 150 on each side.
    row->addStretch(1);
    row->addWidget(body, 100);
    row->addStretch(1);
    area->setWidget(holder);
    layout->addWidget(area, 1);

    // A channel posted by hand gets three texts and nothing else, and the widgets below are not
    // made. retranslate() and sync() therefore return early on the same condition, and code added
    // to them for the other widgets has to come after that return.
    if (handPosted()) {
        // The order matters: retranslate() addresses these labels by index as notice, reason and
        // hint.
        for (const char* name : {"handNotice", "handWhy", "handHint"})
            _handTexts << label(body, name, true);
        ui::setTextSize(_handTexts[0], 14, QFont::Bold);
        for (QLabel* text : _handTexts)
            column->addWidget(text);
        column->addStretch(1);
        return;
    }
    _howTitle = new ui::SectionTitle(QString(), nullptr, body);
    _setup = label(body, "setupText", true);
    _limits = muted(body, "limitsText");
    column->addWidget(_howTitle);
    column->addWidget(_setup);
    column->addWidget(_limits);
    const QString& p = _channel.platform;
    // Has to match the number of rows syncCopyRows() prepares: two for VK Video, one for X and for
    // TikTok, none for the others. A row without a frame here would not be shown.
    const int copyRows = p == u"vkvideo" ? 2 : (p == u"x" || p == u"tiktok") ? 1 : 0;
    for (int i = 0; i < copyRows; ++i) {
        auto* frame = new QFrame(body);
        frame->setObjectName(QStringLiteral("copyRow%1").arg(i));
        auto* h = new QHBoxLayout(frame);
        h->setContentsMargins(0, 0, 0, 0);
        QLabel* text = label(frame, "copyText", true);
        text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        auto* copy = new QToolButton(frame);
        copy->setObjectName(QStringLiteral("copyButton"));
        copy->setAutoRaise(true);
        // Looks the value up at the moment of the click, because syncCopyRows() may have changed
        // it since. The property holds the bare value: a row reading "Base domain: localhost"
        // copies "localhost".
        connect(copy, &QToolButton::clicked, this, [this, i] {
            const QString text = _copyRows[i].first->property("value").toString();
            startDetached(ui::copyText(this, text), QStringLiteral("copy"));
        });
        h->addWidget(text, 1);
        h->addWidget(copy);
        column->addWidget(frame);
        _copyRows << std::pair<QLabel*, QWidget*>{text, copy};
    }
    // Called at this point so that the platform's own inputs stand between the instructions and
    // the common buttons.
    buildPlatformFields(column);

    auto* buttons = new QHBoxLayout;
    _connect = new QPushButton(body);
    _connect->setObjectName(QStringLiteral("connectButton"));
    _connect->setProperty("role", "filled");
    _check = new QPushButton(body);
    _check->setObjectName(QStringLiteral("checkButton"));
    _disconnect = new QPushButton(body);
    _disconnect->setObjectName(QStringLiteral("disconnectButton"));
    connect(_connect, &QPushButton::clicked, this, [this] { startDetached(login(), QStringLiteral("channel: sign-in")); });
    connect(_check, &QPushButton::clicked, this, [this] { startDetached(check(), QStringLiteral("channel: check")); });
    connect(_disconnect, &QPushButton::clicked, this,
            [this] { startDetached(disconnect(), QStringLiteral("channel: disconnect")); });
    buttons->addWidget(_connect);
    buttons->addWidget(_check);
    buttons->addWidget(_disconnect);
    buttons->addStretch(1);
    column->addLayout(buttons);
    _progress = new QProgressBar(body);
    _progress->setObjectName(QStringLiteral("busyBar"));
    // A range of 0 to 0 makes Qt draw a moving bar without a percentage, since the length of these
    // actions is unknown.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(3);
    column->addWidget(_progress);
    _card = new ChannelSignInCard(body);
    connect(_card, &ChannelSignInCard::accepted, this, &ChannelConnectScreen::acceptPaste);
    // The pending sign-in is looked up at the click, as it may have ended since the card was
    // drawn; the local copy of the pointer holds it while it is cancelled.
    connect(_card, &ChannelSignInCard::cancelled, this, [] {
        if (const auto pending = publish::pendingOAuth().value())
            pending->cancel();
    });
    column->addWidget(_card);
    // Shares its place with the status line: sync() shows this text while there is no status, so
    // the two do not appear together.
    _notReady = label(body, "notReady", true);
    paint(_notReady, ui::red);
    _statusLine = label(body, "statusLine", true);
    column->addWidget(_notReady);
    column->addWidget(_statusLine);
    _auto = new ui::SwitchRow(body);
    _auto->setObjectName(QStringLiteral("autoPost"));
    connect(_auto, &ui::SwitchRow::toggled, this, &ChannelConnectScreen::setAutoPost);
    column->addWidget(_auto);
    _storage = muted(body, "storageNote");
    column->addWidget(_storage);
    column->addStretch(1);
}

// Adds the inputs that differ by platform. Widgets made here exist for some platforms and not for
// others, so code elsewhere has to test the platform or the pointer before using them.
void ChannelConnectScreen::buildPlatformFields(QVBoxLayout* column)
{
    // The column is the layout installed on the body, so its parent widget is the body itself.
    QWidget* body = column->parentWidget();
    const QString& p = _channel.platform;
    // Shared by Telegram and MAX. It captures locals by reference, which is fine as it is called
    // before this function returns; the click handler inside outlives the function and captures
    // just `this`.
    const auto chatList = [&] {
        _chats = new BotChatRows(body);
        column->addWidget(_chats);
        connect(_chats, &BotChatRows::picked, this, [this](int i) {
            if (_channel.platform == u"telegram") {
                // The index comes from the rows on screen, so it is checked against the current
                // list, which may have become shorter. Either branch passes a copy, so later list
                // changes do not reach the running pick.
                if (i < _state.bot.found.size())
                    startDetached(_bot->pickTelegram(_state.bot.found[i]), QStringLiteral("pick a chat"));
            } else if (i < _state.bot.maxChats.size()) {
                startDetached(_bot->pickMax(_state.bot.maxChats[i]), QStringLiteral("pick a chat"));
            }
        });
        _channelLine = label(body, "channelLine", true);
        column->addWidget(_channelLine);
    };
    if (p == u"telegram") {
        makeField(QStringLiteral("token"), body, column, true);
        auto* addRow = new QHBoxLayout;
        _addBot = new QPushButton(body);
        _addBot->setObjectName(QStringLiteral("addBotButton"));
        connect(_addBot, &QPushButton::clicked, this, [this] {
            // The address needs the bare username: "@clip_bot" becomes "clip_bot". A display name
            // has no "@" and is passed on unchanged.
            const QString name = _state.bot.botName.startsWith(u'@') ? _state.bot.botName.mid(1) : _state.bot.botName;
            const QString address = publish::telegramAddToChannelUrl(name);
            // An opener given in the options takes the place of the system browser call.
            if (_options.openAddress)
                _options.openAddress(address);
            else
                platform::openWebAddress(address);
            // Watching starts together with opening the address, so the bot's new channel can be
            // noticed while the user is still in Telegram.
            _bot->startWatching();
        });
        _spinner = new ui::Spinner(14, 2, body);
        _waiting = label(body, "waitingLine");
        _waiting->setWordWrap(false);
        addRow->addWidget(_addBot);
        addRow->addWidget(_spinner);
        addRow->addWidget(_waiting);
        addRow->addStretch(1);
        column->addLayout(addRow);
        _addHint = muted(body, "addBotHint");
        column->addWidget(_addHint);
        chatList();
        _fit = new ui::SwitchRow(body);
        _fit->setObjectName(QStringLiteral("fitSwitch"));
        // Saved as text, "1" or "0". syncTelegram() takes "1" as on and anything else as off, so a
        // connection without the key starts with compression off.
        connect(_fit, &ui::SwitchRow::toggled, this, [this](bool on) {
            TextMap conn = target().conn;
            conn.set(QStringLiteral("fit"), on ? QStringLiteral("1") : QStringLiteral("0"));
            saveConn(conn);
        });
        column->addWidget(_fit);
        // These two inputs live in a body of their own so that the tile can fold them away. They
        // are still registered in _fields, which is how pickTelegram() can write a picked id into
        // "chat" while the tile is closed.
        auto* manualBody = new QWidget(body);
        auto* manualColumn = new QVBoxLayout(manualBody);
        manualColumn->setContentsMargins(0, 0, 0, 0);
        makeField(QStringLiteral("chat"), manualBody, manualColumn, false);
        makeField(QStringLiteral("api"), manualBody, manualColumn, false);
        _manual = new ui::ExpandableTile(manualBody, body);
        _manual->setObjectName(QStringLiteral("manualChannel"));
        connect(_manual, &ui::ExpandableTile::expandedChanged, this, [this] { sync(); });
        column->addWidget(_manual);
    } else if (p == u"max") {
        makeField(QStringLiteral("token"), body, column, true);
        _maxHint = muted(body, "maxBotHint");
        column->addWidget(_maxHint);
        _refresh = new QPushButton(body);
        _refresh->setObjectName(QStringLiteral("refreshChats"));
        // Goes through start() and not startDetached(), because findMaxChats() throws when the
        // token is missing and leaves its outcome in the status.
        connect(_refresh, &QPushButton::clicked, this, [this] {
            start([this] { return _bot->findMaxChats(); }, "channel: MAX chats");
        });
        column->addWidget(_refresh, 0, Qt::AlignLeft);
        chatList();
    } else if (p == u"vkstories") {
        makeField(QStringLiteral("token"), body, column, true);
        _listLabel = new ui::PlainLabel(body);
        _list = new QComboBox(body);
        _list->setObjectName(QStringLiteral("storyButton"));
        // `activated` is emitted when the user chooses an entry and not when code sets the index,
        // so the selection made by fill() during a sync saves nothing.
        connect(_list, &QComboBox::activated, this, [this](int i) {
            TextMap conn = target().conn;
            const QString key = _list->itemData(i).toString();
            conn.set(QStringLiteral("button"), key.isEmpty() ? QStringLiteral("watch") : key);
            saveConn(conn);
        });
        column->addWidget(_listLabel);
        column->addWidget(_list, 0, Qt::AlignLeft);
        _communityLine = label(body, "communityLine", true);
        column->addWidget(_communityLine);
    } else if (p == u"youtube") {
        makeField(QStringLiteral("client_id"), body, column, false);
        makeField(QStringLiteral("client_secret"), body, column, true);
    } else if (p == u"vkvideo") {
        makeField(QStringLiteral("client_id"), body, column, false);
        makeField(QStringLiteral("group_id"), body, column, false);
    } else if (p == u"x") {
        // An edit in these inputs calls sync(), which works out the return address in the copy row
        // again. The user registers that address with the platform, so it has to keep up with the
        // port.
        makeField(QStringLiteral("client_id"), body, column, false);
        makeField(QStringLiteral("port"), body, column, false);
    } else if (p == u"tiktok") {
        makeField(QStringLiteral("client_key"), body, column, false);
        // Obscured like the tokens; the client key beside it is shown in plain text.
        makeField(QStringLiteral("client_secret"), body, column, true);
        makeField(QStringLiteral("port"), body, column, false);
    } else if (p == u"rutube") {
        // The two warnings behave differently: sync() hides the first once the user is signed in
        // to Yandex, while nothing in this code hides the second.
        _yandexWarning = label(body, "yandexWarning");
        paint(_yandexWarning, ui::red);
        _rutubeWarning = label(body, "rutubeWarning");
        paint(_rutubeWarning, ui::red);
        _listLabel = new ui::PlainLabel(body);
        _list = new QComboBox(body);
        _list->setObjectName(QStringLiteral("videoCategory"));
        connect(_list, &QComboBox::activated, this, [this](int i) {
            TextMap conn = target().conn;
            const QString id = _list->itemData(i).toString();
            // Falls back to "13", the same default sync() uses for a connection without a
            // category; the two have to change together.
            conn.set(QStringLiteral("category"), id.isEmpty() ? QStringLiteral("13") : id);
            saveConn(conn);
        });
        column->addWidget(_yandexWarning);
        column->addWidget(_rutubeWarning);
        column->addWidget(_listLabel);
        column->addWidget(_list, 0, Qt::AlignLeft);
    }
}

// Sets the texts that depend on the language alone and ends with sync() for those that also depend
// on the state. Calling it again after a language change needs no rebuilding of widgets.
void ChannelConnectScreen::retranslate()
{
    const QString platform = platformOf(_channel.platform).name();
    _done->setText(t("Готово", "Done"));
    if (handPosted()) {
        const publish::PublishPlatform* row = publish::publishPlatform(_channel.platform);
        _handTexts[0]->setText(t("Clipforge не выкладывает сюда сам.", "Clipforge does not post here by itself."));
        // The platform may have no entry in the table, in which case the reason stays blank.
        _handTexts[1]->setText(row ? row->manualWhy() : QString());
        _handTexts[2]->setText(t("В календаре у таких роликов — тексты для копирования и кнопка «Открыть %1».",
                                 "In the calendar such videos have texts to copy and an “Open %1” button.")
                                   .arg(platform));
        sync();
        return;
    }
    _howTitle->setText(t("Как подключить", "How to connect"));
    // The order of the tests matters: cases bound to a platform come before the general ones. A
    // "token" that is neither Telegram's nor MAX's gets the community label, and a "client_id"
    // that is neither YouTube's nor VK Video's gets the X label.
    for (Field& f : _fields) {
        const QString& k = f.key;
        const QString& p = _channel.platform;
        QString hint;
        if (k == u"token" && p == u"telegram") {
            f.label->setText(t("Токен бота", "Bot token"));
            hint = QStringLiteral("123456789:AAH…");
        } else if (k == u"token" && p == u"max") {
            f.label->setText(t("Токен бота MAX", "MAX bot token"));
        } else if (k == u"token") {
            f.label->setText(t("Ключ доступа сообщества", "Community access key"));
        } else if (k == u"chat") {
            f.label->setText(t("Канал", "Channel"));
            hint = t("@имя_канала или -100…", "@channel_name or -100…");
        } else if (k == u"api") {
            f.label->setText(t("Адрес Bot API (необязательно)", "Bot API address (optional)"));
            hint = QString::fromLatin1(publish::TelegramPublisher::publicApi);
        } else if (k == u"client_id" && p == u"youtube") {
            f.label->setText(QStringLiteral("Client ID (Desktop app)"));
        } else if (k == u"client_id" && p == u"vkvideo") {
            f.label->setText(t("ID приложения VK ID", "VK ID app ID"));
        } else if (k == u"client_id") {
            f.label->setText(t("Client ID приложения X", "X app Client ID"));
        } else if (k == u"client_secret") {
            // Used by both YouTube and TikTok, hence no platform test.
            f.label->setText(QStringLiteral("Client secret"));
        } else if (k == u"client_key") {
            f.label->setText(QStringLiteral("Client key"));
        } else if (k == u"group_id") {
            f.label->setText(t("Сообщество", "Community"));
            hint = t("короткое имя или номер", "short name or number");
        } else if (k == u"port") {
            f.label->setText(t("Порт адреса возврата", "Callback port"));
            hint = QStringLiteral("53682");
        }
        // Set for every field, so one without a hint gets an empty placeholder.
        f.edit->setPlaceholderText(hint);
    }
    // Made for Telegram alone, together with the waiting line and the hint, so one pointer test
    // covers the three.
    if (_addBot) {
        _addBot->setText(t("Добавить бота в канал", "Add the bot to a channel"));
        _waiting->setText(t("Жду, куда бота добавят…", "Waiting for the bot to be added…"));
        _addHint->setText(t("Откроется Telegram: выберите канал — бот станет администратором с правом публиковать. "
                            "Бот уже в канале? Опубликуйте в канале любое сообщение — Clipforge его заметит.",
                            "Telegram opens: pick the channel — the bot becomes its admin allowed to post. The bot is "
                            "already there? Post any message in the channel — Clipforge will notice it."));
    }
    if (_refresh)
        _refresh->setText(t("Обновить список каналов", "Refresh the channel list"));
    // Two platforms share this label and its list: RuTube for categories, VK stories for the
    // button.
    if (_listLabel)
        _listLabel->setText(_channel.platform == u"rutube"
                                ? t("Категория роликов", "Video category")
                                : t("Кнопка в истории (ведёт в сообщество)", "Story button (leads to the community)"));
    // Both warnings are made in the same branch of buildPlatformFields(), so testing one pointer
    // is enough.
    if (_rutubeWarning) {
        _yandexWarning->setText(t("Сначала войдите в Яндекс (Настройки → Облако): RuTube забирает ролик по ссылке на "
                                  "файл в папке Clipforge на Диске.",
                                  "First sign in to Yandex (Settings → Cloud): RuTube fetches the video via a link to "
                                  "the file in the Clipforge folder on Disk."));
        _rutubeWarning->setText(t("Вход в RuTube пока есть только в Clipforge для macOS: на Windows и Linux у "
                                  "приложения нет встроенного браузера. Здесь RuTube выкладывается вручную.",
                                  "Sign-in to RuTube is so far only in Clipforge for macOS: on Windows and Linux the "
                                  "app has no built-in browser. Here RuTube is posted by hand."));
    }
    // The connect button is left out here because its text depends on whether the channel is
    // connected; sync() sets it.
    _check->setText(t("Проверить", "Check"));
    _disconnect->setText(t("Отключить", "Disconnect"));
    sync();
}

// Shows the current state in the existing widgets. Edits, finished actions and the discovery
// coroutines all call it, often with little changed, so each step has to be repeatable and must
// not start an action.
void ChannelConnectScreen::sync()
{
    const QString platform = platformOf(_channel.platform).name();
    _bar->setTitle(t("Выкладка", "Publishing") + QStringLiteral(" · ") + platform + QStringLiteral(" · ") + _channel.name);
    // Set before the early return because the button exists on hand-posted screens as well.
    _done->setEnabled(!_state.busy);
    if (handPosted())
        return;
    const publish::PublishPlatform* row = publish::publishPlatform(_channel.platform);
    // Target and secret are read once here, so the main part of this pass works with the same
    // values.
    const publish::PublishTarget current = target();
    const TextMap secret = currentSecret();
    const bool isConnected = connected();
    _setup->setText(row->setup());
    _limits->setText(row->limits());
    _limits->setVisible(!row->limits().isEmpty());
    syncCopyRows();
    syncFields();
    // This and the MAX step return at once on other platforms, so both can be called without a
    // test.
    syncTelegram();
    syncMax();
    const QString& p = _channel.platform;
    if (p == u"vkstories") {
        // Built in each pass because the labels follow the interface language; fill() keeps the
        // list as it is when nothing differs.
        QList<std::pair<QString, QString>> entries;
        for (const StoryButton& b : storyButtons)
            entries << std::pair{t(b.ru, b.en), QString::fromLatin1(b.key)};
        fill(_list, entries, current.conn.value(QStringLiteral("button")));
        const QString title = current.conn.value(QStringLiteral("title"));
        _communityLine->setText(t("Сообщество", "Community") + QStringLiteral(": ") + title);
        _communityLine->setVisible(!title.isEmpty());
    }
    if (p == u"rutube") {
        // A check given in the options takes precedence over the shared Yandex account.
        const bool signedIn =
            _options.yandexSignedIn ? _options.yandexSignedIn() : yandex::YandexAccount::instance().signedIn();
        _yandexWarning->setVisible(!signedIn);
        const QString selected = current.conn.value(QStringLiteral("category"), QStringLiteral("13"));
        QList<std::pair<QString, QString>> entries;
        for (const auto& [id, name] : _state.categories)
            entries << std::pair{name, id};
        // Until categories are loaded, a single entry stands in, carrying the saved id as its
        // value. With "7" saved, choosing that entry saves "7" again, so the setting is not lost.
        if (entries.isEmpty())
            entries << std::pair{t("Разное", "Miscellaneous"), selected};
        fill(_list, entries, selected);
    }
    const publish::Publisher* publisherOf = publisher();
    // A missing publisher and one without a sign-in both hide the button; the null test has to
    // come first.
    _connect->setVisible(publisherOf && publisherOf->hasSignIn());
    _connect->setText(isConnected ? t("Подключить заново", "Connect again") : t("Подключить", "Connect"));
    _connect->setEnabled(!_state.busy);
    // There is nothing to check before the channel is connected, so the button stays visible but
    // disabled until then.
    _check->setEnabled(!_state.busy && isConnected);
    _disconnect->setVisible(isConnected);
    _disconnect->setEnabled(!_state.busy);
    _progress->setVisible(_state.busy);
    // The shared pointer is held in a local so that the raw pointer handed to the card stays valid
    // during the call; it is null when no sign-in is under way.
    const std::shared_ptr<const publish::PendingOAuth> pending = publish::pendingOAuth().value();
    _card->sync(pending.get(), platform, _state.pasteHint);
    const QString notReady = secret.value(QStringLiteral("not_ready"));
    _notReady->setText(notReady);
    // A status is news about the latest action and takes precedence over this standing notice.
    _notReady->setVisible(_state.status.isEmpty() && !notReady.isEmpty());
    _statusLine->setText(_state.status);
    // Red or green follows statusError, so code that sets a status has to set that flag too, or
    // the new text keeps the colour of the previous one.
    paint(_statusLine, _state.statusError ? ui::red : ui::green);
    _statusLine->setVisible(!_state.status.isEmpty());
    // The platform's selfSchedules flag changes the explanation and not the switch, whose position
    // comes from the stored connections under this channel's key.
    _auto->sync(t("Выкладывать по расписанию", "Post on schedule"),
                row->selfSchedules
                    ? t("Ролик загружается заранее и выходит в назначенное время силами %1 — Clipforge в этот момент "
                        "можно не держать открытым.",
                        "The video is uploaded in advance and goes out at the set time by %1 itself — Clipforge need "
                        "not be open then.")
                          .arg(platform)
                    : t("В назначенное время ролик выкладывает Clipforge — в этот момент он должен быть открыт. "
                        "Пропустил срок больше чем на 30 минут — сам не выложит, спросит вас.",
                        "At the set time Clipforge posts the video — it must be open then. If it misses the time by "
                        "more than 30 minutes, it asks you instead."),
                _connections.autoPost(_state.key));
    _storage->setText(t("Ключи хранятся только на этом компьютере (%1) — не в проекте и не на Диске. Подключение "
                        "действует для этого канала во всех проектах.",
                        "Keys stay only on this computer (%1) — not in the project or on Disk. The connection works "
                        "for this channel in every project.")
                          .arg(_connections.storage()));
}

// Writes the addresses the user has to enter in the platform's developer settings. X and TikTok
// derive theirs from the current target, so the text can change between calls; the VK Video values
// are fixed.
void ChannelConnectScreen::syncCopyRows()
{
    const publish::PublishTarget current = target();
    QList<std::pair<QString, QString>> rows; // label, value
    const QString& p = _channel.platform;
    if (p == u"x")
        rows << std::pair{t("Адрес возврата", "Callback URI"), publish::XPublisher::redirectFor(current)};
    else if (p == u"tiktok")
        rows << std::pair{QStringLiteral("Redirect URI"), publish::TikTokPublisher::redirectFor(current)};
    else if (p == u"vkvideo")
        rows << std::pair{t("Базовый домен", "Base domain"), QStringLiteral("localhost")}
             << std::pair{t("Доверенный Redirect URL", "Trusted Redirect URL"), QStringLiteral("http://localhost")};
    // Bounded by both lists, so a platform without copy rows passes through with no work, and a
    // mismatch with build() leaves rows unfilled without reading past the end.
    for (int i = 0; i < int(rows.size()) && i < int(_copyRows.size()); ++i) {
        QLabel* text = _copyRows[i].first;
        text->setText(rows[i].first + QStringLiteral(": ") + rows[i].second);
        // The bare value is kept beside the visible text, because the copy button must not include
        // the label.
        text->setProperty("value", rows[i].second);
        // The pair stores a plain QWidget pointer, but build() puts a QToolButton there, which
        // makes the static cast valid. Another widget type in build() would break it.
        auto* copy = static_cast<QToolButton*>(_copyRows[i].second);
        copy->setIcon(ui::materialIcon(QStringLiteral("content_copy"), 16, ui::IconTone::text));
        copy->setToolTip(t("Скопировать: ", "Copy: ") + rows[i].first);
    }
}

// Fills the lines under the inputs. A found bot gives, for example, "✓ Bot @clip_bot" under the
// token; a refused API address puts the rule under its own field.
void ChannelConnectScreen::syncFields()
{
    const bool apiBad = apiRefused();
    for (Field& f : _fields) {
        QString ok;
        QString error;
        // The platform is tested because the VK stories token shares the key but has no bot to
        // report on.
        if (f.key == u"token" && (_channel.platform == u"telegram" || _channel.platform == u"max")) {
            if (!_state.bot.botName.isEmpty())
                ok = QStringLiteral("✓ ") + t("Бот", "Bot") + u' ' + _state.bot.botName;
            error = _state.bot.botError;
        } else if (f.key == u"api" && apiBad) {
            error = publish::botApiRule();
        }
        // Written for every field, including those with nothing to say, so a message from an
        // earlier pass disappears once its cause is gone.
        f.okLine->setText(ok);
        f.okLine->setVisible(!ok.isEmpty());
        f.errorLine->setText(error);
        f.errorLine->setVisible(!error.isEmpty());
    }
}

void ChannelConnectScreen::syncTelegram()
{
    if (_channel.platform != u"telegram")
        return;
    const BotDiscoveryState& bot = _state.bot;
    const bool named = !bot.botName.isEmpty();
    // Hidden until the lookup has named the bot, because the address the button opens is built
    // from that name.
    _addBot->setVisible(named);
    _addHint->setVisible(named);
    _spinner->setVisible(bot.watching);
    _waiting->setVisible(bot.watching);
    // Taken from the current theme in each pass, so the spinner follows a theme change.
    _spinner->setColor(ThemeX::current().cs.primary);
    _chats->sync(_bot->telegramRows(), !_state.busy);
    const QString title = target().conn.value(QStringLiteral("title"));
    _channelLine->setText(t("Канал", "Channel") + QStringLiteral(": ") + title);
    // Stands in for the list: a channel saved earlier is shown by its title until chats are found,
    // after which the marked row shows the choice.
    _channelLine->setVisible(!title.isEmpty() && bot.found.isEmpty());
    _fit->sync(t("Ужимать до 50 МБ", "Compress to 50 MB"),
               t("Бот отправляет в Telegram файлы не больше 50 МБ. Выключено — больший ролик не уходит, и Clipforge "
                 "говорит об этом; включено — уходит ужатая копия (качество ниже).",
                 "A bot sends files of at most 50 MB to Telegram. Off — a larger video is not sent and Clipforge says "
                 "so; on — a compressed copy goes (lower quality)."),
               target().conn.value(QStringLiteral("fit")) == u"1");
    // A refused API address forces the tile open, since the field and its error are inside.
    // Otherwise the tile's present state is passed back, so a sync does not fold up what the user
    // opened.
    _manual->sync(t("Вписать канал вручную", "Enter the channel by hand"), _manual->expanded() || apiRefused());
}

void ChannelConnectScreen::syncMax()
{
    if (_channel.platform != u"max")
        return;
    const BotDiscoveryState& bot = _state.bot;
    // The bot's name is part of the sentence, so the text is set here and not in retranslate(),
    // and the line below hides it while the name is empty.
    _maxHint->setText(t("Добавьте %1 в канал администратором с правом писать — канал появится здесь сам.",
                        "Add %1 to the channel as an admin allowed to write — the channel shows up here by itself.")
                          .arg(bot.botName));
    _maxHint->setVisible(!bot.botName.isEmpty());
    _refresh->setEnabled(!_state.busy);
    _chats->sync(_bot->maxRows(), !_state.busy);
    const TextMap conn = target().conn;
    const QString chatId = conn.value(QStringLiteral("chat_id"));
    const QString title = conn.value(QStringLiteral("title"));
    // A chat without a title is shown by its id, so a saved choice with the id "123" and no title
    // reads "Channel: 123".
    _channelLine->setText(t("Канал", "Channel") + QStringLiteral(": ") + (title.isEmpty() ? chatId : title));
    // Depends on the id where Telegram's line depends on the title, because here an untitled chat
    // still has something to show.
    _channelLine->setVisible(!chatId.isEmpty() && bot.maxChats.isEmpty());
}

} // namespace ui
