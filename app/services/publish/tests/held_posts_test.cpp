// A folder's own planned posts wait for the user: a cloned project whose database plans
// posts on a channel of the user's, posted by the real queue with the real Telegram
// publisher against a loopback fake, and the record of allowed posts in the data folder.
#include "app/services/publish/platforms/telegram_publisher.h"
#include "app/services/publish/post_words.h"
#include "app/services/publish/queue/held_posts.h"
#include "app/services/publish/queue/placements.h"
#include "publish_queue_fixture.h"
#include "testing/publish/http_fake.h"
#include "support/json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <atomic>

using namespace models;
using namespace publish;

using publish_testing::FakeAnswer;
using publish_testing::FakeRequest;
using publish_testing::HttpFake;
using testing_support::await;
using testing_support::spinUntil;

namespace {

class HeldPostsTest : public publish_testing::QueueTest {
protected:
    void SetUp() override
    {
        QueueTest::SetUp();
        telegram.setHandler([this](const FakeRequest& r) {
            if (r.path() == "/bot123:abc/sendVideo" && throttle.exchange(false))
                return FakeAnswer::of(429, R"({"ok":false,"error_code":429,"parameters":{"retry_after":2}})");
            if (r.path() == "/bot123:abc/sendVideo")
                return FakeAnswer::of(200, R"({"ok":true,"result":{"message_id":5,"chat":{"id":-1001,"type":"channel"}}})");
            return FakeAnswer::of(404, "{}");
        });
        ASSERT_TRUE(telegram.listen());
        held = makeHeld();
        makeQueue();
        // The user's own connection, which the cloned project's channel matches by name.
        const QString key = PublishConnections::keyOf(QStringLiteral("telegram"), QStringLiteral("Promo"));
        connections->saveConn(key, {{"chat_id", "-1001"}, {"chat_type", "channel"}});
        await(connections->saveSecret(key, {{"token", "123:abc"}}));
    }

    // The queue over the fake Telegram, with `held` as its record of held posts.
    void makeQueue()
    {
        PublishQueue::Options options;
        options.publishers = {std::make_shared<TelegramPublisher>(telegram.url("/").toString().chopped(1))};
        options.knownProjects = [this] { return known; };
        options.connections = connections.get();
        options.now = [this] { return clock; };
        options.startTimer = [](std::chrono::milliseconds, bool, std::function<void()>) {};
        options.held = held.get();
        queue = std::make_unique<PublishQueue>(std::move(options));
    }
    // The record as a new run of the program reads it, knowing `earlier` from before it.
    std::unique_ptr<HeldPosts> makeHeld(QStringList earlier = {})
    {
        return std::make_unique<HeldPosts>(
            HeldPosts::Options{tmp.filePath(QStringLiteral("publish")), [earlier] { return earlier; }});
    }

    // A project folder whose database was made elsewhere: a Telegram channel named like
    // the user's, a post due 5 minutes ago and a retry whose time has passed.
    QString clone(const QString& name)
    {
        const QString dir = addProject(name);
        data::ProjectStore::of(dir).meta(); // opened: the project has its id
        addChannel(QStringLiteral("tg"), QStringLiteral("telegram"), QStringLiteral("Promo"), false, dir);
        addPlacement(QStringLiteral("due"), QStringLiteral("tg"), clock.addSecs(-300), {}, dir);
        addPlacement(QStringLiteral("retry"), QStringLiteral("tg"), clock.addSecs(-7200), [this](Placement& p) {
            p.attempts = 1;
            p.retryAt = clock.addSecs(-60);
        }, dir);
        return dir;
    }

    int posts() const
    {
        int n = 0;
        for (const FakeRequest& r : telegram.requests())
            n += r.path() == "/bot123:abc/sendVideo" && r.complete;
        return n;
    }

    void tickAndSettle()
    {
        queue->tick();
        EXPECT_TRUE(spinUntil([this] { return idle(); }));
    }

    HttpFake telegram;
    std::atomic<bool> throttle = false; // the next whole video is refused with a 429
    std::unique_ptr<HeldPosts> held;
};

TEST_F(HeldPostsTest, ACloneWaitsForTheUserAndOwnPostsDoNot)
{
    addChannel(QStringLiteral("tg"), QStringLiteral("telegram"), QStringLiteral("Promo"), false);
    const PlacementsResult planned = await(
        Placements(queue.get()).savePlan(project, QStringLiteral("s1"), {fresh(QStringLiteral("own"), "tg", clock.addSecs(-60))}));
    ASSERT_TRUE(planned.stored);
    const QString cloned = clone(QStringLiteral("cloned"));

    tickAndSettle();
    EXPECT_EQ(posts(), 1);
    EXPECT_EQ(placement(QStringLiteral("own")).status, PlacementStatus::published);
    EXPECT_EQ(placement(QStringLiteral("due"), cloned).status, PlacementStatus::planned);
    QStringList waiting;
    for (const Placement& p : held->held(cloned))
        waiting << p.id;
    EXPECT_EQ(waiting, (QStringList{"retry", "due"}));
    EXPECT_TRUE(held->held(project).isEmpty());

    // The overview shows them as held: one ahead as next, marked, and the late one not as
    // missed.
    const PublishOverview shown = queue->overview();
    ASSERT_EQ(shown.next.size(), 1);
    EXPECT_EQ(shown.next[0].placement.id, "due");
    EXPECT_TRUE(shown.next[0].held);
    EXPECT_TRUE(shown.attention.isEmpty());
    EXPECT_FALSE(queue->missed(*queue->jobOf(cloned, QStringLiteral("retry"))));
    EXPECT_EQ(queue->heldFor(cloned, QStringLiteral("s1"), QStringLiteral("v1")), QStringList({"Telegram · Promo"}));

    // The user's own "Publish now" posts one and allows it: the retry after a refusal goes
    // on by itself.
    throttle = true;
    ASSERT_TRUE(queue->publishNow(cloned, QStringLiteral("due")));
    ASSERT_TRUE(spinUntil([this] { return idle(); }));
    EXPECT_EQ(posts(), 2);
    ASSERT_TRUE(placement(QStringLiteral("due"), cloned).retryAt);
    clock = *placement(QStringLiteral("due"), cloned).retryAt;
    tickAndSettle();
    EXPECT_EQ(posts(), 3);
    EXPECT_EQ(placement(QStringLiteral("due"), cloned).status, PlacementStatus::published);

    // Another run of the program reads the same record: the other still waits, until the
    // user allows it.
    EXPECT_EQ(makeHeld()->held(cloned).size(), 1);
    queue->tick();
    EXPECT_TRUE(idle());
    EXPECT_EQ(posts(), 3);
    held->allow(cloned, held->held(cloned));
    tickAndSettle();
    EXPECT_EQ(posts(), 4);
    EXPECT_EQ(placement(QStringLiteral("due"), cloned).status, PlacementStatus::published);
    EXPECT_EQ(placement(QStringLiteral("retry"), cloned).status, PlacementStatus::published);

    // Its post spent its allowance, remembered as spent: the same row planned again by a
    // store put back, with no record of sent posts to tell, waits as this machine's own post
    // (not one the folder came with), and the next check marks it as sent here.
    Placement restored = placement(QStringLiteral("due"), cloned);
    restored.status = PlacementStatus::planned;
    data::ProjectStore::of(cloned).savePlacement(restored);
    const std::unique_ptr<HeldPosts> later = makeHeld();
    EXPECT_TRUE(later->holds(cloned, placement(QStringLiteral("due"), cloned)));
    EXPECT_TRUE(later->spentOf(cloned, placement(QStringLiteral("due"), cloned)));
    EXPECT_TRUE(later->held(cloned).isEmpty());
    tickAndSettle();
    EXPECT_EQ(posts(), 4);
    const Placement marked = placement(QStringLiteral("due"), cloned);
    EXPECT_EQ(marked.status, PlacementStatus::planned);
    EXPECT_TRUE(post_words::errorText(marked.error).startsWith("This computer already sent this post at"))
        << post_words::errorText(marked.error).toStdString();

    // The record is the data folder's; the project got none.
    EXPECT_TRUE(QFile::exists(tmp.filePath(QStringLiteral("publish/allowed_posts.json"))));
    EXPECT_EQ(QDir(cloned + QStringLiteral("/.clipforgenorvik")).entryList({QStringLiteral("*.json")}, QDir::Files),
              QStringList());
}

// The user's own changes keep a post allowed; a row changed outside the program (a pulled
// database sending it to another channel) waits again.
TEST_F(HeldPostsTest, OnlyTheUsersOwnChangesKeepAPostAllowed)
{
    addChannel(QStringLiteral("tg"), QStringLiteral("telegram"), QStringLiteral("Promo"), false);
    addChannel(QStringLiteral("tg2"), QStringLiteral("telegram"), QStringLiteral("Other"), false);
    ASSERT_TRUE(await(Placements(queue.get())
                          .savePlan(project, QStringLiteral("s1"), {fresh(QStringLiteral("own"), "tg", clock.addDays(1))}))
                    .stored);
    Placement own = placement(QStringLiteral("own"));
    EXPECT_FALSE(held->holds(project, own));
    ASSERT_TRUE(await(Placements(queue.get()).move(project, own, {clock.date().addDays(2), QStringLiteral("tg2")})).stored);
    own = placement(QStringLiteral("own"));
    EXPECT_EQ(own.channelId, "tg2");
    EXPECT_FALSE(held->holds(project, own));

    own.channelId = QStringLiteral("tg");
    data::ProjectStore::of(project).savePlacement(own); // not through the program
    EXPECT_TRUE(makeHeld()->holds(project, placement(QStringLiteral("own"))));
    own.status = PlacementStatus::published;
    EXPECT_FALSE(held->holds(project, own)); // only planned posts wait
}

// An allowed post of a clone is held again when a pulled database moves it or renames its
// channel after another connection of the user's; the user's own rename keeps it allowed,
// and the real queue posts it there.
TEST_F(HeldPostsTest, AnAllowedPostWaitsAgainWhenTheDatabaseMovesItOrRenamesItsChannel)
{
    const QString cloned = clone(QStringLiteral("cloned"));
    data::ProjectStore& store = data::ProjectStore::of(cloned);
    const auto channel = [&] { return store.channels().value(0); };
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"moved", [&] {
             Placement p = placement(QStringLiteral("due"), cloned);
             p.at = p.at.addDays(-1);
             store.savePlacement(p);
         }},
        {"channel renamed", [&] {
             Channel c = channel();
             c.name = QStringLiteral("Main");
             store.saveChannel(c);
         }},
    };
    for (const Change& change : changes) {
        held->allow(cloned, {placement(QStringLiteral("due"), cloned)});
        EXPECT_FALSE(held->holds(cloned, placement(QStringLiteral("due"), cloned))) << change.what;
        change.apply();
        EXPECT_TRUE(held->holds(cloned, placement(QStringLiteral("due"), cloned))) << change.what;
        EXPECT_TRUE(makeHeld()->holds(cloned, placement(QStringLiteral("due"), cloned))) << change.what;
    }

    // Renamed through the program, back to the user's channel: still allowed, and posted.
    held->allow(cloned, {placement(QStringLiteral("due"), cloned)});
    const Channel before = channel();
    Channel after = before;
    after.name = QStringLiteral("Promo");
    store.saveChannel(after);
    held->channelChangedHere(cloned, before, after);
    EXPECT_FALSE(makeHeld()->holds(cloned, placement(QStringLiteral("due"), cloned)));
    Placement due = placement(QStringLiteral("due"), cloned);
    due.at = clock.addSecs(-60);
    ASSERT_TRUE(await(Placements(queue.get()).save(cloned, due)).stored);
    tickAndSettle();
    EXPECT_EQ(posts(), 1);
    EXPECT_EQ(placement(QStringLiteral("due"), cloned).status, PlacementStatus::published);
}

// Projects the data folder knew before the record existed keep their posts; a project
// whose folder moved takes its record along, a copy beside it does not.
TEST_F(HeldPostsTest, KnownProjectsKeepTheirPostsAndAMovedOneTakesItsRecord)
{
    const QString earlier = clone(QStringLiteral("earlier"));
    const QString opened = clone(QStringLiteral("opened"));
    const auto first = makeHeld({earlier});
    EXPECT_FALSE(first->holds(earlier, placement(QStringLiteral("due"), earlier)));
    EXPECT_TRUE(first->holds(opened, placement(QStringLiteral("due"), opened)));
    // The record exists from then on: a project known later is no earlier one.
    EXPECT_FALSE(makeHeld({earlier, opened})->holds(earlier, placement(QStringLiteral("due"), earlier)));
    EXPECT_TRUE(makeHeld({earlier, opened})->holds(opened, placement(QStringLiteral("due"), opened)));

    data::ProjectStore::closeAll();
    const QString moved = tmp.filePath(QStringLiteral("moved"));
    ASSERT_TRUE(QDir().rename(earlier, moved));
    EXPECT_FALSE(makeHeld()->holds(moved, placement(QStringLiteral("due"), moved)));
    const QString copy = tmp.filePath(QStringLiteral("copy"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), moved, copy}), 0);
    EXPECT_TRUE(makeHeld()->holds(copy, placement(QStringLiteral("due"), copy)));
    EXPECT_FALSE(makeHeld()->holds(moved, placement(QStringLiteral("due"), moved)));
}

// A record written while a copy shared its original's id (by an earlier version): the
// copy's entry follows the id its store holds once it is looked at, so when the copy is gone
// the moved original takes its own allowances and never the copy's.
TEST_F(HeldPostsTest, ACopysEntryFollowsTheIdItsStoreHolds)
{
    const QString original = clone(QStringLiteral("original"));
    const QString copy = tmp.filePath(QStringLiteral("copy"));
    data::ProjectStore::closeAll();
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), original, copy}), 0);
    held->allow(original, {placement(QStringLiteral("due"), original)});
    held->allow(copy, {placement(QStringLiteral("retry"), copy)});
    const QString file = tmp.filePath(QStringLiteral("publish/allowed_posts.json"));
    support::Json record = support::parseJson(testing_support::readFile(file)).value_or(support::Json());
    const std::string originalKey = data::ProjectStore::normalise(original).toStdString();
    const std::string copyKey = data::ProjectStore::normalise(copy).toStdString();
    ASSERT_NE(record["projects"][copyKey]["id"], record["projects"][originalKey]["id"]);
    record["projects"][copyKey]["id"] = record["projects"][originalKey]["id"];
    testing_support::writeFile(file, support::dumpJson(record, 1));

    EXPECT_FALSE(makeHeld()->holds(copy, placement(QStringLiteral("retry"), copy)));
    data::ProjectStore::closeAll();
    ASSERT_TRUE(QDir(copy).removeRecursively());
    const QString moved = tmp.filePath(QStringLiteral("moved"));
    ASSERT_TRUE(QDir().rename(original, moved));
    const auto again = makeHeld();
    EXPECT_FALSE(again->holds(moved, placement(QStringLiteral("due"), moved)));
    EXPECT_TRUE(again->holds(moved, placement(QStringLiteral("retry"), moved)));
}

// A fresh data folder with no publish/ yet, at its first two starts: the first run opens a
// cloned folder whose schedule names a channel the user connects only before the second
// start. The first run writes its record at its first chance; one that could not write it
// (the folder cannot be made) has noted that it began, so the second start does not take
// the missing record for a first run. Either way the clone's posts wait.
TEST_F(HeldPostsTest, AFreshDataFolderHoldsAClonedScheduleAtItsSecondStart)
{
    for (const bool writable : {true, false}) {
        const QString data = tmp.filePath(writable ? QStringLiteral("fresh") : QStringLiteral("blocked"));
        if (!writable)
            testing_support::writeFile(data, "a file where the folder would be");
        const QString folder = data + QStringLiteral("/publish");
        bool begun = false;
        const auto start = [&](const QStringList& earlier) {
            held = std::make_unique<HeldPosts>(HeldPosts::Options{
                folder, [earlier] { return earlier; }, [&] { return begun; }, [&] { begun = true; }});
            makeQueue();
        };
        const std::string what = writable ? "written" : "not writable";
        const QStringList before = known;

        start(before); // nothing of the clone known yet
        const QString cloned = addProject(QStringLiteral("clone-") + QString::fromStdString(what).left(3));
        data::ProjectStore::of(cloned).meta();
        addChannel(QStringLiteral("tg"), QStringLiteral("telegram"), QStringLiteral("Later"), false, cloned);
        addPlacement(QStringLiteral("due"), QStringLiteral("tg"), clock.addSecs(-300), {}, cloned);
        tickAndSettle();
        EXPECT_EQ(QFileInfo(folder + QStringLiteral("/allowed_posts.json")).isFile(), writable) << what;
        EXPECT_TRUE(begun) << what;

        // Connected between the starts.
        const QString key = PublishConnections::keyOf(QStringLiteral("telegram"), QStringLiteral("Later"));
        connections->saveConn(key, {{"chat_id", "-1001"}, {"chat_type", "channel"}});
        await(connections->saveSecret(key, {{"token", "123:abc"}}));

        start(known); // the clone is known by now
        tickAndSettle();
        clock = clock.addSecs(60);
        tickAndSettle();
        EXPECT_EQ(posts(), 0) << what;
        EXPECT_EQ(placement(QStringLiteral("due"), cloned).status, PlacementStatus::planned) << what;
        EXPECT_EQ(held->held(cloned).size(), 1) << what;
        known = before;
    }
}

} // namespace
