// What a killed or failed export left in a project goes when the project takes a tab, when
// its folder is found at a new place and once a locked folder lets go; a finished copy stays.
// Real exports of a small generated clip through ffmpeg.
#include "app/core/app_settings.h"
#include "app/core/child_process.h"
#include "app/data/lost_projects.h"
#include "app/data/project_store.h"
#include "app/services/project_relocation.h"
#include "app/services/projects_controller.h"
#include "app/services/promo/render/partial_files.h"
#include "app/services/promo/render/video_export.h"
#include "testing/locked_folder.h"
#include "testing/project_tabs_test.h"
#include "testing/stored_set.h"
#include "testing/base/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace core;
using namespace data;
using namespace models;
using namespace promo;
using namespace services;

using testing_support::await;
using testing_support::readFile;
using testing_support::spinUntil;
using testing_support::writeFile;

namespace {

class UnfinishedWork : public testing_support::ProjectTabsTest {
protected:
    QString project = tmp.filePath(QStringLiteral("product"));

    void SetUp() override
    {
        if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
            GTEST_SKIP() << "ffmpeg missing";
        ProjectTabsTest::SetUp();
        QDir().mkpath(project);
        const VideoSet set = testing_support::saveNewSet(project, QStringLiteral("s1"));
        SetVideo video;
        video.setId = set.id;
        video.vid = QStringLiteral("main");
        video.file = QDir(set.dir).filePath(QStringLiteral("video/main.mp4"));
        QDir().mkpath(QFileInfo(video.file).path());
        ChildSpec make{"ffmpeg", {"-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                  "testsrc=size=64x48:rate=10:duration=1", "-pix_fmt", "yuv420p", video.file}};
        ASSERT_TRUE(await(ChildProcess::run(std::move(make), 60000)).ok());
        ProjectStore::of(project).saveVideo(video);
    }
    // The export of the clip in the "custom" preset under `root`: its copy, or why it failed.
    std::optional<QString> exportUnder(const QString& root)
    {
        const QString set = ProjectStore::of(root).setDir(QStringLiteral("s1"));
        ExportSpec custom;
        for (const ExportSpec& s : exportPresets(false))
            if (s.key == u"custom")
                custom = s;
        VideoExport run(custom, QDir(set).filePath(QStringLiteral("video/main.mp4")), output(root), 1,
                        QStringLiteral("export:s1"));
        return await(run.run());
    }
    static QString output(const QString& root)
    {
        return exportPath(ProjectStore::of(root).setDir(QStringLiteral("s1")), QStringLiteral("main"), QStringLiteral("custom"));
    }
};

// A kill during an export (its partial file left, no job writing it) leaves nothing once
// the project is opened again; the copy an earlier export finished stays as it was.
TEST_F(UnfinishedWork, AKilledExportsPartialGoesWhenTheProjectIsOpened)
{
    ASSERT_EQ(exportUnder(project), std::nullopt);
    const QByteArray finished = readFile(output(project));
    ASSERT_FALSE(finished.isEmpty());
    const QString partial = partial_files::of(output(project));
    writeFile(partial, finished.left(finished.size() / 2));

    tabs.openProject(project);
    EXPECT_TRUE(spinUntil([&] { return !QFileInfo::exists(partial); }, 10000));
    EXPECT_EQ(readFile(output(project)), finished);
}

// The folder moved while an export's partial lay in it: the partial goes at the new place
// when the project is found there, the finished copy stays.
TEST_F(UnfinishedWork, AMovedFoldersPartialGoesAtItsNewPlace)
{
    ASSERT_EQ(exportUnder(project), std::nullopt);
    tabs.openProject(project);
    const QString moved = tmp.filePath(QStringLiteral("moved"));
    const QString finished = QString(output(project)).replace(project, moved);
    const QString partial = partial_files::of(finished);
    ASSERT_TRUE(QDir().rename(project, moved));
    EXPECT_THROW(ProjectStore::of(project).requireFolder(), DbError);
    ASSERT_TRUE(spinUntil([&] { return LostProjects::instance().isLost(project); }, 5000));
    writeFile(partial, "left by the export the move stopped");

    ASSERT_TRUE(relocateProject(project, moved).ok);
    EXPECT_TRUE(spinUntil([&] { return !QFileInfo::exists(partial); }, 10000));
    EXPECT_GT(QFileInfo(finished).size(), 0);
}

// An export folder that takes no new file: the failure says why. One where the partial
// file stands but cannot be renamed or removed: the failure says why, and the partial goes
// once the folder lets go of it and the project is opened.
TEST_F(UnfinishedWork, ALockedExportFolderSaysWhyAndItsPartialGoesOnceItCan)
{
    const QString folder = QFileInfo(output(project)).path();
    QDir().mkpath(folder);
    {
        testing_support::LockedFolder locked(folder);
        if (!locked.locked())
            GTEST_SKIP() << "no way to lock a folder here";
        const std::optional<QString> failed = exportUnder(project);
        ASSERT_TRUE(failed);
        EXPECT_EQ(*failed, partial_files::of(output(project)) + " could not be opened: no permission");
        EXPECT_TRUE(QDir(folder).isEmpty());
    }
    const QString partial = partial_files::of(output(project));
    writeFile(partial, "left by a killed export");
    {
        testing_support::LockedFolder locked(folder);
        const std::optional<QString> failed = exportUnder(project);
        ASSERT_TRUE(failed);
        EXPECT_TRUE(failed->startsWith("cannot replace")) << failed->toStdString();
        EXPECT_TRUE(failed->endsWith(": no permission to write there")) << failed->toStdString();
        EXPECT_TRUE(QFileInfo::exists(partial)); // the folder holds it
        EXPECT_FALSE(QFileInfo::exists(output(project)));
    }
    tabs.openProject(project);
    EXPECT_TRUE(spinUntil([&] { return !QFileInfo::exists(partial); }, 10000));
}

} // namespace
