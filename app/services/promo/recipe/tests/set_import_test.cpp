#include "app/data/md_texts.h"
#include "app/services/promo/recipe/set_import.h"
#include "support/link_guard.h"
#include "testing/held_workers.h"
#include "testing/base/planted_links.h"
#include "testing/stored_set.h"
#include "testing/base/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace data;
using namespace models;
using namespace promo;

using testing_support::await;
using testing_support::writeFile;

namespace {

// One small real clip made once, copied wherever a fixture needs a video.
const QString& clip()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath("clip.mp4");
        QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=blue:s=64x48:d=1", "-pix_fmt",
                                     "yuv420p", p});
        return p;
    }();
    return path;
}

class Import : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists(clip()));
        _set.id = QStringLiteral("2026-12-14-launch-en");
        _set.dir = store().setDir(_set.id);
        _set.created = QDateTime::currentDateTime();
        store().saveSet(_set);
    }
    ProjectStore& store() { return ProjectStore::of(_project.path()); }
    QString at(const QString& rel) const { return QDir(_set.dir).filePath(rel); }
    void video(const QString& rel) { QDir().mkpath(QFileInfo(at(rel)).path()), QFile::copy(clip(), at(rel)); }
    QMap<QString, SetVideo> rows()
    {
        QMap<QString, SetVideo> map;
        for (const SetVideo& v : store().videos(_set.id))
            map.insert(v.vid, v);
        return map;
    }

    QTemporaryDir _project;
    VideoSet _set;
};

// A set deleted while its import reads the folder gets no video row, text or plan back.
TEST_F(Import, ASetDeletedMeanwhileGetsNothingBack)
{
    video("video/a.mp4");
    writeFile(at("plan.md"), "# plan");
    std::optional<Manifest> imported;
    auto held = std::make_unique<testing_support::HeldWorkers>();
    auto importing = [&]() -> QCoro::Task<void> { imported = co_await importSet(store(), _set); }();
    // Another copy's Delete, the folder still there (it goes last).
    store().db().exec(QStringLiteral("DELETE FROM sets WHERE id='%1'").arg(_set.id));
    held.reset();
    ASSERT_TRUE(testing_support::spinUntil([&] { return imported.has_value(); }));
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QDir(store().textsDir()).filePath(_set.id)));
}

TEST_F(Import, FolderWithoutManifest)
{
    video("video/b.mp4");
    video("video/a.mp4");
    video("shorts/x.mov");
    const Manifest m = await(importSet(store(), _set));
    EXPECT_FALSE(m.done());
    const auto r = rows();
    ASSERT_EQ(r.keys(), QStringList({"main", "s01"}));
    EXPECT_EQ(r["main"].file, QDir::toNativeSeparators(at("video/a.mp4")));
    EXPECT_EQ(r["main"].kind, VideoKind::main);
    EXPECT_EQ(r["s01"].ord, 1);
    EXPECT_EQ(r["s01"].day, 1);
    EXPECT_EQ(r["s01"].kind, VideoKind::short_);
    EXPECT_EQ(r["main"].poster, QDir::toNativeSeparators(at("video/a.jpg")));
    EXPECT_TRUE(QFile::exists(r["main"].poster));
    EXPECT_GT(r["s01"].duration, 0.5);
    EXPECT_TRUE(QFile::exists(MdTexts::fileFor(store().textsDir(), _set.id, "s01")));

    // a manifest that is not JSON imports the files found and reports nothing as done
    writeFile(at("manifest.json"), "{ not json");
    EXPECT_FALSE(await(importSet(store(), _set)).done());
    EXPECT_EQ(rows().keys(), QStringList({"main", "s01"}));
}

// A render still writing (or killed while writing) leaves its hidden partial file beside
// the target: it sorts first and ends in a video suffix, yet is no video of the set.
TEST_F(Import, PartialFilesOfRendersAreNoVideos)
{
    video("video/.a.tmp.mp4");
    video("shorts/.x.tmp.mov");
    EXPECT_FALSE(await(importSet(store(), _set)).done());
    EXPECT_TRUE(rows().isEmpty());

    video("video/a.mp4");
    video("shorts/x.mov");
    await(importSet(store(), _set));
    const auto r = rows();
    ASSERT_EQ(r.keys(), QStringList({"main", "s01"}));
    EXPECT_EQ(r["main"].file, QDir::toNativeSeparators(at("video/a.mp4")));
    EXPECT_EQ(r["s01"].file, QDir::toNativeSeparators(at("shorts/x.mov")));
}

TEST_F(Import, ManifestWithUniqueIdsRecipesPlanAndEdits)
{
    video("video/main.mp4");
    video("shorts/01.mp4");
    video("shorts/02.mp4");
    video("shorts/03.mp4");
    video("shorts/extra.mp4");
    writeFile(at("shorts/01.png"), "png");
    writeFile(_project.filePath("other.mp4"), "x");
    writeFile(at("work/shorts/a.recipe.json"), R"({"output":"shorts/02.mp4"})");
    writeFile(at("work/deep/1/2/3/recipe.json"), R"({"output":"shorts/03.mp4"})"); // four levels down: not searched
    writeFile(at("work/b/recipe.json"), R"({"output":"../../other.mp4"})");
    writeFile(at("notes.md"), "# plan");
    writeFile(at("manifest.json"), R"({
      "status": "done", "summary": " A set ",
      "video": {"file": "video/main.mp4", "title": "Main title", "tags": "#one, two,,three", "duration": 7,
                "posts": {"x": " hi ", "telegram": "", "vk": 5}},
      "shorts": [
        {"id": "Demo: Export!", "file": "shorts/01.mp4"},
        {"id": "demo export", "file": "shorts/02.mp4", "platforms": ["youtube", " #x "]},
        {"id": "Main", "file": "shorts/03.mp4", "day": 9.7},
        {"file": "../../../other.mp4"},
        "junk"
      ],
      "plan": "notes.md"})");
    const Manifest m = await(importSet(store(), _set));
    EXPECT_TRUE(m.done());
    auto r = rows();
    ASSERT_EQ(r.keys(), QStringList({"demo-export", "demo-export-2", "main", "main-2", "s04"}));
    EXPECT_EQ(r["main"].tags, QStringList({"one", "two", "three"}));
    EXPECT_EQ(r["main"].duration, 7);
    EXPECT_EQ(r["main"].posts, (TextMap{{"x", "hi"}, {"vk", "5"}}));
    EXPECT_EQ(r["demo-export"].poster, QDir::toNativeSeparators(at("shorts/01.png")));
    EXPECT_EQ(r["demo-export-2"].recipe, QDir::toNativeSeparators(at("work/shorts/a.recipe.json")));
    EXPECT_EQ(r["demo-export-2"].platforms, QStringList({"youtube", "x"}));
    EXPECT_EQ(r["main-2"].recipe, "");
    EXPECT_EQ(r["main-2"].day, 9);
    EXPECT_EQ(r["s04"].file, QDir::toNativeSeparators(at("shorts/extra.mp4")));
    EXPECT_EQ(r["s04"].day, 4);
    EXPECT_EQ(r["s04"].ord, 4);
    const VideoSet stored = *store().setById(_set.id);
    EXPECT_EQ(stored.summary, "A set");
    EXPECT_EQ(stored.title, "Main title");
    QFile plan(QDir(store().textsDir()).filePath(_set.id + "/plan.md"));
    ASSERT_TRUE(plan.open(QIODevice::ReadOnly));
    EXPECT_EQ(plan.readAll(), "# plan");

    // the user's edits survive a re-import; a text file changed outside becomes an edit
    SetVideo edited = r["main"];
    edited.title = QStringLiteral("Mine");
    edited.edited = true;
    store().saveVideo(edited);
    SetVideo outside = r["demo-export"];
    outside.description = QStringLiteral("Changed by hand");
    writeFile(MdTexts::fileFor(store().textsDir(), _set.id, "demo-export"), MdTexts::render(outside).toUtf8());
    QFile::remove(at("shorts/03.mp4"));
    await(importSet(store(), _set));
    r = rows();
    EXPECT_EQ(r.keys(), QStringList({"demo-export", "demo-export-2", "main", "s04"})); // ids kept
    EXPECT_EQ(r["main"].title, "Mine");
    EXPECT_EQ(r["main"].duration, 7);
    EXPECT_TRUE(r["demo-export"].edited);
    EXPECT_EQ(r["demo-export"].description, "Changed by hand");
}

TEST_F(Import, PlanCopyYieldsToTheUsersEditUntilTheAgentRewritesItsPlan)
{
    video("video/main.mp4");
    const QString copy = QDir(store().textsDir()).filePath(_set.id + "/plan.md");
    const auto copied = [&] { return QString::fromUtf8(testing_support::readFile(copy)); };
    writeFile(at("plan.md"), "# agent 1");
    await(importSet(store(), _set));
    EXPECT_EQ(copied(), "# agent 1");

    // the user's edit stays while the agent's file is unchanged
    writeFile(copy, "# mine");
    await(importSet(store(), _set));
    EXPECT_EQ(copied(), "# mine");

    // a copy that went missing is made again
    QFile::remove(copy);
    await(importSet(store(), _set));
    EXPECT_EQ(copied(), "# agent 1");

    // the agent rewrites its plan (same size, another time): the copy follows it
    writeFile(copy, "# mine");
    writeFile(at("plan.md"), "# agent 2");
    QFile f(at("plan.md"));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    f.close();
    await(importSet(store(), _set));
    EXPECT_EQ(copied(), "# agent 2");
}

// Links at the texts' temporary names are replaced, never written through; a texts folder
// that is a link gets nothing; a dangling link at a poster's name does not become a file.
TEST_F(Import, PlantedLinksLeadNoWriteOutside)
{
    QTemporaryDir outsideDir;
    const testing_support::Outside outside(outsideDir.path());
    int n = 0;
    for (const auto kind : testing_support::allLinkKinds()) {
        VideoSet s = _set;
        s.id = QStringLiteral("links-%1").arg(n++);
        s.dir = store().setDir(s.id);
        store().saveSet(s);
        QDir().mkpath(s.dir + QStringLiteral("/video"));
        QFile::copy(clip(), s.dir + QStringLiteral("/video/main.mp4"));
        writeFile(s.dir + QStringLiteral("/plan.md"), "# plan");
        const QString texts = store().textsDir() + u'/' + s.id;
        outside.plant(texts + QStringLiteral("/main.md.tmp"), kind);
        outside.plant(texts + QStringLiteral("/plan.md.tmp"), kind);
        if (kind == testing_support::LinkKind::dangling)
            outside.plant(s.dir + QStringLiteral("/video/main.jpg"), kind);
        else
            writeFile(s.dir + QStringLiteral("/video/main.png"), "png"); // no poster to make
        await(importSet(store(), s));
        EXPECT_TRUE(testing_support::readFile(texts + QStringLiteral("/main.md")).startsWith("---"));
        EXPECT_EQ(testing_support::readFile(texts + QStringLiteral("/plan.md")), "# plan");
        EXPECT_FALSE(support::isLink(texts + QStringLiteral("/main.md")));
        EXPECT_TRUE(outside.untouched()) << testing_support::linkKindName(kind);

        s.id += QStringLiteral("-folder");
        store().saveSet(s);
        outside.plant(store().textsDir() + u'/' + s.id, kind);
        await(importSet(store(), s));
        EXPECT_EQ(store().videos(s.id).size(), 1) << "the rows are imported all the same";
        EXPECT_TRUE(outside.untouched()) << testing_support::linkKindName(kind);
    }
}

TEST_F(Import, ReimportOfForeignPostKeysAndMarkerLinesChangesNothing)
{
    video("video/main.mp4");
    writeFile(at("manifest.json"), R"({"video": {"file": "video/main.mp4", "title": "T",
      "description": "Intro\n<!-- post: youtube -->\nOutro",
      "posts": {"YouTube": "For YT", "vk video": "For VK"}}})");
    await(importSet(store(), _set));
    const SetVideo first = rows()["main"];
    EXPECT_EQ(first.posts, (TextMap{{"youtube", "For YT"}, {"vkvideo", "For VK"}}));
    EXPECT_EQ(first.description, "Intro\n<!-- post: youtube -->\nOutro");
    await(importSet(store(), _set));
    const SetVideo second = rows()["main"];
    EXPECT_FALSE(second.edited);
    EXPECT_EQ(second, first);
}

// A recipe that no longer parses cannot be matched to its video by its output: the stored
// path stays so the user can repair that file; a recipe file that is gone loses its path.
TEST_F(Import, KeepsThePathOfARecipeThatDoesNotParse)
{
    video("video/main.mp4");
    writeFile(at("work/main/recipe.json"), R"({"output": "video/main.mp4"})");
    await(importSet(store(), _set));
    const QString recipe = QDir::toNativeSeparators(at("work/main/recipe.json"));
    ASSERT_EQ(rows()["main"].recipe, recipe);

    writeFile(at("work/main/recipe.json"), R"({"output": "video/main.mp4",)");
    await(importSet(store(), _set));
    EXPECT_EQ(rows()["main"].recipe, recipe);
    writeFile(at("work/main/recipe.json"), R"([1])");
    await(importSet(store(), _set));
    EXPECT_EQ(rows()["main"].recipe, recipe);

    QFile::remove(at("work/main/recipe.json"));
    await(importSet(store(), _set));
    EXPECT_EQ(rows()["main"].recipe, "");
}

TEST_F(Import, NothingToImportDeletesNothing)
{
    SetVideo old;
    old.setId = _set.id;
    old.vid = QStringLiteral("main");
    old.file = at("video/gone.mp4");
    store().saveVideo(old);
    writeFile(at("manifest.json"), R"({"video": {"file": "video/gone.mp4"}, "shorts": []})");
    await(importSet(store(), _set));
    EXPECT_EQ(rows().keys(), QStringList({"main"}));
}

// The listeners hear of an import once when it changed anything it writes (a video row
// saved or deleted, the plan copied, the set's summary or title) and not at all when the
// folder holds nothing new, however often it is imported.
TEST_F(Import, NotifiesOnceForAChangeAndNeverForNone)
{
    int notified = 0;
    QObject guard;
    QObject::connect(&store(), &ProjectStore::changed, &guard, [&] { ++notified; });
    const auto manifest = [this](const QString& summary, const QString& title) {
        writeFile(at("manifest.json"), QStringLiteral(R"({"summary": "%1", "video": {"file": "video/main.mp4", "title": "%2"}})")
                                           .arg(summary, title)
                                           .toUtf8());
    };
    struct Case {
        const char* what;
        std::function<void()> change;
        int expected;
    };
    const QList<Case> cases = {
        {"the first import", [&] { video("video/main.mp4"), video("shorts/a.mp4"), manifest("One", "Main"); }, 1},
        {"nothing new", [] {}, 0},
        {"nothing new again", [] {}, 0},
        {"a new short", [&] { video("shorts/b.mp4"); }, 1},
        {"a short gone", [&] { QFile::remove(at("shorts/b.mp4")); }, 1},
        {"the summary", [&] { manifest("Two", "Main"); }, 1},
        {"the main video's title: its row and the set's", [&] { manifest("Two", "Main 2"); }, 1},
        {"a plan", [&] { writeFile(at("plan.md"), "# plan"); }, 1},
        {"the plan unchanged", [] {}, 0},
        {"a screenshot, which no row holds", [&] { writeFile(at("screenshots/1.png"), "png"); }, 0},
    };
    for (const Case& c : cases) {
        c.change();
        notified = 0;
        await(importSet(store(), _set));
        EXPECT_EQ(notified, c.expected) << c.what;
    }
    EXPECT_EQ(rows().keys(), QStringList({"main", "s01"}));
    EXPECT_EQ(store().setById(_set.id)->title, "Main 2");
}

TEST_F(Import, ManifestOverTheCapOrNotAFileIsRefusedAndTheFolderStillImports)
{
    video("video/a.mp4");
    // Deeply nested arrays, as a runaway agent might write them.
    const auto manifest = [](qsizetype depth) {
        return R"({"status":"done","pad":)" + QByteArray(depth, '[') + QByteArray(depth, ']') + "}";
    };
    writeFile(at("manifest.json"), manifest(kMaxManifestBytes / 2));
    const Manifest over = await(importSet(store(), _set));
    EXPECT_FALSE(over.done());
    EXPECT_EQ(over.error, "manifest.json is larger than 2 MB — the program does not read it.");
    EXPECT_EQ(rows().keys(), QStringList({"main"}));

    writeFile(at("manifest.json"), manifest(200)); // within the size cap and the reader's nesting limit
    const Manifest within = await(importSet(store(), _set));
    EXPECT_TRUE(within.done());
    EXPECT_TRUE(within.error.isEmpty());

    // A pipe in its place reads as no manifest instead of blocking the read.
    QFile::remove(at("manifest.json"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("manifest.json")).constData(), 0600), 0);
    const Manifest pipe = await(importSet(store(), _set));
    EXPECT_FALSE(pipe.done());
    EXPECT_TRUE(pipe.error.isEmpty());
}

TEST(Manifest, MalformedNumbersAndOutsidePaths)
{
    QTemporaryDir dir;
    const QString setDir = dir.filePath("sets/s1");
    EXPECT_TRUE(parseManifest("s1", setDir, R"({"video":{"file":"a.mp4","duration":"12"}})").videos.isEmpty());
    EXPECT_TRUE(parseManifest("s1", setDir, R"({"shorts":[{"file":"a.mp4","day":true}]})").videos.isEmpty());
    EXPECT_EQ(parseManifest("s1", setDir, R"({"shorts":[{"file":"a.mp4","day":null}]})").videos[0].day, 1);
    EXPECT_TRUE(parseManifest("s1", setDir, "[1]").status.isEmpty());

    // a link inside the set folder that points outside counts as absent
    writeFile(dir.filePath("outside/v.mp4"), "x");
    QDir().mkpath(setDir);
    ASSERT_TRUE(QFile::link(dir.filePath("outside"), QDir(setDir).filePath("link")));
    const Manifest m = parseManifest("s1", setDir, R"({"video":{"file":"link/v.mp4","poster":"."},
      "shorts":[{"file":"../s1/ok.mp4"}],"plan":"/etc/passwd"})");
    EXPECT_EQ(m.videos[0].file, "");
    EXPECT_EQ(m.videos[0].poster, "");
    EXPECT_EQ(m.videos[1].file, QDir::toNativeSeparators(QDir(setDir).filePath("ok.mp4")));
    EXPECT_EQ(m.plan, "");
}

TEST(SetDirStamp, WatchesTheRelevantFilesOnly)
{
    QTemporaryDir dir;
    const QString setDir = testing_support::setFolderIn(dir.path());
    writeFile(QDir(setDir).filePath("manifest.json"), "{}");
    writeFile(QDir(setDir).filePath("icon.png"), "1");
    const qint64 first = setDirStamp(setDir);
    writeFile(QDir(setDir).filePath("work/recipe.json"), "{}");
    EXPECT_EQ(setDirStamp(setDir), first);
    writeFile(QDir(setDir).filePath("shorts/01.mp4"), "x");
    const qint64 second = setDirStamp(setDir);
    EXPECT_NE(second, first);
    writeFile(QDir(setDir).filePath("icon.png"), "22");
    EXPECT_NE(setDirStamp(setDir), second);
    EXPECT_EQ(setDirStamp(QDir(setDir).filePath("../missing")), 0);
    EXPECT_EQ(setDirStamp(dir.path()), 0); // no set folder of a project: nothing is looked at
    EXPECT_LT(setDirStamp(setDir), qint64(1) << 46);
}

} // namespace

// Another program holds the database for longer than the store's busy timeout: the import
// waits and writes once the lock goes, instead of failing.
TEST_F(Import, ABusyStoreIsWaitedOut)
{
    video("video/a.mp4");
    writeFile(at("video/a.jpg"), "poster"); // no poster to make: the writes come soon
    store().db().exec("PRAGMA busy_timeout=20");
    Database other(store().dataDir() + "/project.db");
    other.exec("BEGIN EXCLUSIVE");
    QTimer::singleShot(3000, [&other] { other.exec("COMMIT"); });
    const Manifest m = await(importSet(store(), _set));
    EXPECT_FALSE(m.done());
    EXPECT_EQ(rows().keys(), QStringList({"main"}));
}

// What the import finds and opens by itself (the folder scans, the poster beside a video,
// the texts file, the plan, recipes under work/) takes nothing from outside the set: a link
// there counts as absent, a FIFO is never waited on, a file past its cap is left.
TEST_F(Import, PlantedNamesImportNothingFromOutside)
{
    QTemporaryDir outsideDir;
    const QString outside = outsideDir.path();
    QDir().mkpath(outside + "/videos");
    QFile::copy(clip(), outside + "/videos/private.mp4");
    writeFile(outside + "/key.jpg", "secret key");
    writeFile(outside + "/notes.md", "---\ntitle: outside\n---\n\noutside text\n");
    writeFile(outside + "/recipe.json", "{\"output\":\"video/main.mp4\",\"outside\":true}");
    const auto link = [](const QString& target, const QString& at) {
        QDir().mkpath(QFileInfo(at).path());
        QFile::remove(at);
        ASSERT_TRUE(QFile::link(target, at)) << at.toStdString();
    };
    const auto fifo = [](const QString& at) {
        QDir().mkpath(QFileInfo(at).path());
        QFile::remove(at);
        ASSERT_EQ(::mkfifo(QFile::encodeName(at).constData(), 0600), 0) << at.toStdString();
    };
    struct Case {
        const char* name;
        std::function<void(const VideoSet&, const QString& texts)> plant;
    };
    const std::vector<Case> cases{
        {"shorts folder linked out", [&](const VideoSet& s, const QString&) { link(outside + "/videos", s.dir + "/shorts"); }},
        {"a short linked out", [&](const VideoSet& s, const QString&) { link(outside + "/videos/private.mp4", s.dir + "/shorts/s.mp4"); }},
        {"a short that is a FIFO", [&](const VideoSet& s, const QString&) { fifo(s.dir + "/shorts/s.mp4"); }},
        {"poster linked out", [&](const VideoSet& s, const QString&) { link(outside + "/key.jpg", s.dir + "/video/main.png"); }},
        {"texts linked out", [&](const VideoSet&, const QString& texts) { link(outside + "/notes.md", texts + "/main.md"); }},
        {"texts a FIFO", [&](const VideoSet&, const QString& texts) { fifo(texts + "/main.md"); }},
        {"plan linked out", [&](const VideoSet& s, const QString&) { link(outside + "/notes.md", s.dir + "/plan.md"); }},
        {"plan a FIFO", [&](const VideoSet& s, const QString&) { fifo(s.dir + "/plan.md"); }},
        {"plan past its cap", [&](const VideoSet& s, const QString&) {
             writeFile(s.dir + "/plan.md", QByteArray(support::readCap::text + 1, 'p'));
         }},
        {"recipe linked out", [&](const VideoSet& s, const QString&) { link(outside + "/recipe.json", s.dir + "/work/main/recipe.json"); }},
        {"recipe a FIFO", [&](const VideoSet& s, const QString&) { fifo(s.dir + "/work/main/recipe.json"); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        VideoSet s = _set;
        s.id = QStringLiteral("planted-%1").arg(n++);
        s.dir = store().setDir(s.id);
        store().saveSet(s);
        QDir().mkpath(s.dir + "/video");
        QFile::copy(clip(), s.dir + "/video/main.mp4");
        const QString texts = store().textsDir() + u'/' + s.id;
        if (QByteArray(c.name).startsWith("texts"))
            await(importSet(store(), s)); // a stored row, so that the next import reads its texts file
        c.plant(s, texts);
        await(importSet(store(), s));
        const QList<SetVideo> videos = store().videos(s.id);
        ASSERT_EQ(videos.size(), 1) << c.name << ": only the set's own main video";
        const SetVideo& main = videos.first();
        EXPECT_TRUE(main.file.startsWith(s.dir)) << c.name;
        EXPECT_FALSE(main.poster.startsWith(outside) || support::isLink(main.poster)) << c.name << main.poster.toStdString();
        EXPECT_NE(main.description, "outside text") << c.name;
        EXPECT_NE(main.title, "outside") << c.name;
        EXPECT_TRUE(main.recipe.isEmpty()) << c.name << main.recipe.toStdString();
        EXPECT_FALSE(testing_support::readFile(texts + "/plan.md").contains("outside")) << c.name;
        EXPECT_EQ(QDir(outside + "/videos").entryList(QDir::Files), QStringList{"private.mp4"}) << c.name << ": no poster outside";
        EXPECT_EQ(testing_support::readFile(outside + "/key.jpg"), "secret key") << c.name;
    }
}
