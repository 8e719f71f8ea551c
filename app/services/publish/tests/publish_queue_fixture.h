/*
 * Drives a real PublishQueue by hand: the fixture hands it callbacks that read the fixture's own
 * fields, so a test changes the time or the list of projects by assigning to them. A test stores
 * channels and placements first, then calls the queue and compares what the store holds with the
 * calls the fake publishers recorded. The callbacks capture the fixture, and the fakes, vault and
 * connections are shared by each queue built on it, so two queues in one test act like two copies
 * of the program on the same data.
 */
#pragma once
// A publish queue over temporary projects with fake publishers (YouTube looks posts up;
// VK Video, TikTok and Telegram do not), an in-memory vault, a clock the test moves and
// timers the test fires.
#include "app/core/platform/secret_store.h"
#include "app/core/platform/secret_vault.h"
#include "app/data/project_store.h"
#include "app/services/publish/publish_connections.h"
#include "app/services/publish/queue/publish_queue.h"
#include "testing/publish/fake_publisher.h"
#include "testing/publish/launch_set.h"
#include "testing/settings_in.h"
#include "testing/base/test_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace publish_testing {

class QueueTest : public ::testing::Test {
protected:
    // A timer the queue asked for, kept instead of started. Nothing waits for `delay`, and a
    // repeating one is not added again after `run`.
    struct Timer {
        std::chrono::milliseconds delay;
        bool repeat;
        std::function<void()> run;
    };

    void SetUp() override
    {
        // The settings object is one per process, so each test loads it afresh for its own folder.
        core::AppSettings::instance().load(testing_support::settingsIn(tmp.path()));
        vault = std::make_shared<platform::SecretVault>(std::make_shared<core::MemorySecretStore>(),
                                                        QStringLiteral("Clipforge/publish-test"));
        connections = std::make_unique<publish::PublishConnections>(
            publish::PublishConnections::Options{tmp.filePath(QStringLiteral("publish")), vault});
        project = addProject(QStringLiteral("one"));
        youtube->movesPosts = true;
        makeQueue();
    }

    void TearDown() override
    {
        // The queue goes before the stores it works on are closed, and both before `tmp` deletes
        // the folder under them.
        queue.reset();
        data::ProjectStore::closeAll();
    }

    void makeQueue()
    {
        publish::PublishQueue::Options options;
        options.publishers = {youtube, vk, tiktok, telegram};
        // Read at each call, so a project added after the queue was built is seen too.
        options.knownProjects = [this] { return known; };
        options.connections = connections.get();
        options.now = [this] { return clock; };
        options.startTimer = [this](std::chrono::milliseconds delay, bool repeat, std::function<void()> run) {
            timers.append(Timer{delay, repeat, std::move(run)});
        };
        options.pushIndex = [this](const QString& dir) { indexed << dir; };
        // The new queue is built before the assignment destroys the old one. A test that needs
        // both moves the old one out first; timers of a destroyed queue stay in `timers` until the
        // test clears them.
        queue = std::make_unique<publish::PublishQueue>(std::move(options));
    }

    // A project with one set and its video "v1" (a file of `videoBytes` bytes that starts
    // as an MP4 does, so the post takes it for a video).
    QString addProject(const QString& name, qint64 videoBytes = 1000)
    {
        const QString dir = tmp.filePath(name);
        QDir().mkpath(dir);
        data::ProjectStore& store = data::ProjectStore::of(dir);
        const models::VideoSet set = publish_testing::saveLaunchSet(store, clock);
        models::SetVideo video;
        video.setId = set.id;
        video.vid = QStringLiteral("v1");
        video.title = QStringLiteral("Intro");
        video.file = QDir(set.dir).filePath(QStringLiteral("video/v1.mp4"));
        QDir().mkpath(QFileInfo(video.file).path());
        QFile file(video.file);
        // EXPECT, not ASSERT, as a fatal assertion cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(videoBytes));
        // Resizing left the position at 0, so this overwrites the first 12 bytes and a 1000-byte
        // file stays 1000 bytes. The literal is split because \x18 would otherwise take the "f" as
        // another hex digit, and the length is given because the text starts with zero bytes.
        file.write(QByteArray("\0\0\0\x18" "ftypmp42", 12));
        file.close();
        store.saveVideo(video);
        known << dir;
        return dir;
    }

    // A channel of the project; connected unless told otherwise.
    models::Channel addChannel(const QString& id, const QString& platform, const QString& name, bool connect = true,
                               const QString& dir = {})
    {
        models::Channel channel;
        channel.id = id;
        channel.platform = platform;
        channel.name = name;
        data::ProjectStore::of(dir.isEmpty() ? project : dir).saveChannel(channel);
        if (connect)
            testing_support::await(connections->saveSecret(publish::PublishConnections::keyOf(channel),
                                                           {{QStringLiteral("token"), QStringLiteral("t")}}));
        return channel;
    }

    // A planned placement of video v1 of set s1, not stored.
    static models::Placement fresh(const QString& id, const QString& channelId, const QDateTime& at)
    {
        models::Placement p;
        p.id = id;
        p.setId = QStringLiteral("s1");
        p.vid = QStringLiteral("v1");
        p.channelId = channelId;
        p.at = at;
        return p;
    }

    models::Placement addPlacement(const QString& id, const QString& channelId, const QDateTime& at,
                                   const std::function<void(models::Placement&)>& change = {}, const QString& dir = {})
    {
        models::Placement p = fresh(id, channelId, at);
        // Runs after the defaults and before the save, so a test can override any field; calling
        // an empty std::function would throw.
        if (change)
            change(p);
        data::ProjectStore::of(dir.isEmpty() ? project : dir).savePlacement(p);
        return p;
    }

    // Reads the store afresh, so an outcome the queue still holds in memory does not show here.
    models::Placement placement(const QString& id, const QString& dir = {})
    {
        for (const models::Placement& p : data::ProjectStore::of(dir.isEmpty() ? project : dir).placements())
            if (p.id == id)
                return p;
        ADD_FAILURE() << "no placement " << id.toStdString();
        return {};
    }

    // Ids in the order of the calls, repeats kept: a placement sent twice appears twice.
    QStringList postedIds(const publish_testing::FakePublisher& publisher, const QString& op = QStringLiteral("publish"))
    {
        QStringList out;
        for (const publish_testing::FakeCall& call : publisher.calls)
            if (call.op == op)
                out << call.item.placementId;
        return out;
    }

    // Looks at `queue` alone, not at one a test moved out, and is also true while an outcome still
    // waits to be written.
    bool idle() { return !queue->current() && queue->queued().isEmpty(); }

    QTemporaryDir tmp;
    QDateTime clock{QDate(2026, 3, 2), QTime(12, 0)};
    QStringList known;
    QString project;
    QList<Timer> timers;
    QStringList indexed;
    std::shared_ptr<platform::SecretVault> vault;
    std::unique_ptr<publish::PublishConnections> connections;
    std::shared_ptr<publish_testing::FakePublisher> youtube =
        std::make_shared<publish_testing::FakePublisher>(QStringLiteral("youtube"), QStringList{"token"}, true);
    std::shared_ptr<publish_testing::FakePublisher> vk =
        std::make_shared<publish_testing::FakePublisher>(QStringLiteral("vkvideo"));
    std::shared_ptr<publish_testing::FakePublisher> tiktok =
        std::make_shared<publish_testing::FakePublisher>(QStringLiteral("tiktok"));
    std::shared_ptr<publish_testing::FakePublisher> telegram =
        std::make_shared<publish_testing::FakePublisher>(QStringLiteral("telegram"));
    // Declared last so that it is destroyed first, since it holds a plain pointer to
    // `connections`.
    std::unique_ptr<publish::PublishQueue> queue;
};

} // namespace publish_testing
