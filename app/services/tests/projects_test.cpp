// Open projects, ready badges and the .gitignore entry, with settings in a temporary INI.
#include "app/core/app_settings.h"
#include "app/data/project_store.h"
#include "app/services/gitignore.h"
#include "app/services/projects_controller.h"
#include "app/services/ready_badges.h"
#include "testing/settings_in.h"
#include "testing/base/test_support.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace core;
using namespace data;
using namespace models;
using namespace services;

namespace {

// The controller and the badges are single objects shared by all tests, so SetUp points them at
// fresh settings and TearDown takes back what the test attached to them.
class ProjectsTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    int changes = 0;
    int badgeChanges = 0;
    ProjectsController& c = ProjectsController::instance();

    void SetUp() override
    {
        AppSettings::instance().load(testing_support::englishSettingsIn(tmp.path()));
        c.load(); // an empty settings file: no tabs
        // Connected after load, which emits changed itself, so that a test starts counting from
        // zero.
        QObject::connect(&c, &ProjectsController::changed, &c, [this] { ++changes; });
        QObject::connect(&ReadyBadges::instance(), &ReadyBadges::changed, &c,
                         [this] { ++badgeChanges; });
    }
    void TearDown() override
    {
        // The lambdas capture this fixture, while the sender and the context object outlive it; a
        // connection left in place would call into a destroyed fixture in the next test.
        QObject::disconnect(&c, nullptr, &c, nullptr);
        QObject::disconnect(&ReadyBadges::instance(), nullptr, &c, nullptr);
        ReadyBadges::instance().viewing = [](const QString&) { return false; };
    }
    QString folder(const char* name) const
    {
        const QString path = tmp.filePath(QString::fromUtf8(name));
        QDir().mkpath(path);
        return path;
    }
    // Tabs a, b, c opened in this order, with b made active.
    QStringList threeTabs()
    {
        const QStringList paths{folder("a"), folder("b"), folder("c")};
        for (const QString& p : paths)
            c.openProject(p);
        c.setActive(1);
        return paths;
    }
};

} // namespace

TEST_F(ProjectsTest, OpeningCreatesAndRegistersTheProject)
{
    const QString a = folder("a");
    // The trailing slash is dropped before the path is stored, as the checks below compare with
    // the plain path. Creating, registering and activating the project give one signal together.
    const ProjectMeta meta = c.openProject(a + QStringLiteral("/"), QStringLiteral("Alpha"), 3);
    EXPECT_EQ(meta.name, "Alpha");
    EXPECT_EQ(ProjectStore::of(a).meta().color, 3);
    EXPECT_TRUE(ProjectStore::isProject(a));
    EXPECT_EQ(c.open(), QStringList{a});
    EXPECT_EQ(c.activePath(), a);
    EXPECT_EQ(AppSettings::instance().knownProjects(), QStringList{a});
    EXPECT_EQ(AppSettings::instance().openProjects(), QStringList{a});
    EXPECT_EQ(changes, 1);

    const QString b = folder("b");
    c.openProject(b);
    // Opening a project that has a tab already activates that tab and adds no second one, neither
    // to the tabs nor to the known projects.
    c.openProject(a);
    EXPECT_EQ(c.open(), (QStringList{a, b}));
    EXPECT_EQ(c.active(), 0);
    EXPECT_EQ(AppSettings::instance().knownProjects(), (QStringList{a, b}));
    EXPECT_EQ(AppSettings::instance().activeTab(), 0);
}

TEST_F(ProjectsTest, ClosingTabsMovesTheActiveIndex)
{
    QStringList p = threeTabs();
    // Tab b is active at index 1. The index stays 1 while the tabs shrink to b and c, so c becomes
    // the active one.
    c.close(p[0]);
    EXPECT_EQ(c.open(), (QStringList{p[1], p[2]}));
    EXPECT_EQ(c.activePath(), p[2]);

    c.close(p[0]); // not open: nothing
    c.openProject(p[0]);
    c.setActive(2);
    c.close(p[0]); // tabs b, c, a with a active: c takes over
    EXPECT_EQ(c.activePath(), p[2]);
    EXPECT_EQ(c.active(), 1);

    c.close(p[1]);
    c.close(p[2]);
    EXPECT_EQ(c.active(), -1);
    EXPECT_FALSE(c.activePath());
    // Closing a tab does not forget its project: all three stay known with no tab left.
    EXPECT_EQ(AppSettings::instance().knownProjects().size(), 3);
}

TEST_F(ProjectsTest, ClosingTheLastTabKeepsThePrevious)
{
    const QStringList p = threeTabs();
    c.setActive(2);
    // Index 2 no longer exists among two tabs, so it falls to 1, which is b.
    c.close(p[2]);
    EXPECT_EQ(c.activePath(), p[1]);
}

TEST_F(ProjectsTest, ReorderKeepsTheActiveProject)
{
    const QStringList p = threeTabs();
    c.setActive(0);
    // Moves a from the first place to the last. The active index has to go from 0 to 2 to stay
    // with the same project.
    c.reorder(0, 2);
    EXPECT_EQ(c.open(), (QStringList{p[1], p[2], p[0]}));
    EXPECT_EQ(c.activePath(), p[0]);
    EXPECT_EQ(AppSettings::instance().openProjects(), c.open());

    const int before = changes;
    // There is no tab 5: the call is ignored and emits nothing.
    c.setActive(5);
    EXPECT_EQ(c.activePath(), p[0]);
    EXPECT_EQ(changes, before);
}

TEST_F(ProjectsTest, LoadSkipsFoldersWithoutDatabaseAndKnownFilters)
{
    const QString a = folder("a");
    const QString gone = folder("gone");
    // Reading the meta is enough to create the database, which makes this folder a project; "gone"
    // stays a bare folder.
    ProjectStore::of(a).meta();
    AppSettings::instance().setOpenProjects({gone, a});
    AppSettings::instance().setActiveTab(1);
    AppSettings::instance().setKnownProjects({gone});
    c.load();
    EXPECT_EQ(c.open(), QStringList{a});
    EXPECT_EQ(c.active(), 0); // the stored index 1 is clamped when read
    // Loading adds the opened project to the stored known list but does not remove "gone" from it;
    // only known() filters that out.
    EXPECT_EQ(AppSettings::instance().knownProjects(), (QStringList{gone, a}));
    EXPECT_EQ(c.known(), QStringList{a});
    EXPECT_EQ(changes, 1);
}

TEST_F(ProjectsTest, BadgesFollowTheViewingPredicate)
{
    ReadyBadges& badges = ReadyBadges::instance();
    const QString a = folder("a");
    const QString b = folder("b");
    badges.viewing = [a](const QString& path) { return path == a; };

    badges.mark(a);
    EXPECT_FALSE(badges.has(a));
    badges.mark(b);
    EXPECT_TRUE(badges.has(b));
    EXPECT_EQ(badgeChanges, 1);
    badges.mark(b);
    EXPECT_EQ(badgeChanges, 1);
    EXPECT_EQ(AppSettings::instance().readyProjects(), QStringList{b});

    badges.clear(a);
    EXPECT_EQ(badgeChanges, 1);
    // Written past mark, which would not store b twice. One clear must remove both copies and emit
    // a single signal.
    AppSettings::instance().setReadyProjects({b, a, b});
    badges.clear(b);
    EXPECT_EQ(AppSettings::instance().readyProjects(), QStringList{a});
    EXPECT_EQ(badgeChanges, 2);
}

TEST(Gitignore, RepositoryAndEntry)
{
    QTemporaryDir tmp;
    const QString root = tmp.filePath("repo");
    const QString nested = root + QStringLiteral("/a/b/c");
    QDir().mkpath(nested);
    EXPECT_FALSE(inGitRepo(nested));
    testing_support::writeFile(root + QStringLiteral("/.git"), {}); // a worktree's .git file
    // The search climbs from the nested folder through three parents to the root, and a plain file
    // named .git counts as well as a folder.
    EXPECT_TRUE(inGitRepo(nested));

    const QString project = tmp.filePath("p");
    QDir().mkpath(project);
    const QString file = project + QStringLiteral("/.gitignore");
    EXPECT_FALSE(dataDirIgnored(project));
    // Has no newline at its end, so one must be added first; otherwise the new text would run into
    // "node_modules" and spoil that rule.
    testing_support::writeFile(file, "node_modules");
    QString error;
    ASSERT_TRUE(ignoreDataDir(project, &error)) << error.toStdString();
    EXPECT_EQ(QString::fromUtf8(testing_support::readFile(file)),
              "node_modules\n# Clipforge: база, тексты и ролики\n/.clipforgenorvik/\n");
    EXPECT_TRUE(dataDirIgnored(project));
    EXPECT_TRUE(ignoreDataDir(project));

    const QString spaced = tmp.filePath("q");
    // Spaces around the entry and a Windows line ending do not keep it from being recognised.
    testing_support::writeFile(spaced + QStringLiteral("/.gitignore"), "build\n  /.clipforgenorvik/  \r\n");
    EXPECT_TRUE(dataDirIgnored(spaced));

    const QString bad = tmp.filePath("r");
    // The bytes FF and FE never occur in valid UTF-8. Such a file is refused with an error
    // message.
    testing_support::writeFile(bad + QStringLiteral("/.gitignore"), "\xff\xfe junk");
    EXPECT_FALSE(ignoreDataDir(bad, &error));
    EXPECT_FALSE(error.isEmpty());
}
