// The publish queue: what a tick enqueues, how outcomes and failures land on the
// placements, posting now, looking uploads up, removing, pausing and quitting.
#include "app/services/publish/post_words.h"
#include "app/services/publish/publish_errors.h"
#include "app/services/publish/queue/upload_seal.h"
#include "publish_queue_fixture.h"

using publish_testing::QueueTest;
using namespace core;
using namespace data;
using namespace models;
using namespace publish;

using publish_testing::FakeStep;
using namespace std::chrono_literals;

namespace {

// Gives a step whose post ends with this error. The tests put it in a publisher's `publishSteps`,
// and it serves one post: a later post with no step left goes through.
FakeStep failing(std::exception_ptr error)
{
    FakeStep step;
    step.error = std::move(error);
    return step;
}

// The post reports 0.2 progress, hands over the upload state if there is one, and then hangs until
// the queue stops it. A test that uses it has to end the job itself, by removing the placement,
// pausing or quitting, or the queue stays busy.
FakeStep runningUntilStopped(std::optional<TextMap> uploadState = std::nullopt)
{
    FakeStep step;
    step.progress = {0.2};
    step.uploadState = std::move(uploadState);
    step.waitUntilStopped = true;
    return step;
}

} // namespace

// The placements sit on both sides of the limits a tick applies, and the clock is the fixture's
// own, so the distances are exact. The checks follow `start()` with no waiting, because a fake
// step that does not hang is finished by the time the call returns.
TEST_F(QueueTest, TickEnqueuesWhatIsDue)
{
    addChannel("yt", "youtube", "Main");
    addChannel("vk", "vkvideo", "Clips");
    addChannel("dz", "dzen", "Blog");
    addChannel("off", "vkvideo", "Offline", false);
    // Six days ahead is uploaded now and eight days ahead is not: YouTube holds the video until
    // its own time, so the queue may send it early, but only within a limited window.
    addPlacement("yt6", "yt", clock.addDays(6));
    addPlacement("yt8", "yt", clock.addDays(8));
    // VK gets no such early upload: a placement due in a minute has to wait for a later tick.
    addPlacement("vkSoon", "vk", clock.addSecs(60));
    // Ten minutes late is still posted, 31 minutes late is not. The late one stays planned and is
    // reported by `missed()`, so a program that was closed for long does not post old placements
    // on its own.
    addPlacement("vkLate10", "vk", clock.addSecs(-600));
    addPlacement("vkLate31", "vk", clock.addSecs(-31 * 60));
    addPlacement("vkDone", "vk", clock.addSecs(-60), [](Placement& p) { p.status = PlacementStatus::published; });
    // An error without a `retryAt` keeps the tick away, although the placement is only a minute
    // late.
    addPlacement("vkFailed", "vk", clock.addSecs(-60), [](Placement& p) { p.error = "earlier failure"; });
    addPlacement("dzen", "dz", clock.addSecs(-60));
    addPlacement("offline", "off", clock.addSecs(-60));
    addPlacement("noChannel", "gone", clock.addSecs(-60));

    // Starting ticks at once; the 30 s timer is only recorded in `timers`, so nothing further
    // happens in this test unless the test calls for it.
    queue->start();
    ASSERT_EQ(timers.size(), 1);
    EXPECT_EQ(timers[0].delay, 30s);
    EXPECT_TRUE(timers[0].repeat);
    EXPECT_EQ(postedIds(*youtube), QStringList({"yt6"}));
    // A tick passes on the planned time, while posting now passes the current time instead, as the
    // look-up test below checks.
    EXPECT_EQ(youtube->calls[0].item.publishAt, clock.addDays(6)); // its own time
    EXPECT_EQ(postedIds(*vk), QStringList({"vkLate10"}));
    EXPECT_EQ(placement("vkLate10").status, PlacementStatus::published);
    EXPECT_EQ(placement("vkLate10").publishedAt, clock);
    EXPECT_EQ(placement("vkLate31").status, PlacementStatus::planned);
    EXPECT_TRUE(indexed.contains(project));

    const QList<PublishJob> all = queue->jobs();
    QStringList ids;
    for (const PublishJob& job : all)
        ids << job.placement.id;
    EXPECT_FALSE(ids.contains("noChannel")); // no job without its channel
    for (const PublishJob& job : all)
        EXPECT_EQ(queue->missed(job), job.placement.id == "vkLate31") << job.placement.id.toStdString();
    // Posting now goes past the time checks but not past these: it refuses a platform the queue
    // does not post to, a channel that is not connected and a channel that does not exist.
    EXPECT_FALSE(queue->publishNow(project, "dzen"));
    EXPECT_FALSE(queue->publishNow(project, "offline"));
    EXPECT_FALSE(queue->publishNow(project, "noChannel"));
    EXPECT_TRUE(queue->anyConnected());
}

// Two switches hold back automatic posts, one for the program and one for the channel. A retry
// whose time has come is the continuation of a post already begun, so the program's switch does
// not stop it.
TEST_F(QueueTest, AutomaticPostingOffLeavesOnlyRetries)
{
    const Channel vkChannel = addChannel("vk", "vkvideo", "Clips");
    addPlacement("due", "vk", clock.addSecs(-60));
    // Its retry time passed a second ago, so it goes out; "later" differs only in having 30 s
    // left, and "due" has no retry time at all.
    addPlacement("retry", "vk", clock.addSecs(-600), [this](Placement& p) {
        p.error = "failed once";
        p.attempts = 1;
        p.retryAt = clock.addSecs(-1);
    });
    addPlacement("later", "vk", clock.addSecs(-600), [this](Placement& p) {
        p.error = "failed once";
        p.attempts = 1;
        p.retryAt = clock.addSecs(30);
    });
    AppSettings::instance().setAutoPublish(false);
    queue->tick();
    EXPECT_EQ(postedIds(*vk), QStringList({"retry"}));

    // Automatic posting on, but off for the channel: the tick skips it, publishNow posts.
    AppSettings::instance().setAutoPublish(true);
    // The channel's own switch is a connection value, "0" for off, and is stored apart from the
    // program's setting.
    ASSERT_TRUE(connections->saveConn(publish::PublishConnections::keyOf(vkChannel), {{"auto", "0"}}).ok);
    queue->tick();
    EXPECT_EQ(postedIds(*vk), QStringList({"retry"}));
    EXPECT_TRUE(queue->publishNow(project, "due"));
    EXPECT_EQ(postedIds(*vk), QStringList({"retry", "due"}));
}

// Each case posts once, fails with its error and is then checked in the placement: the wording,
// the attempt count, the retry time and whether the upload state survived. At the end one tick
// shows which of them are taken up again.
TEST_F(QueueTest, FailuresAreWordedAndRetried)
{
    addChannel("vk", "vkvideo", "Clips");
    // A five minute wait is worded as a time of day, a five second one as seconds, so the expected
    // text has to be built from the test's clock.
    const QString hm = clock.addSecs(300).toString("HH:mm");
    struct Case {
        const char* name;
        std::exception_ptr error;
        int attemptsBefore;
        QString error_;
        int attempts;
        std::optional<qint64> retryInMs;
    };
    // `attemptsBefore` is the count stored before the post, and the text shows the count after it:
    // 2 before gives "attempt 3 of 10". With 9 before, the failure is the tenth, so even a
    // retryable error gets no retry time. A delay carried by the error, 300 s here, takes the
    // place of the default 5 s. Errors that are not retryable still count as an attempt.
    const QList<Case> cases = {
        {"retryable", std::make_exception_ptr(PublishError("Busy", true)), 0,
         "Busy — retry in 5 s (attempt 1 of 10)", 1, 5000},
        {"after", std::make_exception_ptr(PublishError("Quota", true, 300s)), 2,
         "Quota — retry at " + hm + " (attempt 3 of 10)", 3, 300000},
        {"tenth", std::make_exception_ptr(PublishError("Busy", true)), 9,
         "Busy — failed 10 times in a row, stopped", 10, std::nullopt},
        {"not retryable", std::make_exception_ptr(PublishError("Rejected")), 4, "Rejected", 5, std::nullopt},
        {"socket", std::make_exception_ptr(net::TransportError(net::TransportError::Kind::socket, "Connection refused")), 0,
         "No connection to the platform: Connection refused — retry in 5 s (attempt 1 of 10)", 1, 5000},
        {"timeout", std::make_exception_ptr(net::TransportError(net::TransportError::Kind::timeout, "timeout")), 0,
         "The platform did not answer in time — retry in 5 s (attempt 1 of 10)", 1, 5000},
        {"protocol", std::make_exception_ptr(net::TransportError(net::TransportError::Kind::protocol, "HTTP 503")), 0,
         "The connection broke: HTTP 503 — retry in 5 s (attempt 1 of 10)", 1, 5000},
        {"io", std::make_exception_ptr(net::TransportError(net::TransportError::Kind::io, "TLS")), 0,
         "Connection failure: TLS — retry in 5 s (attempt 1 of 10)", 1, 5000},
        {"gone", std::make_exception_ptr(net::UploadGone(410)), 0,
         "The platform closed the upload — retry in 5 s (attempt 1 of 10)", 1, 5000},
        {"other", std::make_exception_ptr(std::runtime_error("odd")), 0, "odd", 1, std::nullopt},
    };
    // Ends up holding the timer of the last case that set one, "gone". Any of them would do, since
    // a retry timer runs a whole tick and not the post of one placement.
    std::function<void()> retryTick;
    for (const Case& c : cases) {
        // Every case starts with a stored upload, so that the check below can tell an upload kept
        // for resuming from one thrown away.
        addPlacement(c.name, "vk", clock.addSecs(-60), [&](Placement& p) {
            p.attempts = c.attemptsBefore;
            p.upload = R"({"url":"https://upload.test/1"})";
        });
        // Emptied for each case, so that the count below covers the timer of this failure alone.
        timers.clear();
        vk->publishSteps = {failing(c.error)};
        ASSERT_TRUE(queue->publishNow(project, c.name));
        const Placement p = placement(c.name);
        // A failed post has no status of its own: the placement goes back to planned, and the
        // error, attempts and retry time tell the rest.
        EXPECT_EQ(p.status, PlacementStatus::planned) << c.name;
        EXPECT_EQ(publish::post_words::errorText(p.error), c.error_) << c.name;
        EXPECT_EQ(p.attempts, c.attempts) << c.name;
        EXPECT_EQ(p.retryAt, c.retryInMs ? std::optional(clock.addMSecs(*c.retryInMs)) : std::nullopt) << c.name;
        // Only an upload the platform has closed is dropped, because resuming it could not work;
        // after the other errors the next attempt can go on from the stored state.
        EXPECT_EQ(p.upload.isEmpty(), QString(c.name) == "gone") << c.name;
        if (c.retryInMs) {
            ASSERT_EQ(timers.size(), 1) << c.name;
            // The timer is set 200 ms after the retry time, so a 5000 ms retry gives 5200. Firing
            // exactly on time or slightly early could otherwise find the retry not yet due.
            EXPECT_EQ(timers[0].delay.count(), *c.retryInMs + 200) << c.name;
            EXPECT_FALSE(timers[0].repeat);
            retryTick = timers[0].run;
        } else {
            EXPECT_TRUE(timers.isEmpty()) << c.name;
        }
    }

    // The retry timer's tick posts the retryable one once its time came; the stopped and
    // the refused ones are never tried again.
    vk->calls.clear();
    // Six seconds pass the 5 s retries but not the 300 s one, so "after" is missing from the list
    // below along with the cases that have no retry time.
    clock = clock.addSecs(6);
    ASSERT_TRUE(retryTick);
    retryTick();
    EXPECT_EQ(postedIds(*vk), QStringList({"retryable", "socket", "timeout", "protocol", "io", "gone"}));
    // Success clears the count, so a later failure would start again from attempt 1.
    EXPECT_EQ(placement("retryable").attempts, 0);
    EXPECT_EQ(placement("retryable").error, "");
}

// The retry's own timer goes off at its time: a tick up to 200 ms before the retry time
// takes it (a timer that woke a little early), one earlier does not; the program's timer
// for it is a precise one.
TEST_F(QueueTest, ARetryGoesOutWhenItsTimerFires)
{
    addChannel("vk", "vkvideo", "Clips");
    addPlacement("p", "vk", clock.addSecs(-60));
    // The single failing step is used up here, so the post made by the second timer run goes
    // through.
    vk->publishSteps = {failing(std::make_exception_ptr(PublishError("Busy", true, 300s)))};
    ASSERT_TRUE(queue->publishNow(project, "p"));
    const QDateTime retryAt = *placement("p").retryAt;
    ASSERT_EQ(timers.size(), 1);
    vk->calls.clear();
    // One millisecond outside the 200 ms allowance: the tick must leave the placement alone, and
    // the same timer is then run again inside it.
    clock = retryAt.addMSecs(-201);
    timers[0].run();
    EXPECT_TRUE(postedIds(*vk).isEmpty());
    clock = retryAt.addMSecs(-150);
    timers[0].run();
    EXPECT_EQ(postedIds(*vk), QStringList({"p"}));
    EXPECT_EQ(placement("p").status, PlacementStatus::published);

    // This queue is given no timer function, so it makes real `QTimer` children that can be
    // inspected. It is never started, which leaves the retry timer as its only one.
    publish::PublishQueue::Options options;
    options.publishers = {vk};
    options.knownProjects = [this] { return known; };
    options.connections = connections.get();
    options.now = [this] { return clock; };
    publish::PublishQueue own(std::move(options));
    addPlacement("q", "vk", clock.addSecs(-60));
    vk->publishSteps = {failing(std::make_exception_ptr(PublishError("Busy", true, 300s)))};
    ASSERT_TRUE(own.publishNow(project, "q"));
    const QList<QTimer*> made = own.findChildren<QTimer*>();
    ASSERT_EQ(made.size(), 1);
    // Qt's coarse timers may be off by 5%, which is 15 s on this interval and far more than the
    // 200 ms a tick allows for.
    EXPECT_EQ(made[0]->timerType(), Qt::PreciseTimer);
    // 300 s is 300000 ms, plus the 200 ms margin.
    EXPECT_EQ(made[0]->interval(), 300200);
}

// Whether a channel is connected is checked again when the job's turn comes, not just when it is
// queued, since a job can wait behind another for a long time.
TEST_F(QueueTest, ChannelDisconnectedWhileWaiting)
{
    addChannel("yt", "youtube", "Main");
    const Channel vkChannel = addChannel("vk", "vkvideo", "Clips");
    addPlacement("first", "yt", clock.addSecs(-60));
    addPlacement("second", "vk", clock.addSecs(-60), [](Placement& p) { p.attempts = 3; });
    // The hanging YouTube post keeps the VK job waiting: the queue runs one job at a time over all
    // platforms, not one for each.
    youtube->publishSteps = {runningUntilStopped()};
    ASSERT_TRUE(queue->publishNow(project, "first"));
    ASSERT_TRUE(queue->publishNow(project, "second"));
    // One job at a time: the second waits.
    EXPECT_EQ(queue->current()->placement.id, "first");
    ASSERT_EQ(queue->queued().size(), 1);
    EXPECT_TRUE(queue->busyWith(project, "second"));
    EXPECT_TRUE(vk->calls.isEmpty());

    // Saving an empty secret is what disconnects the channel here.
    testing_support::await(connections->saveSecret(publish::PublishConnections::keyOf(vkChannel), {}));
    // Stopping the first job frees the queue for the second. The stopped job ends through the
    // event loop, so the test has to spin before it checks.
    queue->remove(project, "first");
    ASSERT_TRUE(testing_support::spinUntil([this] { return idle(); }));
    EXPECT_TRUE(vk->calls.isEmpty());
    const Placement p = placement("second");
    EXPECT_EQ(publish::post_words::errorText(p.error), "The channel is not connected — post by hand or connect it.");
    // Nothing was sent, so the attempt is not counted and stays at 3; no retry time is set either,
    // and the placement waits for the user.
    EXPECT_EQ(p.attempts, 3);
    EXPECT_EQ(p.retryAt, std::nullopt);
}

// Follows a placement through the states after an upload: published at once, scheduled on the
// platform and looked up until it is out, or a draft that is left alone.
TEST_F(QueueTest, PostNowAndLookUpsOfSelfScheduledUploads)
{
    addChannel("yt", "youtube", "Main");
    // Nine days is too far ahead for a tick to upload, yet posting now takes it. The plan's own
    // time stays in `at`, and the real one goes to `publishedAt`.
    const QDateTime nextWeek = clock.addDays(9);
    addPlacement("next", "yt", nextWeek);
    ASSERT_TRUE(queue->publishNow(project, "next"));
    ASSERT_EQ(youtube->calls.size(), 1);
    EXPECT_EQ(youtube->calls[0].item.publishAt, clock);
    EXPECT_EQ(youtube->calls[0].item.label, "Launch · Intro");
    Placement p = placement("next");
    EXPECT_EQ(p.at, nextWeek);
    EXPECT_EQ(p.status, PlacementStatus::published);
    EXPECT_EQ(p.publishedAt, clock);
    EXPECT_EQ(p.remoteId, "remote-1");

    // Taken with the platform's own time: scheduled, then looked up.
    const QDateTime at = clock.addSecs(-300);
    // Scheduled with a remote id means the video is already on the platform, so posting now must
    // ask about it instead of uploading it a second time.
    addPlacement("up", "yt", at, [](Placement& p) {
        p.status = PlacementStatus::scheduled;
        p.remoteId = "r1";
    });
    youtube->calls.clear();
    ASSERT_TRUE(queue->publishNow(project, "up"));
    ASSERT_EQ(youtube->calls.size(), 1);
    EXPECT_EQ(youtube->calls[0].op, "verify");
    EXPECT_EQ(youtube->calls[0].remoteId, "r1");
    p = placement("up");
    EXPECT_EQ(p.status, PlacementStatus::scheduled);
    // Not out yet: `retryAt` serves here as the time of the next look-up, ten minutes on, and no
    // error is recorded.
    EXPECT_EQ(p.retryAt, clock.addSecs(600));

    // Not looked up again before its retry time; then it is out at its own time.
    queue->tick();
    EXPECT_EQ(youtube->calls.size(), 1);
    clock = clock.addSecs(600);
    // The `false` in the result says the platform is no longer holding the video; the draft below
    // returns `true` there and stays scheduled.
    youtube->verifySteps = {FakeStep{{}, {}, {}, PublishResult{"https://yt.test/r1", "r1", false, {}}, {}, false}};
    queue->tick();
    ASSERT_EQ(youtube->calls.size(), 2);
    p = placement("up");
    EXPECT_EQ(p.status, PlacementStatus::published);
    // The time is the planned one, not the moment the look-up found the video out.
    EXPECT_EQ(p.publishedAt, at);
    EXPECT_EQ(p.url, "https://yt.test/r1");
    EXPECT_EQ(p.retryAt, std::nullopt);

    // Removing a scheduled upload counts it as out at its time, unchecked.
    addPlacement("unchecked", "yt", at, [](Placement& p) {
        p.status = PlacementStatus::scheduled;
        p.remoteId = "r2";
        p.retryAt = QDateTime::currentDateTime().addDays(1);
    });
    // Removing can't take the video back from the platform, so the placement becomes published
    // with a note, where one that was only planned becomes skipped. The look-up time is cleared so
    // that no tick asks again.
    queue->remove(project, "unchecked");
    p = placement("unchecked");
    EXPECT_EQ(p.status, PlacementStatus::published);
    EXPECT_EQ(p.publishedAt, at);
    EXPECT_EQ(p.pubNote, "Clipforge did not check that the video is out.");
    EXPECT_EQ(p.retryAt, std::nullopt);

    // A TikTok draft stays scheduled: no look-up.
    addChannel("tt", "tiktok", "Drafts");
    addPlacement("draft", "tt", clock.addSecs(-60));
    // The draft has a remote id and is past its time, as an upload due for a look-up would be, so
    // the count after a day shows that it is left out on purpose.
    tiktok->publishSteps = {FakeStep{{}, {}, {}, PublishResult{"", "d1", true, "In your drafts"}, {}, false}};
    ASSERT_TRUE(queue->publishNow(project, "draft"));
    EXPECT_EQ(placement("draft").status, PlacementStatus::scheduled);
    EXPECT_EQ(placement("draft").pubNote, "In your drafts");
    clock = clock.addDays(1);
    queue->tick();
    EXPECT_EQ(tiktok->calls.size(), 1);
}

// Both calls stop a running post, but leave different states: removing marks the placement skipped
// for good, while pausing leaves it planned, so that resuming posts it again.
TEST_F(QueueTest, RemoveAndPauseStopTheRunningPost)
{
    addChannel("vk", "vkvideo", "Clips");
    addPlacement("a", "vk", clock.addSecs(-60));
    addPlacement("b", "vk", clock.addSecs(-60));
    int notices = 0;
    QObject::connect(&ProjectStore::of(project), &ProjectStore::changed, [&notices] { ++notices; });

    vk->publishSteps = {runningUntilStopped(TextMap{{"url", "https://upload.test/a"}})};
    ASSERT_TRUE(queue->publishNow(project, "a"));
    // The stored upload state is sealed and has to be opened with the id of its placement, so it
    // can't be compared as plain text.
    EXPECT_EQ(UploadSeal::instance().opened("a", placement("a").upload), (TextMap{{"url", "https://upload.test/a"}}));
    EXPECT_EQ(notices, 0); // the upload state is written without a notice
    EXPECT_EQ(queue->progressOf(project, "a"), 0.2);
    queue->remove(project, "a");
    ASSERT_TRUE(testing_support::spinUntil([this] { return idle(); }));
    Placement p = placement("a");
    EXPECT_EQ(p.status, PlacementStatus::skipped);
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(p.attempts, 0);
    EXPECT_EQ(queue->progressOf(project, "a"), std::nullopt);

    // Pause: the queue empties and the running post stops with nothing recorded.
    addPlacement("c", "vk", clock.addSecs(-60));
    // "b" runs and "c" waits behind it, so pausing has both a running and a waiting job to deal
    // with.
    vk->publishSteps = {runningUntilStopped()};
    ASSERT_TRUE(queue->publishNow(project, "b"));
    ASSERT_TRUE(queue->publishNow(project, "c"));
    // The version has to grow on a pause, so whoever compares versions notices that the queue
    // changed.
    const qint64 version = queue->version();
    queue->pause();
    EXPECT_GT(queue->version(), version);
    EXPECT_TRUE(queue->paused());
    EXPECT_TRUE(queue->queued().isEmpty());
    ASSERT_TRUE(testing_support::spinUntil([this] { return idle(); }));
    p = placement("b");
    EXPECT_EQ(p.status, PlacementStatus::planned);
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(p.attempts, 0);
    // Both are still due, yet a paused queue takes nothing: "c" has not reached the publisher so
    // far.
    queue->tick();
    EXPECT_EQ(postedIds(*vk), QStringList({"a", "b"}));

    // Resume ticks at once.
    queue->resume();
    EXPECT_FALSE(queue->paused());
    // "b" appears twice because its first post was stopped and it starts anew; "a" was skipped and
    // does not come back.
    EXPECT_EQ(postedIds(*vk), QStringList({"a", "b", "b", "c"}));
    EXPECT_EQ(placement("c").status, PlacementStatus::published);
}

// A stopped post that cannot resume says it was sent only once the platform answered;
// handed over whole without an answer it was stopped while sending; either waits for the
// user. One stopped before its whole request went out is tried again.
TEST_F(QueueTest, AStoppedPostSaysHowFarItGot)
{
    addChannel("tg", "telegram", "News");
    using net::TransportError;
    struct Case {
        const char* name;
        bool afterSend;
        bool answered;
        QString error;
    };
    // `afterSend` says the whole request went out, and `answered` that the platform replied. The
    // first case has neither, so posting again cannot make a double.
    const QList<Case> cases = {
        {"before", false, false, ""},
        {"handed over", true, false,
         "Posting was stopped while the video was being sent — check the channel before posting again."},
        {"answered", true, true, "Posting was stopped after the video was sent — check the channel before posting again."},
    };
    for (const Case& c : cases) {
        addPlacement(c.name, "tg", clock.addSecs(-60));
        telegram->publishSteps = {failing(std::make_exception_ptr(
            TransportError(TransportError::Kind::stopped, "the request was stopped", c.afterSend, c.answered)))};
        telegram->publishSteps.first().crosses = publish::PostStep::videoMessage; // as sendPost: refused when not whole
        // A post stopped before its request was whole is refused at the point of no return, so the
        // placement is not marked as possibly out.
        telegram->publishSteps.first().refusedAtGate = !c.afterSend;
        ASSERT_TRUE(queue->publishNow(project, c.name));
        const Placement p = placement(c.name);
        EXPECT_EQ(p.status, PlacementStatus::planned) << c.name;
        EXPECT_EQ(publish::post_words::errorText(p.error), c.error) << c.name;
        // A stop that leaves no error costs no attempt and the next tick may take the placement;
        // the two others count one and get no retry time, since an automatic retry could post the
        // video twice.
        EXPECT_EQ(p.attempts, c.error.isEmpty() ? 0 : 1) << c.name;
        EXPECT_FALSE(p.retryAt) << c.name;
    }
}

// The placement is an hour late and has an error, either of which keeps a tick away; a retry asked
// for by the user goes past both and starts the attempt count again.
TEST_F(QueueTest, RetryClearsTheErrorAndPosts)
{
    addChannel("vk", "vkvideo", "Clips");
    addPlacement("p", "vk", clock.addSecs(-3600), [](Placement& p) {
        p.error = "Rejected";
        p.attempts = 4;
    });
    queue->tick();
    EXPECT_TRUE(vk->calls.isEmpty());
    queue->retry(project, "p");
    EXPECT_EQ(postedIds(*vk), QStringList({"p"}));
    EXPECT_EQ(placement("p").status, PlacementStatus::published);
    EXPECT_EQ(placement("p").attempts, 0);
}

// No value comes back both when there was nothing to do and when the move worked, so the
// publisher's calls are checked as well to tell the two apart.
TEST_F(QueueTest, RescheduleMovesOnlyUploadsTheirPublisherCanMove)
{
    const Channel yt = addChannel("yt", "youtube", "Main");
    const Channel vkChannel = addChannel("vk", "vkvideo", "Clips");
    const Placement planned = addPlacement("planned", "yt", clock.addDays(2));
    const Placement vkUp = addPlacement("vkUp", "vk", clock.addDays(2), [](Placement& p) {
        p.status = PlacementStatus::scheduled;
        p.remoteId = "v1";
    });
    const Placement ytUp = addPlacement("ytUp", "yt", clock.addDays(2), [](Placement& p) {
        p.status = PlacementStatus::scheduled;
        p.remoteId = "y1";
    });
    // Nothing to do: a planned placement, a VK upload, an upload whose channel is gone.
    EXPECT_EQ(testing_support::await(queue->reschedule(project, planned, yt)), std::nullopt);
    EXPECT_EQ(testing_support::await(queue->reschedule(project, vkUp, vkChannel)), std::nullopt);
    EXPECT_EQ(testing_support::await(queue->reschedule(project, ytUp, std::nullopt)), std::nullopt);
    EXPECT_TRUE(youtube->calls.isEmpty());
    EXPECT_TRUE(vk->calls.isEmpty());
    EXPECT_EQ(testing_support::await(queue->reschedule(project, ytUp, yt)), std::nullopt);
    ASSERT_EQ(youtube->calls.size(), 1);
    EXPECT_EQ(youtube->calls[0].remoteId, "y1");
    // The new time is read from the placement passed in, so a caller has to change `at` before it
    // calls.
    EXPECT_EQ(youtube->calls[0].at, ytUp.at);
    youtube->rescheduleError = std::make_exception_ptr(PublishError("Quota used up"));
    // A publisher's failure comes back as text and is not thrown at the caller.
    EXPECT_EQ(testing_support::await(queue->reschedule(project, ytUp, yt)), "Quota used up");
}

// A known project whose database is not SQLite, or a link to another program's, is left
// out: the others post, and nothing of it stops the queue or is written.
TEST_F(QueueTest, UnreadableProjectsAreLeftOut)
{
    addChannel("vk", "vkvideo", "Clips");
    addPlacement("p", "vk", clock.addSecs(-60));
    const QString broken = tmp.filePath("broken");
    testing_support::writeFile(QDir(broken).filePath(".clipforgenorvik/project.db"), "not a database");
    const QString linked = tmp.filePath("linked");
    QDir().mkpath(linked + "/.clipforgenorvik");
    testing_support::writeFile(tmp.filePath("other.sqlite"), "SQLite format 3");
    ASSERT_TRUE(QFile::link(tmp.filePath("other.sqlite"), linked + "/.clipforgenorvik/project.db"));
    // Both go in front of the good project, so if either stopped the walk over the projects, "p"
    // would not be posted.
    known.prepend(broken);
    known.prepend(linked);
    EXPECT_TRUE(queue->anyConnected());
    EXPECT_NO_THROW(queue->jobs());
    queue->start();
    EXPECT_EQ(postedIds(*vk), QStringList({"p"}));
    // The bytes are compared because opening a file as a project's database could already write to
    // it, through the link as well.
    EXPECT_EQ(testing_support::readFile(tmp.filePath("other.sqlite")), "SQLite format 3");
    EXPECT_EQ(testing_support::readFile(QDir(broken).filePath(".clipforgenorvik/project.db")), "not a database");
}

// After quitting, a late outcome, a new start or a timer that still fires must neither post nor
// open the project's database again.
TEST_F(QueueTest, QuitStopsTicksJobsAndWrites)
{
    addChannel("vk", "vkvideo", "Clips");
    addPlacement("running", "vk", clock.addSecs(-60));
    addPlacement("due", "vk", clock.addSecs(-60));
    vk->publishSteps = {runningUntilStopped()};
    ASSERT_TRUE(queue->publishNow(project, "running"));
    queue->stopForQuit();
    // Closed while the stopped post may still be ending, so an outcome written afterwards would
    // have to open the store again, which the last check would show.
    ProjectStore::closeAll();
    // The condition is never true, so this simply runs the event loop for 200 ms and lets the
    // stopped job finish.
    testing_support::spinUntil([] { return false; }, 200);
    EXPECT_TRUE(idle());
    queue->start();
    // The timers are run by hand, as if they had been waiting when the program quit; "due" is
    // overdue and would be posted by a working tick.
    for (const Timer& timer : timers)
        timer.run();
    EXPECT_EQ(postedIds(*vk), QStringList({"running"}));
    EXPECT_FALSE(ProjectStore::of(project).isOpen());
}

// A post carries no file reached through a link: the job's item goes without it.
TEST_F(QueueTest, APostCarriesNoFileThroughALink)
{
    const Channel channel = addChannel("yt", "youtube", "Main");
    addPlacement("due", "yt", clock.addSecs(-60));
    testing_support::writeFile(tmp.filePath("home/id_rsa"), "PRIVATE KEY");
    const VideoSet set = ProjectStore::of(project).sets().first();
    SetVideo video = *ProjectStore::of(project).video(set.id, "v1");
    // The path itself lies in the set's own directory and looks ordinary; only resolving the link
    // shows that it leads elsewhere.
    video.poster = set.dir + "/video/v1.jpg";
    ASSERT_TRUE(QFile::link(tmp.filePath("home/id_rsa"), video.poster));
    ProjectStore::of(project).saveVideo(video);
    std::optional<PublishJob> job;
    // The job is taken from the list and not posted: its item is built the same way for any
    // caller, so the check needs no publisher.
    for (const PublishJob& j : queue->jobs())
        if (j.placement.id == "due")
            job = j;
    ASSERT_TRUE(job);
    EXPECT_TRUE(job->item().poster.isEmpty());
    // Only the linked poster is dropped; the video file stays, so the post can still go out
    // without its picture.
    EXPECT_EQ(job->item().file, video.file);
}
