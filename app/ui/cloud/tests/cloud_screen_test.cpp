/*
 * Runs the Disk page against a scripted Disk and checks what it shows and what it sends. The
 * fixture puts the page in a window with its own account and backup, so a test drives it by
 * clicking buttons and then spins the event loop until the sizes have settled. Expectations are
 * read from the cards' data rather than their labels, and from the requests the fake Disk
 * recorded. State must be prepared before the page is made, or followed by a rebuild.
 */
#include "app/ui/cloud/cloud_screen.h"

#include "app/core/utils.h"
#include "app/services/yandex/cloud_sync.h"
#include "app/services/yandex/yandex_account.h"
#include "app/ui/common/widgets.h"
#include "testing/cloned_project.h"
#include "testing/ui/workspace_fixture.h"
#include "testing/shots.h"

#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

using namespace core;
using namespace data;

using namespace workspace_testing;
using cloud_detail::CloudCardData;
using testing_support::spinUntil;
using yandex_testing::Answer;

namespace {

class CloudPage : public DiskWorkspace {
protected:
    // An empty login leaves the page with its default sign-in, so a test that clicks the sign-in
    // button has to pass its own.
    ui::CloudScreen* make(std::function<QCoro::Task<bool>(QWidget*)> login = {})
    {
        return inWindow(new ui::CloudScreen(nullptr, ui::CloudServices{account.get(), cloud.get(), std::move(login)}));
    }
    // Two measurements run independently: busy covers the sizes on the Disk, pending() the local
    // ones on the thread pool. Waiting for one alone could read a card that is half filled.
    static bool idle(ui::CloudScreen* screen)
    {
        return !screen->state().busy && screen->localSizes().pending() == 0;
    }
};

TEST_F(CloudPage, SignedOutShowsTheSignInAndASignInMeasures)
{
    project("a");
    int asked = 0;
    // Stands in for the login dialog: it stores a token, lets the account load it and reports
    // success, so the page goes on as after a real sign-in.
    ui::CloudScreen* screen = make([&](QWidget*) -> QCoro::Task<bool> {
        ++asked;
        AppSettings::instance().setYandexToken(R"({"access_token":"good-token"})");
        account->load();
        co_return true;
    });
    ASSERT_TRUE(screen->signedOutState()->isVisibleTo(screen));
    EXPECT_EQ(screen->signedOutState()->title(), "Not signed in");
    EXPECT_FALSE(screen->refreshButton()->isVisibleTo(screen));
    screen->signedOutState()->actionButton()->click();
    ASSERT_TRUE(spinUntil([&] { return asked == 1 && !screen->signedOutState()->isVisibleTo(screen); }));
    // The page is also idle before its measuring begins, so idle() alone could pass too early. The
    // request count proves that the Disk was asked.
    ASSERT_TRUE(spinUntil([&] { return idle(screen) && fake.count("GET", "/v1/disk/resources") > 0; }));
    EXPECT_EQ(screen->cards().size(), 1);
    EXPECT_EQ(screen->cards()[0]->data().remote, "0 B");

    account->signOut();
    EXPECT_TRUE(screen->signedOutState()->isVisibleTo(screen));
}

TEST_F(CloudPage, SizesHereAndOnTheDisk)
{
    signIn();
    const QString a = project("never uploaded");
    ui::CloudScreen* screen = make();
    ASSERT_EQ(screen->cards().size(), 1);
    const CloudCardData before = screen->cards()[0]->data();
    // Nothing has spun the event loop since make(), so the card still holds its first state,
    // before any answer from the Disk.
    EXPECT_EQ(before.remote, "…"); // not measured yet
    EXPECT_FALSE(before.canDelete);
    EXPECT_FALSE(screen->refreshButton()->isVisibleTo(screen)); // the spinner while measuring

    ASSERT_TRUE(spinUntil([&] { return idle(screen); }));
    const CloudCardData d = screen->cardOf(a)->data();
    EXPECT_EQ(d.remote, "0 B");
    EXPECT_FALSE(d.canDelete);
    EXPECT_TRUE(d.canUpload);
    EXPECT_EQ(d.localLine, "On this computer: 0 B · disk:/Apps/Clipforge/" + ProjectStore::of(a).meta().cloudFolder());
    // An empty optional does not equal 0.0, so this checks both that a share is known and that it
    // is zero.
    EXPECT_EQ(d.share, 0.0); // the Disk holds 10 bytes, none of them this project's
    EXPECT_EQ(screen->accountName()->text(), "ivan"); // no display name: the login
    EXPECT_EQ(screen->diskLine()->text(), "10 B of 1000 B used");
    EXPECT_TRUE(screen->refreshButton()->isVisibleTo(screen));

    // A Disk that holds nothing shows no share bar.
    fake.script = [](const yandex_testing::Seen& s) -> std::optional<Answer> {
        // Replaces the quota answer alone; for other paths the script offers nothing.
        if (s.path == u"/v1/disk")
            return Answer{200, R"({"total_space":1000,"used_space":0})"};
        return std::nullopt;
    };
    screen->refreshButton()->click();
    ASSERT_TRUE(spinUntil([&] { return screen->diskLine()->text() == "0 B of 1000 B used" && idle(screen); }));
    // With 0 bytes used there is nothing to take a share of, so the value must be absent, not 0 as
    // above.
    EXPECT_FALSE(screen->cardOf(a)->data().share.has_value());
}

// A cloned project whose sets folder is a link to a folder elsewhere: nothing there is listed
// or counted as the project's.
TEST_F(CloudPage, ALinkedSetsFolderCountsNothing)
{
    signIn();
    const QString a = project("cloned");
    const QString elsewhere = tmp.filePath("elsewhere");
    // The 5000 bytes make a followed link visible: the card would then show a size other than 0 B.
    testing_support::writeFile(elsewhere + "/deep/big.bin", QByteArray(5000, 'x'));
    ASSERT_TRUE(QFile::link(elsewhere, ProjectStore::of(a).setsDir()));
    testing_support::OutsideTree outside(elsewhere);
    ui::CloudScreen* screen = make();
    ASSERT_TRUE(spinUntil([&] { return idle(screen); }));
    // Cuts the size out of the line. From "On this computer: 0 B · disk:/Apps/…" the first section
    // drops the text up to the first colon, the second keeps what precedes the dot, and trimming
    // leaves "0 B".
    EXPECT_EQ(screen->cardOf(a)->data().localLine.section(u':', 1).section(u'·', 0, 0).trimmed(), "0 B");
    EXPECT_EQ(outside.changes(), QStringList());
}

TEST_F(CloudPage, UploadThenDeleteFromTheDisk)
{
    signIn();
    const QString a = project("launch");
    withVideo(a);
    ui::CloudScreen* screen = make();
    ASSERT_TRUE(spinUntil([&] { return idle(screen); }));
    cloud_detail::CloudProjectCard* card = screen->cardOf(a);
    EXPECT_EQ(card->data().localLine.section(u':', 1).section(u'·', 0, 0).trimmed(), "1.5 KB");

    QList<CloudCardData> seen;
    // Takes a snapshot at each change, because the copying state is gone again by the time the
    // wait below returns.
    QObject::connect(cloud.get(), &yandex::CloudSync::changed, screen, [&] { seen << screen->cardOf(a)->data(); });
    card->uploadButton()->click();
    // Checked with no spinning in between: the click itself must disable both buttons, so that a
    // second press cannot start anything.
    EXPECT_FALSE(card->uploadButton()->isEnabled());
    EXPECT_FALSE(card->deleteButton()->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return !cloud->busy(a); }));
    const bool copying = std::any_of(seen.begin(), seen.end(), [](const CloudCardData& d) {
        return d.uploading && d.copying == "Copying a.mp4" && !d.canUpload && !d.canDelete;
    });
    EXPECT_TRUE(copying);
    // The end of the upload is not enough to allow deleting; the button comes back in its own
    // time, hence a second wait.
    ASSERT_TRUE(spinUntil([&] { return card->deleteButton()->isEnabled(); }));
    EXPECT_NE(card->data().remote, "0 B");
    testing_support::saveShot(windows.back().get(), "cloud-screen-en");

    // Cancelled: nothing reaches the Disk.
    const qsizetype deletes = fake.count("DELETE", "/v1/disk/resources");
    card->deleteButton()->click();
    answerConfirm(false);
    // Gives the cancelled coroutine time to finish, so that a wrongly sent DELETE would be counted
    // below. The count is compared with the one from before the click, not with zero.
    spinUntil([] { return !dialogNamed("confirmDialog"); }, 300);
    EXPECT_EQ(fake.count("DELETE", "/v1/disk/resources"), deletes);

    card->deleteButton()->click();
    QDialog* ask = dialogNamed("confirmDialog");
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->findChild<QPushButton*>("confirmButton")->text(), "OK");
    ask->findChild<QPushButton*>("confirmButton")->click();
    ASSERT_TRUE(spinUntil([&] { return ui::SnackHost::of(screen)->currentText() == "Deleted"; }));
    // From here on the name hides the fixture's backup object and means the project's folder on
    // the Disk.
    const QString cloud = ProjectStore::of(a).meta().cloudFolder();
    // What the project sent goes to the trash, file by file; the folder itself stays.
    int trashed = 0;
    for (const yandex_testing::Seen& s : fake.seen) {
        if (s.method != u"DELETE")
            continue;
        EXPECT_NE(s.diskPath(), "app:/" + cloud);
        // The trailing slash keeps out folders whose names merely begin with this one. A request
        // with permanently=true would bypass the trash, so it does not count as trashed.
        if (s.diskPath().startsWith("app:/" + cloud + "/") && s.query.queryItemValue("permanently") != "true")
            ++trashed;
    }
    EXPECT_GT(trashed, 0) << fake.lines("/v1/disk").join('\n').toStdString();
    // Read with no further wait: the card must be up to date by the time the "Deleted" message
    // shows.
    EXPECT_EQ(card->data().remote, "0 B");
    EXPECT_FALSE(card->deleteButton()->isEnabled());
}

TEST_F(CloudPage, NoProjectsYetAndRussian)
{
    signIn();
    ui::CloudScreen* screen = make();
    ASSERT_TRUE(spinUntil([&] { return idle(screen); }));
    EXPECT_TRUE(screen->noProjects()->isVisibleTo(screen));
    EXPECT_EQ(screen->noProjects()->text(), "No projects yet");
    EXPECT_TRUE(screen->cards().isEmpty());

    withVideo(project("ролики"));
    l10n::setUiRu(true);
    // The project and the language both changed while the page was open; the rebuild measures the
    // new project's folder and redraws the texts.
    screen->rebuild();
    ASSERT_TRUE(spinUntil([&] { return idle(screen); }));
    EXPECT_FALSE(screen->noProjects()->isVisibleTo(screen));
    EXPECT_TRUE(screen->cards()[0]->data().localLine.startsWith("На компьютере: 1.5 КБ"));
    testing_support::saveShot(windows.back().get(), "cloud-screen-ru");
}

} // namespace
