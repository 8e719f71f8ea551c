#include "app/services/publish/queue/placements.h"
#include "publish_queue_fixture.h"

#include "app/data/database.h"
#include "app/services/publish/publish_errors.h"

using publish_testing::QueueTest;
using namespace data;
using namespace models;

using publish::Placements;
using publish::PlacementsResult;
using publish_testing::FakeStep;

namespace {

const QString refusal = QStringLiteral("This video is being posted right now — try again once the upload ends.");
const QString deleteRefusal = QStringLiteral("This video is being posted right now — delete it once the upload ends.");
const QString channelRefusal =
    QStringLiteral("A post is going out on this channel right now — delete the channel once the upload ends.");

class PlacementsTest : public QueueTest {
protected:
    // The service of `editing` (another copy's queue) when set, else of the posting queue.
    Placements service() { return Placements(editing ? editing : queue.get()); }
    // A second queue on the same projects, as another copy of the program has.
    std::unique_ptr<publish::PublishQueue> otherCopy()
    {
        std::unique_ptr<publish::PublishQueue> posting = std::move(queue);
        makeQueue();
        std::swap(posting, queue);
        return posting;
    }
    // A move awaited (the target named first: GCC 12 destroys a braced temporary handed to
    // a coroutine twice).
    PlacementsResult moveTo(const Placement& p, const QDate& day, std::optional<QString> channelId = std::nullopt)
    {
        const publish::PlacementMove to{day, std::move(channelId)};
        return testing_support::await(service().move(project, p, to));
    }

    // A placement on a Telegram channel, its post held in flight.
    void postHeld(const QString& id, const QString& channelId = QStringLiteral("tg"))
    {
        addChannel(channelId, "telegram", "News " + channelId);
        addPlacement(id, channelId, clock.addSecs(-60));
        FakeStep held;
        held.waitUntilReleased = true;
        telegram->publishSteps = {held};
        telegram->released = false;
        ASSERT_TRUE(queue->publishNow(project, id));
        ASSERT_TRUE(testing_support::spinUntil([&] { return queue->posting(project, id); }));
    }

    void release()
    {
        telegram->released = true;
        ASSERT_TRUE(testing_support::spinUntil([&] { return idle(); }));
    }

    QList<Placement> rowsOf(const QString& channelId)
    {
        QList<Placement> out;
        for (const Placement& p : ProjectStore::of(project).placements())
            if (p.vid == "v1" && p.channelId == channelId)
                out << p;
        return out;
    }

    publish::PublishQueue* editing = nullptr;
};

// Whatever the user does while a placement is being posted, by this copy of the program
// or by another on the same project, its row stays, and the outcome lands on it: posted
// once, with its url, at its own time.
TEST_F(PlacementsTest, APlacementInFlightIsNeitherReplacedNorMovedNorDeleted)
{
    const std::unique_ptr<publish::PublishQueue> other = otherCopy();
    struct Case {
        QString id; // and its channel "tg-<id>"
        std::function<PlacementsResult(const QString& id)> call;
        bool stored;
        QString message;
    };
    const QList<Case> cases = {
        {"plan",
         [this](const QString& id) {
             return testing_support::await(service().savePlan(project, "s1", {fresh("new", "tg-" + id, clock.addDays(1))}));
         },
         true, {}},
        {"drop",
         [this](const QString& id) {
             return moveTo(placement(id), clock.date().addDays(3), "tg-plan");
         },
         false, refusal},
        {"dialog",
         [this](const QString& id) {
             Placement p = placement(id);
             p.at = p.at.addSecs(3600);
             p.note = "mine";
             return testing_support::await(service().save(project, p));
         },
         false, refusal},
        {"delete", [this](const QString& id) { return testing_support::await(service().deletePlacement(project, id)); },
         false, deleteRefusal},
    };
    for (publish::PublishQueue* copy : {static_cast<publish::PublishQueue*>(nullptr), other.get()})
        for (const Case& c : cases) {
            editing = copy;
            const QString id = c.id + (copy ? "-other" : "");
            SCOPED_TRACE(id.toStdString());
            const QString channelId = "tg-" + id;
            postHeld(id, channelId);
            const QDateTime at = placement(id).at;
            const PlacementsResult result = c.call(id);
            EXPECT_EQ(result.stored, c.stored);
            EXPECT_EQ(result.message, c.message);
            EXPECT_EQ(result.placements, 0);
            release();
            const QList<Placement> rows = rowsOf(channelId);
            ASSERT_EQ(rows.size(), 1);
            EXPECT_EQ(rows[0].id, id);
            EXPECT_EQ(rows[0].status, PlacementStatus::published);
            EXPECT_EQ(rows[0].url, "https://example.test/v");
            EXPECT_EQ(rows[0].at, at);
            EXPECT_TRUE(rows[0].note.isEmpty());
            queue->tick();
            other->tick();
            EXPECT_TRUE(idle());
            EXPECT_EQ(postedIds(*telegram).count(id), 1);
        }
}

// Deleting the set or the channel of a placement refuses while its post is claimed (by this
// copy of the program or another) and while its outcome waits for the store, with the
// placement's own sentence (a channel's in its own words): nothing goes, and the outcome
// lands on the row.
TEST_F(PlacementsTest, NothingAPostBelongsToIsDeletedUnderIt)
{
    const std::unique_ptr<publish::PublishQueue> other = otherCopy();
    using Delete = std::function<PlacementsResult(const QString& channelId)>;
    const QList<std::pair<const char*, Delete>> deletes = {
        {"set",
         [this](const QString&) {
             const std::optional<QString> refused = service().deleteSetRows(project, "s1");
             return PlacementsResult{!refused, refused.value_or(QString())};
         }},
        {"channel", [this](const QString& channelId) { return testing_support::await(service().deleteChannel(project, channelId)); }},
    };
    int n = 0;
    for (const bool waits : {false, true})
        for (publish::PublishQueue* copy : {static_cast<publish::PublishQueue*>(nullptr), other.get()})
            for (const auto& [name, call] : deletes) {
                editing = copy;
                const QString id = QStringLiteral("d%1").arg(++n);
                SCOPED_TRACE(std::string(name) + (waits ? " / outcome waits" : " / claimed") + (copy ? " / other copy" : ""));
                const QString channelId = "tg-" + id;
                postHeld(id, channelId);
                std::optional<Database> holder;
                if (waits) { // the outcome comes while another program holds the database
                    holder.emplace(ProjectStore::of(project).dataDir() + "/project.db");
                    holder->exec("BEGIN EXCLUSIVE");
                    holder->exec("UPDATE meta SET value=value");
                    timers.clear();
                    release();
                    holder->exec("COMMIT");
                    ASSERT_TRUE(queue->saving(project, id));
                }
                const PlacementsResult result = call(channelId);
                EXPECT_FALSE(result.stored);
                const bool ownWait = waits && !copy;
                const QString busy = QByteArray(name) == "channel" ? channelRefusal : deleteRefusal;
                EXPECT_EQ(result.message, ownWait ? queue->refusal(project, id).value_or("none") : busy);
                EXPECT_TRUE(ProjectStore::of(project).setById("s1"));
                EXPECT_EQ(rowsOf(channelId).size(), 1);
                if (!waits)
                    release();
                queue->tick();
                const QList<Placement> rows = rowsOf(channelId);
                ASSERT_EQ(rows.size(), 1);
                EXPECT_EQ(rows[0].status, PlacementStatus::published);
                EXPECT_EQ(rows[0].url, "https://example.test/v");
                EXPECT_EQ(postedIds(*telegram).count(id), 1);
            }
    // A video that leaves its set (an import that no longer finds it) takes no placement
    // along: the row stays and its outcome lands.
    editing = nullptr;
    postHeld("dv", "tg-dv");
    ProjectStore::of(project).deleteVideosExcept("s1", {});
    release();
    ASSERT_EQ(rowsOf("tg-dv").size(), 1);
    EXPECT_EQ(rowsOf("tg-dv")[0].status, PlacementStatus::published);
    // Once nothing is in flight, both go.
    EXPECT_TRUE(testing_support::await(service().deleteChannel(project, "tg-d1")).stored);
    EXPECT_FALSE(service().deleteSetRows(project, "s1"));
    EXPECT_FALSE(ProjectStore::of(project).setById("s1"));
    EXPECT_TRUE(ProjectStore::of(project).placements().isEmpty());
}

// Run by ctest under TZ=Europe/Berlin: a drag to the night summer time starts, at 02:30
// (a time that does not exist), stores the moment QDateTime moves it to and shows it so.
TEST_F(PlacementsTest, SummerGapMoveStoresTheMomentItShows)
{
    if (qEnvironmentVariable("TZ") != u"Europe/Berlin")
        GTEST_SKIP() << "runs under TZ=Europe/Berlin";
    addChannel("tg", "telegram", "News");
    const Placement p = addPlacement("gap", "tg", QDateTime(QDate(2027, 3, 21), QTime(2, 30)));
    const PlacementsResult result = moveTo(p, QDate(2027, 3, 28));
    EXPECT_TRUE(result.stored) << result.message.toStdString();
    const Placement moved = placement("gap");
    EXPECT_EQ(moved.at.toUTC(), QDateTime(QDate(2027, 3, 28), QTime(1, 30), Qt::UTC));
    EXPECT_EQ(moved.at.toLocalTime().toString("HH:mm"), "03:30");
}

// The plan keeps the row in flight but still renews the others of the set.
TEST_F(PlacementsTest, APlanSavedDuringAPostRenewsEveryOtherPlannedPlacement)
{
    postHeld("p");
    addChannel("vk", "vkvideo", "Clips");
    addPlacement("old", "vk", clock.addDays(1));
    const PlacementsResult result = testing_support::await(service().savePlan(
        project, "s1", {fresh("tgNew", "tg", clock.addDays(2)), fresh("vkNew", "vk", clock.addDays(2))}));
    EXPECT_TRUE(result.stored);
    EXPECT_EQ(result.placements, 1);
    QStringList ids;
    for (const Placement& p : ProjectStore::of(project).placements())
        ids << p.id;
    ids.sort();
    EXPECT_EQ(ids, QStringList({"p", "vkNew"}));
    EXPECT_EQ(indexed, QStringList({project}));
    release();
    EXPECT_EQ(placement("p").status, PlacementStatus::published);
}

// A planned placement whose earlier post may be out is no placement the plan may renew: a
// new row in its place would post the video there again by itself.
TEST_F(PlacementsTest, APlanKeepsAPlacementWhoseEarlierPostMayBeOut)
{
    addChannel("tg", "telegram", "News");
    Placement unsure = addPlacement("unsure", "tg", clock.addSecs(-60));
    unsure.sent = "the video message";
    unsure.error = "Posting was stopped while the video was being sent — check the channel before posting again.";
    unsure.attempts = 1;
    ASSERT_TRUE(ProjectStore::of(project).savePlacementOutcome(unsure));
    const PlacementsResult result =
        testing_support::await(service().savePlan(project, "s1", {fresh("again", "tg", clock.addSecs(-60))}));
    EXPECT_TRUE(result.stored);
    EXPECT_EQ(result.placements, 0);
    EXPECT_EQ(rowsOf("tg"), QList<Placement>({unsure}));
    queue->tick();
    ASSERT_TRUE(testing_support::spinUntil([&] { return idle(); }));
    EXPECT_TRUE(postedIds(*telegram).isEmpty());
}

TEST_F(PlacementsTest, AWaitingPlacementLeavesTheQueueAndGoesOutAtItsNewTime)
{
    postHeld("running");
    addPlacement("waiting", "tg", clock.addSecs(-60));
    ASSERT_TRUE(queue->publishNow(project, "waiting"));
    ASSERT_TRUE(queue->busyWith(project, "waiting"));
    const QDate day = clock.date().addDays(2);
    const PlacementsResult moved =
        moveTo(placement("waiting"), day);
    EXPECT_TRUE(moved.stored);
    EXPECT_TRUE(moved.message.isEmpty());
    EXPECT_FALSE(queue->busyWith(project, "waiting"));
    release();
    EXPECT_EQ(postedIds(*telegram), QStringList({"running"}));
    EXPECT_EQ(placement("waiting").status, PlacementStatus::planned);

    clock = placement("waiting").at.addSecs(60);
    EXPECT_EQ(placement("waiting").at.date(), day);
    queue->tick();
    ASSERT_TRUE(testing_support::spinUntil([&] { return idle(); }));
    EXPECT_EQ(postedIds(*telegram), QStringList({"running", "waiting"}));
    EXPECT_EQ(placement("waiting").status, PlacementStatus::published);
}

// Idle placements: the store, the index, then the platform where it can move a post.
TEST_F(PlacementsTest, IdleChangesMoveAYoutubeUploadAndNothingRemoteElsewhere)
{
    const Channel yt = addChannel("yt", "youtube", "Main");
    addChannel("tg", "telegram", "News");
    const auto uploaded = [](Placement& p) {
        p.status = PlacementStatus::scheduled;
        p.remoteId = "r1";
    };
    struct Case {
        const char* name;
        QString channelId;
        std::function<PlacementsResult(Placement)> call;
        int reschedules; // on YouTube
        QDateTime at;    // stored afterwards
    };
    const QDateTime start = clock.addDays(2);
    const QList<Case> cases = {
        {"drop on YouTube", "yt",
         [this](Placement p) {
             return moveTo(p, p.at.date().addDays(1));
         },
         1, start.addDays(1)},
        {"dialog save on YouTube", "yt",
         [this](Placement p) {
             p.at = p.at.addSecs(3600);
             return testing_support::await(service().save(project, p));
         },
         1, start.addSecs(3600)},
        {"dialog save of the same time", "yt",
         [this](Placement p) {
             p.note = "n";
             return testing_support::await(service().save(project, p));
         },
         0, start},
        {"drop on Telegram", "tg",
         [this](Placement p) {
             return moveTo(p, p.at.date().addDays(1));
         },
         0, start.addDays(1)},
        {"drop after its channel was deleted", "yt",
         [this](Placement p) {
             ProjectStore::of(project).deleteChannel("yt");
             return moveTo(p, p.at.date().addDays(1));
         },
         0, start.addDays(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectStore::of(project).saveChannel(yt);
        youtube->calls.clear();
        telegram->calls.clear();
        indexed.clear();
        const Placement p = addPlacement("p", c.channelId, start, uploaded);
        const PlacementsResult result = c.call(p);
        EXPECT_TRUE(result.stored);
        EXPECT_TRUE(result.message.isEmpty());
        EXPECT_EQ(placement("p").at, c.at);
        EXPECT_EQ(indexed, QStringList({project}));
        ASSERT_EQ(youtube->calls.size(), c.reschedules);
        if (c.reschedules) {
            EXPECT_EQ(youtube->calls[0].at, c.at);
        }
        EXPECT_TRUE(telegram->calls.isEmpty());
    }
    // A platform failure is told; the new time stays.
    ProjectStore::of(project).saveChannel(yt);
    youtube->rescheduleError = std::make_exception_ptr(publish::PublishError("Quota used up"));
    const Placement p = addPlacement("p", "yt", start, uploaded);
    const PlacementsResult failed =
        moveTo(p, start.date().addDays(1));
    EXPECT_TRUE(failed.stored);
    EXPECT_EQ(failed.message, "Quota used up");
    EXPECT_EQ(placement("p").at, start.addDays(1));
}

TEST_F(PlacementsTest, AMoveTakesAnotherChannelOfTheProjectOnlyBeforeAnythingIsPosted)
{
    addChannel("yt", "youtube", "Main");
    addChannel("tg", "telegram", "News");
    const Placement planned = addPlacement("planned", "yt", clock.addDays(2));
    const Placement posted = addPlacement("posted", "yt", clock.addDays(2),
                                          [](Placement& p) { p.status = PlacementStatus::published; });
    for (const auto& [p, channelId, expected] :
         {std::tuple{planned, QString("tg"), QString("tg")}, std::tuple{planned, QString("elsewhere"), QString("tg")},
          std::tuple{posted, QString("tg"), QString("yt")}}) {
        moveTo(p, p.at.date(), channelId);
        EXPECT_EQ(placement(p.id).channelId, expected) << p.id.toStdString() << " to " << channelId.toStdString();
    }
}

// A save is refused only when it brings the video onto a channel that holds it: an older
// duplicate on the placement's own channel does not block its status or time.
TEST_F(PlacementsTest, ASaveChecksForADuplicateOnlyWhenTheChannelOrVideoChanges)
{
    addChannel("yt", "youtube", "Main");
    addChannel("tg", "telegram", "News");
    addPlacement("older", "yt", clock.addDays(1));
    addPlacement("p", "yt", clock.addDays(2));
    addPlacement("other", "tg", clock.addDays(2));
    Placement p = placement("p");
    p.status = PlacementStatus::skipped;
    p.at = p.at.addSecs(3600);
    PlacementsResult saved = testing_support::await(service().save(project, p));
    EXPECT_TRUE(saved.stored) << saved.message.toStdString();
    EXPECT_EQ(placement("p").status, PlacementStatus::skipped);

    Placement moved = placement("other");
    moved.channelId = "yt";
    saved = testing_support::await(service().save(project, moved));
    EXPECT_FALSE(saved.stored);
    EXPECT_EQ(saved.message, "This video is already planned on this channel.");
    EXPECT_EQ(placement("other").channelId, "tg");
}

// A store that refuses writes: one message, nothing written, nothing pushed.
TEST_F(PlacementsTest, AStoreThatCannotWriteIsToldAndChangesNothing)
{
    addChannel("tg", "telegram", "News");
    const Placement p = addPlacement("p", "tg", clock.addDays(2));
    ProjectStore::of(project).db().exec(QStringLiteral("PRAGMA query_only=1"));
    Placement later = p;
    later.at = later.at.addSecs(3600);
    const QList<PlacementsResult> results = {
        testing_support::await(
            service().savePlan(project, "s1", {fresh("a", "tg", clock.addDays(3)), fresh("b", "tg", clock.addDays(4))})),
        moveTo(p, p.at.date().addDays(1)),
        testing_support::await(service().save(project, later)),
        testing_support::await(service().deletePlacement(project, "p")),
    };
    ProjectStore::of(project).db().exec(QStringLiteral("PRAGMA query_only=0"));
    for (const PlacementsResult& r : results) {
        EXPECT_FALSE(r.stored);
        EXPECT_TRUE(r.message.contains("readonly")) << r.message.toStdString();
    }
    ASSERT_EQ(ProjectStore::of(project).placements().size(), 1);
    EXPECT_EQ(placement("p"), p);
    EXPECT_TRUE(indexed.isEmpty());
}

} // namespace
