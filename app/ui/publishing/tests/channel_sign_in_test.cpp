// The browser sign-in of the channel connection screen: through the loopback receiver, by
// a pasted address, cancelled by closing, and with its port taken; and pictures of every
// platform's page in both languages and themes, also after a live switch.
#include "testing/ui/channel_connect_fixture.h"

#include "app/services/publish/sign_in/pending_oauth.h"
#include "app/services/publish/platforms/publish_platform.h"
#include "testing/publish/browser_stand_in.h"
#include "testing/ui/named_controls.h"
#include "app/ui/publishing/channel_sign_in_card.h"
#include "testing/shots.h"

#include <QStandardPaths>
#include <QTcpServer>

using namespace core;

using namespace channel_testing;

namespace {

// A browser opener first on PATH that opens nothing: the user pastes the address.
class IdleBrowser {
public:
    // The stub is written and made executable before PATH points at its directory, so a lookup of
    // xdg-open made after construction finds a script that exits 0 and opens nothing.
    IdleBrowser()
    {
        // The old value is read before the qputenv call below overwrites it; the destructor puts
        // it back, also when a failed ASSERT leaves the test early.
        _oldPath = qgetenv("PATH");
        testing_support::writeFile(_dir.filePath("xdg-open"), "#!/bin/sh\nexit 0\n", true);
        // PATH is replaced, not extended: while this object lives, other programs are not found by
        // bare name. The script still runs because its first line gives /bin/sh as a full path.
        qputenv("PATH", _dir.path().toLocal8Bit());
    }
    ~IdleBrowser() { qputenv("PATH", _oldPath); }

private:
    // Members are destroyed after the destructor's body, so PATH is back to its old value before
    // this directory is removed.
    QTemporaryDir _dir;
    QByteArray _oldPath;
};

class ChannelSignIn : public ChannelConnectTest {
protected:
    // The pending sign-in is reached through a free function and is not owned by the fixture, so a
    // test that stops halfway could hand it to the next one. It is cancelled first, then the loop
    // spins until it is gone, and the base fixture is torn down last.
    void TearDown() override
    {
        if (const auto pending = publish::pendingOAuth().value())
            pending->cancel();
        spinUntil([] { return !publish::pendingOAuth().value(); });
        ChannelConnectTest::TearDown();
    }
    // A YouTube screen with an app's keys typed.
    ui::ChannelConnectScreen& youtube()
    {
        ui::ChannelConnectScreen& s = open("youtube");
        type(s.field("client_id"), "cid");
        type(s.field("client_secret"), "app-secret");
        return s;
    }
    // Returns whatever is pending when the wait ends, which may be null, so callers assert on it.
    // The shared pointer keeps redirectUri and state readable after the attempt itself is over.
    std::shared_ptr<const publish::PendingOAuth> waitForPending()
    {
        spinUntil([] { return bool(publish::pendingOAuth().value()); });
        return publish::pendingOAuth().value();
    }
    // Enters an address as a user would. setText alone does not emit returnPressed, so the signal
    // is sent by hand.
    void paste(const QString& address)
    {
        ui::ChannelSignInCard* card = screen->findChild<ui::ChannelSignInCard*>();
        card->field()->setText(address);
        Q_EMIT card->field()->returnPressed();
    }
    // A hidden hint reads as an empty string, so one comparison covers both the text and its
    // visibility. isVisibleTo asks about the label relative to the screen, whether or not the
    // screen itself is on display.
    QString hint() const
    {
        const QLabel* h = part<QLabel>("pasteHint");
        return h->isVisibleTo(screen.get()) ? h->text() : QString();
    }
};

TEST_F(ChannelSignIn, TheBrowserAnswerStoresARefreshTokenAndTheChannelIsConnected)
{
    const QString curl = QStandardPaths::findExecutable("curl");
    if (curl.isEmpty())
        GTEST_SKIP() << "curl missing";
    ui::ChannelConnectScreen& s = youtube();
    auto* connectButton = part<QPushButton>("connectButton");
    EXPECT_EQ(connectButton->text(), "Connect");
    EXPECT_FALSE(part<QPushButton>("checkButton")->isEnabled());
    EXPECT_FALSE(part<QPushButton>("disconnectButton")->isVisibleTo(&s));
    // Must exist before the click, which starts the sign-in, and must stay in scope until the
    // answer has arrived.
    publish::BrowserStandIn browser(curl);
    connectButton->click();
    // The click returns before the sign-in is finished, so the event loop runs until the status
    // starts with the check mark. On a timeout the last status is printed to show where it
    // stopped.
    ASSERT_TRUE(spinUntil([&] { return status().startsWith("✓"); }, 20000)) << status().toStdString();
    EXPECT_TRUE(status().startsWith("✓ Channel “Lab”."));
    const publish::ConnectionFields secret = connections.secret(key("youtube"));
    // The refresh token joins the keys typed earlier in the same secret record: storing it must
    // not drop client_secret.
    EXPECT_EQ(secret.value("refresh_token"), "r1");
    EXPECT_EQ(secret.value("client_secret"), "app-secret");
    EXPECT_EQ(connections.conn(key("youtube")).value("channel_id"), "UC1");
    EXPECT_EQ(connectButton->text(), "Connect again");
    EXPECT_TRUE(part<QPushButton>("checkButton")->isEnabled());
    // The code exchanged at the token endpoint has to be the one the browser's answer brought
    // back.
    const QUrlQuery sent = googleFake.requestsTo("/token").value(0).form();
    EXPECT_EQ(sent.queryItemValue("code"), "c");
}

TEST_F(ChannelSignIn, APastedAddressAnswersTheSignInOrGetsItsHint)
{
    browserAnswers = false;
    // Placed on PATH before the click below. As the stub opens no page, the test itself supplies
    // the address that ends the sign-in.
    IdleBrowser browser;
    ui::ChannelConnectScreen& s = youtube();
    part<QPushButton>("connectButton")->click();
    // Kept for the whole test: its redirectUri and state build the addresses pasted below, and the
    // second attempt is compared with it.
    const auto pending = waitForPending();
    ASSERT_TRUE(pending);
    ASSERT_TRUE(spinUntil([&] { return part<QWidget>("signInCard")->isVisibleTo(&s); }));
    EXPECT_TRUE(part<QLabel>("signInExplanation")->text().startsWith("The browser is open — sign in to YouTube"));
    EXPECT_EQ(status(), "The sign-in page is open in the browser — sign in and allow access…");
    EXPECT_EQ(connections.secret(key("youtube")).value("client_id"), "cid"); // saved before the browser
    // Accept stays usable while busy.
    EXPECT_TRUE(part<QPushButton>("acceptPaste")->isEnabled());
    EXPECT_FALSE(part<QPushButton>("connectButton")->isEnabled());
    EXPECT_FALSE(part<QPushButton>("doneButton")->isEnabled());

    // Three pastes go to the same attempt: text that is no address, the right address with a
    // foreign state, then the right state. The first two show a hint and leave the attempt
    // running, otherwise the third could not finish it.
    paste("not an address");
    EXPECT_EQ(hint(), "Paste the whole address — from the browser address bar after signing in.");
    paste(pending->redirectUri + "?code=c&state=another");
    EXPECT_EQ(hint(), "This address is from another sign-in attempt. Copy the address after the latest one.");
    // A rejected address stays in the field so that the user can correct it; the accepted one
    // further down is cleared.
    EXPECT_EQ(screen->findChild<ui::ChannelSignInCard*>()->field()->text(), pending->redirectUri + "?code=c&state=another");
    shootLooks("channel-connect-sign-in-card");
    // Here the parameters follow "#" instead of "?", and the address is accepted all the same.
    paste(pending->redirectUri + "#code=c&state=" + pending->state);
    EXPECT_TRUE(hint().isEmpty());
    EXPECT_TRUE(screen->findChild<ui::ChannelSignInCard*>()->field()->text().isEmpty());
    ASSERT_TRUE(spinUntil([&] { return status().startsWith("✓"); }, 20000)) << status().toStdString();
    EXPECT_EQ(connections.secret(key("youtube")).value("refresh_token"), "r1");
    EXPECT_FALSE(part<QWidget>("signInCard")->isVisibleTo(&s));

    // A refusal ends the sign-in in red.
    part<QPushButton>("connectButton")->click();
    // The first attempt is still held by the variable pending, so its memory cannot be reused and
    // a different pointer proves that a new attempt began.
    const auto second = waitForPending();
    ASSERT_TRUE(second && second != pending);
    paste(second->redirectUri + "?error=access_denied&state=" + second->state);
    ASSERT_TRUE(spinUntil([&] { return !s.state().busy; }, 20000));
    EXPECT_EQ(status(), "The platform refused the sign-in: access_denied");
    EXPECT_TRUE(statusRed());
}

TEST_F(ChannelSignIn, ClosingWhileWaitingCancelsAndStoresNoToken)
{
    browserAnswers = false;
    IdleBrowser browser;
    youtube();
    part<QPushButton>("connectButton")->click();
    ASSERT_TRUE(waitForPending());
    // Hiding is what cancels here; no cancel button is pressed.
    screen->hide(); // the page is taken off
    ASSERT_TRUE(spinUntil([] { return !publish::pendingOAuth().value(); }));
    // One more round of events lets work queued by the cancellation run before the store is read,
    // so a token written late would be noticed.
    QCoreApplication::processEvents();
    const publish::ConnectionFields secret = connections.secret(key("youtube"));
    // The typed keys are saved before the browser opens and survive the cancellation. No token is
    // stored, and none was even requested.
    EXPECT_EQ(secret.value("client_id"), "cid");
    EXPECT_FALSE(secret.contains("refresh_token"));
    EXPECT_TRUE(googleFake.requestsTo("/token").isEmpty());
}

TEST_F(ChannelSignIn, ATakenPortIsNamedOnTheCard)
{
    IdleBrowser browser;
    QTcpServer holder;
    // Port 0 lets the system pick a free port. The holder listens on it until the test ends, so
    // the sign-in cannot open the same one.
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    const QString port = QString::number(holder.serverPort());
    ui::ChannelConnectScreen& s = open("x");
    type(s.field("client_id"), "x-app");
    type(s.field("port"), port);
    part<QPushButton>("connectButton")->click();
    // A taken port does not end the attempt: it stays pending and the card still appears, so an
    // address can be pasted.
    ASSERT_TRUE(waitForPending());
    ASSERT_TRUE(spinUntil([&] { return part<QWidget>("signInCard")->isVisibleTo(&s); }));
    const QString redirect = "http://127.0.0.1:" + port + "/callback";
    EXPECT_TRUE(part<QLabel>("signInExplanation")->text().startsWith("Clipforge could not open " + redirect))
        << part<QLabel>("signInExplanation")->text().toStdString();
    EXPECT_EQ(screen->findChild<ui::ChannelSignInCard*>()->field()->placeholderText(), redirect + "?…");
    part<QPushButton>("cancelSignIn")->click();
    ASSERT_TRUE(spinUntil([&] { return !s.state().busy; }));
    EXPECT_EQ(status(), "Sign-in cancelled.");
}

TEST_F(ChannelSignIn, AnOAuthFailureQuotingTheCodeAndSecretIsShownScrubbed)
{
    const QString curl = QStandardPaths::findExecutable("curl");
    if (curl.isEmpty())
        GTEST_SKIP() << "curl missing";
    // The faked refusal quotes both the code and the secret typed in youtube(), so the status has
    // something to leak if scrubbing fails.
    tokenAnswer = FakeAnswer::of(400, "bad request: code=c&client_secret=app-secret&redirect_uri=x");
    ui::ChannelConnectScreen& s = youtube();
    publish::BrowserStandIn browser(curl);
    part<QPushButton>("connectButton")->click();
    // Both conditions are needed: the screen is also not busy before the sign-in starts, and the
    // red status shows that it ended in a failure.
    ASSERT_TRUE(spinUntil([&] { return !s.state().busy && statusRed(); }, 20000)) << status().toStdString();
    EXPECT_FALSE(status().contains("app-secret")) << status().toStdString();
    EXPECT_FALSE(status().contains("code=c")) << status().toStdString();
}

// Every platform's page in both languages and themes.
TEST_F(ChannelSignIn, EveryPlatformPageInEveryLook)
{
    if (!testing_support::shotsWanted())
        GTEST_SKIP() << "CF_SHOT_DIR not set";
    // Stored before the loop opens the pages, so that these two channels can be drawn with a
    // title.
    connections.saveConn(key("telegram"), {{"title", "Launch news"}});
    connections.saveConn(key("vkstories"), {{"title", "Clipforge club"}});
    for (const publish::PublishPlatform& row : publish::publishPlatforms()) {
        open(row.key);
        shootLooks("channel-connect-" + row.key);
    }
}

// Every platform's page names each of its controls in both languages.
TEST_F(ChannelSignIn, EveryPlatformPageNamesItsControls)
{
    for (const publish::PublishPlatform& row : publish::publishPlatforms()) {
        ui::ChannelConnectScreen& s = open(row.key);
        // Comparing with an empty list, rather than checking isEmpty, prints the unnamed controls
        // when the test fails.
        EXPECT_EQ(ui_testing::unnamedInBothLanguages(&s), QStringList()) << row.key.toStdString();
    }
}

// A live switch of language and theme reaches an open page.
TEST_F(ChannelSignIn, ALiveLanguageAndThemeSwitchReachesThePage)
{
    ui::ChannelConnectScreen& s = open("telegram");
    EXPECT_EQ(part<QPushButton>("checkButton")->text(), "Check");
    l10n::setUiRu(true);
    ui::applyTheme(buildTheme(Brightness::dark));
    QEvent change(QEvent::LanguageChange);
    // The language and the theme are switched before the event goes out, because the page may read
    // them while handling it. sendEvent returns after the handler has run, so the texts can be
    // checked at once.
    QCoreApplication::sendEvent(&s, &change);
    EXPECT_EQ(part<QPushButton>("checkButton")->text(), "Проверить");
    EXPECT_EQ(part<QPushButton>("doneButton")->text(), "Готово");
    EXPECT_TRUE(part<ui::SwitchRow>("autoPost")->findChildren<QLabel*>().value(0)->text().contains("расписанию"));
    testing_support::saveShot(&s, "channel-connect-telegram-live-dark-ru");
    // Language and theme belong to the process, not to this screen, so they are put back for the
    // tests that follow.
    l10n::setUiRu(false);
    ui::applyTheme(buildTheme(Brightness::light));
}

} // namespace
