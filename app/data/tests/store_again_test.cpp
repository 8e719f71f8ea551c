// The project store when it meets another program: a held database (its busy wait, and
// none inside a NoBusyWait), two copies migrating one database at once, and a project folder
// renamed away and back.
#include "app/data/busy_retry.h"
#include "app/data/database.h"
#include "app/data/project_store.h"
#include "testing/held_database.h"
#include "testing/base/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace data;
using namespace models;

namespace {

class StoreAgainTest : public ::testing::Test {
protected:
    void TearDown() override { ProjectStore::closeAll(); }
    ProjectStore& store() { return ProjectStore::of(tmp.path() + QStringLiteral("/product")); }
    static VideoSet set(const QString& id, qint64 createdMs)
    {
        VideoSet s;
        s.id = id;
        s.created = QDateTime::fromMSecsSinceEpoch(createdMs);
        s.lang = QStringLiteral("en");
        return s;
    }
    QTemporaryDir tmp;
};

} // namespace

namespace {

// A project folder renamed away and back: the store that lost it opens the same database
// again at its next call and says so, and what is written lands in it.
TEST_F(StoreAgainTest, AFolderRenamedBackIsOpenedAgain)
{
    const QString place = tmp.filePath("renamed");
    ProjectStore& s = ProjectStore::of(place);
    QDir().mkpath(place);
    s.saveSet(set("s1", 1000));
    int changed = 0;
    QObject::connect(&s, &ProjectStore::changed, &s, [&] { ++changed; });
    ASSERT_TRUE(QDir().rename(place, place + "-away"));
    EXPECT_THROW(s.sets(), DbError);
    ASSERT_TRUE(s.folderLost());
    ASSERT_TRUE(QDir().rename(place + "-away", place));
    changed = 0;
    s.saveSet(set("s2", 2000));
    EXPECT_FALSE(s.folderLost());
    EXPECT_EQ(s.sets().size(), 2);
    ASSERT_TRUE(testing_support::spinUntil([&] { return changed > 0; }, 2000));
    QObject::disconnect(&s, nullptr, nullptr, nullptr);
}

// Two copies of the program open one older database at once: the second finds the column
// the first is adding (under the write lock) and adds nothing, so both open it.
TEST(StoreMigration, TwoCopiesAddingAColumnAtOnceBothOpenIt)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QStringLiteral("/p");
    QDir().mkpath(dir);
    ProjectStore::of(dir).sets();
    const QString path = ProjectStore::of(dir).dataDir() + QStringLiteral("/project.db");
    ProjectStore::closeAll();
    {
        Database old(path);
        old.exec(QStringLiteral("ALTER TABLE placements DROP COLUMN sent"));
    }
    std::thread other = testing_support::holdLock(
        path, QStringLiteral("BEGIN IMMEDIATE"), std::chrono::milliseconds(300),
        QStringLiteral("ALTER TABLE placements ADD COLUMN sent TEXT NOT NULL DEFAULT ''"));
    EXPECT_NO_THROW(ProjectStore::of(dir).placements());
    other.join();
    EXPECT_TRUE(ProjectStore::of(dir).postingClaims().isEmpty());
    ProjectStore::closeAll();
}

// A store that had its folder once never makes it again, whichever way a late call reaches
// it: after the stores were closed (as at quit), or after a relocation took it back, the
// folder moved away stays away and the call fails.
TEST_F(StoreAgainTest, AFolderThatWentIsNeverMadeAgainAtItsOldPath)
{
    for (const bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "closed" : "taken back");
        const QString place = tmp.filePath(closed ? "closed" : "taken");
        QDir().mkpath(place);
        ProjectStore& s = ProjectStore::of(place);
        s.saveSet(set("s1", 1000));
        if (closed)
            ProjectStore::closeAll();
        else
            s.takeBack();
        ASSERT_TRUE(QDir().rename(place, place + "-away"));
        try {
            s.saveSet(set("s2", 2000));
            ADD_FAILURE() << "written at the old path";
        } catch (const DbError& e) {
            EXPECT_EQ(e.message(), ProjectStore::folderLostText());
        }
        EXPECT_THROW(s.sets(), DbError);
        EXPECT_FALSE(QFileInfo::exists(place));
        EXPECT_EQ(ProjectStore::of(place + "-away").sets().size(), 1);
    }
}

// Inside a NoBusyWait a write to a database another connection holds is refused at once;
// outside it waits for the lock (up to busyTimeout) and lands once the lock goes.
TEST_F(StoreAgainTest, AWriteWaitsForAHeldDatabaseOnlyOutsideANoBusyWait)
{
    store().saveSet(set("s1", 1000));
    const QString path = store().dataDir() + QStringLiteral("/project.db");
    std::thread other = testing_support::holdLock(path, QStringLiteral("BEGIN EXCLUSIVE"), std::chrono::milliseconds(600));
    const int waits = busyWaitsTaken();
    try {
        const NoBusyWait hurry;
        store().saveSet(set("s2", 2000));
        ADD_FAILURE() << "written while held";
    } catch (const DbError& e) {
        EXPECT_TRUE(isBusy(e)) << e.what();
    }
    EXPECT_EQ(busyWaitsTaken(), waits);
    EXPECT_EQ(store().sets().size(), 1); // a read goes on meanwhile
    store().saveSet(set("s3", 3000));
    EXPECT_GT(busyWaitsTaken(), waits);
    other.join();
    EXPECT_EQ(store().sets().size(), 2);
}

} // namespace
