// The channel connection screen: keys and settings, the bot lookup and the discovery of
// a bot's channels, the check, disconnect and posting on schedule.
#include "testing/ui/channel_connect_fixture.h"

#include "app/services/publish/redact_secrets.h"
#include "app/ui/common/page_stack.h"
#include "app/ui/common/widgets.h"

#include <QComboBox>
#include <QDialog>
#include <QToolButton>
#include <QMutex>
#include <QTcpServer>

using namespace channel_testing;

namespace {

// Each test puts one channel's screen in front of local fake servers, types into its fields, fires
// the delayed lookup by hand and turns the event loop until the text or state it waits for
// appears. Then it compares what the screen shows with what the connection store holds. Fake
// answers and stored values have to be in place before the step that asks for them, since a lookup
// can lead straight on to discovery and a check.
class ChannelConnect : public ChannelConnectTest {};

// Every edit starts a fresh timer and stops the one before it, so a lookup goes out only for the
// text that stood when typing ended.
TEST_F(ChannelConnect, BurstsOfTypingMakeOneLookupForTheFinalTokenWhichIsStored)
{
    ui::ChannelConnectScreen& s = open("telegram");
    QLineEdit* token = s.field("token");
    type(token, "1");
    type(token, "12345");
    // The spaces show that the token is trimmed: the store is later compared with the bare token.
    type(token, " " + goodToken + " ");
    // Three edits leave three records, because stopped timers stay in the list: 0 and 1 are
    // stopped, 2 is live. The count is asserted because the next lines index into it.
    ASSERT_EQ(timers.size(), 3);
    EXPECT_EQ(timers[0].delay, std::chrono::milliseconds(700));
    EXPECT_TRUE(*timers[0].stopped && *timers[1].stopped && !*timers[2].stopped);
    // Typed is enough to count as connected, before anything is saved.
    EXPECT_TRUE(part<QPushButton>("checkButton")->isEnabled());
    EXPECT_TRUE(part<QPushButton>("disconnectButton")->isVisibleTo(&s));
    EXPECT_FALSE(part<QPushButton>("connectButton")->isVisibleTo(&s));
    fireOnce();
    ASSERT_TRUE(spinUntil([&] { return !fieldOk("token").isEmpty(); }));
    EXPECT_EQ(fieldOk("token"), "✓ Bot @testbot");
    // The getUpdates polls also begin with "/bot", so they are subtracted to leave the lookups
    // alone. With one lookup and two polls under way, 3 − 2 = 1.
    EXPECT_EQ(telegramFake.requestsTo("/bot").size() - telegramFake.requestsTo("/bot" + goodToken.toUtf8() + "/getUpdates").size(), 1);
    EXPECT_EQ(connections.secret(key("telegram")).value("token"), goodToken);
    // No channel is chosen: the watcher waits for the bot to be added.
    EXPECT_TRUE(spinUntil([&] { return s.state().bot.watching; }));
    EXPECT_TRUE(part<QLabel>("waitingLine")->isVisibleTo(&s));
}

// A refused token is an error of its field, so the general status line stays empty and the store
// is never written.
TEST_F(ChannelConnect, ARejectedTokenShowsItsMessageAndStoresNothing)
{
    ui::ChannelConnectScreen& s = open("telegram");
    type(s.field("token"), "999:wrong");
    fireOnce();
    ASSERT_TRUE(spinUntil([&] { return !fieldError("token").isEmpty(); }));
    EXPECT_EQ(fieldError("token"), "The bot token does not work — check it in the channel connection.");
    EXPECT_TRUE(fieldOk("token").isEmpty());
    EXPECT_TRUE(connections.secret(key("telegram")).isEmpty());
    EXPECT_TRUE(status().isEmpty());
}

TEST_F(ChannelConnect, TheOnlyPostableChannelIsPickedAndChecked)
{
    // Queued before any typing, because discovery begins as soon as the lookup accepts the token.
    // The flag at the end of each entry is the right to post.
    updates << memberUpdates({{"-1001", "Chan", "administrator", true}});
    ui::ChannelConnectScreen& s = open("telegram");
    type(s.field("token"), goodToken);
    fireOnce();
    ASSERT_TRUE(spinUntil([&] { return status().startsWith("✓"); }));
    EXPECT_EQ(status(), "✓ @testbot posts to “Chan”");
    EXPECT_FALSE(statusRed());
    // The asterisk marks the chosen row. Nobody tapped it: a single postable channel is chosen,
    // stored and checked by the screen itself.
    EXPECT_EQ(chatRows(), QStringList{"*Chan"});
    EXPECT_EQ(s.field("chat")->text(), "-1001");
    const publish::ConnectionFields conn = connections.conn(key("telegram"));
    EXPECT_EQ(conn.value("chat_id"), "-1001");
    EXPECT_EQ(conn.value("title"), "Chan");
    // Looks at the stored text itself, where the id stands as a quoted string and not as a number.
    EXPECT_TRUE(storedFile().contains("\"chat_id\": \"-1001\""));
    // The watcher may end a moment after the status text appears, so this waits for it instead of
    // reading the state once.
    EXPECT_TRUE(spinUntil([&] { return !s.state().bot.watching; }));
}

TEST_F(ChannelConnect, TwoPostableChannelsAreListedAndNothingIsStoredUntilOneIsTapped)
{
    // Both count as postable: an administrator needs the right to post, while a creator has it
    // even with the flag false. Two candidates mean no automatic choice.
    updates << memberUpdates({{"-1001", "First", "administrator", true}, {"-1002", "Second", "creator", false}});
    ui::ChannelConnectScreen& s = open("telegram");
    type(s.field("token"), goodToken);
    fireOnce();
    ASSERT_TRUE(spinUntil([&] { return chatRows().size() == 2; }));
    EXPECT_EQ(chatRows(), (QStringList{"First", "Second"}));
    EXPECT_FALSE(connections.conn(key("telegram")).contains("chat_id"));
    shootLooks("channel-connect-telegram-chats");
    ASSERT_TRUE(chatButton("-1002"));
    // Set before the click, because the click leads to a check, and the title in its answer ends
    // up in the status text.
    checkedChat = {"-1002", "Second"};
    chatButton("-1002")->click();
    ASSERT_TRUE(spinUntil([&] { return status().startsWith("✓"); }));
    EXPECT_EQ(status(), "✓ @testbot posts to “Second”");
    EXPECT_EQ(chatRows(), (QStringList{"First", "*Second"}));
    EXPECT_EQ(connections.conn(key("telegram")).value("chat_id"), "-1002");
}

TEST_F(ChannelConnect, AChannelThatCannotBePostedToIsRedAndOneTheBotLeftGoes)
{
    // Between the two answers a dropped connection: the watcher tries again 3 s later, silently.
    FakeAnswer dropped;
    dropped.dropAfter = 5;
    // Neither channel qualifies, one for want of the right and the other because the bot is a
    // plain member, so nothing is picked. The last answer reports that the bot left "Mute", which
    // removes that row and keeps "Other".
    updates << memberUpdates({{"-1001", "Mute", "administrator", false}, {"-1002", "Other", "member", false}})
            << dropped << memberUpdates({{"-1001", "Mute", "left", false}}, 3);
    ui::ChannelConnectScreen& s = open("telegram");
    type(s.field("token"), goodToken);
    fireOnce();
    ASSERT_TRUE(spinUntil([&] { return !chatRows().isEmpty(); }));
    // Read while the first answer still stands: once the retry gets through, the "Mute" row is
    // gone and its detail can no longer be examined.
    const QList<ui::BotChatRows::Row> rows = s.findChild<ui::BotChatRows*>()->rows();
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows[0].detail, "-1001 · cannot post");
    EXPECT_TRUE(rows[0].refused);
    ASSERT_TRUE(spinUntil([&] { return chatRows() == QStringList{"Other"}; }));
    EXPECT_TRUE(chatButton("-1002")->findChild<QLabel*>("chatDetail")->styleSheet().contains("#e5484d"));
    EXPECT_FALSE(connections.conn(key("telegram")).contains("chat_id"));
    // An empty status shows that neither the dropped connection nor the refused rows were reported
    // as a failure of the whole connection.
    EXPECT_TRUE(status().isEmpty());
}

TEST_F(ChannelConnect, AnotherListenerOfTheBotShowsInRedAndStopsTheSpinner)
{
    // This answers getUpdates and not the token lookup, so the token itself is good and the
    // message goes to the status line instead of the field.
    updates << jsonAnswer(R"({"ok":false,"error_code":409,"description":"Conflict: terminated by other getUpdates request"})",
                          409);
    ui::ChannelConnectScreen& s = open("telegram");
    type(s.field("token"), goodToken);
    fireOnce();
    ASSERT_TRUE(spinUntil([&] { return !status().isEmpty(); }));
    EXPECT_EQ(status(), "Another program already listens to this bot (a webhook or polling). Create a separate bot "
                        "for Clipforge with @BotFather or enter the channel by hand.");
    EXPECT_TRUE(statusRed());
    // Unlike a dropped connection, a conflict ends the watching: there is no silent retry.
    EXPECT_FALSE(s.state().bot.watching);
    EXPECT_FALSE(part<QWidget>("waitingLine")->isVisibleTo(&s));
    testing_support::saveShot(&s, "channel-connect-telegram-conflict");
}

TEST_F(ChannelConnect, ReopenedWithAChosenChannelTheBotIsLookedUpButNotWatched)
{
    // Stored before the screen opens, so it starts with a token and a chosen channel. The lookup
    // then runs without typing and without a timer being fired.
    connections.saveConn(key("telegram"), {{"chat_id", "-1001"}, {"title", "Chan"}});
    testing_support::await(connections.saveSecret(key("telegram"), {{"token", goodToken}}));
    ui::ChannelConnectScreen& s = open("telegram");
    ASSERT_TRUE(spinUntil([&] { return !fieldOk("token").isEmpty(); }));
    // Lets work that is already pending run first, so a poll started right after the lookup would
    // have its chance to show up in the next check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(telegramFake.requestsTo("/bot" + goodToken.toUtf8() + "/getUpdates").isEmpty());
    EXPECT_FALSE(s.state().bot.watching);
    EXPECT_EQ(part<QLabel>("channelLine")->text(), "Channel: Chan");
    // "Add the bot to a channel" opens Telegram's link and watches after all.
    part<QPushButton>("addBotButton")->click();
    // The link carries the bot's name from the lookup, so the button is pressed only after that
    // answer has arrived.
    EXPECT_EQ(opened, QStringList{"https://t.me/testbot?startchannel&admin=post_messages+edit_messages"});
    EXPECT_TRUE(s.state().bot.watching);
}

// Plain http to a public host is refused while typing. The delayed lookup, the check and Done are
// then tried in turn, and none of them may send or store anything.
TEST_F(ChannelConnect, ABotApiAddressTheTokenMayNotGoToIsRefusedOnTheField)
{
    ui::ChannelConnectScreen& s = open("telegram");
    type(s.field("api"), "http://example.org");
    type(s.field("token"), goodToken);
    EXPECT_EQ(fieldError("api"), "Use an https:// address (http:// only on this computer or the local network).");
    testing_support::saveShot(&s, "channel-connect-telegram-api-refused");
    fireOnce();
    testing_support::await(s.check());
    EXPECT_EQ(status(), "Use an https:// address (http:// only on this computer or the local network).");
    testing_support::await(s.done());
    EXPECT_TRUE(telegramFake.requests().isEmpty());
    EXPECT_TRUE(connections.conn(key("telegram")).isEmpty());
    EXPECT_TRUE(connections.secret(key("telegram")).isEmpty());
    // Done does not close the page over a refused address, so the user can still correct it.
    EXPECT_FALSE(s.state().closed);
    // A loopback address is fine.
    type(s.field("api"), telegramFake.url("").toString());
    // The error goes with the edit itself, with no timer fired in between.
    EXPECT_TRUE(fieldError("api").isEmpty());
}

QStringList logged;
// Qt calls the message handler on whichever thread logs, so the list is touched only under this
// lock.
QMutex loggedLock;
// qInstallMessageHandler takes a plain function pointer, which can carry no state; that is why the
// list and its lock live outside the test.
void keepMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    QMutexLocker lock(&loggedLock);
    logged << message;
}

TEST_F(ChannelConnect, TheTokenIsInNoShownTextNorTheLogWhenTheApiFails)
{
    // Listening for a moment yields a free port number. After the close nothing answers there, so
    // connections to it are refused.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost);
    const QString closedApi = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    // Sends the request line back as the error body. The token is part of the request path, so an
    // error text that quotes the answer would show it unless it is taken out.
    HttpFake echo([](const FakeRequest& r) {
        return FakeAnswer::of(400, r.method + " " + r.target + " HTTP/1.1", {{"Content-Type", "text/plain"}});
    });
    HttpFake drop([](const FakeRequest&) {
        FakeAnswer a;
        a.dropAfter = 5;
        a.body = "0123456789";
        return a;
    });
    ASSERT_TRUE(echo.listen() && drop.listen());
    const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
    // Three ways to fail: a refused connection, an error answer that repeats the token, and an
    // answer cut off midway.
    for (const QString& api : {closedApi, echo.url("").toString(), drop.url("").toString()}) {
        ui::ChannelConnectScreen& s = open("telegram");
        type(s.field("api"), api);
        type(s.field("token"), goodToken);
        fireOnce();
        // Deliberately not an ASSERT: that would return from the test at once and leave
        // keepMessage installed for the tests after it.
        EXPECT_TRUE(spinUntil([&] { return !fieldError("token").isEmpty(); })) << api.toStdString();
        testing_support::await(s.check());
        EXPECT_TRUE(statusRed());
        for (const QString& shown : {fieldError("token"), status()}) {
            EXPECT_FALSE(shown.contains(goodToken)) << shown.toStdString();
            // Searched for on its own as well, since a text that holds only this part would pass
            // the comparison with the whole token.
            EXPECT_FALSE(shown.contains("AAH-good_token")) << shown.toStdString();
        }
        // Takes the screen down while the handler is still installed, so anything logged during
        // its teardown is examined too.
        screen.reset();
    }
    qInstallMessageHandler(previous);
    QMutexLocker lock(&loggedLock);
    // An empty log would pass the loop below without proving anything.
    EXPECT_FALSE(logged.isEmpty());
    for (const QString& line : logged)
        EXPECT_FALSE(line.contains("AAH-good_token")) << line.toStdString();
}

TEST_F(ChannelConnect, AMaxChannelAmongGroupsIsPickedTwoChannelsAreNot)
{
    if (!maxReady())
        GTEST_SKIP() << "openssl missing";
    // Only entries of type "channel" are candidates. The group is listed but does not count, which
    // leaves "One" as the single choice.
    maxChats = R"({"chats":[{"chat_id":-5,"title":"Group","type":"chat"},{"chat_id":-7,"title":"One","type":"channel"}]})";
    ui::ChannelConnectScreen& s = open("max");
    // Without a token the list cannot be refreshed.
    part<QPushButton>("refreshChats")->click();
    ASSERT_TRUE(spinUntil([&] { return !status().isEmpty(); }));
    EXPECT_EQ(status(), "Paste the bot token first.");
    EXPECT_TRUE(statusRed());
    type(s.field("token"), "max-token");
    fireOnce();
    ASSERT_TRUE(spinUntil([&] { return status().startsWith("✓"); }, 20000));
    EXPECT_EQ(fieldOk("token"), "✓ Bot @maxbot");
    EXPECT_EQ(status(), "✓ Max Bot posts to “One”");
    EXPECT_EQ(chatRows(), (QStringList{"Group", "*One"}));
    EXPECT_EQ(connections.conn(key("max")).value("chat_id"), "-7");

    maxChats = R"({"chats":[{"chat_id":-7,"title":"One","type":"channel"},{"chat_id":-8,"title":"Two","type":"channel"}]})";
    // Forgets the stored -7. Otherwise the second screen would open with a channel already chosen,
    // and the case of two candidates would not arise.
    connections.saveConn(key("max"), {});
    ui::ChannelConnectScreen& again = open("max");
    type(again.field("token"), "max-token");
    fireOnce();
    ASSERT_TRUE(spinUntil([&] { return chatRows().size() == 2; }, 20000));
    EXPECT_EQ(chatRows(), (QStringList{"One", "Two"}));
    EXPECT_FALSE(connections.conn(key("max")).contains("chat_id"));
    part<QPushButton>("refreshChats")->click();
    // A refresh asked for by hand while two channels are present ends in a prompt and picks
    // neither.
    ASSERT_TRUE(spinUntil([&] { return status() == "Pick the channel from the list."; }, 20000));
}

TEST_F(ChannelConnect, AFailedCheckAfterAnAutomaticMaxPickKeepsTheListRefreshing)
{
    if (!maxReady())
        GTEST_SKIP() << "openssl missing";
    maxChats = R"({"chats":[{"chat_id":-7,"title":"One","type":"channel"}]})";
    // The channel is still found and picked; it is the check after the pick that fails.
    maxCanWrite = false;
    ui::ChannelConnectScreen& s = open("max");
    type(s.field("token"), "max-token");
    fireOnce();
    // Waits for busy to clear as well as for the red text, so the failed check is over before the
    // timers are counted.
    ASSERT_TRUE(spinUntil([&] { return statusRed() && !status().isEmpty() && !s.state().busy; }, 20000));
    EXPECT_EQ(status(), "The bot is in the channel but cannot write: give it the admin right to write.");
    // Counts the repeating timers that are still live. Stopped ones remain in the recorded list,
    // so both flags have to be looked at.
    const auto polling = [&] {
        return std::count_if(timers.begin(), timers.end(), [](const RecordedTimer& t) { return t.repeat && !*t.stopped; });
    };
    ASSERT_EQ(polling(), 1);
    // Taken before the tick, so that any later request for the list must come from the poll.
    const qsizetype asked = maxFake.requestsTo("/chats?").size();
    for (const RecordedTimer& t : timers)
        if (t.repeat && !*t.stopped)
            t.run();
    EXPECT_TRUE(spinUntil([&] { return maxFake.requestsTo("/chats?").size() > asked; }));
    // Once the check passes, the next tick stops the poll.
    maxCanWrite = true;
    testing_support::await(s.check());
    EXPECT_TRUE(status().startsWith("✓"));
    // Walks over a copy, so the loop keeps its own elements whatever a tick does to the recorded
    // list.
    for (const RecordedTimer& t : QList<RecordedTimer>(timers))
        if (t.repeat && !*t.stopped)
            t.run();
    // The poll ends from inside its own tick: a tick that finds the channel checked stops the
    // timer instead of asking again.
    EXPECT_EQ(polling(), 0);
}

TEST_F(ChannelConnect, CheckSavesWhatIsTypedFirstAnEmptiedChannelGoesAndANewTokenStays)
{
    connections.saveConn(key("telegram"), {{"chat", "@chan"}});
    testing_support::await(connections.saveSecret(key("telegram"), {{"token", "1:old"}}));
    ui::ChannelConnectScreen& s = open("telegram");
    EXPECT_EQ(s.field("chat")->text(), "@chan");
    type(s.field("chat"), "");
    type(s.field("token"), " 2:new ");
    // No timer is fired here, so it is the check itself that saves the edits before it looks at
    // them.
    testing_support::await(s.check());
    EXPECT_EQ(status(), "No channel given (@name or number).");
    EXPECT_TRUE(statusRed());
    // An emptied field removes its key, so no empty string is left behind as a channel.
    EXPECT_FALSE(connections.conn(key("telegram")).contains("chat"));
    // The token is saved although the check fails for want of a channel, and it is trimmed as in
    // the lookup.
    EXPECT_EQ(connections.secret(key("telegram")).value("token"), "2:new");
}

TEST_F(ChannelConnect, TheStoryButtonListShowsAKnownKeyOrWatchAndStoresTheChoice)
{
    // A stored button key that the list does not know must not leave it blank: it falls back to
    // "Watch".
    connections.saveConn(key("vkstories"), {{"button", "bogus"}, {"title", "Club"}});
    ui::ChannelConnectScreen& s = open("vkstories");
    auto* list = part<QComboBox>("storyButton");
    ASSERT_EQ(list->count(), 9);
    EXPECT_EQ(list->currentText(), "Watch");
    EXPECT_EQ(part<QLabel>("communityLine")->text(), "Community: Club");
    EXPECT_FALSE(part<QPushButton>("connectButton")->isVisibleTo(&s)); // no browser sign-in here
    list->setCurrentIndex(7);
    // QComboBox emits activated only for a choice made by the user, and setCurrentIndex is not
    // one, so the signal is sent by hand.
    Q_EMIT list->activated(7);
    // The key is stored, not the label: "read" in the store, "Read" on the screen.
    EXPECT_EQ(connections.conn(key("vkstories")).value("button"), "read");
    EXPECT_EQ(list->currentText(), "Read");
}

TEST_F(ChannelConnect, PostingOnScheduleOffThenDoneLeavesAutoZero)
{
    ui::ChannelConnectScreen& s = open("telegram");
    // The switch starts on, so a single click turns posting on schedule off.
    part<ui::SwitchRow>("autoPost")->control()->click();
    testing_support::await(s.done());
    // Off is written as an explicit "0", and autoPost reads it back as false.
    EXPECT_EQ(connections.conn(key("telegram")).value("auto"), "0");
    EXPECT_FALSE(connections.autoPost(key("telegram")));
}

TEST_F(ChannelConnect, DisconnectKeepsTheChannelAndDropsEverySecret)
{
    connections.saveConn(key("telegram"), {{"chat_id", "-1001"}, {"title", "Chan"}, {"chat", "@chan"}});
    // The second secret shows that the channel's whole set is erased, not just the token.
    testing_support::await(connections.saveSecret(key("telegram"), {{"token", goodToken}, {"extra", "x"}}));
    ui::ChannelConnectScreen& s = open("telegram");
    part<QPushButton>("disconnectButton")->click();
    ASSERT_TRUE(spinUntil([&] { return !status().isEmpty(); }));
    EXPECT_EQ(status(), "Disconnected: this channel’s keys are erased from the computer.");
    EXPECT_TRUE(connections.secret(key("telegram")).isEmpty());
    EXPECT_TRUE(s.field("token")->text().isEmpty());
    const publish::ConnectionFields conn = connections.conn(key("telegram"));
    // The choice of channel is no secret and outlives the disconnect, so connecting again needs
    // only a new token.
    EXPECT_EQ(conn.value("chat_id"), "-1001");
    EXPECT_EQ(conn.value("title"), "Chan");
    EXPECT_FALSE(part<QPushButton>("disconnectButton")->isVisibleTo(&s));
    // With the token field empty, the channel no longer counts as connected and there is nothing
    // to check.
    EXPECT_FALSE(part<QPushButton>("checkButton")->isEnabled());
}

TEST_F(ChannelConnect, AnXPortThatIsNoNumberShowsTheDefaultInTheCopyRow)
{
    ui::ChannelConnectScreen& s = open("x");
    // Reads the label anew on each call, because its text is rebuilt as the port is typed.
    const auto row = [&] { return part<QLabel>("copyText")->text(); };
    EXPECT_EQ(row(), "Callback URI: http://127.0.0.1:53682/callback");
    // "abc" is no number, so the row keeps the default 53682, while "8123" replaces it.
    type(s.field("port"), "abc");
    EXPECT_EQ(row(), "Callback URI: http://127.0.0.1:53682/callback");
    type(s.field("port"), "8123");
    EXPECT_EQ(row(), "Callback URI: http://127.0.0.1:8123/callback");
}

TEST_F(ChannelConnect, DzenShowsOnlyTheHandPostingNotice)
{
    // With no way to post from here, the screen is three notices: no fields and no schedule
    // switch.
    ui::ChannelConnectScreen& s = open("dzen");
    EXPECT_EQ(part<QLabel>("handNotice")->text(), "Clipforge does not post here by itself.");
    EXPECT_EQ(part<QLabel>("handWhy")->text(), "Dzen has no open publishing API — the video is posted in the Dzen editor.");
    EXPECT_EQ(part<QLabel>("handHint")->text(),
              "In the calendar such videos have texts to copy and an “Open Dzen” button.");
    EXPECT_TRUE(s.findChildren<QLineEdit*>().isEmpty());
    EXPECT_TRUE(s.findChildren<ui::SwitchRow*>().isEmpty());
}

// Keys that no credential store takes are kept for this run: the check runs on them.
TEST_F(ChannelConnect, WithoutAVaultTheCheckRunsOnTheKeysKeptForThisRun)
{
    // The null stands where a vault would be, so these connections have no place to save secrets.
    publish::PublishConnections memoryOnly{{_tmp.filePath(QStringLiteral("other")), nullptr}};
    ui::ChannelConnectOptions o = options();
    o.connections = &memoryOnly;
    screen = std::make_unique<ui::ChannelConnectScreen>(channelOf("telegram"), o);
    screen->show();
    type(screen->field("token"), "community-key");
    type(screen->field("chat"), "@chan");
    testing_support::await(screen->check());
    // This is the answer to a token that was sent and rejected. A key lost for want of a vault
    // would have given a different message.
    EXPECT_EQ(status(), "The bot token does not work — check it in the channel connection.");
    EXPECT_TRUE(statusRed());
    EXPECT_FALSE(screen->state().busy);
    EXPECT_EQ(screen->field("token")->text(), "community-key");
    EXPECT_EQ(memoryOnly.secret(key("telegram")).value("token"), "community-key");
}

// Without a session bus the Secret Service is out of reach: Done keeps the keys for this
// run and closes the page as usual, the channel counts as connected, and no file holds
// the token.
TEST_F(ChannelConnect, WithoutASessionBusDoneKeepsTheKeysForThisRunAndCloses)
{
    // Has to exist before the vault is made below, so that the vault finds no session bus.
    const testing_support::NoSessionBus noBus(_tmp.path());
    publish::PublishConnections noKeyring{{_tmp.filePath(QStringLiteral("nobus")), platform::SecretVault::forPlatform("cf-nobus")}};
    publish::PublishQueue::Options q;
    q.publishers = {std::make_shared<publish::TelegramPublisher>(telegramFake.url("").toString())};
    q.knownProjects = [] { return QStringList(); };
    q.connections = &noKeyring;
    // Drops every timer the queue asks for, so none of its scheduled work runs during the test.
    q.startTimer = [](std::chrono::milliseconds, bool, std::function<void()>) {};
    publish::PublishQueue runQueue(std::move(q));
    ui::ChannelConnectOptions o = options();
    o.connections = &noKeyring;
    o.queue = &runQueue;
    ui::PageStack stack(new QWidget);
    stack.resize(900, 700);
    stack.show();

    // Done has to close the page both with no token and with one that cannot be saved. The second
    // pass also opens over the channel name stored by the first.
    for (const QString& token : {QString(), goodToken}) {
        // The pending result is held while the page is driven and awaited only after Done, because
        // it completes when the page is taken off.
        auto shown = ui::showChannelConnect(stack.first(), channelOf("telegram"), o);
        auto* page = qobject_cast<ui::ChannelConnectScreen*>(stack.top());
        ASSERT_TRUE(page);
        type(page->field("token"), token);
        type(page->field("chat"), "@chan");
        testing_support::await(page->done());
        testing_support::await(std::move(shown));
        EXPECT_EQ(stack.depth(), 1) << token.toStdString();
        EXPECT_EQ(noKeyring.conn(key("telegram")).value("chat"), "@chan");
    }
    // The state tells that the secrets did not reach the vault, yet the token can still be read
    // and the queue counts the channel as connected.
    EXPECT_EQ(noKeyring.secretsState(), publish::PublishConnections::SecretsState::notSaved);
    EXPECT_EQ(noKeyring.secret(key("telegram")).value("token"), goodToken);
    EXPECT_TRUE(runQueue.connected(channelOf("telegram")));
    // Searches the whole temporary folder, which also holds the connection file, so a token
    // written anywhere in it would be found.
    EXPECT_FALSE(testing_support::anyFileHolds(_tmp.path(), goodToken));
}

// Without a session bus the looked-up token is kept for this run: the bot's name shows and
// the channel discovery starts on it.
TEST_F(ChannelConnect, WithoutASessionBusTheBotLookupAndDiscoveryGoOn)
{
    const testing_support::NoSessionBus noBus(_tmp.path());
    publish::PublishConnections noKeyring{{_tmp.filePath(QStringLiteral("nobus")), platform::SecretVault::forPlatform("cf-nobus")}};
    ui::ChannelConnectOptions o = options();
    o.connections = &noKeyring;
    screen = std::make_unique<ui::ChannelConnectScreen>(channelOf("telegram"), o);
    screen->show();
    type(screen->field("token"), goodToken);
    fireOnce();
    // Waits for either outcome, so a failed lookup shows up in the comparisons below instead of as
    // a timeout.
    ASSERT_TRUE(spinUntil([&] { return !fieldOk("token").isEmpty() || !fieldError("token").isEmpty(); }));
    EXPECT_EQ(fieldOk("token"), "✓ Bot @testbot");
    EXPECT_TRUE(fieldError("token").isEmpty());
    EXPECT_EQ(noKeyring.secret(key("telegram")).value("token"), goodToken);
    // Discovery follows the lookup, so a kept but unsaved token is enough to start the watcher.
    EXPECT_TRUE(spinUntil([&] { return screen->state().bot.watching; }));
}

} // namespace

namespace {

TEST_F(ChannelConnect, ThePageGoesOverTheStackAndTheCallerWaitsUntilItIsTakenOff)
{
    ui::PageStack stack(new QWidget);
    stack.resize(900, 700);
    stack.show();
    // The caller here is a dialog inside the stack and not its first page, so it has to be hidden
    // while the screen is up and shown again afterwards.
    QDialog dialog(&stack);
    dialog.show();
    auto shown = ui::showChannelConnect(&dialog, channelOf("telegram"), options());
    ASSERT_EQ(stack.depth(), 2);
    EXPECT_FALSE(dialog.isVisible()); // the dialog steps aside while the page is up
    auto* page = qobject_cast<ui::ChannelConnectScreen*>(stack.top());
    ASSERT_TRUE(page);
    // The title is put together from the section, the service and the channel's own name.
    EXPECT_EQ(page->findChild<ui::PageBar*>()->title(), "Publishing · Telegram · News");
    // The back button completes the caller's wait just as Done does.
    page->findChild<QToolButton*>("pageBack")->click();
    testing_support::await(std::move(shown));
    EXPECT_EQ(stack.depth(), 1);
    EXPECT_TRUE(dialog.isVisible());
}

} // namespace
