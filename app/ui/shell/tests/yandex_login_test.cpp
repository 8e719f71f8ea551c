/*
 * Drives the Yandex sign-in dialogs against a fake server and checks the dialogs, the account and
 * the requests the server saw. The client id and secret choose the way in: without an id it is
 * asked for first, an id alone leads to pasting a token, and both together start the device code.
 * A login test sets them, calls start() for a pending task, finds the window with dialog(),
 * presses its buttons and awaits the task for the result. A separate test finishes a set and
 * follows its texts to the fake disk through the program-wide account.
 */
#include "app/ui/cloud/yandex_login.h"

#include "app/core/app_settings.h"
#include "app/core/theme.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/services/yandex/tests/yandex_fake.h"
#include "app/services/yandex/cloud_sync.h"
#include "app/services/yandex/yandex_account.h"
#include "app/ui/common/app_style.h"
#include "app/ui/common/status_chip.h"
#include "app/ui/shell/set_finished_listener.h"
#include "testing/settings_in.h"
#include "testing/shots.h"
#include "testing/base/test_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace core;
using namespace data;
using namespace models;
using namespace yandex;

using testing_support::await;
using testing_support::spinUntil;
using yandex_testing::YandexFake;

namespace {

class YandexLogin : public ::testing::Test {
protected:
    // Settings are loaded from a new temporary folder, so a test that doesn't call configure()
    // starts without a client id.
    void SetUp() override
    {
        l10n::setUiRu(false);
        AppSettings::instance().load(testing_support::settingsIn(_tmp.path()));
        YandexAccount::Options o;
        // One fake server stands in for the four addresses, so its request log holds the traffic
        // to each of them.
        o.urls = YandexUrls{fake.base(), fake.base(), fake.base(), fake.base()};
        o.disk.baseUrl = fake.diskUrl();
        // Returns at once, so waits that go through this hook cost the tests no time.
        o.disk.delay = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
        account = std::make_unique<YandexAccount>(o);
        window.resize(600, 500);
        window.show();
    }
    // The shots test ends in Russian, so the language is set back for the next test. A token
    // refresh still under way is waited for, because the account and the server are destroyed
    // right after this.
    void TearDown() override
    {
        l10n::setUiRu(false);
        spinUntil([&] { return !account->refreshing(); });
    }

    void configure(const QString& id, const QString& secret)
    {
        AppSettings::instance().setYandexClientId(id);
        AppSettings::instance().setYandexClientSecret(secret);
    }
    QCoro::Task<bool> start()
    {
        ui::YandexLoginOptions o;
        o.account = account.get();
        // Notes the address instead of starting a browser, so a test can compare it.
        o.openUrl = [this](QString url) -> QCoro::Task<void> {
            opened << url;
            co_return;
        };
        return ui::showYandexLogin(&window, o);
    }
    // The dialog is opened by a coroutine, so it is looked for while events run, for up to 3 s.
    // Callers assert the result, which is null when no such dialog turned up.
    template <typename T>
    T* dialog()
    {
        T* d = nullptr;
        spinUntil([&] { return (d = window.findChild<T*>()) != nullptr && d->isVisible(); }, 3000);
        return d;
    }
    template <typename T>
    static T* part(QWidget* in, const char* name)
    {
        T* w = in->findChild<T*>(name);
        EXPECT_TRUE(w) << name;
        return w;
    }

    // The order matters, as members are destroyed in reverse: the window with its dialogs goes
    // before the account they use, and the account before the server it talks to.
    QTemporaryDir _tmp;
    YandexFake fake;
    std::unique_ptr<YandexAccount> account;
    QWidget window;
    QStringList opened;
};

TEST_F(YandexLogin, WithoutSecretTheTokenIsPasted)
{
    configure("cid", "");
    auto result = start();
    auto* d = dialog<ui::YandexLoginDialog>();
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->manual());
    part<QPushButton>(d, "signInButton")->click(); // empty: nothing happens
    EXPECT_TRUE(d->isVisible());
    part<QPushButton>(d, "openSignInPage")->click();
    spinUntil([&] { return !opened.isEmpty(); });
    EXPECT_EQ(opened.value(0), fake.base() + "/authorize?response_type=token&client_id=cid&force_confirm=yes");
    // A user may paste the whole address of the page they land on, with blanks around it. The
    // login has to cut "good-token" out of it and read the lifetime too.
    part<QPlainTextEdit>(d, "tokenField")->setPlainText("  https://x/verification_code#access_token=good-token&expires_in=3600 \n");
    part<QPushButton>(d, "signInButton")->click();
    EXPECT_TRUE(await(std::move(result)));
    EXPECT_EQ(fake.count("POST", "/device/code"), 0);
    ASSERT_TRUE(account->token()->expiresAt);
    // The pasted expires_in is 3600 s; checking against 3500 leaves 100 s for the time the test
    // itself takes.
    EXPECT_GT(*account->token()->expiresAt, QDateTime::currentDateTime().addSecs(3500));

    // Text that is no token is tried and ends signed out.
    account->signOut();
    auto again = start();
    d = dialog<ui::YandexLoginDialog>();
    ASSERT_TRUE(d);
    part<QPlainTextEdit>(d, "tokenField")->setPlainText("hello");
    part<QPushButton>(d, "signInButton")->click();
    EXPECT_FALSE(await(std::move(again)));
    EXPECT_FALSE(account->signedIn());
}

TEST_F(YandexLogin, TheDeviceCodeIsPolledUntilConfirmed)
{
    configure("cid", "sec");
    fake.pollInterval = 0.2;
    auto result = start();
    // The dialog closes itself once the code is confirmed, so a QPointer is needed to notice its
    // deletion.
    QPointer<ui::YandexLoginDialog> d = dialog<ui::YandexLoginDialog>();
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->manual());
    EXPECT_TRUE(d->findChild<ui::Spinner*>()->isVisible());
    // The wait also ends if the dialog goes away, so the label isn't looked up in a deleted
    // window.
    ASSERT_TRUE(spinUntil([&] { return !d || !part<QLabel>(d, "userCode")->text().isEmpty(); }));
    EXPECT_EQ(part<QLabel>(d, "userCode")->text(), "KQ7-TZ4");
    EXPECT_TRUE(await(std::move(result)));
    EXPECT_FALSE(d);
    EXPECT_EQ(opened, QStringList{fake.base() + "/verify"});
    EXPECT_EQ(fake.count("POST", "/token"), 3); // two pending, then the token
    EXPECT_EQ(account->user()->login, "ivan");
}

TEST_F(YandexLogin, AnExpiredCodeSaysSoAndClosingStopsThePolls)
{
    configure("cid", "sec");
    // The code runs out after 0.3 s while the server would answer "pending" 1000 times, so expiry
    // is sure to come before a confirmation.
    fake.codeLifetime = 0.3;
    fake.pendingPolls = 1000;
    auto result = start();
    auto* d = dialog<ui::YandexLoginDialog>();
    ASSERT_TRUE(d);
    ASSERT_TRUE(spinUntil([&] { return !d->error().isEmpty(); }));
    EXPECT_EQ(d->error(), "The code expired — open the sign-in window again");
    EXPECT_TRUE(d->isVisible());
    // The expired dialog stays open and its task stays pending until the user closes it; then the
    // result is false.
    part<QPushButton>(d, "cancelButton")->click();
    EXPECT_FALSE(await(std::move(result)));

    // Closed during a wait: no poll after it.
    fake.codeLifetime = 300;
    // pendingPolls is still 1000, so this login can't be confirmed and is sure to be waiting when
    // it is closed.
    fake.pollInterval = 0.3;
    auto second = start();
    d = dialog<ui::YandexLoginDialog>();
    ASSERT_TRUE(d);
    ASSERT_TRUE(spinUntil([&] { return !part<QLabel>(d, "userCode")->text().isEmpty(); }));
    const int polls = fake.count("POST", "/token");
    d->reject();
    EXPECT_FALSE(await(std::move(second)));
    // The condition is never true, so this just runs events for 600 ms. That is two poll intervals
    // of 0.3 s, enough for a poll that outlived the dialog to be counted.
    spinUntil([] { return false; }, 600);
    EXPECT_EQ(fake.count("POST", "/token"), polls);
}

TEST_F(YandexLogin, ARefusedCodeRequestShowsItsText)
{
    configure("cid", "sec");
    // A returned answer replaces the fake's own; nullopt leaves the request to its usual handling.
    fake.script = [](const yandex_testing::Seen& s) -> std::optional<yandex_testing::Answer> {
        if (s.path == u"/device/code")
            return yandex_testing::Answer{400, "bad client"};
        return std::nullopt;
    };
    auto result = start();
    auto* d = dialog<ui::YandexLoginDialog>();
    ASSERT_TRUE(d);
    ASSERT_TRUE(spinUntil([&] { return !d->error().isEmpty(); }));
    EXPECT_EQ(d->error(), "device/code 400: bad client");
    // Pasting a token stays open as a way out even though a secret is set.
    part<QPushButton>(d, "toManual")->click();
    EXPECT_TRUE(d->manual());
    d->reject();
    EXPECT_FALSE(await(std::move(result)));
}

TEST_F(YandexLogin, WithoutClientIdItIsAskedFirst)
{
    auto result = start();
    auto* ask = dialog<ui::YandexClientIdDialog>();
    ASSERT_TRUE(ask);
    // Saving an empty id ends the login with false, and the sign-in dialog isn't opened.
    part<QPushButton>(ask, "saveButton")->click();
    EXPECT_FALSE(await(std::move(result)));
    EXPECT_FALSE(window.findChild<ui::YandexLoginDialog*>());

    auto again = start();
    ask = dialog<ui::YandexClientIdDialog>();
    ASSERT_TRUE(ask);
    part<QLineEdit>(ask, "clientIdField")->setText(" cid ");
    part<QPushButton>(ask, "saveButton")->click();
    auto* d = dialog<ui::YandexLoginDialog>();
    ASSERT_TRUE(d);
    // The id was stored without its blanks, and as there is still no secret the login goes on with
    // the pasted token.
    EXPECT_TRUE(d->manual());
    EXPECT_EQ(AppSettings::instance().yandexClientId(), "cid");
    d->reject();
    EXPECT_FALSE(await(std::move(again)));
}

TEST_F(YandexLogin, ShotDialogs)
{
    // Keeps the code unconfirmed, so the dialog doesn't close itself before its picture is taken.
    fake.pendingPolls = 1000;
    ui::applyTheme(buildTheme(Brightness::light));
    for (const bool ru : {false, true}) {
        l10n::setUiRu(ru);
        AppSettings::instance().setLang(ru ? "ru" : "en");
        const QString lang = ru ? "ru" : "en";
        // The second pass would otherwise find the "cid" and "sec" of the first and skip the
        // question for the id.
        configure("", "");
        auto ask = start();
        auto* idDialog = dialog<ui::YandexClientIdDialog>();
        ASSERT_TRUE(idDialog);
        testing_support::saveShot(idDialog, "yandex-client-id-" + lang);
        idDialog->reject();
        await(std::move(ask));

        configure("cid", "");
        auto manual = start();
        auto* d = dialog<ui::YandexLoginDialog>();
        ASSERT_TRUE(d);
        testing_support::saveShot(d, "yandex-login-manual-" + lang);
        d->reject();
        await(std::move(manual));

        configure("cid", "sec");
        auto device = start();
        d = dialog<ui::YandexLoginDialog>();
        ASSERT_TRUE(d);
        // Taken before waiting for the code, so that the picture shows the spinner; the next one
        // is taken once the code is there.
        testing_support::saveShot(d, "yandex-login-spinner-" + lang);
        ASSERT_TRUE(spinUntil([&] { return !part<QLabel>(d, "userCode")->text().isEmpty(); }));
        testing_support::saveShot(d, "yandex-login-code-" + lang);
        d->reject();
        await(std::move(device));
    }
}

// The set-finished listener backs a done set up through the program's account.
TEST(SetFinishedBackup, ADoneSetIsUploadedWhenAutomaticUploadIsOn)
{
    QTemporaryDir tmp;
    YandexFake fake;
    // The program-wide account takes no options from the test, so the fake's addresses reach it
    // through the environment, set before instance() is called here.
    qputenv("CF_YANDEX_DISK_URL", fake.diskUrl().toUtf8());
    qputenv("CF_YANDEX_INFO_URL", fake.base().toUtf8());
    qputenv("CF_YANDEX_OAUTH_URL", fake.base().toUtf8());
    AppSettings::instance().load(testing_support::settingsIn(tmp.path()));
    AppSettings::instance().setYandexAppPath("disk:/Apps/C");
    AppSettings::instance().setYandexToken(R"({"access_token":"good-token"})");
    YandexAccount& account = YandexAccount::instance();
    account.load();
    // Requests made by loading the account must be over before the log is cleared below, or they
    // would be taken for an upload.
    ASSERT_TRUE(spinUntil([&] { return !account.refreshing(); }));

    const QString project = tmp.filePath("product");
    ProjectStore& store = ProjectStore::of(project);
    VideoSet set;
    set.id = "s1";
    set.created = QDateTime::currentDateTime();
    store.saveSet(set);
    testing_support::writeFile(store.textsDir() + "/s1/plan.md", "# plan\n");
    // The two sides order the path differently: texts/s1/plan.md in the project becomes
    // s1/texts/plan.md in the cloud folder.
    const QString plan = fake.fileOf(store.meta().cloudFolder() + "/s1/texts/plan.md");

    fake.seen.clear();
    AppSettings::instance().setAutoUpload(false);
    ui::onSetFinished(project, "s1", SetStatus::done);
    // Gives an unwanted upload 300 ms to reach the server before the log is checked.
    spinUntil([] { return false; }, 300);
    EXPECT_TRUE(fake.seen.empty());

    AppSettings::instance().setAutoUpload(true);
    ui::onSetFinished(project, "s1", SetStatus::done);
    EXPECT_TRUE(spinUntil([&] { return QFileInfo::exists(plan); }));
    // The file can exist before the upload has finished its work, so the end is awaited while the
    // store and the server are still alive.
    spinUntil([&] { return !yandex::CloudSync::instance().busy(project) && !account.refreshing(); });
    account.signOut();
    // Closes the stores before the temporary folder under them is removed at the end of the test.
    ProjectStore::closeAll();
    qunsetenv("CF_YANDEX_DISK_URL");
    qunsetenv("CF_YANDEX_INFO_URL");
    qunsetenv("CF_YANDEX_OAUTH_URL");
}

} // namespace

// The device page comes from the server: an address that is not http(s) is shown, not opened.
TEST_F(YandexLogin, ADevicePageThatIsNoWebAddressIsNotOpened)
{
    configure("cid", "sec");
    // Apart from its address the answer is complete, so the dialog gets as far as showing the code
    // and the link.
    fake.script = [](const yandex_testing::Seen& s) -> std::optional<yandex_testing::Answer> {
        if (s.path == u"/device/code")
            return yandex_testing::Answer{200, R"({"device_code":"dev-1","user_code":"KQ7-TZ4",
                "verification_url":"file:///etc/passwd","interval":5,"expires_in":300})"};
        return std::nullopt;
    };
    auto result = start();
    QPointer<ui::YandexLoginDialog> d = dialog<ui::YandexLoginDialog>();
    ASSERT_TRUE(d);
    ASSERT_TRUE(spinUntil([&] { return !d || !part<QLabel>(d, "userCode")->text().isEmpty(); }));
    auto* link = part<QPushButton>(d, "verificationLink");
    EXPECT_EQ(link->text(), "file:///etc/passwd");
    EXPECT_FALSE(link->isEnabled());
    // Qt ignores click() on a disabled button, so no address may be recorded.
    link->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(opened.isEmpty());
    d->reject();
    EXPECT_FALSE(await(std::move(result)));
}
