// Copies of a video for upload: the probe reading, the bitrates, and (label slow, on real
// ffmpeg through the render queue) the shrunk and story copies.
#include "app/core/child_process.h"
#include "app/services/promo/render/render_queue.h"
#include "app/services/publish/publish_errors.h"
#include "app/services/publish/platforms/upload_copies.h"
#include "testing/settings_in.h"
#include "testing/stored_set.h"
#include "testing/base/test_support.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace core;
using namespace promo;
using namespace publish;

using testing_support::await;

namespace {

std::optional<VideoInfo> probeOf(const char* json)
{
    return UploadCopies::readProbe(QByteArray(json));
}

// A file of `size` random bytes.
void randomFile(const QString& path, qint64 size)
{
    // The buffer starts uninitialized because the next call fills it. fillRange counts 32-bit
    // words, not bytes, hence size / 4: a size of 4096 takes 1024 draws.
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    testing_support::writeFile(path, bytes);
}

} // namespace

// Width and height come out as the picture is shown, not as it is stored: a quarter turn swaps
// them, so 1920x1080 with -90 reads as 1080x1920 and 640x360 with 270 as 360x640, while 180 leaves
// them alone. A duration that is absent or not a number becomes 0 and the probe still counts; an
// absent width or stream gives no result at all.
TEST(UploadCopiesPieces, ProbeOutputIsRead)
{
    // Besides the turns, the rows hold odd shapes: a side data list with a string and an object
    // without a rotation around the useful entry, a width written as 640.0, and text that is no
    // JSON.
    const struct {
        const char* json;
        std::optional<VideoInfo> info;
    } cases[] = {
        {R"({"streams":[{"width":1920,"height":1080}],"format":{"duration":"12.5"}})", VideoInfo{1920, 1080, 12.5}},
        {R"({"streams":[{"width":1920,"height":1080,"side_data_list":[{"rotation":-90}]}],"format":{"duration":"3"}})",
         VideoInfo{1080, 1920, 3}},
        {R"({"streams":[{"width":1920,"height":1080,"side_data_list":["odd",{"rotation":180},{"other":1}]}]})",
         VideoInfo{1920, 1080, 0}},
        {R"({"streams":[{"width":640.0,"height":360,"side_data_list":[{"rotation":270}]}],"format":{"duration":"N/A"}})",
         VideoInfo{360, 640, 0}},
        {R"({"streams":[{"width":640,"height":360}],"format":{}})", VideoInfo{640, 360, 0}},
        {R"({"streams":[{"height":360}],"format":{"duration":"3"}})", std::nullopt},
        {R"({"streams":[],"format":{"duration":"3"}})", std::nullopt},
        {R"({"format":{"duration":"3"}})", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UploadCopies::readProbe(QByteArray(c.json)), c.info) << c.json;
    EXPECT_EQ(probeOf("[]"), std::nullopt);
}

// The first bitrate falls as the argument grows, but not without end: a thirtieth of the value for
// 100 would be about 122, yet 3000 gives 150. A further try starts from the bitrate used before
// and comes out lower, 3653 going to 2815 here.
TEST(UploadCopiesPieces, BitratesAndFolder)
{
    EXPECT_EQ(UploadCopies::firstBitrate(100), 3653);
    EXPECT_EQ(UploadCopies::firstBitrate(3000), 150);
    EXPECT_EQ(UploadCopies::firstBitrate(20), 18779);
    EXPECT_EQ(UploadCopies::nextBitrate(3653, 60000000), 2815);
    EXPECT_EQ(QDir::fromNativeSeparators(UploadCopies::deliveryFolder("/sets/s1", "telegram")),
              "/sets/s1/delivery/telegram");
}

// A copy's name, and the partial name it is rendered to, fit the 255 bytes of a file name:
// a long base is shortened (never inside a character), the hash and the ending kept.
TEST(UploadCopiesPieces, LongNamesAreShortenedToFit)
{
    const QString folder = "/p/.clipforgenorvik/sets/s1/delivery/vk";
    // Three bases: 250 one-byte letters, 125 letters of two UTF-8 bytes each (also 250 bytes), and
    // a short one. The first two would fit a file name with only .mp4 added, 254 bytes, but leave
    // no room for the hash and the partial ending, so they must be cut. Counting characters
    // instead of bytes would miss the second.
    for (const QString& base : {QString(250, u'a'), QString(125, QChar(0x0416)), QString(40, u'b')}) {
        for (const QString& copy : {UploadCopies::shrunkPath("/v/" + base + ".mp4", folder),
                                    UploadCopies::storyPath("/v/" + base + ".mp4", folder)}) {
            const QString name = QFileInfo(copy).fileName();
            // chopped(4) takes off .mp4, and .partial.mp4 is 12 bytes, so the partial name is 8
            // bytes longer than the final one. A final name may therefore take at most 247 bytes.
            const QString partial = name.chopped(4) + ".partial.mp4";
            EXPECT_LE(partial.toUtf8().size(), 255) << name.toStdString();
            EXPECT_TRUE(name.endsWith(".mp4"));
            EXPECT_TRUE(QString::fromUtf8(name.toUtf8()) == name); // whole characters
            EXPECT_EQ(QFileInfo(copy).path(), folder);
        }
    }
    // A short name is kept whole; two long ones that differ only at their end still differ.
    EXPECT_TRUE(QFileInfo(UploadCopies::shrunkPath("/v/clip.mp4", folder)).fileName().startsWith("clip-"));
    EXPECT_NE(UploadCopies::shrunkPath("/v/" + QString(250, u'a') + "1.mp4", folder),
              UploadCopies::shrunkPath("/v/" + QString(250, u'a') + "2.mp4", folder));
}

// Real ffmpeg through the program-wide render queue; run by the slow test entry.
class UploadCopiesMedia : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp and the test body is then not run. The switch is asked
        // first, so an ordinary run stops here before it looks for the tools or loads settings.
        if (qEnvironmentVariable("CF_PUBLISH_MEDIA_TESTS") != u"1")
            GTEST_SKIP() << "run by app_publish_media_tests";
        if (QStandardPaths::findExecutable("ffmpeg").isEmpty() || QStandardPaths::findExecutable("ffprobe").isEmpty())
            GTEST_SKIP() << "ffmpeg or ffprobe missing";
        AppSettings::instance().load(testing_support::settingsIn(dir.path()));
        folder = testing_support::setFolderIn(dir.path()) + "/delivery/telegram";
    }

    // A lavfi clip; `extra` goes before the output path.
    QString clip(const QString& name, const QString& video, const QStringList& extra = {})
    {
        const QString path = dir.filePath(name);
        // The noise source has no end of its own, so -shortest stops the clip with the video,
        // whose d= gives the length. What is in `extra` stands after both inputs, which makes it
        // apply to the output: codecs, bitrate, container settings.
        QStringList args{"-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i", video,
                         "-f", "lavfi", "-i", "anoisesrc=a=0.2", "-shortest"};
        args << extra << path;
        const ChildResult made = await(ChildProcess::run(ChildSpec{"ffmpeg", args}, 120000));
        // An ASSERT needs a function that returns void, so a failed ffmpeg is only recorded here
        // and the caller goes on with the path.
        EXPECT_TRUE(made.ok()) << made.err.constData();
        return path;
    }

    // The queue is one for the whole program and finished jobs stay listed, so tests compare this
    // count before and after a call and don't expect a fixed number.
    qsizetype jobCount() const { return RenderQueue::instance().jobs().size(); }

    QTemporaryDir dir;
    QString folder;
    const QString tag = "publish:/sets/s1";
};

// The limit is inclusive: a file of exactly sizeLimit bytes comes back under its own path, with no
// job queued and no delivery folder made, even though it is not a video. One byte more needs
// compressing, which needs a length; the caller passes 0 and the probe reads nothing, so the call
// fails for good and queues no job.
TEST_F(UploadCopiesMedia, SmallFileIsSentAsItIs)
{
    const QString exact = dir.filePath("exact.mp4");
    randomFile(exact, UploadCopies::sizeLimit);
    const qsizetype before = jobCount();
    EXPECT_EQ(await(UploadCopies::fitVideo(exact, folder, tag, 0)), exact);
    EXPECT_EQ(jobCount(), before);
    EXPECT_FALSE(QDir(folder).exists());

    // One byte more, not a video and no length known: nothing to compress with.
    const QString noise = dir.filePath("noise.mp4");
    randomFile(noise, UploadCopies::sizeLimit + 1);
    EXPECT_EQ(await(UploadCopies::probeVideo(noise)), std::nullopt);
    const std::optional<PublishError> error =
        testing_support::errorOf<PublishError>(UploadCopies::fitVideo(noise, folder, tag, 0));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), "The video is larger than the platform accepts, and there is no ffprobe to learn "
                                "its length — it cannot be compressed.");
    EXPECT_FALSE(error->retryable());
    EXPECT_EQ(jobCount(), before);
}

TEST_F(UploadCopiesMedia, LargeVideoIsShrunkReusedAndRedoneAfterATouch)
{
    // A noisy webm; reserved index space lifts it above the limit without minutes of encoding.
    const QString source = clip("noisy.webm", "testsrc2=s=320x240:r=25:d=4,noise=alls=40:allf=t+u",
                                {"-c:v", "libvpx", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "2M",
                                 "-c:a", "libopus", "-reserve_index_space", "52000000"});
    // Below the limit the source itself would be returned and nothing after this would test an
    // encode, so the test stops here.
    ASSERT_GT(QFileInfo(source).size(), UploadCopies::sizeLimit);

    // The 0 leaves the length to be learnt from the file; the later calls pass the known 4
    // seconds.
    const QString target = await(UploadCopies::fitVideo(source, folder, tag, 0));
    EXPECT_EQ(target, UploadCopies::shrunkPath(source, folder));
    EXPECT_LE(QFileInfo(target).size(), UploadCopies::sizeLimit);
    const RenderJobPtr job = RenderQueue::instance().jobs().last();
    EXPECT_EQ(job->tag, tag);
    EXPECT_EQ(job->name, "compress for the platform: noisy.webm");
    const ChildResult codecs = await(ChildProcess::run(
        ChildSpec{"ffprobe", {"-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", target}}, 30000));
    EXPECT_EQ(QString::fromUtf8(codecs.out).split('\n', Qt::SkipEmptyParts), QStringList({"h264", "aac"}));

    const qsizetype before = jobCount();
    EXPECT_EQ(await(UploadCopies::fitVideo(source, folder, tag, 4)), target);
    EXPECT_EQ(jobCount(), before);

    // A newer source is encoded again; cancelling that job in the queue ends the call.
    QFile touched(source);
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    // Five seconds ahead puts the source's time past that of the copy just written, without
    // waiting for the clock.
    ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    touched.close();
    // Not awaited: the job has to be in the queue as soon as the call returns, since the next
    // lines count it and cancel it through the queue. The handle is then moved into errorOf, which
    // gives the error the cancel ended it with.
    auto again = UploadCopies::fitVideo(source, folder, tag, 4);
    ASSERT_EQ(jobCount(), before + 1);
    await(RenderQueue::instance().cancel(RenderQueue::instance().jobs().last()));
    const std::optional<PublishError> error = testing_support::errorOf<PublishError>(std::move(again));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->message().startsWith("Could not compress the video to the platform limit: "));
    EXPECT_TRUE(error->message().endsWith("canceled")) << error->message().toStdString();
    // What the cancelled job wrote is gone; the next call encodes anew, and its copy is whole.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList({QFileInfo(target).fileName()}));
    EXPECT_EQ(await(UploadCopies::fitVideo(source, folder, tag, 4)), target);
    EXPECT_EQ(jobCount(), before + 2);
    const std::optional<VideoInfo> redone = await(UploadCopies::probeVideo(target));
    ASSERT_TRUE(redone);
    EXPECT_NEAR(redone->duration, 4, 0.2);
}

// Two sources named clip, one .mkv and one .webm, go to the same folder, so the story name must
// depend on more than the base name. The 20 second source is cut to 15 and the 5 second one keeps
// its length.
TEST_F(UploadCopiesMedia, ACancelledStoryLeavesNothingAndSameNamesKeepTheirOwn)
{
    const QString longClip = clip("clip.mkv", "testsrc2=s=640x360:r=25:d=20", {"-c:v", "mpeg4", "-c:a", "aac"});
    const QString shortClip = clip("clip.webm", "testsrc2=s=320x180:r=25:d=5",
                                   {"-c:v", "libvpx", "-deadline", "realtime", "-c:a", "libopus"});
    // Cancelled once ffmpeg has begun writing.
    auto cut = UploadCopies::storyCut(longClip, folder, tag);
    // True once some file in the folder has bytes in it. Waiting for that makes the cancel hit a
    // running ffmpeg with output on disk, which is the case where there is something to remove.
    const auto written = [&] {
        for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files))
            if (file.size() > 0)
                return true;
        return false;
    };
    ASSERT_TRUE(testing_support::spinUntil(written, 60000));
    await(RenderQueue::instance().cancel(RenderQueue::instance().jobs().last()));
    ASSERT_TRUE(testing_support::errorOf<PublishError>(std::move(cut)));
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());

    const qsizetype before = jobCount();
    const QString longStory = await(UploadCopies::storyCut(longClip, folder, tag));
    EXPECT_EQ(jobCount(), before + 1);
    const QString shortStory = await(UploadCopies::storyCut(shortClip, folder, tag));
    EXPECT_NE(longStory, shortStory);
    const std::optional<VideoInfo> longInfo = await(UploadCopies::probeVideo(longStory));
    const std::optional<VideoInfo> shortInfo = await(UploadCopies::probeVideo(shortStory));
    ASSERT_TRUE(longInfo && shortInfo);
    EXPECT_NEAR(longInfo->duration, 15, 0.2);
    EXPECT_NEAR(shortInfo->duration, 5, 0.2);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);
}

TEST_F(UploadCopiesMedia, StoryCutsAndProbes)
{
    const QString longClip = clip("clip.mov", "testsrc2=s=640x360:r=25:d=20", {"-c:v", "mpeg4", "-c:a", "aac"});
    const QString story = await(UploadCopies::storyCut(longClip, folder, tag));
    EXPECT_EQ(story, UploadCopies::storyPath(longClip, folder));
    EXPECT_EQ(RenderQueue::instance().jobs().last()->name, "story: clip.mov");
    const std::optional<VideoInfo> info = await(UploadCopies::probeVideo(story));
    ASSERT_TRUE(info);
    // The 640x360 landscape source comes out as a 720x1280 portrait frame, and further down its 25
    // frames a second as 30.
    EXPECT_EQ(info->width, 720);
    EXPECT_EQ(info->height, 1280);
    EXPECT_NEAR(info->duration, 15, 0.2);
    const ChildResult rate = await(ChildProcess::run(
        ChildSpec{"ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=r_frame_rate",
                              "-of", "csv=p=0", story}},
        30000));
    EXPECT_EQ(rate.out.trimmed(), "30/1");

    // Reused while newer than its source.
    const qsizetype before = jobCount();
    EXPECT_EQ(await(UploadCopies::storyCut(longClip, folder, tag)), story);
    EXPECT_EQ(jobCount(), before);

    const QString shortClip = clip("short.mp4", "testsrc2=s=320x180:r=25:d=5");
    const std::optional<VideoInfo> shortStory = await(UploadCopies::probeVideo(await(UploadCopies::storyCut(shortClip, folder, tag))));
    ASSERT_TRUE(shortStory);
    EXPECT_NEAR(shortStory->duration, 5, 0.2);

    // A landscape frame stored with a -90 rotation shows as portrait.
    const QString turned = dir.filePath("turned.mp4");
    // -c copy leaves the stored 320x180 frames as they are and only the tag says they are turned,
    // so 180x320 can come only from the probe applying the rotation.
    const ChildResult rotate = await(ChildProcess::run(
        ChildSpec{"ffmpeg", {"-nostdin", "-y", "-loglevel", "error", "-i", shortClip, "-c", "copy",
                             "-metadata:s:v:0", "rotate=-90", turned}},
        60000));
    ASSERT_TRUE(rotate.ok()) << rotate.err.constData();
    const std::optional<VideoInfo> portrait = await(UploadCopies::probeVideo(turned));
    ASSERT_TRUE(portrait);
    EXPECT_EQ(portrait->width, 180);
    EXPECT_EQ(portrait->height, 320);
}
