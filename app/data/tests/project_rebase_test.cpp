// A project found at a new place takes its records along: the paths of its sets, opened
// or not, and the sets whose job ended because the folder went.
#include "app/data/lost_projects.h"
#include "app/data/project_store.h"
#include "testing/base/test_support.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace data;
using namespace models;

namespace {

VideoSet runningSet(const QString& id)
{
    VideoSet s;
    s.id = id;
    s.created = QDateTime::fromMSecsSinceEpoch(1000);
    s.lang = QStringLiteral("en");
    s.status = SetStatus::running;
    s.pid = 4242;
    return s;
}

SetVideo videoOf(ProjectStore& store, const QString& setId)
{
    SetVideo v;
    v.setId = setId;
    v.vid = QStringLiteral("main");
    v.file = store.setDir(setId) + QStringLiteral("/video/main.mp4");
    v.poster = store.setDir(setId) + QStringLiteral("/video/main.jpg");
    v.recipe = store.setDir(setId) + QStringLiteral("/work/main/recipe.json");
    return v;
}

TEST(ProjectRebase, EveryRecordUnderTheOldFolderFollowsItAndOnlyThose)
{
    QTemporaryDir tmp;
    // The stores let go of the folders before they go: no loss of theirs reaches a later test.
    const auto closed = qScopeGuard([] { ProjectStore::closeAll(); });
    const QString old = tmp.filePath(QStringLiteral("product"));
    const QString moved = tmp.filePath(QStringLiteral("elsewhere/product"));
    QDir().mkpath(old);
    QDir().mkpath(tmp.filePath(QStringLiteral("elsewhere")));
    ProjectStore& before = ProjectStore::of(old);
    QStringList lost; // of every store: another test's may be told meanwhile
    QObject listening; // goes with the test, however it ends
    QObject::connect(&LostProjects::instance(), &LostProjects::lost, &listening, [&](const QString& path) { lost << path; });
    for (const char* id : {"s1", "s2", "s3"})
        before.saveSet(runningSet(QString::fromLatin1(id)));
    before.saveVideo(videoOf(before, QStringLiteral("s1")));
    SetVideo outside = videoOf(before, QStringLiteral("s3"));
    outside.file = old + QStringLiteral("-other/main.mp4"); // a sibling folder sharing the name's start
    before.saveVideo(outside);
    before.recordUpload(QStringLiteral("/disk/a"),
                        {before.setDir(QStringLiteral("s1")) + QStringLiteral("/video/main.mp4"), 5, 10, {}});

    ASSERT_TRUE(QDir().rename(old, moved));
    ASSERT_TRUE(testing_support::spinUntil([&] { return lost.contains(old); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(lost.count(old), 1);
    EXPECT_TRUE(LostProjects::instance().isLost(old));

    ProjectStore& after = ProjectStore::of(moved);
    int notified = 0;
    const QMetaObject::Connection counted = QObject::connect(&after, &ProjectStore::changed, &after, [&] { ++notified; });
    after.rebase({old}, {QStringLiteral("s2")});
    EXPECT_EQ(notified, 1);

    {
        Statement dirs = after.db().prepare(QStringLiteral("SELECT dir FROM sets ORDER BY id"));
        while (dirs.next())
            EXPECT_TRUE(dirs.text("dir").startsWith(after.setsDir() + u'/')) << dirs.text("dir").toStdString();
    }
    const SetVideo v = *after.video(QStringLiteral("s1"), QStringLiteral("main"));
    EXPECT_EQ(v, videoOf(after, QStringLiteral("s1")));
    EXPECT_EQ(after.video(QStringLiteral("s3"), QStringLiteral("main"))->file, old + QStringLiteral("-other/main.mp4"));
    EXPECT_EQ(after.uploads().value(QStringLiteral("/disk/a")).local,
              after.setDir(QStringLiteral("s1")) + QStringLiteral("/video/main.mp4"));

    const VideoSet ended = *after.setById(QStringLiteral("s2"));
    EXPECT_EQ(ended.status, SetStatus::interrupted);
    EXPECT_EQ(ended.error, QLatin1String(ProjectStore::movedError));
    EXPECT_EQ(ended.pid, 0);
    EXPECT_TRUE(ended.finished);
    EXPECT_EQ(after.setById(QStringLiteral("s1"))->status, SetStatus::running); // not one of the ended jobs
    EXPECT_FALSE(QFileInfo::exists(old));
    LostProjects::instance().markFound(old, moved);
    EXPECT_FALSE(LostProjects::instance().isLost(old));
    QObject::disconnect(counted);
    ProjectStore::closeAll();
}

} // namespace
