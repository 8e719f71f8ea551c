// A cloned product folder (testing/cloned_project.h) opened by the store, the set import and
// the checks of the files that go out: nothing outside the project is read, listed or
// written, and each refusal says why.
#include "app/data/md_texts.h"
#include "app/services/promo/media/media_tools.h"
#include "app/services/promo/recipe/manifest.h"
#include "app/services/promo/recipe/set_files.h"
#include "app/services/promo/recipe/set_import.h"
#include "support/json.h"
#include "testing/cloned_project.h"
#include "testing/base/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace data;
using namespace models;
using namespace promo;

using testing_support::await;
using testing_support::ClonedProject;
using testing_support::OutsideTree;

namespace {

// Gives each test its own clone in a temporary folder. The outside tree is recorded at the end of
// SetUp, so changes() answers what the test body did there, and an empty list is the proof that
// the project's code stayed inside.
class Cloned : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip returns from SetUp before outside is filled, and TearDown still runs.
        if (!clone.ready())
            GTEST_SKIP() << "ffmpeg missing";
        outside.emplace(clone.outside());
    }
    // TearDown runs before the members are destroyed, so the stores are closed by the time
    // QTemporaryDir removes the folder with their files.
    void TearDown() override { ProjectStore::closeAll(); }
    QStringList changes() { return outside ? outside->changes() : QStringList(); }
    VideoSet setOf(ProjectStore& store, const QString& id)
    {
        const std::optional<VideoSet> set = store.setById(id);
        EXPECT_TRUE(set) << id.toStdString();
        // A missing set has already failed the expectation; the empty one lets the test go on,
        // where value() would throw.
        return set.value_or(VideoSet());
    }
    // Reads the first store only. The map orders rows by vid, so keys() can be compared with an
    // alphabetical list whatever order the store answers in.
    QMap<QString, SetVideo> rows(const QString& setId)
    {
        QMap<QString, SetVideo> map;
        for (const SetVideo& v : clone.store().videos(setId))
            map.insert(v.vid, v);
        return map;
    }

    // Must stay above clone, which takes its path: members are built in this order and destroyed
    // in reverse.
    QTemporaryDir dir;
    ClonedProject clone{dir.path()};
    std::optional<OutsideTree> outside;
};

// A bad id has to be refused at each entry: lookup by id, folder, text file and saving. The list
// of sets leaves such ids out as well.
TEST_F(Cloned, SetIdsThatAreNoNameAreRefusedWhereTheyAreRead)
{
    ProjectStore& store = clone.store();
    QStringList ids;
    for (const VideoSet& set : store.sets())
        ids << set.id;
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"good", "linked"}));
    for (const QString& id : ClonedProject::badSetIds()) {
        const std::string shown = id.left(40).toStdString();
        EXPECT_FALSE(store.setById(id)) << shown;
        EXPECT_EQ(store.setDir(id), "") << shown;
        EXPECT_FALSE(ProjectStore::setIdProblem(id).isEmpty()) << shown;
        EXPECT_EQ(MdTexts::fileFor(store.textsDir(), id, "v"), "") << shown;
        VideoSet set;
        set.id = id;
        set.created = QDateTime::currentDateTime();
        set.lang = "en";
        // Reaching ADD_FAILURE means that saveSet accepted the id. The catch compares the text
        // too, so a DbError raised for another reason also fails.
        try {
            store.saveSet(set);
            ADD_FAILURE() << "saved " << shown;
        } catch (const DbError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), ProjectStore::setIdProblem(id)) << shown;
        }
    }
    EXPECT_EQ(ProjectStore::setIdProblem("a/b"), "The set “a/b” is not read: its id must be one folder name (no “/”, "
                                                 "“\\”, “..” or NUL character, at most 255 bytes).");
    // The length of 5 counts n, u, l, the NUL and x; without it the conversion would stop at the
    // NUL. The message shows that character as a visible \0.
    EXPECT_TRUE(ProjectStore::setIdProblem(QString::fromUtf8("nul\0x", 5)).startsWith("The set “nul\\0x” is not read"));
    // 300 characters exceed the limit of 255 bytes, and the message quotes only the first 80 of
    // them.
    EXPECT_TRUE(ProjectStore::setIdProblem(QString(300, u'x')).startsWith("The set “" + QString(80, u'x') + "” is not"));
    EXPECT_EQ(ProjectStore::setIdProblem("2026-12-14-launch-en"), "");
    EXPECT_EQ(changes(), QStringList());

    // The comparison sees a read and a write.
    QFile real(clone.outside("real.mp4"));
    // The empty lists expected in these tests mean something only if a real access shows up, so
    // one read and one write are made on purpose.
    ASSERT_TRUE(real.open(QIODevice::ReadOnly));
    real.read(16);
    real.close();
    testing_support::writeFile(clone.outside("set/plan.md"), "# Changed\n");
#ifdef Q_OS_WIN
    // A read is not reported here, so on Windows an empty list speaks for changes only.
    EXPECT_EQ(changes(), QStringList{"changed set/plan.md"});
#else
    EXPECT_EQ(changes(), (QStringList{"read real.mp4", "changed set/plan.md"}));
#endif
}

TEST_F(Cloned, TheImportTakesOnlyTheSetsOwnFiles)
{
    ProjectStore& store = clone.store();
    const Manifest m = await(importSet(store, setOf(store, "good")));
    EXPECT_TRUE(m.error.isEmpty()) << m.error.toStdString();
    // The stored row "abs", which a later test reads without importing first, is missing from the
    // keys below: importSet ends by deleting the set's rows whose vid it did not keep.
    const QMap<QString, SetVideo> r = rows("good");
    // Regular files of the set named as videos are its rows (what they hold is checked when
    // they go out); a link, a name that is a pattern and a path elsewhere are not.
    EXPECT_EQ(r.keys(), (QStringList{"concat", "empty", "hls", "jpeg", "main", "pct", "text"}));
    EXPECT_EQ(r["main"].poster, QDir::toNativeSeparators(clone.good("video/a.jpg")));
    EXPECT_DOUBLE_EQ(r["main"].duration, 1.0);
    EXPECT_DOUBLE_EQ(r["pct"].duration, 1.0);
    // ffmpeg, given the playlist and the list with the whitelist, neither measures nor shoots them.
    for (const QString& vid : {"hls", "concat", "empty", "text", "jpeg"}) {
        // A file that cannot be measured keeps its row with duration 0, and importSet measures
        // again whenever the manifest gives no positive duration.
        EXPECT_DOUBLE_EQ(r[vid].duration, 0) << vid.toStdString();
        EXPECT_EQ(r[vid].poster, "") << vid.toStdString();
    }
    // One poster to its own name, "%" and all.
    EXPECT_EQ(r["pct"].poster, QDir::toNativeSeparators(clone.good("video/pct%d.jpg")));
    EXPECT_TRUE(QFileInfo(clone.good("video/pct%d.jpg")).isFile());
    // ffmpeg reads %d in an image output name as a frame number, so an unescaped name would have
    // produced pct1.jpg.
    EXPECT_FALSE(QFileInfo::exists(clone.good("video/pct1.jpg")));
    // No recipe from the linked work/ folder, no text through the linked texts folder.
    EXPECT_TRUE(findRecipes(clone.good()).isEmpty());
    // importSet tries the manifest's path, then the one findRecipes has for the video, then a
    // stored path whose file is in the set but is no JSON object. All three must yield nothing
    // here.
    for (const SetVideo& v : r)
        EXPECT_EQ(v.recipe, "") << v.vid.toStdString();
    QString why;
    // importSet ignores the result of this write, so the refusal and its reason are asked for
    // directly.
    EXPECT_FALSE(MdTexts::write(store.textsDir(), r["main"], &why));
    EXPECT_TRUE(why.contains("link")) << why.toStdString();
    EXPECT_EQ(changes(), QStringList());
}

TEST_F(Cloned, ALinkedSetFolderOrSetsFolderIsRefusedWithItsReason)
{
    const VideoSet linked = setOf(clone.store(), "linked");
    const Manifest m = readManifest(linked);
    EXPECT_TRUE(m.videos.isEmpty());
    EXPECT_TRUE(m.error.contains("is a link")) << m.error.toStdString();
    EXPECT_TRUE(await(importSet(clone.store(), linked)).videos.isEmpty());
    // An import that finds no videos skips the deletion of other rows, so an empty result means
    // that none was written, not that old ones were dropped.
    EXPECT_TRUE(rows("linked").isEmpty());
    EXPECT_TRUE(filesIn(linked.dir, linked.dir + "/screenshots", isImageFile).isEmpty());
    EXPECT_EQ(posterBeside(linked.dir, linked.dir + "/video/main.mp4"), "");
    // Equal stamps mean that the linked folder counts the same as one that does not exist.
    EXPECT_EQ(setDirStamp(linked.dir), setDirStamp(dir.filePath("nowhere")));

    // rows() looks at the first store, so the second one is asked directly below.
    const VideoSet s = setOf(clone.secondStore(), "s");
    const Manifest second = await(importSet(clone.secondStore(), s));
    EXPECT_TRUE(second.videos.isEmpty());
    EXPECT_TRUE(second.error.contains("is a link")) << second.error.toStdString();
    EXPECT_TRUE(clone.secondStore().videos("s").isEmpty());
    EXPECT_EQ(changes(), QStringList());
}

TEST_F(Cloned, OnlyPlainMediaOfTheSetGoOutAndEachRefusalSaysWhy)
{
    const QString set = clone.good();
    const QString real = clone.outside("real.mp4");
    // Expects the refusal itself and answers its reason, so the calls below compare only the text.
    const auto refusal = [&](const QString& path, SetFileKind kind) {
        QString why;
        EXPECT_EQ(setFileOf(set, path, kind, &why), "") << path.toStdString();
        return why;
    };
    // A relative path is joined to the set's folder and comes back absolute. No error pointer is
    // passed, which refuse() allows.
    EXPECT_EQ(setFileOf(set, "video/a.mp4", SetFileKind::video), clone.good("video/a.mp4"));
    EXPECT_EQ(setFileOf(set, clone.good("video/pct%d.mp4"), SetFileKind::video), clone.good("video/pct%d.mp4"));
    EXPECT_EQ(setFileOf(set, "video/a.jpg", SetFileKind::image), clone.good("video/a.jpg"));
    // The names pass as videos, so it is the first 12 bytes that refuse these files. A file
    // without bytes matches no signature either.
    for (const QString& name : {"hls", "concat", "empty", "text", "jpeg"})
        EXPECT_EQ(refusal("video/" + name + ".mp4", SetFileKind::video),
                  QDir::toNativeSeparators(clone.good("video/" + name + ".mp4")) + " is not a video (mp4, mov, m4v or webm)");
    // Refused by its name alone, before the file is opened.
    EXPECT_EQ(refusal("video/a.mp4", SetFileKind::image),
              QDir::toNativeSeparators(clone.good("video/a.mp4")) + " is not an image (png, jpeg or webp)");
    EXPECT_TRUE(refusal("video/frame%03d.mp4", SetFileKind::video).contains("frame%03d.mp4"));
    EXPECT_TRUE(refusal("video/link.mp4", SetFileKind::video).contains("is a link"));
    EXPECT_TRUE(refusal("screenshots/shot.png", SetFileKind::image).contains("is a link"));
    // The kind "any" skips the checks of name and first bytes, so this reason comes from
    // regularInside, which runs for each kind.
    EXPECT_TRUE(refusal("work/recipe.json", SetFileKind::any).contains("is a link"));
    EXPECT_EQ(refusal(real, SetFileKind::video),
              QDir::toNativeSeparators(real) + " lies outside the set's folder — only the set's own files are taken");
    // Four steps up from <project>/<data folder>/sets/<id> reach the folder that holds the
    // project, so the path is refused by its shape.
    EXPECT_TRUE(refusal("../../../../outside/real.mp4", SetFileKind::video).contains("outside the set's folder"));
    EXPECT_TRUE(refusal("", SetFileKind::video) == "no file is named");
    // Another set of the same project is outside this one, and that is decided before links are
    // looked at. With the linked set as the set folder, below, the link becomes the reason.
    EXPECT_TRUE(refusal(clone.linked("video/main.mp4"), SetFileKind::video).contains("outside the set's folder"));
    QString why;
    EXPECT_EQ(setFileOf(clone.linked(), "video/main.mp4", SetFileKind::video, &why), "");
    EXPECT_TRUE(why.contains("is a link")) << why.toStdString();
    // Stored rows that name files elsewhere stay rows, and are refused when read for use.
    const QMap<QString, SetVideo> r = rows("good");
    // QMap makes an empty row for a missing key, and an empty path is refused as well, so this
    // shows that "abs" is really stored.
    EXPECT_EQ(r["abs"].file, real);
    EXPECT_EQ(setFileOf(set, r["abs"].poster, SetFileKind::image), "");
    EXPECT_EQ(setFileOf(set, r["up"].file, SetFileKind::video), "");
    EXPECT_EQ(setFileOf(set, r["up"].poster, SetFileKind::image), "");
    EXPECT_FALSE(readRecipeJson(set, r["abs"].recipe));
    EXPECT_FALSE(readRecipeJson(set, r["link"].recipe));
    EXPECT_EQ(changes(), QStringList());
}

// ffmpeg and ffprobe are given a project's file only with the container whitelist: a playlist
// or a concat list posing as an mp4 is refused, and a real mp4 still reads.
TEST_F(Cloned, APlaylistPosingAsAVideoIsRefusedAndARealOneReads)
{
    EXPECT_DOUBLE_EQ(await(MediaTools::duration(clone.good("video/a.mp4"))), 1.0);
    EXPECT_EQ(await(MediaTools::size(clone.good("video/a.mp4"))), (VideoSize{64, 48}));
    for (const QString& name : {"hls", "concat", "jpeg", "text", "empty"}) {
        const QString path = clone.good("video/" + name + ".mp4");
        EXPECT_DOUBLE_EQ(await(MediaTools::duration(path)), 0) << name.toStdString();
        // The size has a value for "unknown", while the duration uses 0 for it, which importSet
        // relies on.
        EXPECT_EQ(await(MediaTools::size(path)), std::nullopt) << name.toStdString();
        EXPECT_EQ(await(MediaTools::makePoster(path, clone.project())), "") << name.toStdString();
        // A failed run must also leave no partial picture behind at the poster's path.
        EXPECT_FALSE(QFileInfo::exists(MediaTools::posterPath(path))) << name.toStdString();
    }
    // Runs ffprobe with the arguments that MediaTools::input gives, because duration() answers
    // only 0 and does not tell why.
    for (const QString& name : {"hls", "concat"}) {
        QProcess probe;
        probe.start("ffprobe", QStringList{"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0"}
                                   + MediaTools::input(MediaInput::video, clone.good("video/" + name + ".mp4")));
        // Stops the test on a timeout, since the exit code of an unfinished process means nothing.
        ASSERT_TRUE(probe.waitForFinished(20000));
        EXPECT_NE(probe.exitCode(), 0);
        EXPECT_TRUE(probe.readAllStandardError().contains("Format not on whitelist")) << name.toStdString();
        EXPECT_EQ(probe.readAllStandardOutput(), "");
    }
    // Covers the ffprobe runs too: an outside file opened through a playlist would be listed as
    // read, except on Windows.
    EXPECT_EQ(changes(), QStringList());
}

} // namespace
