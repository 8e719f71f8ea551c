// A project is its folder however it is reached: a link, a link to a parent, a bind mount
// and a second spelling back up as the project itself (its id, its Disk folder, its upload
// records, nothing sent again), in either opening order; a copy gets an id and a Disk folder
// of its own; a moved folder keeps its id, and a copy put at its old place is the copy.
#include "app/core/app_settings.h"
#include "app/data/project_store.h"
#include "app/services/publish/queue/publish_job.h"
#include "app/services/yandex/cloud_sync.h"
#include "app/services/yandex/tests/signed_in_account.h"
#include "app/services/yandex/tests/yandex_fake.h"
#include "app/services/yandex/yandex_account.h"
#include "testing/settings_in.h"
#include "testing/base/test_support.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using data::ProjectStore;
using testing_support::await;

namespace {

bool run(const QString& program, const QStringList& arguments)
{
    return QProcess::execute(program, arguments) == 0;
}

class FolderIdentity : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
            GTEST_SKIP() << "ffmpeg missing";
        core::AppSettings::instance().load(testing_support::settingsIn(dir.filePath("machine")));
        account = yandex_testing::signedInAccount(fake);
        ASSERT_TRUE(account->signedIn());
        sync = std::make_unique<yandex::CloudSync>(*account);
        ASSERT_TRUE(run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=64x48:d=1", "-pix_fmt", "yuv420p",
                                   dir.filePath("clip.mp4")}));
    }
    void TearDown() override
    {
        if (account)
            EXPECT_TRUE(testing_support::spinUntil([&] { return !account->refreshing(); }));
        ProjectStore::closeAll();
    }

    // A project with one set and its video at `folder`.
    void makeProject(const QString& folder) { addSet(folder, "launch"); }

    // The set `id` of the project at `folder`, done, with its video; the video names itself
    // as its poster when `posterIsTheVideo`.
    void addSet(const QString& folder, const QString& id, bool posterIsTheVideo = false)
    {
        ProjectStore& store = ProjectStore::of(folder);
        models::VideoSet set;
        set.id = id;
        set.dir = store.setDir(set.id);
        set.created = QDateTime::currentDateTime();
        set.lang = "en";
        set.status = models::SetStatus::done;
        store.saveSet(set);
        QDir().mkpath(set.dir + "/video");
        ASSERT_TRUE(QFile::copy(dir.filePath("clip.mp4"), set.dir + "/video/a.mp4"));
        models::SetVideo video;
        video.setId = set.id;
        video.vid = "a";
        video.file = set.dir + "/video/a.mp4";
        if (posterIsTheVideo)
            video.poster = video.file;
        store.saveVideo(video);
    }

    // The Disk paths one backup of `folder` sent.
    QStringList backUp(const QString& folder)
    {
        fake.seen.clear();
        EXPECT_TRUE(await(sync->syncProject(folder))) << folder.toStdString();
        QStringList sent;
        for (const yandex_testing::Seen& s : fake.seen)
            if (s.path.startsWith("/upload/"))
                sent << s.path.mid(8);
        return sent;
    }

    QTemporaryDir dir;
    yandex_testing::YandexFake fake;
    std::unique_ptr<yandex::YandexAccount> account;
    std::unique_ptr<yandex::CloudSync> sync;
};

// How a case reaches the project after its first backup at `original`: the paths to open, and
// whether each is the project itself.
struct Reach {
    QString path;
    bool isProject;
};

struct Shape {
    const char* name;
    std::function<QList<Reach>(const QString& original, const QString& base)> make; // empty: not here
};

TEST_F(FolderIdentity, EachShapeInEitherOrderKeepsOrGetsItsOwnIdDiskFolderAndRecords)
{
    const QList<Shape> shapes = {
        {"a link", [](const QString& p, const QString& base) {
             QFile::link(p, base + "/link");
             return QList<Reach>{{p, true}, {base + "/link", true}};
         }},
        {"a link to its parent", [](const QString& p, const QString& base) {
             QFile::link(base, base + "-parent");
             return QList<Reach>{{p, true}, {base + "-parent/product", true}};
         }},
        {"second spellings", [](const QString& p, const QString& base) {
             return QList<Reach>{{p, true}, {base + "/x/../product", true}, {base + "//product/", true}};
         }},
        {"a bind mount", [](const QString& p, const QString& base) {
             QDir().mkpath(base + "/mount");
             if (!run("mount", {"--bind", p, base + "/mount"}))
                 return QList<Reach>{};
             return QList<Reach>{{p, true}, {base + "/mount", true}};
         }},
        {"a copy", [](const QString& p, const QString& base) {
             run("cp", {"-a", p, base + "/copy"});
             return QList<Reach>{{p, true}, {base + "/copy", false}};
         }},
        {"moved", [](const QString& p, const QString& base) {
             QDir().rename(p, base + "/moved");
             return QList<Reach>{{base + "/moved", true}};
         }},
        {"moved, and a copy put at its old place", [](const QString& p, const QString& base) {
             QDir().rename(p, base + "/moved");
             run("cp", {"-a", base + "/moved", p});
             return QList<Reach>{{base + "/moved", true}, {p, false}};
         }},
    };
    int n = 0;
    for (const Shape& shape : shapes)
        for (const bool reversed : {false, true}) {
            SCOPED_TRACE(std::string(shape.name) + (reversed ? ", the other path first" : ""));
            const QString base = dir.filePath(QString("case%1").arg(++n));
            const QString original = base + "/product";
            makeProject(original);
            const QString cloud = ProjectStore::of(original).meta().cloudFolder();
            const QString id = ProjectStore::of(original).meta().id;
            const QStringList first = backUp(original);
            ASSERT_EQ(first, (QStringList{cloud + "/launch/video/a.mp4", cloud + "/project.json"}));
            const int records = int(ProjectStore::of(original).uploads().size());
            ProjectStore::closeAll();

            QList<Reach> reaches = shape.make(original, base);
            if (reaches.isEmpty()) {
                std::cout << "skipped: " << shape.name << " cannot be made here\n";
                continue;
            }
            if (reversed)
                std::reverse(reaches.begin(), reaches.end());
            QSet<QString> ids;
            for (const Reach& r : reaches) {
                SCOPED_TRACE(r.path.toStdString());
                ProjectStore& store = ProjectStore::of(r.path);
                const models::ProjectMeta meta = store.meta();
                const QStringList sent = backUp(r.path);
                if (r.isProject) {
                    EXPECT_EQ(meta.id, id);
                    EXPECT_EQ(meta.cloudFolder(), cloud);
                    EXPECT_EQ(sent, QStringList{cloud + "/project.json"}); // its records hold
                    EXPECT_EQ(store.uploads().size(), records);
                } else {
                    EXPECT_NE(meta.id, id);
                    EXPECT_NE(meta.cloudFolder(), cloud);
                    EXPECT_EQ(sent, (QStringList{meta.cloudFolder() + "/launch/video/a.mp4",
                                                 meta.cloudFolder() + "/project.json"}));
                    for (const QString& remote : store.uploads().keys())
                        EXPECT_TRUE(remote.startsWith(meta.cloudFolder() + "/")) << remote.toStdString();
                }
                ids.insert(meta.id);
            }
            // One tab's store for every path of the project.
            for (const Reach& r : reaches)
                if (r.isProject)
                    EXPECT_EQ(&ProjectStore::of(r.path), &ProjectStore::of(reaches.first().isProject ? reaches.first().path
                                                                                                      : reaches.last().path));
            // Each path settled once: the next start gives each the same id again.
            ProjectStore::closeAll();
            for (const Reach& r : reaches)
                EXPECT_EQ(ids.contains(ProjectStore::of(r.path).meta().id), true);
            ProjectStore::closeAll();
            if (QString(shape.name) == "a bind mount")
                run("umount", {base + "/mount"});
        }
}

// Renamed while the program was closed, a project with several sets posts and backs up
// every set's video from its new place at the first start, no set opened first; the old
// place is not made again.
TEST_F(FolderIdentity, ARenamedProjectPostsAndBacksUpEverySetFromItsNewPlace)
{
    const QString original = dir.filePath("acme");
    const QStringList sets{"launch", "spring", "summer", "autumn", "winter"};
    for (const QString& id : sets)
        addSet(original, id, true); // the video is refused as a poster, wherever it is
    const QString id = ProjectStore::of(original).meta().id;
    ProjectStore::closeAll();
    const QString renamed = dir.filePath("acme-renamed");
    ASSERT_TRUE(QDir().rename(original, renamed));

    ProjectStore& store = ProjectStore::of(renamed);
    EXPECT_EQ(store.meta().id, id);
    for (const models::VideoSet& set : store.sets()) {
        SCOPED_TRACE(set.id.toStdString());
        publish::PublishJob job;
        job.projectDir = renamed;
        job.set = set;
        job.video = *store.video(set.id, "a");
        const publish::PublishItem item = job.item();
        EXPECT_EQ(item.file, store.setDir(set.id) + "/video/a.mp4") << item.fileError.toStdString();
    }
    const QString cloud = store.meta().cloudFolder();
    QStringList expected;
    for (const QString& set : sets)
        expected << cloud + "/" + set + "/video/a.mp4";
    QStringList sent = backUp(renamed);
    sent.sort();
    expected << cloud + "/project.json";
    expected.sort();
    EXPECT_EQ(sent, expected);
    EXPECT_FALSE(QFileInfo::exists(original));
}

} // namespace
