// A lost project taken to where the user found it: its tab, its records and the edits
// held while it was gone.
#include "app/core/app_settings.h"
#include "app/data/lost_projects.h"
#include "app/data/project_store.h"
#include "app/services/project_relocation.h"
#include "app/services/projects_controller.h"
#include "testing/project_tabs_test.h"
#include "testing/base/test_support.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace core;
using namespace data;
using namespace models;
using namespace services;

namespace {

class RelocationTest : public testing_support::ProjectTabsTest {
protected:
    QString old = tmp.filePath(QStringLiteral("product"));

    void SetUp() override
    {
        ProjectTabsTest::SetUp();
        QDir().mkpath(old);
        tabs.openProject(old);
        VideoSet s;
        s.id = QStringLiteral("s1");
        s.created = QDateTime::currentDateTime();
        s.lang = QStringLiteral("en");
        s.status = SetStatus::done;
        ProjectStore::of(old).saveSet(s);
    }
    QString recipeUnder(const QString& project) const
    {
        return ProjectStore::of(project).setDir(QStringLiteral("s1")) + QStringLiteral("/work/main/recipe.json");
    }
    // The folder goes; the store finds it at once.
    void lose(const std::function<void()>& how)
    {
        how();
        EXPECT_THROW(ProjectStore::of(old).requireFolder(), DbError);
        ASSERT_TRUE(testing_support::spinUntil([&] { return LostProjects::instance().isLost(old); }, 5000));
    }
};

TEST_F(RelocationTest, TheHeldEditBecomesAVersionInTheNewPlaceAndTheTabFollows)
{
    const QString moved = tmp.filePath(QStringLiteral("moved"));
    lose([&] { ASSERT_TRUE(QDir().rename(old, moved)); });
    LostProjects::instance().holdEdit(old, HeldEdit{recipeUnder(old), QByteArray("{\"mine\":1}")});
    LostProjects::instance().holdEdit(old, HeldEdit{recipeUnder(old), QByteArray("{\"mine\":2}")});
    EXPECT_EQ(LostProjects::instance().heldEdits(old), 1); // the later edit of one file holds it

    const Relocation refused = relocateProject(old, tmp.path());
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, "There is no Clipforge project in that folder");
    EXPECT_TRUE(LostProjects::instance().isLost(old));

    QStringList found;
    const QMetaObject::Connection told = QObject::connect(&LostProjects::instance(), &LostProjects::found, &tabs,
                                                          [&](const QString&, const QString& to) { found << to; });
    const Relocation done = relocateProject(old, moved);
    ASSERT_TRUE(done.ok) << done.error.toStdString();
    ASSERT_EQ(done.kept.size(), 1);
    EXPECT_TRUE(done.kept[0].startsWith(QFileInfo(recipeUnder(moved)).path() + QStringLiteral("/.versions/recipe/")));
    EXPECT_EQ(testing_support::readFile(done.kept[0]), "{\"mine\":2}");
    EXPECT_EQ(tabs.open(), QStringList{moved});
    EXPECT_EQ(found, QStringList{moved});
    QObject::disconnect(told);
    EXPECT_FALSE(LostProjects::instance().isLost(old));
    EXPECT_FALSE(QFileInfo::exists(old));
}

// A folder renamed back is opened again by itself, and what was held meanwhile is taken
// there; one put back with another database (a restore from a backup) waits for the user.
TEST_F(RelocationTest, AFolderRenamedBackIsTakenAtItsOwnPath)
{
    const QString aside = tmp.filePath(QStringLiteral("aside"));
    lose([&] { ASSERT_TRUE(QDir().rename(old, aside)); });
    LostProjects::instance().holdEdit(old, HeldEdit{recipeUnder(old), QByteArray("{\"mine\":3}")});
    ASSERT_TRUE(QDir().rename(aside, old));
    EXPECT_EQ(ProjectStore::of(old).sets().size(), 1);
    ASSERT_TRUE(testing_support::spinUntil([&] { return !LostProjects::instance().isLost(old); }, 5000));
    EXPECT_EQ(tabs.open(), QStringList{old});
    const QString versions = QFileInfo(recipeUnder(old)).path() + QStringLiteral("/.versions/recipe");
    EXPECT_EQ(QDir(versions).entryList(QDir::Files).size(), 1);
}

TEST_F(RelocationTest, AFolderPutBackWithAnotherDatabaseWaitsForTheUser)
{
    const QString aside = tmp.filePath(QStringLiteral("aside"));
    lose([&] { ASSERT_TRUE(QDir().rename(old, aside)); });
    // A copy of the folder, as a restore makes it: the same rows in another file.
    const QString db = QStringLiteral("/.clipforgenorvik/project.db");
    QDir().mkpath(old + QStringLiteral("/.clipforgenorvik"));
    ASSERT_TRUE(QFile::copy(aside + db, old + db));
    EXPECT_THROW(ProjectStore::of(old).sets(), DbError);
    const Relocation done = relocateProject(old, old);
    ASSERT_TRUE(done.ok) << done.error.toStdString();
    EXPECT_EQ(ProjectStore::of(old).sets().size(), 1);
    EXPECT_EQ(tabs.open(), QStringList{old});
}

} // namespace
