/*
 * Checks video exporting at two levels. The argument tests compare the ffmpeg argument lists,
 * filter strings and bit rates with fixed values and start no process. The run tests draw a
 * synthetic clip with ffmpeg into a temporary set folder, await a real `VideoExport` on it, then
 * look at the returned error, the output and the partial file beside it. They need ffmpeg, and one
 * needs ffprobe too. An empty optional from `run` means success; any other value is the error
 * text.
 */
#include "app/core/child_process.h"
#include "app/services/promo/render/partial_files.h"
#include "app/services/promo/render/render_queue.h"
#include "app/services/promo/render/video_export.h"
#include "testing/stored_set.h"
#include "testing/base/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <gtest/gtest.h>

using namespace core;
using namespace promo;

using testing_support::await;
using testing_support::spinUntil;

namespace {

// An unknown key gives a default `ExportSpec` instead of failing here, so a misspelled key shows
// up only in the expectations that follow.
ExportSpec preset(const QString& key, bool vertical = false)
{
    for (const ExportSpec& s : exportPresets(vertical))
        if (s.key == key)
            return s;
    return {};
}

// Telegram's preset in a 360×640 frame, at most 1.5 MB.
ExportSpec smallTelegram()
{
    // Only the fields set in `Changes` are meant to differ; codec, audio rate and the rest stay
    // the preset's. The limit of 1.5 is what makes the run tests sensitive to a few kilobytes of
    // overshoot.
    ExportSpec::Changes small;
    small.width = 360;
    small.height = 640;
    small.maxMb = 1.5;
    return preset("telegram").copyWith(small);
}

// The argument that follows the first occurrence of `flag`. A missing flag and a flag at the very
// end both give an empty string, so neither reads past the list.
QString after(const QStringList& args, const QString& flag)
{
    const qsizetype i = args.indexOf(flag);
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : QString();
}

} // namespace

TEST(VideoExportArgs, PresetPassesMatchTheirTable)
{
    const auto telegram = exportPasses(preset("telegram"), "in.mp4", "out.mp4", "/t/pass", 100);
    ASSERT_EQ(telegram.size(), 2);
    // Both passes must carry the same rate settings and log name, since the second reads the
    // statistics the first wrote. The peak is one and a half times the rate (3845 × 1.5 = 5767.5,
    // rounded to 5768) and the buffer twice it (7690).
    for (const QStringList& pass : telegram) {
        EXPECT_EQ(after(pass, "-b:v"), "3845k");
        EXPECT_EQ(after(pass, "-maxrate"), "5768k");
        EXPECT_EQ(after(pass, "-bufsize"), "7690k");
        EXPECT_EQ(after(pass, "-passlogfile"), "/t/pass");
    }
    // The first pass only gathers statistics: no audio, and its output thrown away through the
    // null muxer. Only the last pass names the output file.
    EXPECT_EQ(telegram[0].mid(telegram[0].size() - 4), QStringList({"-an", "-f", "null", "-"}));
    EXPECT_EQ(after(telegram[1], "-b:a"), "128k");
    EXPECT_EQ(telegram[1].last(), "out.mp4");

    EXPECT_EQ(targetVideoKbps(160, 25, 1500), 0);
    // A megabyte of the limit counts as 1,024,000 bytes: 1.5 × 1,024,000 = 1,536,000.
    EXPECT_EQ(exportLimitBytes(1.5), 1536000);
    // The sixth argument replaces the computed video rate, which is how a lowered rate gets in:
    // 3000 gives a peak of 4500k.
    EXPECT_EQ(after(exportPasses(preset("telegram"), "i", "o", "p", 100, 3000)[1], "-maxrate"), "4500k");
    EXPECT_EQ(after(exportPasses(preset("shorts"), "i", "o", "p", 45)[0], "-t"), "45.0");
    // A clip longer than the preset allows is cut: 45 seconds stay 45.0, while 90 become 60.0.
    // Without a start offset no `-ss` is passed at all.
    const QStringList shorts = exportPasses(preset("shorts"), "i", "o", "p", 90)[0];
    EXPECT_EQ(after(shorts, "-t"), "60.0");
    EXPECT_FALSE(shorts.contains("-ss"));

    ExportSpec::Changes from;
    from.from = 2.5;
    // The offset comes off the length: 30 seconds from 2.5 leaves 27.5. Position matters to
    // ffmpeg: `-ss` and `-format_whitelist` stand before `-i` and so apply to the input, `-t`
    // stands after it and applies to the output.
    const QStringList trimmed = exportPasses(preset("custom").copyWith(from), "i", "o", "p", 30)[0];
    EXPECT_EQ(trimmed.mid(0, 8), QStringList({"-ss", "2.5", "-format_whitelist", "mov,matroska", "-i", "i", "-t", "27.5"}));

    // Without a size limit one pass at constant quality is enough. The scale rounds each side down
    // to an even number, which yuv420p needs: 641 becomes 640.
    const auto custom = exportPasses(preset("custom"), "i", "o", "p", 30);
    ASSERT_EQ(custom.size(), 1);
    EXPECT_EQ(after(custom[0], "-vf"), "scale=trunc(iw/2)*2:trunc(ih/2)*2,format=yuv420p");
    EXPECT_EQ(after(custom[0], "-crf"), "20");
    EXPECT_EQ(custom[0].mid(0, 4), QStringList({"-format_whitelist", "mov,matroska", "-i", "i"}));

    ExportSpec::Changes fps;
    fps.fps = 30;
    // The frame rate change comes first, so the blur and both scalings work only on frames that
    // are kept. The enlarged, blurred copy fills the frame and the whole picture is laid over its
    // centre.
    EXPECT_EQ(exportFilter(preset("youtube", true).copyWith(fps)),
              "fps=30,split=2[bg][fg];[bg]scale=1080:1920:force_original_aspect_ratio=increase,crop=1080:1920,"
              "gblur=sigma=40,eq=brightness=-0.06[bb];[fg]scale=1080:1920:force_original_aspect_ratio=decrease[ff];"
              "[bb][ff]overlay=(W-w)/2:(H-h)/2,setsar=1,format=yuv420p");
    ExportSpec::Changes pad;
    pad.fit = ExportFit::pad;
    EXPECT_EQ(exportFilter(preset("square").copyWith(pad)),
              "scale=1080:1080:force_original_aspect_ratio=decrease,pad=1080:1080:(ow-iw)/2:(oh-ih)/2:color=black,"
              "setsar=1,format=yuv420p");
    EXPECT_EQ(exportPath("/s/set1", "intro", "square"), "/s/set1/export/intro-square.mp4");
}

// The rate of another last pass after an overshoot: in proportion with a margin, always
// lower, and 0 once it falls below what the first rate allows.
TEST(VideoExportArgs, AnOvershootLowersTheRate)
{
    struct Case {
        int kbps;
        qint64 limit, size;
        int next;
    };
    // First row: 1063 × 1536000 / 1607169 is about 1015.9, and nine tenths of that is 914. In the
    // third the size is under the limit and the proportion would give 1000 again, so the result is
    // held one below the old rate. In the fourth 120 is too low to be worth a pass, and a size of
    // 0 gives no proportion to work from.
    for (const Case& c : std::vector<Case>{{1063, 1536000, 1607169, 914},
                                           {1063, 1536000, 1536001, 956},
                                           {1000, 1000000, 900000, 999}, // never the same rate again
                                           {200, 1000000, 1500000, 0},
                                           {1000, 1000000, 0, 0}})
        EXPECT_EQ(lowerVideoKbps(c.kbps, c.limit, c.size), c.next) << c.kbps << " " << c.size;
}

TEST(VideoExportRun, RealExportsHaveThePresetsShapeAndLeaveNoTemporaryFolder)
{
    QTemporaryDir dir;
    const QString set = testing_support::setFolderIn(dir.path());
    // A temporary folder of its own: exports of other tests running at the same time leave
    // theirs in the shared one for a while.
    QTemporaryDir ownTemp;
    const QByteArray savedTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", ownTemp.path().toLocal8Bit());
    // Declared after `ownTemp`, so it is destroyed first and the variable is restored before that
    // folder goes. It also runs when an ASSERT leaves the test early; otherwise later tests in
    // this process would inherit a deleted folder.
    const auto restoreTemp = qScopeGuard([&] {
        if (savedTemp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", savedTemp);
    });
    // The leftover check below looks in `QDir::tempPath()`, so it proves something only if the
    // variable really took effect.
    ASSERT_EQ(QDir::tempPath(), ownTemp.path());
    const QString source = QDir(set).filePath("src.mp4");
    ChildSpec make{"ffmpeg", {"-nostdin", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=10", "-f",
                              "lavfi", "-i", "sine=duration=10", "-shortest", "-pix_fmt", "yuv420p", source}};
    ASSERT_TRUE(await(ChildProcess::run(std::move(make), 60000)).ok());
    const QStringList before = QDir(QDir::tempPath()).entryList({"cf-export-*"});

    const QString output = exportPath(set, "intro", "telegram");
    VideoExport exp(smallTelegram(), source, output, 10, "export:s1");
    int changes = 0;
    EXPECT_EQ(await(exp.run([&] { ++changes; })), std::nullopt);
    // Two passes, and the last one again when the encoder overshot (it does on many cores).
    EXPECT_GE(changes, 2);
    // Bounds the repeats: two planned passes and at most two more for overshoots, with one
    // callback for each pass.
    EXPECT_LE(changes, 4);
    EXPECT_DOUBLE_EQ(exp.progress(), 1.0);
    EXPECT_GT(exp.size(), 0);
    EXPECT_LE(exp.size(), exportLimitBytes(1.5));
    ChildSpec probe{"ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                "stream=width,height,codec_name,pix_fmt", "-of", "csv=p=0", output}};
    // ffprobe prints the fields in its own order, not the requested one, so the codec comes first.
    // The 320×240 source has to arrive in the preset's 360×640 frame.
    EXPECT_EQ(await(ChildProcess::run(std::move(probe), 20000)).out.trimmed(), "h264,360,640,yuv420p");
    EXPECT_EQ(QDir(QDir::tempPath()).entryList({"cf-export-*"}), before);
    EXPECT_EQ(exp.job()->output, partial_files::of(output)); // the result check looked at the partial file
    // The partial name begins with a dot, so without `QDir::Hidden` a forgotten one would not be
    // listed and the check would pass wrongly.
    EXPECT_EQ(QDir(QDir(set).filePath("export")).entryList(QDir::Files | QDir::Hidden), QStringList{"intro-telegram.mp4"});

    // 0.001 comes to 1024 bytes for 4 seconds, about 2 kbit/s, which no rate can meet. The export
    // has to answer with "size" rather than produce a file over the limit.
    ExportSpec::Changes tiny;
    tiny.maxMb = 0.001;
    VideoExport impossible(preset("size").copyWith(tiny), source, output, 4, "export:s1");
    EXPECT_EQ(await(impossible.run()), QString("size"));
    VideoExport missing(preset("custom"), QDir(set).filePath("none.mp4"), exportPath(set, "x", "custom"), 4, "export:s1");
    // `value_or` turns an unexpected success into an empty string, so the expectation fails
    // instead of the test throwing.
    EXPECT_TRUE(await(missing.run()).value_or(QString()).contains("does not exist"));
}

// An overshoot runs the last pass again as a pass of its own: a 10-second clip given as 6
// seconds comes out far over its limit, and the lowered rate brings it under.
TEST(VideoExportRun, AnOvershotCopyIsMadeAgainUnderTheLimit)
{
    QTemporaryDir dir;
    const QString set = testing_support::setFolderIn(dir.path());
    const QString source = QDir(set).filePath("src.mp4");
    ChildSpec make{"ffmpeg", {"-nostdin", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=10",
                              "-pix_fmt", "yuv420p", source}};
    ASSERT_TRUE(await(ChildProcess::run(std::move(make), 60000)).ok());
    const QString output = exportPath(set, "intro", "telegram");
    VideoExport exp(smallTelegram(), source, output, 6, "export:s1");
    QStringList names;
    QList<double> progress;
    // The callback reads the job, so `run` must have set the job and its progress before calling
    // it. Names and progress are collected here because later passes overwrite them.
    EXPECT_EQ(await(exp.run([&] {
        names << exp.job()->name;
        progress << exp.progress();
    })),
              std::nullopt);
    // A fourth pass is allowed should the encoder overshoot once more.
    EXPECT_EQ(names.mid(0, 3), QStringList({"export intro-telegram.mp4 (1/2)", "export intro-telegram.mp4 (2/2)",
                                            "export intro-telegram.mp4 (3/3)"}));
    // Progress is finished passes over planned passes. The repeat raises the plan from two to
    // three, so the third starts at 2/3 rather than at 1.
    EXPECT_EQ(progress.mid(0, 3), QList<double>({0.0, 0.5, 2.0 / 3}));
    EXPECT_DOUBLE_EQ(exp.progress(), 1.0);
    EXPECT_GT(exp.size(), 0);
    EXPECT_LE(exp.size(), exportLimitBytes(1.5));
    EXPECT_EQ(QFileInfo(output).size(), exp.size());
}

TEST(VideoExportRun, AKilledOrFailedExportLeavesTheEarlierCopyAsItWas)
{
    QTemporaryDir dir;
    const QString set = testing_support::setFolderIn(dir.path());
    const QString source = QDir(set).filePath("src.mp4");
    ChildSpec make{"ffmpeg", {"-nostdin", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=60",
                              "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", source}};
    ASSERT_TRUE(await(ChildProcess::run(std::move(make), 60000)).ok());
    const QString output = exportPath(set, "intro", "youtube");
    // The partial file sits in the same folder as the output and differs only in name, so
    // finishing an export needs no copy between folders.
    const QString partial = partial_files::of(output);
    EXPECT_EQ(partial, QDir(set).filePath("export/.intro-youtube.tmp.mp4"));
    const QByteArray earlier = "the earlier export, kept whole";
    testing_support::writeFile(output, earlier);
    testing_support::writeFile(partial, "left by an export the program did not live to finish");

    // Killed while it writes: a 60-second source drawn at 1080p takes a while.
    VideoExport exp(preset("youtube"), source, output, 60, "export:s1");
    // The task starts running at this call and is kept in a variable, so the test can cancel the
    // job while it is under way and collect the result afterwards.
    QCoro::Task<std::optional<QString>> running = exp.run();
    ASSERT_TRUE(spinUntil([&] {
        return exp.job() && exp.job()->hasProcess() && !exp.job()->time.isEmpty() && QFileInfo(partial).size() > 0;
    }, 60000));
    // The cancel is awaited first, then the export itself, so the file checks below run after both
    // have ended.
    await(RenderQueue::instance().cancel(exp.job()));
    EXPECT_EQ(await(std::move(running)), QString("canceled"));
    EXPECT_EQ(testing_support::readFile(output), earlier);
    EXPECT_FALSE(QFileInfo::exists(partial));

    // Failed: a source that is not a video.
    VideoExport broken(preset("youtube"), QDir(set).filePath("export/intro-youtube.mp4"), output, 60, "export:s1");
    // The source here is the earlier copy itself, which holds plain text, so ffmpeg starts and
    // then exits with an error. This takes another path than a missing source, which is refused
    // with words of its own.
    EXPECT_EQ(await(broken.run()), QString("process exited with code 1"));
    EXPECT_EQ(testing_support::readFile(output), earlier);
    EXPECT_FALSE(QFileInfo::exists(partial));
}

// The export writes only inside the set: a dangling link at the partial name is removed as a
// link, not written through; an export folder or a source linked out is refused.
TEST(VideoExportRun, WritesOnlyInsideTheSet)
{
    QTemporaryDir dir;
    const QString set = testing_support::setFolderIn(dir.path());
    QTemporaryDir outside;
    const QString source = QDir(set).filePath("video/main.mp4");
    QDir().mkpath(QDir(set).filePath("video"));
    ChildSpec make{"ffmpeg", {"-nostdin", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-pix_fmt",
                              "yuv420p", source}};
    ASSERT_TRUE(await(ChildProcess::run(std::move(make), 60000)).ok());
    const QString output = exportPath(set, "main", "custom");
    QDir().mkpath(QDir(set).filePath("export"));
    // The link's target does not exist, so a program opening the partial name for writing would
    // create `made.mp4` outside the set.
    ASSERT_TRUE(QFile::link(outside.filePath("made.mp4"), partial_files::of(output)));
    VideoExport exp(preset("custom"), source, output, 1, "export:s1");
    EXPECT_EQ(await(exp.run()), std::nullopt);
    // `isFile` follows links, so the second condition is needed to show that the output is a file
    // of its own.
    EXPECT_TRUE(QFileInfo(output).isFile() && !QFileInfo(output).isSymLink());
    EXPECT_TRUE(QDir(outside.path()).isEmpty());

    QDir(QDir(set).filePath("export")).removeRecursively();
    ASSERT_TRUE(QFile::link(outside.path(), QDir(set).filePath("export")));
    VideoExport linkedOut(preset("custom"), source, output, 1, "export:s1");
    EXPECT_TRUE(await(linkedOut.run()).value_or(QString()).contains("link")) << "refused";
    EXPECT_TRUE(QDir(outside.path()).isEmpty());

    // Removes the link itself, not the folder it points to. The source then moves outside with a
    // link left in its place, so only the source breaks the rule in the last case.
    QFile::remove(QDir(set).filePath("export"));
    QFile::rename(source, outside.filePath("private.mp4"));
    ASSERT_TRUE(QFile::link(outside.filePath("private.mp4"), source));
    VideoExport foreign(preset("custom"), source, output, 1, "export:s1");
    EXPECT_TRUE(await(foreign.run()).value_or(QString()).contains("is a link"));
    EXPECT_FALSE(QFileInfo::exists(output));
}
