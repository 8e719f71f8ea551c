// Commits another program makes to an open project's database (here a second connection to
// the same file, reached through a link to the folder): the store tells its listeners
// within a tick of its check, once per commit, and never for its own writes.
#include "app/data/project_store.h"
#include "testing/base/test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace data;
using namespace models;
using testing_support::spinUntil;

namespace {

TEST(StoreOutside, AnotherProgramsCommitIsToldOnceAndOwnWritesNever)
{
    QTemporaryDir tmp;
    const QString folder = tmp.filePath("product");
    ProjectStore& mine = ProjectStore::of(folder);
    mine.meta(); // opened
    ASSERT_TRUE(QFile::link(folder, tmp.filePath("link")));
    EXPECT_EQ(&ProjectStore::of(tmp.filePath("link")), &mine); // one folder, one store
    Database theirs(tmp.filePath("link") + "/.clipforgenorvik/project.db");
    int told = 0;
    QObject guard;
    QObject::connect(&mine, &ProjectStore::changed, &guard, [&] { ++told; });
    const int tick = ProjectStore::outsideCheckMs;

    VideoSet s;
    s.id = "s1";
    s.created = QDateTime::currentDateTime();
    s.lang = "en";
    mine.saveSet(s); // its own notice, none from the check after it
    EXPECT_EQ(told, 1);
    spinUntil([] { return false; }, 2 * tick + 200);
    EXPECT_EQ(told, 1);

    theirs.prepare("UPDATE sets SET title=? WHERE id=?").bindAll(QStringLiteral("From the other copy"), s.id).run();
    ASSERT_TRUE(spinUntil([&] { return told == 2; }, 2 * tick + 500));
    EXPECT_EQ(mine.setById("s1")->title, "From the other copy");
    spinUntil([] { return false; }, 2 * tick + 200);
    EXPECT_EQ(told, 2); // one commit, one notice

    theirs.prepare("DELETE FROM sets WHERE id=?").bindAll(s.id).run();
    ASSERT_TRUE(spinUntil([&] { return told == 3; }, 2 * tick + 500));
    EXPECT_FALSE(mine.setById("s1"));
    ProjectStore::closeAll();
}

} // namespace
