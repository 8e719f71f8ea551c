#include "app/services/yandex/cloud_sync.h"

#include "app/core/app_settings.h"
#include "app/core/utils.h"
#include "app/data/database.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/services/yandex/tests/yandex_fake.h"
#include "app/services/yandex/yandex_account.h"
#include "support/json.h"
#include "testing/settings_in.h"
#include "testing/base/test_support.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QProcess>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace core;
using namespace data;
using namespace models;
using namespace yandex;

using testing_support::await;
using testing_support::writeFile;
using yandex_testing::Answer;
using yandex_testing::Seen;
using yandex_testing::YandexFake;

namespace {

// Copies a small lavfi clip or picture, made once per run, to `path`.
void media(const QString& source, const QString& path)
{
    static QTemporaryDir made;
    const QString name = QString::number(qHash(source)) + "." + QFileInfo(path).suffix();
    const QString file = made.filePath(name);
    if (!QFileInfo::exists(file)) {
        const bool still = QFileInfo(path).suffix() == "jpg";
        QProcess::execute("ffmpeg", QStringList{"-v", "error", "-y", "-f", "lavfi", "-i", source} +
                                        (still ? QStringList{"-frames:v", "1"} : QStringList{"-pix_fmt", "yuv420p"}) +
                                        QStringList{file});
    }
    QDir().mkpath(QFileInfo(path).path());
    QFile::copy(file, path);
}

QByteArray sha256(const QString& path)
{
    return QCryptographicHash::hash(testing_support::readFile(path), QCryptographicHash::Sha256).toHex();
}

// The files under a folder, relative path to SHA-256.
QMap<QString, QByteArray> tree(const QString& root)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out.insert(QDir(root).relativeFilePath(path), sha256(path));
    }
    return out;
}

class Backup : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppSettings::instance().load(testing_support::settingsIn(_tmp.path()));
        AppSettings::instance().setYandexToken(R"({"access_token":"good-token"})");
        YandexAccount::Options o;
        o.urls = YandexUrls{fake.base(), fake.base(), fake.base(), fake.base()};
        o.disk.baseUrl = fake.diskUrl();
        o.disk.delay = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
        account = std::make_unique<YandexAccount>(o);
        AppSettings::instance().setYandexAppPath("disk:/Apps/C"); // load refreshes only
        account->load();
        ASSERT_TRUE(account->signedIn());
        sync = std::make_unique<CloudSync>(*account);

        project = _tmp.filePath("product");
        ProjectStore& s = store();
        s.saveMeta(ProjectMeta{"abcdef123", "My App", "My App", 3, "sum", "", {}});
        set.id = "2026-12-15-launch-en";
        set.dir = s.setDir(set.id);
        set.created = QDateTime::currentDateTime();
        set.lang = "en";
        set.status = SetStatus::done;
        s.saveSet(set);
        media("testsrc=s=64x48:d=1", set.dir + "/video/a.mp4");
        media("color=c=red:s=64x48:d=1", set.dir + "/video/b.mp4");
        media("color=c=red:s=64x48", set.dir + "/video/a.jpg");
        // Posters from outside the set folder stay where they are.
        media("color=c=green:s=64x48", _tmp.filePath("x/poster.jpg"));
        media("color=c=blue:s=64x48", _tmp.filePath("y/poster.jpg"));
        SetVideo a;
        a.setId = set.id;
        a.vid = "a";
        a.file = set.dir + "/video/a.mp4";
        a.poster = set.dir + "/video/a.jpg";
        a.title = "A";
        s.saveVideo(a);
        SetVideo b = a;
        b.vid = "b";
        b.ord = 1;
        b.file = set.dir + "/video/b.mp4";
        b.poster = _tmp.filePath("x/poster.jpg");
        s.saveVideo(b);
        SetVideo c = b;
        c.vid = "c";
        c.ord = 2;
        c.file.clear();
        c.poster = _tmp.filePath("y/poster.jpg");
        s.saveVideo(c);
        writeFile(s.textsDir() + "/" + set.id + "/a.md", "# A\n");
        writeFile(s.textsDir() + "/" + set.id + "/plan.md", "# Plan\n");
        cloud = s.meta().cloudFolder();
    }
    void TearDown() override
    {
        // The refresh each run starts ends before the account goes.
        EXPECT_TRUE(testing_support::spinUntil([&] { return !account->refreshing(); }));
        ProjectStore::closeAll();
    }
    ProjectStore& store() { return ProjectStore::of(project); }
    support::Json index() const
    {
        return support::parseJson(testing_support::readFile(fake.fileOf(cloud + "/project.json"))).value_or(support::Json());
    }

    QTemporaryDir _tmp;
    YandexFake fake;
    std::unique_ptr<YandexAccount> account;
    std::unique_ptr<CloudSync> sync;
    QString project;
    QString cloud;
    VideoSet set;
};

TEST_F(Backup, SendsTheSetAndThenOnlyWhatChanged)
{
    ASSERT_TRUE(cloud.startsWith("my-app-"));
    ASSERT_TRUE(await(sync->syncProject(project, set.id)));
    const SyncProgress done = sync->progressOf(project);
    EXPECT_FALSE(done.running);
    EXPECT_TRUE(done.error.isEmpty());
    EXPECT_EQ(done.done, done.total);

    EXPECT_EQ(CloudSync::remoteName(set, _tmp.filePath("x/poster.jpg")), "");
    EXPECT_EQ(CloudSync::remoteName(set, set.dir + "/video/a.jpg"), set.id + "/video/a.jpg");
    const QMap<QString, QByteArray> expected{
        {"video/a.mp4", sha256(set.dir + "/video/a.mp4")},
        {"video/a.jpg", sha256(set.dir + "/video/a.jpg")},
        {"video/b.mp4", sha256(set.dir + "/video/b.mp4")},
        {"texts/a.md", sha256(store().textsDir() + "/" + set.id + "/a.md")},
        {"texts/plan.md", sha256(store().textsDir() + "/" + set.id + "/plan.md")},
    };
    EXPECT_EQ(tree(fake.fileOf(cloud + "/" + set.id)), expected);
    EXPECT_EQ(store().uploads().size(), 5);
    EXPECT_EQ(sync->remoteBytes(project), dirSize(fake.fileOf(cloud))); // as the Disk counts it
    // Each folder is made once in a run, not again for every file in it.
    QStringList folders;
    for (const Seen& s : fake.seen)
        if (s.method == "PUT" && s.path == "/v1/disk/resources")
            folders << s.diskPath();
    EXPECT_EQ(folders, (QStringList{"app:/" + cloud, "app:/" + cloud + "/" + set.id, "app:/" + cloud + "/" + set.id + "/video",
                                    "app:/" + cloud + "/" + set.id + "/texts"}));

    const support::Json idx = index();
    EXPECT_EQ(idx["version"], 1);
    EXPECT_EQ(idx["name"], "My App");
    ASSERT_EQ(idx["sets"].size(), 1u);
    const support::Json& videos = idx["sets"][0]["videos"];
    EXPECT_EQ(videos[0]["file"], support::toStd(set.id + "/video/a.mp4"));
    EXPECT_EQ(videos[0]["poster"], support::toStd(set.id + "/video/a.jpg"));
    EXPECT_EQ(videos[1]["poster"], "");
    EXPECT_EQ(videos[2]["file"], "");
    EXPECT_EQ(videos[2]["size"], 0);
    EXPECT_EQ(videos[0]["size"], QFileInfo(set.dir + "/video/a.mp4").size());
    EXPECT_TRUE(testing_support::readFile(fake.fileOf(cloud + "/project.json")).startsWith("{\n \"version\": 1,"));

    // Again: nothing is sent but the index, and the folder is confirmed.
    fake.seen.clear();
    ASSERT_TRUE(await(sync->syncProject(project)));
    QStringList sent;
    for (const Seen& s : fake.seen)
        if (s.path.startsWith("/upload/"))
            sent << s.path;
    EXPECT_EQ(sent, QStringList{"/upload/" + cloud + "/project.json"});
    // The records are held against what the Disk lists, then the folder is confirmed.
    EXPECT_EQ(fake.lines("/v1/disk/resources").mid(0, 3),
              (QStringList{"GET /v1/disk/resources app:/" + cloud + "/" + set.id + "/video",
                           "GET /v1/disk/resources app:/" + cloud + "/" + set.id + "/texts",
                           "PUT /v1/disk/resources app:/" + cloud}));

    // A file the Disk no longer holds, or holds as another, goes again whatever its record says.
    ASSERT_TRUE(QFile::remove(fake.fileOf(cloud + "/" + set.id + "/video/a.jpg")));
    testing_support::writeFile(fake.fileOf(cloud + "/" + set.id + "/texts/a.md"), "another machine's text");
    fake.seen.clear();
    ASSERT_TRUE(await(sync->syncProject(project)));
    sent.clear();
    for (const Seen& s : fake.seen)
        if (s.path.startsWith("/upload/"))
            sent << s.path;
    EXPECT_EQ(sent, (QStringList{"/upload/" + cloud + "/" + set.id + "/video/a.jpg",
                                 "/upload/" + cloud + "/" + set.id + "/texts/a.md", "/upload/" + cloud + "/project.json"}));
    EXPECT_EQ(tree(fake.fileOf(cloud + "/" + set.id)), expected);

    // A touched file goes again.
    QFile touched(set.dir + "/video/b.mp4");
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    touched.close();
    fake.seen.clear();
    ASSERT_TRUE(await(sync->syncProject(project)));
    sent.clear();
    for (const Seen& s : fake.seen)
        if (s.path.startsWith("/upload/"))
            sent << s.path;
    EXPECT_EQ(sent, (QStringList{"/upload/" + cloud + "/" + set.id + "/video/b.mp4", "/upload/" + cloud + "/project.json"}));
}

TEST_F(Backup, ARejectedTokenSignsOutAndKeepsEarlierRecords)
{
    int hrefs = 0;
    fake.script = [&](const Seen& s) -> std::optional<Answer> {
        if (s.path.endsWith("/resources/upload") && ++hrefs == 2)
            return Answer{401, "expired"};
        return std::nullopt;
    };
    EXPECT_FALSE(await(sync->syncProject(project)));
    EXPECT_EQ(sync->progressOf(project).error, "auth");
    EXPECT_FALSE(sync->busy(project));
    EXPECT_FALSE(account->signedIn());
    EXPECT_TRUE(AppSettings::instance().yandexToken().isEmpty());
    EXPECT_EQ(store().uploads().keys(), QStringList{cloud + "/" + set.id + "/video/a.mp4"});

    // Signed out: nothing is tried.
    fake.seen.clear();
    EXPECT_FALSE(await(sync->syncProject(project)));
    EXPECT_FALSE(await(sync->deleteFromCloud(project)));
    EXPECT_FALSE(await(sync->measure(project)));
    EXPECT_TRUE(fake.seen.empty());
}

TEST_F(Backup, AFileGoneMidRunEndsItWithItsError)
{
    fake.script = [&](const Seen& s) -> std::optional<Answer> {
        if (s.path.startsWith("/upload/") && s.path.endsWith("a.mp4"))
            QFile::remove(set.dir + "/video/a.jpg");
        return std::nullopt;
    };
    EXPECT_FALSE(await(sync->syncProject(project)));
    EXPECT_TRUE(sync->progressOf(project).error.contains("a.jpg")) << sync->progressOf(project).error.toStdString();
    EXPECT_EQ(store().uploads().size(), 1);
    EXPECT_TRUE(account->signedIn());
}

TEST_F(Backup, OneRunPerProjectAndServerErrorsReachTheProgress)
{
    auto first = sync->syncProject(project);
    EXPECT_TRUE(sync->busy(project));
    const auto seen = fake.seen.size();
    EXPECT_FALSE(await(sync->syncProject(project)));
    EXPECT_EQ(fake.seen.size(), seen);
    EXPECT_TRUE(await(std::move(first)));

    fake.script = [](const Seen& s) -> std::optional<Answer> {
        if (s.method == "PUT" && s.path == "/v1/disk/resources")
            return Answer{507, R"({"error":"DiskStorageQuotaExhaustedError","description":"Limit reached"})"};
        return std::nullopt;
    };
    EXPECT_FALSE(await(sync->syncProject(project)));
    EXPECT_EQ(sync->progressOf(project).error, "Yandex Disk is full");
    l10n::setUiRu(true);
    EXPECT_FALSE(await(sync->syncProject(project)));
    l10n::setUiRu(false);
    EXPECT_EQ(sync->progressOf(project).error, "Яндекс Диск заполнен");
}

// A run the full Disk stops after three files: the card's figure is what the Disk holds.
TEST_F(Backup, AfterARunThatStoppedPartWayTheFigureIsTheDisks)
{
    EXPECT_EQ(await(sync->measure(project)), 0);
    int files = 0;
    fake.script = [&](const Seen& s) -> std::optional<Answer> {
        if (s.path.endsWith("/resources/upload") && ++files == 4)
            return Answer{507, R"({"error":"DiskStorageQuotaExhaustedError"})"};
        return std::nullopt;
    };
    EXPECT_FALSE(await(sync->syncProject(project)));
    EXPECT_EQ(sync->progressOf(project).error, "Yandex Disk is full");
    EXPECT_EQ(store().uploads().size(), 3);
    const qint64 onDisk = dirSize(fake.fileOf(cloud));
    EXPECT_GT(onDisk, 0);
    EXPECT_EQ(sync->remoteBytes(project), onDisk);
}

TEST_F(Backup, IndexMeasureAndDelete)
{
    // Never backed up: no index, nothing sent.
    await(sync->pushIndex(project));
    EXPECT_TRUE(fake.seen.empty());
    EXPECT_EQ(await(sync->measure(project)), 0);

    ASSERT_TRUE(await(sync->syncProject(project)));
    Placement p;
    p.id = "p1";
    p.setId = set.id;
    p.vid = "a";
    p.channelId = "c1";
    p.at = QDateTime::currentDateTime();
    store().savePlacement(p);
    await(sync->pushIndex(project));
    ASSERT_EQ(index()["placements"].size(), 1u);
    EXPECT_EQ(index()["placements"][0]["id"], "p1");

    const auto bytes = await(sync->measure(project));
    EXPECT_EQ(bytes, dirSize(fake.fileOf(cloud)));
    ASSERT_TRUE(await(sync->deleteFromCloud(project)));
    EXPECT_TRUE(tree(fake.fileOf(cloud)).isEmpty());
    EXPECT_TRUE(store().uploads().isEmpty());
    EXPECT_EQ(sync->remoteBytes(project), 0);
}

} // namespace

TEST_F(Backup, AStalledBackupEndsAndTheNextOneRuns)
{
    // An account whose Disk requests give up after 300 ms of silence.
    YandexAccount::Options o;
    o.urls = YandexUrls{fake.base(), fake.base(), fake.base(), fake.base()};
    o.disk.baseUrl = fake.diskUrl();
    o.disk.delay = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
    o.disk.timeout = std::chrono::milliseconds(300);
    ASSERT_TRUE(testing_support::spinUntil([&] { return !account->refreshing(); }));
    sync.reset();
    account = std::make_unique<YandexAccount>(o);
    account->load();
    ASSERT_TRUE(account->signedIn());
    sync = std::make_unique<CloudSync>(*account);
    ASSERT_TRUE(testing_support::spinUntil([&] { return !account->refreshing(); }));

    fake.stall = 1; // the first request is taken and never answered
    EXPECT_FALSE(await(sync->syncProject(project)));
    EXPECT_FALSE(sync->busy(project));
    EXPECT_TRUE(sync->progressOf(project).error.startsWith("Yandex.Disk: no answer in time"))
        << sync->progressOf(project).error.toStdString();
    EXPECT_TRUE(account->signedIn());

    EXPECT_TRUE(await(sync->syncProject(project)));
    EXPECT_TRUE(sync->progressOf(project).error.isEmpty());
    EXPECT_EQ(fake.held.size(), 1u);
}

// Planted in place of the set's files and texts: links to the user's own files (a key, a
// private video), a link on the way (the video folder), a FIFO. None of them is copied,
// and the backup ends.
TEST_F(Backup, PlantedNamesUploadNothingFromOutside)
{
    writeFile(_tmp.filePath("home/id_rsa"), "PRIVATE KEY");
    media("color=c=white:s=64x48:d=1", _tmp.filePath("home/Videos/private.mp4"));
    const QString texts = store().textsDir() + "/" + set.id;
    QFile::remove(set.dir + "/video/a.jpg");
    ASSERT_TRUE(QFile::link(_tmp.filePath("home/id_rsa"), set.dir + "/video/a.jpg"));
    QFile::remove(texts + "/a.md");
    ASSERT_TRUE(QFile::link(_tmp.filePath("home/id_rsa"), texts + "/a.md"));
    QFile::remove(texts + "/plan.md");
    ASSERT_EQ(::mkfifo(QFile::encodeName(texts + "/plan.md").constData(), 0600), 0);
    // video/b.mp4 reached through a folder linked out.
    ASSERT_TRUE(QDir(set.dir).rename("video", "real-video"));
    QFile::copy(set.dir + "/real-video/b.mp4", _tmp.filePath("home/Videos/b.mp4"));
    ASSERT_TRUE(QFile::link(_tmp.filePath("home/Videos"), set.dir + "/video"));
    SetVideo a = *store().video(set.id, "a");
    a.file = set.dir + "/real-video/a.mp4";
    store().saveVideo(a);

    ASSERT_TRUE(await(sync->syncProject(project, set.id)));
    const QMap<QString, QByteArray> sent = tree(fake.fileOf(cloud + "/" + set.id));
    EXPECT_TRUE(sent.contains("real-video/a.mp4"));
    for (auto it = sent.begin(); it != sent.end(); ++it) {
        EXPECT_NE(it.value(), sha256(_tmp.filePath("home/id_rsa"))) << it.key().toStdString();
        EXPECT_NE(it.value(), sha256(_tmp.filePath("home/Videos/b.mp4"))) << it.key().toStdString();
        EXPECT_FALSE(it.key().startsWith("video/") || it.key().startsWith("texts/")) << it.key().toStdString();
    }
}

namespace {

// Copies the folder `from` whole to `to`, as a second checkout or a copy of a project brings it.
void copyTree(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + "/" + QDir(from).relativeFilePath(file);
        QDir().mkpath(QFileInfo(target).path());
        ASSERT_TRUE(QFile::copy(file, target)) << target.toStdString();
    }
}

// A second checkout carrying the committed store, and a folder whose store holds the
// project's name and an id with its first six characters: each gets a cloud folder of its
// own, and deleting the backup of one leaves the others' files.
TEST_F(Backup, CopiedStoresBackUpToFoldersOfTheirOwn)
{
    ASSERT_TRUE(await(sync->syncProject(project)));
    const QString id = store().meta().id;
    ProjectStore::closeAll();
    const QString checkout = _tmp.filePath("checkout");
    const QString forged = _tmp.filePath("forged");
    for (const QString& copy : {checkout, forged}) {
        copyTree(project, copy);
        // The rows name the copy's own files, as its set's import makes them.
        Database db(copy + "/.clipforgenorvik/project.db");
        db.prepare("UPDATE videos SET file=replace(file, ?1, ?2), poster=replace(poster, ?1, ?2)")
            .bindAll(project, copy)
            .run();
        if (copy == forged) {
            db.prepare("UPDATE meta SET value=? WHERE key='id'").bindAll(id.left(6) + "zzzzzz").run();
            db.exec("DELETE FROM meta WHERE key='folder'");
        }
    }
    ASSERT_TRUE(await(sync->syncProject(checkout)));
    ASSERT_TRUE(await(sync->syncProject(forged)));

    QMap<QString, QString> clouds; // folder -> its cloud folder
    for (const QString& folder : {project, checkout, forged})
        clouds.insert(folder, ProjectStore::of(folder).meta().cloudFolder());
    EXPECT_EQ(ProjectStore::of(project).meta().id, id);
    EXPECT_EQ(QSet<QString>(clouds.cbegin(), clouds.cend()).size(), 3) << clouds.values().join(' ').toStdString();
    const QString video = "/" + set.id + "/video/a.mp4";
    for (const QString& cloudOf : clouds)
        EXPECT_TRUE(QFileInfo::exists(fake.fileOf(cloudOf + video))) << cloudOf.toStdString();

    const QMap<QString, QByteArray> kept = tree(fake.fileOf(clouds[project]));
    const QMap<QString, QByteArray> keptForged = tree(fake.fileOf(clouds[forged]));
    ASSERT_TRUE(await(sync->deleteFromCloud(checkout)));
    EXPECT_TRUE(tree(fake.fileOf(clouds[checkout])).isEmpty());
    EXPECT_EQ(tree(fake.fileOf(clouds[project])), kept);
    EXPECT_EQ(tree(fake.fileOf(clouds[forged])), keptForged);
}

// One project folder opened by two installations (two data folders, as a committed store
// cloned to the same path on a second machine, one Yandex account): each backs up into a
// Disk folder of its own, the second's deletion leaves the first's backup whole, and the
// first's next backup finds its files where it sent them.
TEST_F(Backup, AnotherInstallationsDeletionLeavesThisBackupWhole)
{
    ASSERT_TRUE(await(sync->syncProject(project)));
    const QString firstId = store().meta().id;
    const QMap<QString, QByteArray> first = tree(fake.fileOf(cloud));
    ASSERT_FALSE(first.isEmpty());

    ProjectStore::closeAll();
    AppSettings::instance().load(testing_support::settingsIn(_tmp.filePath("machine2")));
    const QString secondCloud = store().meta().cloudFolder();
    EXPECT_NE(store().meta().id, firstId);
    EXPECT_NE(secondCloud, cloud);
    EXPECT_TRUE(store().uploads().isEmpty()); // the first machine's records are not its own
    ASSERT_TRUE(await(sync->syncProject(project)));
    EXPECT_EQ(tree(fake.fileOf(secondCloud)).size(), first.size());
    ASSERT_TRUE(await(sync->deleteFromCloud(project)));
    EXPECT_EQ(tree(fake.fileOf(secondCloud)).size(), 0);
    EXPECT_EQ(tree(fake.fileOf(cloud)), first);

    ProjectStore::closeAll();
    AppSettings::instance().load(testing_support::settingsIn(_tmp.path()));
    EXPECT_EQ(store().meta().id, firstId);
    fake.seen.clear();
    ASSERT_TRUE(await(sync->syncProject(project)));
    QStringList sent;
    for (const Seen& s : fake.seen)
        if (s.path.startsWith("/upload/"))
            sent << s.path;
    EXPECT_EQ(sent, QStringList{"/upload/" + cloud + "/project.json"});
    QMap<QString, QByteArray> now = tree(fake.fileOf(cloud));
    EXPECT_EQ(now.keys(), first.keys());
    now.remove("project.json"); // written again with its time
    for (auto it = now.begin(); it != now.end(); ++it)
        EXPECT_EQ(*it, first.value(it.key())) << it.key().toStdString();
}

// A deletion trashes a file only while the Disk holds it as this installation sent it: one
// the Disk holds with other bytes stays.
TEST_F(Backup, ADeletionLeavesAFileTheDiskHoldsAsAnother)
{
    ASSERT_TRUE(await(sync->syncProject(project)));
    const QString replaced = fake.fileOf(cloud + "/" + set.id + "/texts/a.md");
    writeFile(replaced, "# B\n"); // the same size, other bytes
    ASSERT_TRUE(await(sync->deleteFromCloud(project)));
    EXPECT_EQ(tree(fake.fileOf(cloud)).keys(), QStringList{set.id + "/texts/a.md"});
    EXPECT_TRUE(store().uploads().isEmpty());
}

// Upload records a store brought along that name files outside its own cloud folder are
// forgotten by a deletion, never removed.
TEST_F(Backup, ADeletionRemovesOnlyFilesInsideItsOwnFolder)
{
    writeFile(fake.fileOf("other-abcdef/keep.txt"), "theirs");
    store().recordUpload(QStringLiteral("other-abcdef/keep.txt"), {project + "/x", 1, 6, {}});
    store().recordUpload(cloud + "/../other-abcdef/keep.txt", {project + "/y", 1, 6, {}});
    ASSERT_TRUE(await(sync->deleteFromCloud(project)));
    EXPECT_TRUE(QFileInfo::exists(fake.fileOf("other-abcdef/keep.txt")));
    EXPECT_TRUE(store().uploads().isEmpty());
}

} // namespace
