// Posts through the queue with the real publisher of every platform that posts, against
// loopback fakes: one table of publisher × fault or user action at each post's point of no
// return (the request that can make the post exist). Past it nothing of the post is sent by
// itself (no retry, no resume the platform did not ask for, no new upload, no recovery at
// the next start), at most one whole such request reaches the platform, and the row says
// what may be out and to check the channel; before it the post goes on as before. Remove
// and Pause end a request that waits for its answer.
#include "answer_lost_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>

using namespace answer_lost; // its names: models, publish and the fakes

// At each platform's point of no return, after the whole request reached it: an answer
// that did not come whole, that the platform did not write, or that is its own server error
// may hide a post that is out. It is told with what may be out, never sent again by itself
// (not by the queue's retry, nor its next tick, nor the client), and Retry needs the user's
// word. A 429 says nothing was done: nothing is marked, and the JSON APIs retry it as
// before. YouTube asks how much of the upload it holds before it sends more: holding all,
// the post is out.
TEST_F(AnswerLostTest, AnAnswerLostAfterTheWholePostIsNeverSentAgain)
{
    enum class Outcome { posted, mayBeOut, refused };
    struct Fault {
        const char* name;
        std::optional<FakeAnswer> answer;
    };
    const QList<Fault> faults = {
        {"none", std::nullopt},
        {"hang up", hangUp()},
        {"huge", FakeAnswer::of(200, QByteArray(17 * MiB, ' '))},
        {"deep", FakeAnswer::of(200, QByteArray(1000000, '['))},
        {"broken", cutShort()},
        {"html 200", page(200)},
        {"html 502", page(502)},
        {"json 503", platformError(503)},
        {"json 429", platformError(429)},
    };
    const auto expected = [](const Platform& platform, const Fault& f) {
        const QByteArray name = f.name;
        if (!f.answer || platform.textAfter)
            return Outcome::posted;
        if (name == "json 429")
            return Outcome::refused;
        if (platform.key == "yt" && name != "deep" && name != "html 200")
            return Outcome::posted; // it said it holds the whole upload
        return Outcome::mayBeOut;
    };
    const QString textNote = "The video is out, but the long post text could not be sent — add it by hand.";
    const QString check = "check the channel before posting again.";
    int n = 0;
    for (const Fault& f : faults)
        for (const Platform& platform : platforms) {
            const std::string what = platform.key.toStdString() + " / " + f.name;
            const int before = wholeTo(platform.postPath);
            fault = f.answer;
            faultPath = platform.postPath;
            const QString id = QStringLiteral("p%1").arg(++n);
            addPlacement(id, platform.key, clock.addSecs(-60));
            ASSERT_TRUE(queue->publishNow(project, id)) << what;
            ASSERT_TRUE(spinUntil([&] { return idle(); }, 20000)) << what;
            EXPECT_EQ(wholeTo(platform.postPath) - before, 1) << what;
            const Placement p = placement(id);
            const std::string said = what + ": " + post_words::errorText(p.error).toStdString();
            switch (expected(platform, f)) {
            case Outcome::posted:
                EXPECT_NE(p.status, PlacementStatus::planned) << said;
                EXPECT_TRUE(p.sent.isEmpty()) << what;
                if (platform.textAfter) {
                    EXPECT_EQ(p.pubNote, f.answer ? textNote : QString()) << what;
                }
                continue;
            case Outcome::refused:
                EXPECT_EQ(p.status, PlacementStatus::planned) << said;
                EXPECT_TRUE(p.sent.isEmpty()) << what;
                EXPECT_FALSE(p.error.isEmpty()) << what;
                EXPECT_FALSE(post_words::errorText(p.error).endsWith(check)) << said;
                continue;
            case Outcome::mayBeOut:
                break;
            }
            EXPECT_EQ(p.status, PlacementStatus::planned) << said;
            EXPECT_EQ(p.attempts, 1) << what;
            EXPECT_TRUE(post_words::errorText(p.error).endsWith(check)) << said;
            EXPECT_EQ(p.sent, post_words::stepKey(platform.step)) << what;
            l10n::setUiRu(true); // the row reads in the other language as well
            EXPECT_TRUE(post_words::errorText(p.error).endsWith("проверьте канал, прежде чем публиковать снова.")) << what;
            EXPECT_FALSE(post_words::stepText(p.sent).contains(QRegularExpression("[a-z]"))) << what;
            l10n::setUiRu(false);
            EXPECT_FALSE(p.retryAt) << what;
            if (QByteArray(f.name) == "json 503") { // what the platform said
                EXPECT_TRUE(post_words::errorText(p.error).contains("HTTP 503")) << said;
            }
            // Not sent again by a tick, nor by a Retry the user did not confirm.
            fault.reset();
            clock = clock.addSecs(3600);
            queue->tick();
            EXPECT_FALSE(queue->retry(project, id)) << what;
            EXPECT_FALSE(queue->publishNow(project, id)) << what;
            ASSERT_TRUE(spinUntil([&] { return idle(); }, 20000)) << what;
            EXPECT_EQ(wholeTo(platform.postPath) - before, 1) << what;
            EXPECT_EQ(placement(id).error, p.error) << what;
        }
}

// Pause, Remove and a restart of the program while a post waits for the answer to a request
// before its point of no return, or to the one at it (the whole request out): before, the
// post goes on after a Resume or the restart (or is skipped when removed); at it, it stays
// planned with what may be out and to check the channel, and nothing of it is sent again.
TEST_F(AnswerLostTest, APostStoppedAtItsPointOfNoReturnWaitsForTheUser)
{
    enum class Action { pause, remove, restart };
    const QList<std::pair<Action, const char*>> actions = {
        {Action::pause, "pause"}, {Action::remove, "remove"}, {Action::restart, "restart"}};
    int n = 0;
    for (const auto& [action, name] : actions)
        for (const bool atIt : {false, true})
            for (const Platform& platform : platforms) {
                if (platform.textAfter || (!atIt && platform.beforePath.isEmpty()))
                    continue;
                const QByteArray held = atIt ? platform.postPath : platform.beforePath;
                const std::string what = platform.key.toStdString() + " / " + name + (atIt ? " at it" : " before it");
                fault = FakeAnswer();
                fault->silent = true;
                faultPath = held;
                const int before = wholeTo(platform.postPath);
                const int heldBefore = requestsTo(held);
                const QString id = QStringLiteral("a%1").arg(++n);
                addPlacement(id, platform.key, clock.addSecs(-60));
                ASSERT_TRUE(queue->publishNow(project, id)) << what;
                ASSERT_TRUE(spinUntil([&] { return requestsTo(held) > heldBefore; }, 10000)) << what;
                switch (action) {
                case Action::pause:
                    queue->pause();
                    break;
                case Action::remove:
                    EXPECT_FALSE(queue->remove(project, id)) << what;
                    break;
                case Action::restart: {
                    // The quit sequence, then the request ends as the process would end it.
                    queue->stopForQuit();
                    queue->pause();
                    break;
                }
                }
                ASSERT_TRUE(spinUntil([&] { return idle(); }, 10000)) << what;
                fault.reset();
                faultPath.clear();
                if (action == Action::restart)
                    makeRealQueue();
                queue->resume(); // ticks: the recovery, and a post due again
                ASSERT_TRUE(spinUntil([&] { return idle(); }, 20000)) << what;
                const Placement p = placement(id);
                const std::string said = what + ": " + post_words::errorText(p.error).toStdString();
                if (!atIt) {
                    if (action == Action::remove) {
                        EXPECT_EQ(p.status, PlacementStatus::skipped) << said;
                        EXPECT_EQ(wholeTo(platform.postPath) - before, 0) << what;
                    } else {
                        EXPECT_NE(p.status, PlacementStatus::planned) << said;
                        EXPECT_EQ(wholeTo(platform.postPath) - before, 1) << what;
                    }
                    EXPECT_TRUE(p.sent.isEmpty()) << what;
                    continue;
                }
                EXPECT_EQ(p.status, PlacementStatus::planned) << said;
                EXPECT_EQ(p.sent, post_words::stepKey(platform.step)) << what;
                EXPECT_FALSE(p.retryAt) << what;
                EXPECT_EQ(wholeTo(platform.postPath) - before, 1) << what;
                switch (action) {
                case Action::pause:
                    EXPECT_EQ(p.error, post_words::stoppedWhileSending()) << what;
                    break;
                case Action::remove:
                    EXPECT_EQ(p.error, post_words::removedWhileSending()) << what;
                    break;
                case Action::restart: // this machine's record knows that it went
                    EXPECT_TRUE(post_words::errorText(p.error).startsWith(sentWords)) << said;
                    EXPECT_TRUE(post_words::errorText(p.error).endsWith(lostText.section(u'—', 1))) << said;
                    break;
                }
            }
}

// A request that went out whole and whose answer never comes is lost once its wait runs
// out; one that could not be sent whole fails as it came and may be sent again.
TEST_F(AnswerLostTest, ASilentPlatformIsALostAnswerAndARefusedConnectionIsNot)
{
    fault = FakeAnswer();
    fault->silent = true;
    net::HttpCallOptions options;
    options.json = "{}";
    options.waits = net::ExchangeWaits::all(std::chrono::milliseconds(300));
    options.context = {chain.root, chain.sub};
    const PostRequest toMessages = [&] { return net::httpCall("POST", tls.url("/messages"), options); };
    const auto silent = testing_support::errorOf<PublishError>(sendPost({}, PostStep::messageWithVideo, toMessages));
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->message(), lostText);
    EXPECT_FALSE(silent->retryable());

    const QUrl refused(QStringLiteral("http://127.0.0.1:%1/messages").arg(publish_testing::freePort()));
    const PostRequest toNowhere = [&] { return net::httpCall("POST", refused, options); };
    const auto unreached = testing_support::errorOf<net::TransportError>(sendPost({}, PostStep::messageWithVideo, toNowhere));
    ASSERT_TRUE(unreached);
    EXPECT_EQ(unreached->kind(), net::TransportError::Kind::socket);
    EXPECT_FALSE(unreached->afterSend());
}

// Remove and Pause end the request that waits for its answer at once; the queue moves on
// to the next due post.
TEST_F(AnswerLostTest, RemoveAndPauseEndARequestWaitingForItsAnswer)
{
    for (const bool pause : {false, true}) {
        const std::string what = pause ? "pause" : "remove";
        fault = FakeAnswer();
        fault->silent = true;
        faultPath = "/bot123:abc/sendVideo";
        const QString hung = pause ? "h2" : "h1";
        const QString next = pause ? "n2" : "n1";
        addPlacement(hung, "tg", clock.addSecs(-60));
        addPlacement(next, "yt", clock.addSecs(-60));
        const int before = requestsTo("/bot123:abc/sendVideo");
        ASSERT_TRUE(queue->publishNow(project, hung)) << what;
        ASSERT_TRUE(queue->publishNow(project, next)) << what;
        ASSERT_TRUE(spinUntil([&] { return requestsTo("/bot123:abc/sendVideo") > before; }, 10000)) << what;
        ASSERT_TRUE(queue->posting(project, hung)) << what;
        if (pause) {
            queue->pause();
            ASSERT_TRUE(spinUntil([&] { return idle(); }, 5000)) << what;
            // Telegram had the whole video but had not answered: the paused post waits for
            // the user, not for a tick.
            const Placement kept = placement(hung);
            EXPECT_EQ(kept.status, PlacementStatus::planned);
            EXPECT_EQ(post_words::errorText(kept.error),
                      "Posting was stopped while the video was being sent — check the channel before posting again.");
            EXPECT_FALSE(kept.retryAt);
            ASSERT_TRUE(queue->publishNow(project, next));
        } else {
            // Telegram had the whole video: removed, it stays marked as may be out, never
            // skipped.
            EXPECT_FALSE(queue->remove(project, hung));
            ASSERT_TRUE(spinUntil([&] { return !queue->posting(project, hung); }, 5000)) << what;
            const Placement kept = placement(hung);
            EXPECT_EQ(kept.status, PlacementStatus::planned);
            EXPECT_EQ(post_words::errorText(kept.error),
                      "Removed from the queue while the video was being sent — check the channel before posting again.");
            EXPECT_EQ(post_words::stepText(kept.sent), "the video message");
        }
        ASSERT_TRUE(spinUntil([&] { return placement(next).status != PlacementStatus::planned && idle(); }, 5000)) << what;
        EXPECT_EQ(placement(next).status, PlacementStatus::published) << what;
        EXPECT_EQ(requestsTo("/bot123:abc/sendVideo") - before, 1) << what;
    }
    queue->resume();
}

// The project's database held by another program at each platform's point of no return
// and at its outcome. The mark before the request waits for the store (the post goes once
// it frees) and, while the store stays held, nothing of the post is sent: the failure
// waits and the post goes at its retry. An outcome that waits is honoured by Remove, Retry
// and Publish now, which refuse it and say why, and lands with its link when the store
// frees. At most one whole post reaches the platform.
TEST_F(AnswerLostTest, AHeldStoreNeverLetsAPostGoTwice)
{
    enum class Hold { atTheMarkBriefly, atTheMarkThroughout, atTheOutcome };
    const QList<std::pair<Hold, const char*>> holds = {{Hold::atTheMarkBriefly, "held briefly at the mark"},
                                                       {Hold::atTheMarkThroughout, "held at the mark"},
                                                       {Hold::atTheOutcome, "held at the outcome"}};
    std::optional<data::Database> other;
    const auto lock = [&] {
        if (other)
            return;
        other.emplace(data::ProjectStore::of(project).dataDir() + "/project.db");
        other->exec("BEGIN EXCLUSIVE");
        other->exec("UPDATE meta SET value=value");
    };
    const auto unlock = [&] {
        if (other)
            other->exec("COMMIT");
        other.reset();
    };
    int n = 0;
    for (const auto& [hold, name] : holds)
        for (const Platform& platform : platforms) {
            const bool atTheMark = hold != Hold::atTheOutcome;
            if (platform.textAfter || (atTheMark && platform.beforePath.isEmpty()))
                continue;
            const std::string what = platform.key.toStdString() + " / " + name;
            const QByteArray at = atTheMark ? platform.beforePath : platform.postPath;
            onRequest = [&](const QByteArray& path) {
                if (path == at)
                    lock();
            };
            int waits = 0;
            onWait = [&] {
                if (++waits == 2 && hold == Hold::atTheMarkBriefly)
                    unlock();
            };
            const int before = wholeTo(platform.postPath);
            const QString id = QStringLiteral("h%1").arg(++n);
            addPlacement(id, platform.key, clock.addSecs(-60));
            ASSERT_TRUE(queue->publishNow(project, id)) << what;
            ASSERT_TRUE(spinUntil([&] { return idle(); }, 20000)) << what;
            onRequest = nullptr;
            switch (hold) {
            case Hold::atTheMarkBriefly:
                EXPECT_EQ(wholeTo(platform.postPath) - before, 1) << what << post_words::errorText(placement(id).error).toStdString();
                EXPECT_NE(placement(id).status, PlacementStatus::planned) << what;
                EXPECT_TRUE(placement(id).sent.isEmpty()) << what;
                break;
            case Hold::atTheMarkThroughout: {
                EXPECT_EQ(wholeTo(platform.postPath) - before, 0) << what;
                unlock();
                queue->tick(); // the waiting failure lands
                const Placement failed = placement(id);
                EXPECT_EQ(failed.status, PlacementStatus::planned) << what;
                EXPECT_TRUE(failed.sent.isEmpty()) << what;
                EXPECT_TRUE(post_words::errorText(failed.error).startsWith("The project could not note")) << what;
                ASSERT_TRUE(failed.retryAt) << what;
                clock = *failed.retryAt;
                queue->tick();
                ASSERT_TRUE(spinUntil([&] { return idle(); }, 20000)) << what;
                EXPECT_EQ(wholeTo(platform.postPath) - before, 1) << what;
                EXPECT_NE(placement(id).status, PlacementStatus::planned) << what;
                break;
            }
            case Hold::atTheOutcome: {
                EXPECT_EQ(wholeTo(platform.postPath) - before, 1) << what;
                EXPECT_TRUE(queue->saving(project, id)) << what;
                EXPECT_NE(queue->shown(project, placement(id)).status, PlacementStatus::planned) << what;
                for (int round = 0; round < 2; ++round) { // the user's word changes nothing either
                    const bool again = round == 1;
                    EXPECT_TRUE(queue->refusal(project, id)) << what;
                    EXPECT_TRUE(queue->remove(project, id)) << what;
                    EXPECT_FALSE(queue->retry(project, id, again)) << what;
                    EXPECT_FALSE(queue->publishNow(project, id, again)) << what;
                }
                queue->pause();
                queue->resume();
                queue->tick();
                ASSERT_TRUE(spinUntil([&] { return idle(); }, 20000)) << what;
                EXPECT_EQ(placement(id).status, PlacementStatus::planned) << what; // not written yet
                unlock();
                queue->tick();
                const Placement p = placement(id);
                EXPECT_NE(p.status, PlacementStatus::planned) << what;
                EXPECT_FALSE(p.remoteId.isEmpty() && p.url.isEmpty()) << what;
                EXPECT_TRUE(p.sent.isEmpty()) << what;
                EXPECT_FALSE(queue->saving(project, id)) << what;
                break;
            }
            }
            unlock();
            clock = clock.addSecs(3600);
            queue->tick();
            ASSERT_TRUE(spinUntil([&] { return idle(); }, 20000)) << what;
            EXPECT_EQ(wholeTo(platform.postPath) - before, 1) << what;
            onWait = nullptr;
        }
}

// The project's store put back to an earlier state of a post this machine sent (a restore
// from a backup, a sync conflict, a checkout of a committed store), then a start of the
// program: before the claim, claimed by the run that posted it, marked as may be out, and
// with its outcome. The post is never sent again by itself: the row says when this machine
// sent it, its link and to check the channel, and Retry and Publish now need the user's
// word, which posts it once more.
TEST_F(AnswerLostTest, AStoreRestoredAfterAPostNeverPostsItAgain)
{
    enum class State { beforeClaim, claimed, mayBeOut, recorded };
    const QList<std::pair<State, const char*>> states = {{State::beforeClaim, "before the claim"},
                                                         {State::claimed, "claimed"},
                                                         {State::mayBeOut, "may be out"},
                                                         {State::recorded, "recorded"}};
    const QString check = "— check the channel before posting again.";
    int n = 0;
    for (const auto& [state, name] : states)
        for (const Platform& platform : platforms) {
            if (platform.textAfter)
                continue;
            const std::string what = platform.key.toStdString() + " / " + name;
            const int before = wholeTo(platform.postPath);
            const QString id = QStringLiteral("r%1").arg(++n);
            addPlacement(id, platform.key, clock.addSecs(-120));
            ASSERT_TRUE(queue->publishNow(project, id)) << what;
            ASSERT_TRUE(spinUntil([&] { return idle(); }, 20000)) << what;
            const Placement out = placement(id);
            ASSERT_NE(out.status, PlacementStatus::planned) << what;
            queue->stopForQuit();

            // The store as the backup holds it, and a start of the program.
            data::ProjectStore& store = data::ProjectStore::of(project);
            if (state != State::recorded)
                store.savePlacement(fresh(id, platform.key, clock.addSecs(-120)));
            if (state == State::claimed || state == State::mayBeOut) {
                PostingRun gone; // the run that posted it, ended since
                ASSERT_TRUE(gone.hold(store.dataDir())) << what;
                ASSERT_TRUE(store.claimPlacement(id, gone.id())) << what;
                if (state == State::mayBeOut)
                    ASSERT_TRUE(store.markPostMayBeOut(id, gone.id(), post_words::stepKey(platform.step))) << what;
                gone.release();
            }
            makeRealQueue();
            queue->tick();
            ASSERT_TRUE(spinUntil([&] { return idle(); }, 20000)) << what;
            EXPECT_EQ(wholeTo(platform.postPath) - before, 1) << what;
            const Placement p = placement(id);
            const QString words = post_words::errorText(p.error);
            const std::string said = what + ": " + words.toStdString();
            if (state == State::recorded) {
                EXPECT_NE(p.status, PlacementStatus::planned) << said;
                continue;
            }
            EXPECT_EQ(p.status, PlacementStatus::planned) << said;
            EXPECT_EQ(p.sent, post_words::stepKey(platform.step)) << said;
            EXPECT_FALSE(p.retryAt) << said;
            EXPECT_TRUE(words.startsWith(sentWords)) << said;
            EXPECT_TRUE(words.endsWith(check)) << said;
            if (!out.url.isEmpty()) {
                EXPECT_TRUE(words.contains(out.url)) << said;
            }

            // Not by a later tick, nor by a Retry or Publish now the user did not confirm.
            clock = clock.addSecs(3600);
            queue->tick();
            EXPECT_FALSE(queue->retry(project, id)) << what;
            EXPECT_FALSE(queue->publishNow(project, id)) << what;
            ASSERT_TRUE(spinUntil([&] { return idle(); }, 20000)) << what;
            EXPECT_EQ(wholeTo(platform.postPath) - before, 1) << what;
            if (state != State::beforeClaim)
                continue;
            // The user's word posts it again, once.
            ASSERT_TRUE(queue->publishNow(project, id, true)) << what;
            ASSERT_TRUE(spinUntil([&] { return idle(); }, 20000)) << what;
            EXPECT_EQ(wholeTo(platform.postPath) - before, 2) << what;
            EXPECT_NE(placement(id).status, PlacementStatus::planned) << what;
        }
}

// A copy of the project folder taken before a post (a second checkout, a synced copy):
// its planned row is the post this machine sent, and waits with the same words, a Publish
// now without the user's word included; the record is the data folder's, the projects got
// none.
TEST_F(AnswerLostTest, ACopiedProjectDoesNotPostWhatTheOriginalSent)
{
    addPlacement(QStringLiteral("c1"), QStringLiteral("tg"), clock.addSecs(-60));
    data::ProjectStore::of(project).meta(); // opened: the project has its id
    data::ProjectStore::closeAll();
    const QString copy = tmp.filePath(QStringLiteral("copy"));
    QDir().mkpath(copy + "/.clipforgenorvik");
    ASSERT_TRUE(QFile::copy(project + "/.clipforgenorvik/project.db", copy + "/.clipforgenorvik/project.db"));
    ASSERT_TRUE(queue->publishNow(project, QStringLiteral("c1")));
    ASSERT_TRUE(spinUntil([&] { return idle(); }, 20000));
    ASSERT_EQ(placement(QStringLiteral("c1")).status, PlacementStatus::published);
    known << copy;
    EXPECT_FALSE(queue->publishNow(copy, QStringLiteral("c1"))); // the user's click without their word
    queue->tick();
    ASSERT_TRUE(spinUntil([&] { return idle(); }, 20000));
    EXPECT_EQ(wholeTo("/bot123:abc/sendVideo"), 1);
    const Placement copied = placement(QStringLiteral("c1"), copy);
    EXPECT_EQ(copied.status, PlacementStatus::planned);
    EXPECT_TRUE(post_words::errorText(copied.error).startsWith(sentWords)) << post_words::errorText(copied.error).toStdString();
    EXPECT_FALSE(QDir(tmp.filePath(QStringLiteral("publish"))).entryList({"sent_posts.*"}).isEmpty());
    EXPECT_TRUE(QDir(project + "/.clipforgenorvik").entryList({"sent_posts*"}).isEmpty());
}

namespace {

// A request that ends as the whole request did not go out: the connection closes once a
// few of its body bytes arrived.
FakeAnswer dropped()
{
    FakeAnswer a;
    a.dropAfter = 16;
    return a;
}

} // namespace

// The gate is taken only by the request that crossed it. A failure before the point of no
// return, and one at it before the whole request went out (a request that carries the
// file), is retried as any other; the answer of a whole request lost at it, or a failure
// after it, leaves the post "may be out". (YouTube's session asks how much it holds, so a
// part that did not go whole goes on; Telegram's text after the video is a note.)
TEST_F(AnswerLostTest, OnlyTheRequestThatCrossedTheGateTakesIt)
{
    enum class Outcome { posted, retried, mayBeOut };
    enum class Phase { before, atNotWhole, atLost, after };
    struct Row {
        QString key;
        Phase phase;
        QByteArray path;
        FakeAnswer answer;
        Outcome outcome;
    };
    const QString check = "check the channel before posting again.";
    const QStringList carriesFile = {"tg", "tt", "vv", "yt"};
    QList<Row> rows;
    for (const Platform& p : platforms) {
        if (p.textAfter)
            continue;
        const bool resumable = p.key == "yt";
        if (!p.beforePath.isEmpty()) {
            rows.append({p.key, Phase::before, p.beforePath, hangUp(), Outcome::retried});
            rows.append({p.key, Phase::before, p.beforePath, platformError(503), Outcome::retried});
        }
        if (carriesFile.contains(p.key)) // a small request goes out whole at its first write
            rows.append({p.key, Phase::atNotWhole, p.postPath, dropped(), resumable ? Outcome::posted : Outcome::retried});
        rows.append({p.key, Phase::atLost, p.postPath, hangUp(), resumable ? Outcome::posted : Outcome::mayBeOut});
    }
    rows.append({"tg", Phase::after, "/bot123:abc/sendMessage", hangUp(), Outcome::posted});
    rows.append({"tt", Phase::after, "/v2/post/publish/status/fetch/", platformError(503), Outcome::posted}); // unconfirmed
    // The rows whose request did not go whole last, with a file more than a socket takes at
    // once (two parts on YouTube).
    std::stable_partition(rows.begin(), rows.end(), [](const Row& r) { return r.phase != Phase::atNotWhole; });
    int n = 0;
    for (const Row& row : rows) {
        if (row.phase == Phase::atNotWhole && QFileInfo(placementVideo()).size() < 9 * MiB) {
            QFile video(placementVideo());
            ASSERT_TRUE(video.open(QIODevice::ReadWrite));
            ASSERT_TRUE(video.resize(9 * MiB));
        }
        const std::string what = row.key.toStdString() + " / " + row.path.toStdString() + " / phase " +
                                 std::to_string(int(row.phase));
        fault = row.answer;
        faultPath = row.path;
        const QString id = QStringLiteral("g%1").arg(++n);
        addPlacement(id, row.key, clock.addSecs(-60));
        ASSERT_TRUE(queue->publishNow(project, id)) << what;
        ASSERT_TRUE(spinUntil([&] { return idle(); }, 20000)) << what;
        fault.reset();
        const Placement p = placement(id);
        const QString said = post_words::errorText(p.error);
        switch (row.outcome) {
        case Outcome::posted:
            EXPECT_NE(p.status, PlacementStatus::planned) << what << ": " << said.toStdString();
            break;
        case Outcome::retried:
            EXPECT_EQ(p.status, PlacementStatus::planned) << what;
            EXPECT_TRUE(p.sent.isEmpty()) << what << ": " << said.toStdString();
            EXPECT_TRUE(p.retryAt) << what << ": " << said.toStdString();
            EXPECT_FALSE(said.endsWith(check)) << what << ": " << said.toStdString();
            break;
        case Outcome::mayBeOut:
            EXPECT_EQ(p.status, PlacementStatus::planned) << what;
            EXPECT_FALSE(p.sent.isEmpty()) << what;
            EXPECT_FALSE(p.retryAt) << what;
            EXPECT_TRUE(said.endsWith(check)) << what << ": " << said.toStdString();
            break;
        }
    }
}

// YouTube: the connection breaks after a part that is not the last and the question how
// much the session holds fails too. The last part never left: the post is retried, and the
// retry goes on in the same session.
TEST_F(AnswerLostTest, AYoutubePartBeforeTheLastLostIsRetried)
{
    QFile video(placementVideo());
    ASSERT_TRUE(video.open(QIODevice::ReadWrite));
    ASSERT_TRUE(video.resize(9 * MiB)); // two parts
    video.close();
    for (const FakeAnswer& status : {FakeAnswer::of(503, "{}"), hangUp()}) {
        int parts = 0;
        plain.setHandler([&](const FakeRequest& r) {
            const bool asksStatus = r.header("content-range").startsWith("bytes */");
            if (r.path() == "/yt-session" && asksStatus)
                return status;
            if (r.path() == "/yt-session" && ++parts == 1)
                return hangUp();
            return answer(r);
        });
        const QString id = QStringLiteral("y%1").arg(parts + status.status);
        addPlacement(id, "yt", clock.addSecs(-60));
        ASSERT_TRUE(queue->publishNow(project, id));
        ASSERT_TRUE(spinUntil([&] { return idle(); }, 30000));
        const Placement p = placement(id);
        EXPECT_EQ(p.status, PlacementStatus::planned);
        EXPECT_TRUE(p.sent.isEmpty()) << post_words::errorText(p.error).toStdString();
        EXPECT_TRUE(p.retryAt) << post_words::errorText(p.error).toStdString();
        EXPECT_EQ(parts, 1);
        plain.setHandler([this](const FakeRequest& r) { return answer(r); });
    }
}

// An answer that is not the platform's (a page, an empty body, plain text) to a read is no
// result: the read failed and is retried, nothing of the post is sent. A look-up so
// answered leaves the row as it was, asked again on its schedule, as is a row whose
// look-up once ended with an error and no retry time.
TEST_F(AnswerLostTest, AnAnswerThatIsNotThePlatformsIsNoResult)
{
    struct Read {
        QString key;
        QByteArray path;
        int status; // YouTube's 401 would read as an expired sign-in
        QString platform;
        QByteArray postPath;
    };
    const QList<Read> reads = {
        {"mx", "/uploads", 200, "MAX", "/messages"},
        {"vs", "/method/stories.getVideoUploadServer", 200, "VK", "/method/stories.save"},
        {"xx", "/2/media/upload/initialize", 200, "X", "/2/tweets"},
        {"tt", "/v2/post/publish/inbox/video/init/", 200, "TikTok", "/tt-upload"},
        {"vv", "/method/video.save", 200, "VK", "/vv-upload"},
        {"yt", "/upload/youtube/v3/videos", 401, "YouTube", "/yt-session"},
    };
    const QList<std::pair<QByteArray, QByteArray>> bodies = {
        {"<html><body>Sign in to the network</body></html>", "text/html"}, {{}, {}}, {"OK", "text/plain"}};
    int n = 0;
    for (const Read& read : reads)
        for (const auto& [body, type] : bodies) {
            const std::string what = read.key.toStdString() + " / " + type.toStdString();
            fault = FakeAnswer::of(read.status, body, type.isEmpty() ? publish_testing::HeaderList{}
                                                                     : publish_testing::HeaderList{{"Content-Type", type}});
            faultPath = read.path;
            const int before = wholeTo(read.postPath);
            const QString id = QStringLiteral("r%1").arg(++n);
            addPlacement(id, read.key, clock.addSecs(-60));
            ASSERT_TRUE(queue->publishNow(project, id)) << what;
            ASSERT_TRUE(spinUntil([&] { return idle(); }, 20000)) << what;
            const Placement p = placement(id);
            const QString said = post_words::errorText(p.error);
            EXPECT_EQ(p.status, PlacementStatus::planned) << what;
            EXPECT_TRUE(p.sent.isEmpty()) << what;
            EXPECT_TRUE(p.retryAt) << what << ": " << said.toStdString();
            EXPECT_TRUE(said.contains("The answer did not come from " + read.platform)) << what << ": " << said.toStdString();
            EXPECT_EQ(wholeTo(read.postPath), before) << what;
        }

    // YouTube's look-up of a scheduled video answered with a page: not "deleted".
    fault = page(200);
    faultPath = "/youtube/v3/videos";
    const auto scheduled = [](Placement& p) {
        p.status = PlacementStatus::scheduled;
        p.remoteId = "vid1";
    };
    addPlacement("look", "yt", clock.addSecs(-60), scheduled);
    queue->tick();
    ASSERT_TRUE(spinUntil([&] { return idle(); }, 20000));
    Placement p = placement("look");
    EXPECT_EQ(p.status, PlacementStatus::scheduled);
    EXPECT_EQ(p.remoteId, "vid1");
    ASSERT_TRUE(p.retryAt);
    EXPECT_TRUE(post_words::errorText(p.error).startsWith("The answer did not come from YouTube")) << p.error.toStdString();
    fault.reset();
    clock = p.retryAt->addSecs(1);
    queue->tick();
    ASSERT_TRUE(spinUntil([&] { return idle(); }, 20000));
    EXPECT_EQ(placement("look").status, PlacementStatus::published);

    // An error with no retry time, as an older look-up left it: asked again once due.
    addPlacement("old", "yt", clock.addSecs(-60), [&](Placement& q) {
        scheduled(q);
        q.error = "The video is no longer on YouTube — it was deleted in YouTube Studio.";
    });
    queue->tick();
    ASSERT_TRUE(spinUntil([&] { return idle(); }, 20000));
    EXPECT_EQ(placement("old").status, PlacementStatus::published);
}
