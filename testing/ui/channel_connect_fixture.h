/*
 * Runs the connection screen against local servers and lets a test play the user, the clock and
 * the browser. SetUp starts the fakes and builds a queue of publishers, most of them aimed at
 * those fakes; open() then makes a screen whose options lead back into the fixture, where timers
 * and opened addresses are only recorded. A test types into fields, fires the recorded timers and
 * spins the event loop until the answers arrive, then reads the screen through the lookup helpers
 * or the stored file. The public answer fields are read at each request, so they can change in the
 * middle of a test.
 */
#pragma once
// The channel connection screen over real publishers that talk to loopback fakes: a
// Telegram Bot API, MAX over TLS with its own authority, and Google's sign-in and API.
// The store is a real channels.json and a vault over memory; the screen's timers are
// recorded so that a test fires them.
#include "app/core/platform/secret_store.h"
#include "app/core/platform/secret_vault.h"
#include "app/services/publish/platforms/max_publisher.h"
#include "app/services/publish/publish_connections.h"
#include "app/services/publish/queue/publish_queue.h"
#include "app/services/publish/platforms/rutube_publisher.h"
#include "app/services/publish/platforms/telegram_publisher.h"
#include "app/services/publish/platforms/tiktok_publisher.h"
#include "app/services/publish/platforms/vk_stories_publisher.h"
#include "app/services/publish/platforms/vk_video_publisher.h"
#include "testing/publish/http_fake.h"
#include "app/services/publish/platforms/x_publisher.h"
#include "app/services/publish/platforms/youtube_publisher.h"
#include "testing/ui/looks.h"
#include "app/ui/publishing/channel_connect_screen.h"
#include "testing/base/test_support.h"

#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QQueue>

namespace channel_testing {

using publish_testing::FakeAnswer;
using publish_testing::FakeRequest;
using publish_testing::HttpFake;
using publish_testing::jsonAnswer;
using testing_support::spinUntil;

// The one token that the Telegram fake's getMe accepts; another one gets 401.
inline const QString goodToken = QStringLiteral("123456789:AAH-good_token");

// What the screen asked for when it started a timer. `stopped` is shared with the
// RecordedScreenTimer the screen holds, so the record shows a stop even after that object is gone.
struct RecordedTimer {
    std::chrono::milliseconds delay;
    bool repeat = false;
    std::function<void()> run;
    std::shared_ptr<bool> stopped;
};

class RecordedScreenTimer : public ui::ScreenTimer {
public:
    explicit RecordedScreenTimer(std::shared_ptr<bool> stopped) : _stopped(std::move(stopped)) {}
    // Dropping the timer counts as stopping it, so a callback into a destroyed screen is not fired
    // by fireOnce().
    ~RecordedScreenTimer() override { *_stopped = true; }
    void stop() override { *_stopped = true; }

private:
    std::shared_ptr<bool> _stopped;
};

class ChannelConnectTest : public ui_testing::EnglishLightTest {
protected:
    void SetUp() override
    {
        EnglishLightTest::SetUp();
        telegramFake.setHandler([this](const FakeRequest& r) { return telegram(r); });
        googleFake.setHandler([this](const FakeRequest& r) { return google(r); });
        // Both fakes listen before the publishers are made, because those take the fakes'
        // addresses as they are built.
        ASSERT_TRUE(telegramFake.listen());
        ASSERT_TRUE(googleFake.listen());
        publish::PublishQueue::Options o;
        // RuTube and VK stories share the Google fake, whose handler answers 404 to addresses it
        // does not know. The VK video and TikTok publishers get no fake address, so tests should
        // not let them send requests.
        o.publishers = {std::make_shared<publish::TelegramPublisher>(telegramFake.url("").toString()),
                        std::make_shared<publish::YoutubePublisher>(youtubeOptions()),
                        std::make_shared<publish::XPublisher>(xOptions()),
                        std::make_shared<publish::RutubePublisher>(googleFake.url("").toString()),
                        std::make_shared<publish::VkStoriesPublisher>(googleFake.url("").toString()),
                        std::make_shared<publish::VkPublisher>(), std::make_shared<publish::TikTokPublisher>()};
        // Without a valid test authority the queue has no MAX publisher, so a MAX test has to
        // check maxReady() first. The call also prepares maxCa, which maxOptions() reads.
        if (maxReady())
            o.publishers.push_back(std::make_shared<publish::MaxPublisher>(maxOptions()));
        o.knownProjects = [] { return QStringList(); };
        o.connections = &connections;
        o.startTimer = [](std::chrono::milliseconds, bool, std::function<void()>) {};
        queue = std::make_unique<publish::PublishQueue>(std::move(o));
    }
    void TearDown() override
    {
        // The screen goes while the queue and connections it uses are alive, and events still
        // pending are handled before the members are destroyed.
        screen.reset();
        QCoreApplication::processEvents();
    }

    ui::ChannelConnectOptions options()
    {
        ui::ChannelConnectOptions o;
        o.queue = queue.get();
        o.connections = &connections;
        o.timers = [this](std::chrono::milliseconds delay, bool repeat, std::function<void()> run) {
            // Each timer gets its own flag, held by both the record and the returned object:
            // stopping one leaves the others running.
            auto stopped = std::make_shared<bool>(false);
            timers << RecordedTimer{delay, repeat, std::move(run), stopped};
            return std::make_unique<RecordedScreenTimer>(stopped);
        };
        o.yandexSignedIn = [] { return false; };
        // Nothing is opened, but the screen is told that it worked. A test takes the address from
        // `opened` and can request it in the browser's place.
        o.openAddress = [this](const QString& a) {
            opened << a;
            return true;
        };
        return o;
    }

    // The id comes from the platform, telegram giving telegram-1, and the default name is the one
    // key() uses; a channel with another name has another key.
    static models::Channel channelOf(const QString& platform, const QString& name = QStringLiteral("News"))
    {
        models::Channel c;
        c.id = platform + QStringLiteral("-1");
        c.platform = platform;
        c.name = name;
        return c;
    }

    // Opens the screen of a `platform` channel, shown at a readable size.
    ui::ChannelConnectScreen& open(const QString& platform)
    {
        // On a second call the new screen is built before the old one is destroyed. Records of the
        // old screen's timers stay in the list, marked as stopped once it lets go of them.
        screen = std::make_unique<ui::ChannelConnectScreen>(channelOf(platform), options());
        screen->resize(900, 1100);
        screen->show();
        return *screen;
    }

    // The open screen in each language and theme, switched live, saved as <name>-<look>-<lang>.
    void shootLooks(const QString& name)
    {
        // The four turns give, for the name tg, tg-light-en, tg-dark-en, tg-light-ru and
        // tg-dark-ru. The switching happens even when no pictures are wanted, since saveShot()
        // alone looks at the folder.
        for (const bool ru : {false, true})
            for (const core::Brightness b : {core::Brightness::light, core::Brightness::dark}) {
                l10n::setUiRu(ru);
                ui::applyTheme(core::buildTheme(b));
                // The language is the application's own setting and not a Qt translator, so the
                // event that makes the screen take up its new texts is sent by hand.
                QEvent change(QEvent::LanguageChange);
                QCoreApplication::sendEvent(screen.get(), &change);
                QCoreApplication::processEvents();
                testing_support::saveShot(screen.get(), QStringLiteral("%1-%2-%3").arg(
                                                            name, b == core::Brightness::dark ? "dark" : "light", ru ? "ru" : "en"));
            }
        // Language and theme are global, so English and light are put back for whatever the test
        // does next.
        l10n::setUiRu(false);
        ui::applyTheme(core::buildTheme(core::Brightness::light));
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(screen.get(), &change);
    }

    QString key(const QString& platform) const { return publish::PublishConnections::keyOf(platform, QStringLiteral("News")); }

    // Types `text` into the field as a user edit.
    static void type(QLineEdit* field, const QString& text)
    {
        ASSERT_TRUE(field);
        // setText() does not emit textEdited, which Qt keeps for user edits, so the signal is
        // emitted separately.
        field->setText(text);
        Q_EMIT field->textEdited(text);
    }

    // Fires the timers that still run and are due once (the debounce).
    void fireOnce()
    {
        // A copy, because a callback may start a timer and so append to `timers` during the loop.
        // The new one waits for the next call.
        const QList<RecordedTimer> due = timers;
        for (const RecordedTimer& t : due)
            if (!t.repeat && !*t.stopped) {
                *t.stopped = true;
                // The flag is set before the call, so a second fireOnce() skips this timer.
                // Repeating timers are left out altogether; a test runs them through their record.
                t.run();
            }
    }

    // Finds a widget by its object name. A missing one fails the test but does not end it, and
    // null is returned.
    template <typename T = QWidget>
    T* part(const char* name) const
    {
        T* w = screen->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(w) << name;
        return w;
    }
    QString status() const
    {
        // isVisibleTo() asks whether the line would show if the screen did, so the text of a
        // hidden line is not reported, while a screen not on display does no harm.
        const QLabel* line = part<QLabel>("statusLine");
        return line && line->isVisibleTo(screen.get()) ? line->text() : QString();
    }
    // Judged by the colour in the line's style sheet, in upper or lower case.
    bool statusRed() const { return part<QLabel>("statusLine")->styleSheet().contains("#e5484d", Qt::CaseInsensitive); }
    // The lines under the field of `key` (ok and error) while shown.
    QString fieldOk(const QString& key) const { return lineOf(key, "fieldOk"); }
    QString fieldError(const QString& key) const { return lineOf(key, "fieldError"); }
    QString lineOf(const QString& key, const char* name) const
    {
        // The name of the line is looked up inside the row of `key`, since several rows may have a
        // line of the same name. An absent row, an absent line and a hidden line all give an empty
        // text.
        QWidget* row = screen->findChild<QWidget*>(QStringLiteral("fieldRow_") + key);
        const QLabel* line = row ? row->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
        return line && line->isVisibleTo(screen.get()) ? line->text() : QString();
    }
    // The titles of the found chats shown, with "*" before the marked one.
    QStringList chatRows() const
    {
        QStringList out;
        // Rows that are absent or hidden give an empty list. A marked chat titled News comes out
        // as *News.
        const ui::BotChatRows* rows = screen->findChild<ui::BotChatRows*>();
        if (!rows || !rows->isVisibleTo(screen.get()))
            return out;
        for (const ui::BotChatRows::Row& r : rows->rows())
            out << (r.marked ? QStringLiteral("*") : QString()) + r.title;
        return out;
    }
    // Null when no button for that chat id exists; unlike part(), this does not fail the test, so
    // absence can be checked.
    QPushButton* chatButton(const QString& id) const
    {
        return screen->findChild<QPushButton*>(QStringLiteral("chat_") + id);
    }
    // The raw text on disk, for checking what was written and what must not be there, such as a
    // token. Empty while there is no file.
    QString storedFile() const
    {
        return QString::fromUtf8(testing_support::readFile(_tmp.filePath("publish/channels.json")));
    }

    // ---- the fakes

    QByteArray methodOf(const FakeRequest& r) const
    {
        // The part after the last slash, so a path ending in /getMe gives getMe whatever token
        // stands before it.
        const QByteArray path = r.path();
        return path.mid(path.lastIndexOf('/') + 1);
    }
    FakeAnswer telegram(const FakeRequest& r)
    {
        const QByteArray method = methodOf(r);
        if (method == "getMe") {
            // getMe alone compares the token; the other methods answer for any token.
            if (r.path() != "/bot" + goodToken.toUtf8() + "/getMe")
                return jsonAnswer(R"({"ok":false,"error_code":401,"description":"Unauthorized"})", 401);
            return jsonAnswer(R"({"ok":true,"result":{"id":42,"is_bot":true,"first_name":"Test","username":"testbot"}})");
        }
        if (method == "getUpdates") {
            // With nothing queued the answer is marked silent, in place of an empty list that
            // would let the screen ask again at once. Each queued answer serves one request.
            if (updates.isEmpty()) {
                FakeAnswer wait;
                wait.silent = true;
                return wait;
            }
            return updates.dequeue();
        }
        if (method == "getChat") // the handler sees the head only: the chat the test expects
            return jsonAnswer(QStringLiteral(R"({"ok":true,"result":{"id":%1,"title":"%2","type":"channel"}})")
                                  .arg(checkedChat.first, checkedChat.second)
                                  .toUtf8());
        if (method == "getChatMember")
            return jsonAnswer(R"({"ok":true,"result":{"status":"administrator","can_post_messages":true}})");
        return jsonAnswer(R"({"ok":false,"description":"Not Found"})", 404);
    }
    // One getUpdates answer with membership updates: chat id, title, status, can post.
    static FakeAnswer memberUpdates(const QList<std::tuple<QString, QString, QString, bool>>& chats, int firstId = 1)
    {
        // Update ids count up from `firstId`: two chats with 1 get 1 and 2, so a following batch
        // should start at 3 to look new. Chat ids go in as bare JSON numbers and titles are not
        // escaped, so a title must hold no quotes or backslashes.
        QStringList items;
        int id = firstId;
        for (const auto& [chat, title, status, canPost] : chats)
            items << QStringLiteral(R"({"update_id":%1,"my_chat_member":{"chat":{"id":%2,"title":"%3","type":"channel"},)"
                                    R"("new_chat_member":{"status":"%4","can_post_messages":%5}}})")
                         .arg(id++)
                         .arg(chat, title, status, canPost ? "true" : "false");
        return jsonAnswer(QStringLiteral(R"({"ok":true,"result":[%1]})").arg(items.join(u',')).toUtf8());
    }

    publish::YoutubePublisher::Options youtubeOptions() const
    {
        // The closing slash is cut because each address below adds its own. The paths must agree
        // with those google() compares.
        const QString base = googleFake.url("/").toString().chopped(1);
        publish::YoutubePublisher::Options o;
        o.authorize = base + "/o/oauth2/v2/auth";
        o.token = base + "/token";
        o.api = base;
        o.upload = base + "/upload";
        return o;
    }
    publish::XPublisher::Options xOptions() const
    {
        // These addresses lie on the Google fake under /x, where google() has no answer but 404.
        const QString base = googleFake.url("/").toString().chopped(1);
        publish::XPublisher::Options o;
        o.authorize = base + "/x/authorize";
        o.api = base + "/x";
        return o;
    }
    FakeAnswer google(const FakeRequest& r)
    {
        // The target may carry a query, so the sign-in and channel addresses are compared by their
        // beginning, while the token address must match whole. With browserAnswers off, a sign-in
        // request falls through to 404.
        const QByteArray target = r.target;
        if (target.startsWith("/o/oauth2/v2/auth") && browserAnswers)
            return publish_testing::signInRedirect(r, "c");
        if (target == "/token")
            return tokenAnswer;
        if (target.startsWith("/youtube/v3/channels"))
            return FakeAnswer::of(200, R"({"items":[{"id":"UC1","snippet":{"title":"Lab"}}]})");
        return FakeAnswer::of(404);
    }

    bool maxReady()
    {
        // The authority is made once; later calls give the stored result, a failed one too. TLS
        // and the handler are set before the fake listens, and it does not listen when the
        // certificates are not valid.
        if (!maxCa) {
            maxCa = publish_testing::makeTestCa(certs.path());
            if (maxCa->isValid()) {
                maxFake.useTls(maxCa->server, maxCa->serverKey);
                maxFake.setHandler([this](const FakeRequest& r) { return max(r); });
                maxFake.listen();
            }
        }
        return maxCa->isValid();
    }
    // Needs an earlier maxReady(), since maxCa is read without a check. The authority goes in
    // through the context, as no system list knows it.
    publish::MaxPublisher::Options maxOptions() const
    {
        publish::MaxPublisher::Options o;
        o.api = maxFake.url("/").toString().chopped(1);
        o.context = QList<QSslCertificate>{maxCa->ca};
        return o;
    }
    FakeAnswer max(const FakeRequest& r)
    {
        const QByteArray path = r.path();
        if (path == "/me")
            return jsonAnswer(R"({"user_id":7,"name":"Max Bot","username":"maxbot"})");
        if (path == "/chats")
            return jsonAnswer(maxChats);
        // Compared before the /chats/ case, because /chats/5/members/me begins with that too and
        // would be answered as a chat.
        if (path.endsWith("/members/me"))
            return jsonAnswer(maxCanWrite ? R"({"is_admin":true,"permissions":["write"]})"
                                          : R"({"is_admin":true,"permissions":["read"]})");
        // The id is what follows the 7 characters of /chats/, so /chats/55 gives chat_id 55. It is
        // written as a bare number.
        if (path.startsWith("/chats/"))
            return jsonAnswer("{\"chat_id\":" + path.mid(7) + R"(,"type":"channel","title":"One"})");
        return FakeAnswer::of(404, "{}");
    }

    // Secrets are kept in memory, so a test leaves the system's own secret store alone.
    std::shared_ptr<platform::SecretVault> vault = std::make_shared<platform::SecretVault>(
        std::make_shared<core::MemorySecretStore>(), QStringLiteral("Clipforge/channel-test"));
    publish::PublishConnections connections{{_tmp.filePath(QStringLiteral("publish")), vault}};
    HttpFake telegramFake;
    HttpFake googleFake;
    HttpFake maxFake;
    QTemporaryDir certs;
    std::optional<publish_testing::TestCa> maxCa;
    QByteArray maxChats = R"({"chats":[]})";
    bool maxCanWrite = true;
    // Answers for getUpdates, first in, first out; fill it before the request that should receive
    // one.
    QQueue<FakeAnswer> updates;
    std::pair<QString, QString> checkedChat{QStringLiteral("-1001"), QStringLiteral("Chan")}; // getChat's answer
    bool browserAnswers = true;
    FakeAnswer tokenAnswer = FakeAnswer::of(200, R"({"access_token":"a1","refresh_token":"r1","expires_in":3600})");
    // Holds a pointer to `connections`, which is declared earlier and so outlives it.
    std::unique_ptr<publish::PublishQueue> queue;
    QList<RecordedTimer> timers;
    QStringList opened;
    // Declared last and so destroyed first, before the timer list and queue that its options refer
    // to.
    std::unique_ptr<ui::ChannelConnectScreen> screen;
};

} // namespace channel_testing
