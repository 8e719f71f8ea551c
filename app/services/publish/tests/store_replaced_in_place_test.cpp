// A project.db replaced in place while the program runs (a checkout of the committed store,
// a sync tool putting its copy over it): the folder is not lost, the store reads the rows
// of the new file, and a post due after it goes out once, without a restart.
#include "app/data/lost_projects.h"
#include "publish_queue_fixture.h"

#include <cstdio>

using publish_testing::QueueTest;
using namespace data;
using namespace models;

namespace {

// The store's database as a checkout leaves it: another file of the same rows put over it.
void replaceInPlace(ProjectStore& store, const std::function<void(Database&)>& change = {})
{
    store.db().exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    const QString file = store.dataDir() + QStringLiteral("/project.db");
    const QString staged = file + QStringLiteral(".checkout");
    ASSERT_TRUE(QFile::copy(file, staged));
    if (change) {
        Database other(staged);
        change(other);
    }
    ASSERT_EQ(std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(file).constData()), 0);
}

TEST_F(QueueTest, AStoreReplacedInPlaceIsReadAgainAndItsDuePostGoesOutOnce)
{
    addChannel("tg", "telegram", "News");
    addPlacement("later", "tg", clock.addSecs(70));
    ProjectStore& store = ProjectStore::of(project);
    int lost = 0;
    QObject guard; // the counts end with the test
    QObject::connect(&store, &ProjectStore::lost, &guard, [&] { ++lost; });
    QObject::connect(&LostProjects::instance(), &LostProjects::lost, &guard, [&](const QString& path) {
        lost += path == project;
    });
    queue->start();
    ASSERT_EQ(timers.size(), 1);
    EXPECT_TRUE(postedIds(*telegram).isEmpty());

    const std::optional<platform::FileIdentity> before = store.openedIdentity();
    replaceInPlace(store, [](Database& db) {
        db.exec(QStringLiteral("UPDATE videos SET title='From the checkout'"));
    });
    // Found by the watch with no call made, and read again.
    ASSERT_TRUE(testing_support::spinUntil([&] { return store.openedIdentity() != before; }, 5000));
    EXPECT_EQ(store.video("s1", "v1")->title, "From the checkout");
    EXPECT_FALSE(store.folderLost());
    EXPECT_FALSE(LostProjects::instance().isLost(project));

    clock = clock.addSecs(71);
    timers[0].run();
    ASSERT_TRUE(testing_support::spinUntil([&] { return idle(); }, 5000));
    EXPECT_EQ(postedIds(*telegram), QStringList{"later"});
    EXPECT_EQ(placement("later").status, PlacementStatus::published);

    // Deleted and written anew between two ticks, as some sync tools do: read again once it
    // is back, and what went out stays out, once.
    const QString file = store.dataDir() + QStringLiteral("/project.db");
    store.db().exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    const QByteArray bytes = testing_support::readFile(file);
    const std::optional<platform::FileIdentity> second = store.openedIdentity();
    ASSERT_TRUE(QFile::remove(file));
    EXPECT_THROW(store.placements(), DbError); // away for now, and not made again empty
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(store.folderLost());
    testing_support::writeFile(file, bytes);
    ASSERT_TRUE(testing_support::spinUntil([&] { return store.openedIdentity() != second; }, 5000));
    clock = clock.addSecs(60);
    timers[0].run();
    ASSERT_TRUE(testing_support::spinUntil([&] { return idle(); }, 5000));
    EXPECT_EQ(postedIds(*telegram), QStringList{"later"});
    QCoreApplication::processEvents();
    EXPECT_EQ(lost, 0);
}

} // namespace
