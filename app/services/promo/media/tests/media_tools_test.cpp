/*
 * Tests MediaTools in two ways: with the real ffmpeg and ffprobe on small generated clips, and
 * with shell scripts that take their place on PATH and print or write what a case needs.
 * MediaTools remembers the programs it found, and ShellEnv has a path state of its own, so the
 * fixture resets both around each test and whenever it puts scripts in front. Working files live
 * in a temporary folder per test. The scripts need a POSIX shell, and the process check reads
 * /proc.
 */
#include "app/core/shell_env.h"
#include "app/services/promo/media/media_tools.h"
#include "testing/base/test_support.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

using namespace core;
using namespace promo;

using testing_support::await;

namespace {

void writeScript(const QString& path, const QByteArray& body)
{
    testing_support::writeFile(path, "#!/bin/sh\n" + body, true);
}

// Runs the real ffmpeg (found before any stand-in is put on the path).
void ffmpegRun(const QStringList& arguments)
{
    // The static keeps the first answer, so later calls use the same program even while PATH
    // points at scripts.
    static const QString program = ShellEnv::whichNow("ffmpeg").value_or("ffmpeg");
    QProcess process;
    process.start(program, QStringList{"-v", "error", "-y"} + arguments);
    // A failed ASSERT_ leaves only this helper; the calling test goes on.
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

// Red for the first 1.2 s, blue after: a poster's colour tells its frame time.
QString makeRedBlueClip(const QString& path, double seconds, const QString& size = "320x240")
{
    // The blue part lasts `seconds` - 1.2, so `seconds` must be above 1.2: 2.9 gives 12 red and 17
    // blue frames at 10 a second. Both parts share one size, as concat requires.
    ffmpegRun({"-f", "lavfi", "-i", QString("color=c=red:s=%1:r=10:d=1.2").arg(size), "-f", "lavfi",
               "-i", QString("color=c=blue:s=%1:r=10:d=%2").arg(size).arg(seconds - 1.2), "-filter_complex",
               "[0][1]concat=n=2:v=1:a=0,format=yuv420p", "-c:v", "libx264", path});
    return path;
}

// Tells whether a process still runs. The state letter stands two characters after the bracket
// that closes the program name, as in "12 (sleep) S". The last bracket is searched for because the
// name may contain one itself. A zombie, state Z, counts as ended.
bool alive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return text.size() > close + 2 && text[close + 2] != 'Z';
}

// Puts a folder of stand-in programs first on the search path for one test.
class MediaToolsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        _savedPath = qgetenv("PATH");
        MediaTools::resetCache();
        ShellEnv::resetPath();
    }
    void TearDown() override
    {
        // PATH is put back before the resets, so that the next look-up starts from the restored
        // value.
        qputenv("PATH", _savedPath);
        MediaTools::resetCache();
        ShellEnv::resetPath();
    }
    void standInsFirst(const QString& dir)
    {
        // The old PATH stays behind the folder: the scripts still find tools such as sleep and
        // touch, and a program without a script is still looked up as usual.
        qputenv("PATH", dir.toUtf8() + ":" + _savedPath);
        MediaTools::resetCache();
        ShellEnv::resetPath();
    }
    QTemporaryDir tmp;
    QByteArray _savedPath;
};

} // namespace

TEST_F(MediaToolsTest, PosterIsTakenAtItsTimeAndWidth)
{
    // 3.0 is the edge: only a duration above 3 s moves the frame to 1.5 s, where the clip is
    // already blue.
    const struct {
        double seconds;
        bool blue; // taken at 1.5 s
    } cases[] = {{2.9, false}, {3.0, false}, {3.1, true}};
    for (const auto& c : cases) {
        const QString clip = makeRedBlueClip(tmp.filePath(QString("clip%1.mp4").arg(c.seconds)), c.seconds);
        EXPECT_NEAR(await(MediaTools::duration(clip)), c.seconds, 0.01);
        const QString poster = await(MediaTools::makePoster(clip));
        // Only the last extension is replaced, so "clip2.9.mp4" gives "clip2.9.jpg".
        ASSERT_EQ(poster, tmp.filePath(QString("clip%1.jpg").arg(c.seconds)));
        const QImage image(poster);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(640, 480));
        const QColor pixel = image.pixelColor(320, 240);
        // The channels are compared with each other because the video and JPEG encodings do not
        // keep exact colours.
        EXPECT_EQ(pixel.blue() > pixel.red(), c.blue) << c.seconds << " s: " << pixel.name().toStdString();
    }
}

TEST_F(MediaToolsTest, RotatedClipReportsItsShownSizeAndPortraitPoster)
{
    const QString plain = makeRedBlueClip(tmp.filePath("plain.mp4"), 2, "320x240");
    const QString rotated = tmp.filePath("rotated.mp4");
    // The stream is copied, so the stored picture stays 320x240 and only the rotation tells that
    // it is shown upright.
    ffmpegRun({"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90", rotated});
    EXPECT_EQ(await(MediaTools::size(plain)), (VideoSize{320, 240}));
    EXPECT_EQ(await(MediaTools::size(rotated)), (VideoSize{240, 320}));
    const QImage poster(await(MediaTools::makePoster(rotated)));
    // 640 wide at 240x320 would be 853.3 high; the scale filter makes the height even, hence 854.
    EXPECT_EQ(poster.size(), QSize(640, 854));
}

// ffmpeg writes the frame under another name: the poster's name holds nothing until the
// frame is whole, so a run killed midway leaves no poster. What an earlier run left under
// that name is never taken for a frame.
TEST_F(MediaToolsTest, PosterAppearsOnlyWhenWhole)
{
    const QString video = tmp.filePath("clip.mp4");
    const QString poster = tmp.filePath("clip.jpg");
    const QString seen = tmp.filePath("seen");
    // An empty file is enough, as the script never reads its input.
    QFile(video).open(QIODevice::WriteOnly);
    // The loop leaves the last argument, the output path, in `last`. The script writes half the
    // content there, notes whether the poster's own name exists at that moment, then writes the
    // rest.
    writeScript(tmp.filePath("ffmpeg"), QString("for last; do :; done\nprintf half > \"$last\"\n"
                                                "if [ -e '%1' ]; then echo present; else echo absent; fi > '%2'\n"
                                                "printf ' whole' >> \"$last\"\n")
                                            .arg(poster, seen)
                                            .toUtf8());
    standInsFirst(tmp.path());
    EXPECT_EQ(await(MediaTools::makePoster(video)), poster);
    EXPECT_EQ(testing_support::readFile(seen), "absent\n");
    EXPECT_EQ(testing_support::readFile(poster), "half whole");
    // The name starts with a dot, so without QDir::Hidden a leftover would go unseen.
    EXPECT_EQ(QDir(tmp.path()).entryList({".clip*"}, QDir::Files | QDir::Hidden), QStringList());

    // The poster has to go first, or makePoster() would answer with it before reaching ffmpeg.
    QFile::remove(poster);
    testing_support::writeFile(tmp.filePath(".clip.tmp.jpg"), "left by a killed run");
    QFile::remove(tmp.filePath("ffmpeg"));
    // This script succeeds without writing, so the leftover is the only file that could pass for a
    // frame. It sits at the same path as the first one, so the kept look-up still leads to it.
    writeScript(tmp.filePath("ffmpeg"), "exit 0\n");
    EXPECT_EQ(await(MediaTools::makePoster(video)), QString());
    EXPECT_FALSE(QFile::exists(poster));
    EXPECT_FALSE(QFile::exists(tmp.filePath(".clip.tmp.jpg")));
}

TEST_F(MediaToolsTest, NotAVideoGivesTheNeutralResults)
{
    // The extension promises a video, so the result depends on what the file holds.
    const QString text = tmp.filePath("notes.mp4");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a video\n");
    file.close();
    EXPECT_EQ(await(MediaTools::duration(text)), 0.0);
    EXPECT_EQ(await(MediaTools::size(text)), std::nullopt);
    EXPECT_EQ(await(MediaTools::makePoster(text)), QString());
    EXPECT_FALSE(QFile::exists(tmp.filePath("notes.jpg")));
    // A missing file and an empty path are turned away before any process starts.
    EXPECT_EQ(await(MediaTools::duration(tmp.filePath("missing.mp4"))), 0.0);
    EXPECT_EQ(await(MediaTools::size({})), std::nullopt);
    EXPECT_EQ(await(MediaTools::makePoster(tmp.filePath("missing.mp4"))), QString());
}

TEST_F(MediaToolsTest, HangingProbeIsEndedAtItsLimit)
{
    const QString pids = tmp.filePath("pids");
    // The script records its own process id and that of a background child, then waits on the
    // child. Both must be gone afterwards, which shows that the whole tree was ended.
    writeScript(tmp.filePath("ffprobe"),
                QString("echo $$ >> '%1'\nsleep 300 & echo $! >> '%1'\nwait\n").arg(pids).toUtf8());
    standInsFirst(tmp.path());
    const MediaToolLimits limits{.probeMs = 300};
    const QString clip = tmp.filePath("any.mp4");
    QFile(clip).open(QIODevice::WriteOnly);
    EXPECT_EQ(await(MediaTools::duration(clip, limits)), 0.0);
    EXPECT_EQ(await(MediaTools::size(clip, limits)), std::nullopt);
    QFile file(pids);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    // Two ids from each of the two probes, as the script appends to the list.
    ASSERT_EQ(lines.size(), 4);
    for (const QByteArray& line : lines)
        EXPECT_FALSE(alive(line.toLongLong())) << line.toStdString();
}

TEST_F(MediaToolsTest, ProbeOutputsAreReadLeniently)
{
    const QString clip = tmp.filePath("any.mp4");
    QFile(clip).open(QIODevice::WriteOnly);
    standInsFirst(tmp.path());
    // Each output is fed to both duration() and size(), so a row states what each makes of it.
    // "2.9" is a duration but no JSON object, and the JSON rows are no number. The -90 row has its
    // sides swapped.
    const struct {
        QByteArray out;
        double duration;
        std::optional<VideoSize> size;
    } cases[] = {
        {"N/A\n", 0, std::nullopt},
        {"  2.9\n", 2.9, std::nullopt},
        {R"({"streams":[{"width":1920,"height":1080}]})", 0, VideoSize{1920, 1080}},
        {R"({"streams":[{"width":1920,"height":1080,"side_data_list":[{"rotation":-90}]}]})", 0,
         VideoSize{1080, 1920}},
        {"", 0, std::nullopt},
    };
    for (const auto& c : cases) {
        QFile::remove(tmp.filePath("ffprobe"));
        // The output stands in single quotes, so a row must not contain one itself.
        writeScript(tmp.filePath("ffprobe"), "printf '%s' '" + c.out + "'\n");
        EXPECT_EQ(await(MediaTools::duration(clip)), c.duration) << c.out.toStdString();
        EXPECT_EQ(await(MediaTools::size(clip)), c.size) << c.out.toStdString();
    }
}

TEST_F(MediaToolsTest, LookupSearchesAgainUntilFoundThenKeepsThePath)
{
    const QString bin = tmp.filePath("bin");
    QDir().mkpath(bin);
    // PATH is replaced and not extended, so an ffmpeg installed elsewhere on it cannot answer. The
    // cache of MediaTools is still empty from SetUp().
    qputenv("PATH", bin.toUtf8());
    ShellEnv::resetPath();
    if (ShellEnv::whichNow("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is in a usual install folder";
    // This miss must not be kept, or the next call would not see the new script.
    EXPECT_EQ(await(MediaTools::ffmpeg()), std::nullopt);
    writeScript(bin + "/ffmpeg", "exit 0\n");
    EXPECT_EQ(await(MediaTools::ffmpeg()), bin + "/ffmpeg");
    QFile::remove(bin + "/ffmpeg");
    // The file is gone, yet the path is still answered: a hit is not looked up again.
    EXPECT_EQ(await(MediaTools::ffmpeg()), bin + "/ffmpeg");
}

TEST_F(MediaToolsTest, PosterPathsAndExistingPosters)
{
    // Covers a second dot in the name, a dot only in the folder, a leading dot, no folder at all
    // and backslash separators.
    const struct {
        QString video;
        QString poster;
    } cases[] = {
        {"/v/clip.final.mp4", "/v/clip.final.jpg"},
        {"/v/set.v2/clip", "/v/set.v2/clip.jpg"},
        {"/v/.hidden", "/v/.hidden.jpg"},
        {"clip", "clip.jpg"},
        {".mp4", ".mp4.jpg"},
        {"C:\\sets\\a.b\\clip", "C:\\sets\\a.b\\clip.jpg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MediaTools::posterPath(c.video), c.poster) << c.video.toStdString();

    // An existing poster is answered as it is; ffmpeg exiting 0 without a file gives nothing.
    const QString marker = tmp.filePath("ran");
    // The marker file shows whether ffmpeg was started.
    writeScript(tmp.filePath("ffmpeg"), QString("touch '%1'\nexit 0\n").arg(marker).toUtf8());
    standInsFirst(tmp.path());
    const QString dotted = tmp.filePath("set.v2");
    QDir().mkpath(dotted);
    const QString video = dotted + "/clip";
    QFile(video).open(QIODevice::WriteOnly);
    EXPECT_EQ(await(MediaTools::makePoster(video)), QString());
    EXPECT_TRUE(QFile::exists(marker));
    // Removed so that the last check speaks of the second call alone.
    QFile::remove(marker);
    QFile poster(dotted + "/clip.jpg");
    ASSERT_TRUE(poster.open(QIODevice::WriteOnly));
    poster.write("old");
    poster.close();
    // The content "old" is no JPEG, yet it is accepted: an existing poster is not opened.
    EXPECT_EQ(await(MediaTools::makePoster(video)), dotted + "/clip.jpg");
    EXPECT_FALSE(QFile::exists(marker));
}
