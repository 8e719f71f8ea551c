// The posting views over this machine's record of sent posts: a placement another program
// deletes while its post goes out is told in the queue's view and its outcome stays in the
// record; a row the record says went out already asks "Post again?" before it is posted; a
// record that cannot be written is told in the window while posting waits for it.
#include "app/data/database.h"
#include "app/services/publish/platforms/telegram_publisher.h"
#include "app/services/publish/queue/sent_posts.h"
#include "app/ui/publishing/publish_queue_view.h"

#include "testing/publish/http_fake.h"
#include "testing/ui/dialog_driver.h"
#include "testing/ui/looks.h"
#include "testing/ui/queue_view_fixture.h"

#include <QFileInfo>
#include <list>

using namespace models;
using namespace publish_testing;
using namespace queue_view_testing;

namespace {

class SentRecordViewTest : public QueueViewFixture {
protected:
    // The queue again, with `sent` as this machine's record and `publisher` for Telegram.
    void useRecord(publish::SentPosts& sent, std::shared_ptr<publish::Publisher> publisher)
    {
        publish::PublishQueue::Options o;
        o.publishers = {youtube, std::move(publisher)};
        o.knownProjects = [this] { return QStringList{dir}; };
        o.connections = &connections;
        o.now = [this] { return now; };
        o.startTimer = [](std::chrono::milliseconds, bool, std::function<void()>) {};
        o.pushIndex = [](const QString&) {};
        o.sent = &sent;
        queue = std::make_unique<publish::PublishQueue>(std::move(o));
    }
    bool idle() const { return !queue->current() && queue->queued().isEmpty(); }
    // A record of sent posts in `folder` (empty: in memory) that lives as long as the test.
    publish::SentPosts& record(const QString& folder = {})
    {
        return records.emplace_back(publish::SentPosts::Options{folder});
    }
    // The body of the question that is up: its label that names the channel.
    static QString body(const QDialog* ask)
    {
        for (const QString& t : labelTexts(ask))
            if (t.contains(QStringLiteral("Telegram · News")))
                return t;
        return {};
    }

    std::list<publish::SentPosts> records;
};

// Another copy of the program (its own connection to project.db) deletes the placement
// while Telegram holds the answer to sendVideo. Answered: the post is out, the store has no
// row, the record keeps the outcome marked gone and the view says so with the link in the
// interface language. The answer lost: the record keeps the post as sent and the view says
// it may be out.
TEST_F(SentRecordViewTest, APlacementDeletedElsewhereWhileItPostsIsToldAndItsOutcomeKept)
{
    const QString connection = publish::PublishConnections::keyOf(channelOf("tg"));
    connections.saveConn(connection, {{"chat_id", "-1001"}, {"chat_type", "channel"}});
    await(connections.saveSecret(connection, {{"token", "123:abc"}}));
    const QString db = data::ProjectStore::of(dir).dataDir() + QStringLiteral("/project.db");
    {
        QFile file(data::ProjectStore::of(dir).videos().value(0).file); // an ISO media head
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.write(QByteArray("\0\0\0\x18" "ftypmp42", 12));
    }
    const struct {
        const char* id;
        bool answered;
        const char* en;
        const char* ru;
    } cases[] = {
        {"p1", true,
         "The placement of “A launch video about the product” on Telegram · News was deleted by another program while "
         "it was posted; the post is out: https://t.me/news/101",
         "Размещение «A launch video about the product» в Telegram · News удалила другая программа, пока оно "
         "публиковалось; пост вышел: https://t.me/news/101"},
        {"p2", false,
         "The placement of “A launch video about the product” on Telegram · News was deleted by another program while "
         "it was posted; the post may be out — check the channel before posting again.",
         "Размещение «A launch video about the product» в Telegram · News удалила другая программа, пока оно "
         "публиковалось; пост, возможно, вышел — проверьте канал, прежде чем публиковать снова."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        switchLook(false, false);
        const QString recordDir = tmp.filePath(QStringLiteral("record-") + c.id);
        publish::SentPosts& sent = record(recordDir);
        int deleted = 0;
        HttpFake api([&](const FakeRequest& r) {
            if (r.path() != "/bot123:abc/sendVideo")
                return FakeAnswer::of(404, "{}");
            data::Database other(db);
            other.exec(QStringLiteral("DELETE FROM placements WHERE id='%1'").arg(c.id));
            ++deleted;
            FakeAnswer a = FakeAnswer::of(
                200, R"({"ok":true,"result":{"message_id":101,"chat":{"id":-1001,"type":"channel","username":"news"}}})");
            a.hangUp = !c.answered;
            return a;
        });
        ASSERT_TRUE(api.listen());
        useRecord(sent, std::make_shared<publish::TelegramPublisher>(api.url("/").toString().chopped(1)));
        placement(c.id, "tg", now.addSecs(-60));
        auto v = view(false);
        EXPECT_FALSE(v->lostLine()->isVisible());

        ASSERT_TRUE(queue->publishNow(dir, c.id));
        ASSERT_TRUE(spinUntil([&] { return idle() && queue->ledger().empty(); }, 20000));
        sent.waitForWrites();
        EXPECT_EQ(deleted, 1);
        EXPECT_EQ(api.requestsTo("/bot123:abc/sendVideo").size(), 1);
        EXPECT_EQ(sql(QStringLiteral("select count(*) from placements where id='%1'").arg(c.id)), "0");

        const QList<publish::SentPosts::Entry> kept = publish::SentPosts(publish::SentPosts::Options{recordDir}).entries();
        ASSERT_EQ(kept.size(), 1);
        EXPECT_TRUE(QFileInfo(recordDir + QStringLiteral("/sent_posts.json")).isFile());
        EXPECT_EQ(kept[0].placementId, c.id);
        EXPECT_EQ(kept[0].url, c.answered ? "https://t.me/news/101" : "");
        EXPECT_EQ(kept[0].answeredAt.has_value(), c.answered);
        EXPECT_EQ(kept[0].gone, c.answered);

        ASSERT_TRUE(spinUntil([&] { return v->lostLine()->isVisible(); }));
        EXPECT_EQ(v->lostLine()->text(), QString::fromUtf8(c.en));
        EXPECT_EQ(v->lostLine()->textFormat(), Qt::PlainText);
        switchLook(true, false);
        EXPECT_EQ(v->lostLine()->text(), QString::fromUtf8(c.ru));
        ui_testing::shootLive(v.get(), QStringLiteral("queue-post-deleted-elsewhere-") + c.id);
        v.reset();
        queue.reset();
    }
    switchLook(false, false);
    useRecord(record(), telegram);
}

// A planned row that this machine's record says went out (the store went back to before the
// post): "Now" asks "Post again?" with the row's words and No sends nothing; the row then
// needs attention and its Retry asks again, and Yes posts it once.
TEST_F(SentRecordViewTest, ARowTheRecordSaysWentOutAsksBeforeItIsPostedAgain)
{
    publish::SentPosts& sent = record();
    publish::SentPosts::Entry e;
    e.projectDir = dir;
    e.projectId = publish::SentPosts::projectIdOf(dir);
    e.placementId = "p1";
    e.setId = "s1";
    e.vid = "v1";
    e.channelId = "tg";
    e.connection = publish::PublishConnections::keyOf(channelOf("tg"));
    e.at = now.addSecs(3600);
    e.step = "video-message";
    e.sentAt = now.addSecs(-86400);
    ASSERT_FALSE(testing_support::await(sent.crossed(e)));
    sent.answered(dir, "p1", "101", "https://t.me/news/101");
    useRecord(sent, telegram);
    connect("tg");
    placement("p1", "tg", now.addSecs(3600));
    auto v = view(false);
    ASSERT_EQ(v->look(key("p1"))->action, "Now");

    ASSERT_TRUE(clickTile(*v, key("p1"), ui::TilePart::action));
    QDialog* ask = dialog_testing::modal("confirmDialog");
    ASSERT_TRUE(ask);
    EXPECT_TRUE(labelTexts(ask).contains("Post again?"));
    const QString words = "The row says: This computer already sent this post at " +
                          e.sentAt.toString("yyyy-MM-dd HH:mm") +
                          ": https://t.me/news/101 — check the channel before posting again.";
    EXPECT_TRUE(body(ask).contains(words)) << body(ask).toStdString();
    dialog_testing::press(ask, "cancelButton");
    QApplication::processEvents();
    EXPECT_TRUE(telegram->calls.isEmpty()) << "No sends nothing";
    EXPECT_EQ(sql("select status from placements where id='p1'"), "planned");

    ASSERT_TRUE(spinUntil([&] { return v->keys(ui::PublishQueueView::attention).contains(key("p1")); }));
    ASSERT_EQ(v->look(key("p1"))->action, "Retry");
    ASSERT_TRUE(clickTile(*v, key("p1"), ui::TilePart::action));
    ask = dialog_testing::modal("confirmDialog");
    ASSERT_TRUE(ask);
    EXPECT_TRUE(body(ask).contains(words)) << body(ask).toStdString();
    dialog_testing::press(ask, "confirmButton");
    ASSERT_TRUE(spinUntil([&] { return !telegram->calls.isEmpty() && idle() && queue->ledger().empty(); }));
    EXPECT_EQ(telegram->calls.size(), 1);
    EXPECT_EQ(sql("select status from placements where id='p1'"), "published");
}

// This machine's record of sent posts cannot be written (a file where its folder would be):
// the post waits, the queue's view says so in the interface language (after a live switch
// too), and once the record takes a write the post goes and the view says nothing more.
TEST_F(SentRecordViewTest, AnUnwritableRecordIsToldInTheWindowWhilePostingWaits)
{
    const QString blocked = tmp.filePath(QStringLiteral("blocked"));
    testing_support::writeFile(blocked, "a file where the record's folder would be");
    publish::SentPosts& sent = record(blocked + QStringLiteral("/publish"));
    useRecord(sent, telegram);
    connect("tg");
    placement("p1", "tg", now.addSecs(-60));
    switchLook(false, false);
    auto v = view(false);
    ASSERT_TRUE(queue->publishNow(dir, "p1"));
    ASSERT_TRUE(spinUntil([&] { return idle() && v->lostLine()->isVisible(); }, 20000));
    const QString en = v->lostLine()->text();
    EXPECT_TRUE(en.startsWith("Clipforge cannot write its record of sent posts in " + QDir::toNativeSeparators(blocked)))
        << en.toStdString();
    EXPECT_TRUE(en.endsWith("Posting waits until it can.")) << en.toStdString();
    EXPECT_EQ(queue->jobOf(dir, "p1")->placement.status, PlacementStatus::planned);
    switchLook(true, true);
    EXPECT_TRUE(v->lostLine()->text().startsWith("Clipforge не может записать свой список отправленных постов в"))
        << v->lostLine()->text().toStdString();
    ui_testing::shootLive(v.get(), QStringLiteral("queue-record-unwritable"));
    switchLook(false, false);

    ASSERT_TRUE(QFile::remove(blocked));
    queue->tick();
    ASSERT_TRUE(spinUntil([&] { return idle() && !v->lostLine()->isVisible(); }, 20000));
    EXPECT_NE(queue->jobOf(dir, "p1")->placement.status, PlacementStatus::planned);
}

} // namespace
