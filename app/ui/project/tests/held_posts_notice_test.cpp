// The project screen's notice of the posts a folder came with: what it counts, how it
// reads in both languages and themes, and its button allowing what it showed; a post this
// machine sent (its allowance spent) is not one the folder came with, and one the record of
// sent posts names is allowed again only once the user says so.
#include "app/core/platform/secret_store.h"
#include "app/core/platform/secret_vault.h"
#include "app/data/project_store.h"
#include "app/services/publish/publish_connections.h"
#include "app/services/publish/queue/held_posts.h"
#include "app/services/publish/queue/publish_queue.h"
#include "app/ui/common/first_frame_wait.h"
#include "app/ui/project/held_posts_notice.h"
#include "testing/publish/fake_publisher.h"
#include "testing/publish/launch_set.h"
#include "app/services/publish/queue/sent_posts.h"
#include "testing/base/test_support.h"
#include "testing/ui/dialog_driver.h"
#include "testing/ui/looks.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace models;

namespace {

// Builds a project folder with four planned posts: p1 and p2 on channel tg, p3 on tg2 and p4 on
// off, the one channel with no saved secret. Each test hands a notice the same held record and
// queue, so what the notice's button allows can be read straight back from held.
class HeldPostsNoticeTest : public ui_testing::EnglishLightTest {
protected:
    void SetUp() override
    {
        EnglishLightTest::SetUp();
        auto vault = std::make_shared<platform::SecretVault>(std::make_shared<core::MemorySecretStore>(),
                                                             QStringLiteral("Clipforge/publish-test"));
        connections = std::make_unique<publish::PublishConnections>(
            publish::PublishConnections::Options{_tmp.filePath(QStringLiteral("publish")), vault});
        publish::PublishQueue::Options options;
        options.publishers = {std::make_shared<publish_testing::FakePublisher>(QStringLiteral("telegram"))};
        options.connections = connections.get();
        options.held = &held;
        queue = std::make_unique<publish::PublishQueue>(std::move(options));

        folder = _tmp.filePath(QStringLiteral("cloned"));
        // The folder is made on disk before a store is opened on it.
        QDir().mkpath(folder);
        data::ProjectStore& store = data::ProjectStore::of(folder);
        const VideoSet set = publish_testing::saveLaunchSet(store, QDateTime::currentDateTime());
        SetVideo video;
        video.setId = set.id;
        video.vid = QStringLiteral("v1");
        store.saveVideo(video);
        channel(QStringLiteral("tg"), QStringLiteral("Promo"), true);
        channel(QStringLiteral("tg2"), QStringLiteral("<b>News</b>"), true);
        channel(QStringLiteral("off"), QStringLiteral("Elsewhere"), false);
        // One counter gives both id and date: p1 is planned a day ahead and p4 four days ahead, so
        // none is due while a test runs.
        int n = 0;
        for (const QString& c : {"tg", "tg", "tg2", "off"}) {
            Placement p;
            p.id = QStringLiteral("p%1").arg(++n);
            p.setId = set.id;
            p.vid = video.vid;
            p.channelId = c;
            p.at = QDateTime::currentDateTime().addDays(n);
            store.savePlacement(p);
        }
    }
    // Stores are reached by path and not owned by the fixture, so they are closed here, before the
    // fixture's members are destroyed.
    void TearDown() override { data::ProjectStore::closeAll(); }

    // A channel counts as connected once a secret is saved under its key. The save is awaited, so
    // a notice made right after SetUp already finds it.
    void channel(const QString& id, const QString& name, bool connected)
    {
        Channel c;
        c.id = id;
        c.platform = QStringLiteral("telegram");
        c.name = name;
        data::ProjectStore::of(folder).saveChannel(c);
        if (connected)
            testing_support::await(connections->saveSecret(publish::PublishConnections::keyOf(c), {{"token", "t"}}));
    }

    // Declared before the queue, which is given a pointer to it: members are destroyed in reverse
    // order, so the queue goes first. The same holds for connections.
    publish::HeldPosts held{publish::HeldPosts::Options{_tmp.filePath(QStringLiteral("publish")), {}}};
    std::unique_ptr<publish::PublishConnections> connections;
    std::unique_ptr<publish::PublishQueue> queue;
    QString folder;
};

TEST_F(HeldPostsNoticeTest, CountsThePostsOnConnectedChannelsAndAllowsThem)
{
    ui::HeldPostsNotice notice(folder, nullptr, {&held, queue.get()});
    EXPECT_FALSE(notice.isHidden());
    // p1 and p2 on tg plus p3 on tg2; p4 is left out.
    EXPECT_EQ(notice.shown().size(), 3);
    EXPECT_EQ(notice.findChild<QLabel*>(QStringLiteral("heldPostsTitle"))->text(),
              "This folder came with 3 planned posts on your channels");
    const QString text = notice.findChild<QLabel*>(QStringLiteral("heldPostsText"))->text();
    // Posts are grouped by channel with a count each. The second name carries markup to show that
    // it reaches the label's text unchanged.
    EXPECT_TRUE(text.contains("Telegram · Promo (2), Telegram · <b>News</b> (1)")) << text.toStdString();

    // This queue was given no record of sent posts and no allowance is spent, so the click allows
    // at once, with no question to answer first.
    notice.allowButton()->click();
    EXPECT_TRUE(notice.isHidden());
    QStringList waiting;
    for (const Placement& p : held.held(folder))
        waiting << p.id;
    EXPECT_EQ(waiting, QStringList{"p4"}); // on a channel that is not connected: not shown, not allowed
}

// Made while start-up waits for the window's first frame, the notice stays hidden and
// reads no record until that frame.
TEST_F(HeldPostsNoticeTest, AtStartTheRecordIsReadAfterTheFirstFrame)
{
    // The wait is one instance shared by the whole process, so the hold has to be released before
    // the test ends or later notices would stay hidden too.
    ui::FirstFrameWait& wait = ui::FirstFrameWait::instance();
    wait.hold();
    ui::HeldPostsNotice notice(folder, nullptr, {&held, queue.get()});
    // Even an explicit sync during the hold must leave the notice empty.
    notice.sync();
    EXPECT_TRUE(notice.isHidden());
    EXPECT_TRUE(notice.shown().isEmpty());
    wait.release();
    EXPECT_FALSE(notice.isHidden());
    EXPECT_EQ(notice.shown().size(), 3);
}

TEST_F(HeldPostsNoticeTest, ThisMachinesOwnPostsAreNotCountedAndAllowingOneAgainAsks)
{
    publish::SentPosts sent(publish::SentPosts::Options{});
    publish::PublishQueue::Options options;
    options.publishers = {std::make_shared<publish_testing::FakePublisher>(QStringLiteral("telegram"))};
    options.connections = connections.get();
    options.held = &held;
    options.sent = &sent;
    // Replaces the queue from SetUp with one that also knows the sent record; held and connections
    // stay the same.
    queue = std::make_unique<publish::PublishQueue>(std::move(options));
    const QList<Placement> all = data::ProjectStore::of(folder).placements();
    const auto byId = [&](const QString& id) {
        for (const Placement& p : all)
            if (p.id == id)
                return p;
        return Placement{};
    };
    // p1 went out from here (its allowance spent), then the store came back with it planned.
    held.allow(folder, {byId("p1")});
    // A false result means the spend went through. It needs the allowance given just above, which
    // it uses up.
    ASSERT_FALSE(held.spend(folder, "p1", "video-message"));
    // p2: the record of sent posts names it, the allowances do not (an older record of them).
    publish::SentPosts::Entry e;
    e.projectDir = folder;
    e.placementId = "p2";
    e.setId = byId("p2").setId;
    e.vid = "v1";
    e.channelId = "tg";
    e.step = "video-message";
    e.sentAt = QDateTime::currentDateTime().addDays(-1);
    ASSERT_FALSE(testing_support::await(sent.crossed(e)));

    ui::HeldPostsNotice notice(folder, nullptr, {&held, queue.get()});
    QStringList shown;
    for (const Placement& p : notice.shown())
        shown << p.id;
    // p1 drops out because its allowance is spent, and p4 because its channel is not connected. p2
    // stays, since being named in the sent record does not hide a post.
    EXPECT_EQ(shown, (QStringList{"p2", "p3"}));
    EXPECT_EQ(notice.findChild<QLabel*>(QStringLiteral("heldPostsTitle"))->text(),
              "This folder came with 2 planned posts on your channels");

    // Cancelling comes first because it changes nothing, so the same notice can be clicked again
    // for the confirming pass.
    for (const bool yes : {false, true}) {
        notice.allowButton()->click();
        QDialog* ask = dialog_testing::modal(QStringLiteral("confirmDialog"));
        ASSERT_TRUE(ask);
        QStringList texts;
        for (const QLabel* label : ask->findChildren<QLabel*>())
            texts << label->text();
        // The one post is p2; p3 is in neither record.
        EXPECT_TRUE(texts.join(u' ').contains("This computer already sent 1 of these posts")) << texts.join(u'|').toStdString();
        ui_testing::shootLive(ask, QStringLiteral("held-posts-allow-again"));
        dialog_testing::press(ask, yes ? QStringLiteral("confirmButton") : QStringLiteral("cancelButton"));
        // The dialog must be gone before held is read, and before the next pass looks for its own
        // dialog.
        ASSERT_TRUE(testing_support::spinUntil([&] { return !QApplication::activeModalWidget(); }));
        // After cancelling, p2, p3 and p4 still wait; after confirming, only p4 does. p1 is in
        // neither count, as its allowance was already used.
        EXPECT_EQ(held.held(folder).size(), yes ? 1 : 3) << yes; // p4's channel is not connected
    }
    EXPECT_TRUE(held.spentOf(folder, byId("p1"))); // still this machine's own post
}

TEST_F(HeldPostsNoticeTest, Looks)
{
    if (!testing_support::shotsWanted())
        GTEST_SKIP() << "pictures only (CF_SHOT_DIR)";
    // The callback fills the page it is given with a new notice, which belongs to that page and is
    // deleted with it.
    ui_testing::shootEachLook(QStringLiteral("held-posts-notice"), QSize(360, 170), [&](QWidget& page, core::Brightness) {
        auto* column = new QVBoxLayout(&page);
        column->setContentsMargins(12, 12, 12, 12);
        column->addWidget(new ui::HeldPostsNotice(folder, &page, {&held, queue.get()}));
        column->addStretch(1);
        page.show();
    });
    QWidget live;
    // A plain QWidget needs this attribute to paint a background set by a style sheet.
    live.setAttribute(Qt::WA_StyledBackground);
    live.resize(360, 170);
    auto* column = new QVBoxLayout(&live);
    column->addWidget(new ui::HeldPostsNotice(folder, &live, {&held, queue.get()}));
    column->addStretch(1);
    live.show();
    ui_testing::shootLive(&live, QStringLiteral("held-posts-notice-live"));
}

} // namespace
