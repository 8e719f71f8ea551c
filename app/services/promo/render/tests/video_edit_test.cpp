// Re-rendering through the real render queue and the installed framegrab with real
// ffmpeg, and the pieces of it that read the tool's answers.
#include "app/core/app_settings.h"
#include "app/core/child_process.h"
#include "app/data/project_store.h"
#include "app/services/promo/render/recipe_preview.h"
#include "app/services/promo/render/render_queue.h"
#include "app/services/promo/render/video_edit.h"
#include "support/json.h"
#include "testing/base/planted_links.h"
#include "testing/settings_in.h"
#include "testing/stored_set.h"
#include "testing/base/test_support.h"
#include "testing/video_edit_project.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QLockFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace data;
using namespace models;
using namespace promo;

using support::Json;
using testing_support::await;
using testing_support::readFile;
using testing_support::spinUntil;
using testing_support::writeFile;

namespace {

// Gives the job nothing but a log tail, so the progress can come only from its lines; the job
// never enters the queue.
double progressWith(const QStringList& lines)
{
    RenderJob job;
    job.logTail = lines;
    return VideoEdit::progressOf(job);
}

} // namespace

TEST(VideoEditPieces, ProgressIsReadFromTheNewestRebuildLine)
{
    EXPECT_DOUBLE_EQ(progressWith({}), 0);
    // The newest line is noise, so the reader has to look further back for a rebuild line. The
    // last one, 6.0 of 8, gives 0.75; taking the first would give 0.25.
    EXPECT_DOUBLE_EQ(progressWith({"rebuild: 2.0 of 8 s", "rebuild: 6.0 of 8 s", "ffmpeg noise"}),
                     0.75);
    // 30 of 20 would be 1.5; progress is capped at 1.
    EXPECT_DOUBLE_EQ(progressWith({"rebuild: 30 of 20 s"}), 1);
    // A total of zero must not be divided by; it counts as no progress.
    EXPECT_DOUBLE_EQ(progressWith({"rebuild: 3 of 0 s"}), 0);
}

TEST(VideoEditPieces, VersionsAnswerIsReadLeniently)
{
    // Three elements go in and two versions come out: the bare 3 is no object and is dropped,
    // while the object with the wrong types is kept with fallback values.
    const QList<RecipeVersion> versions = VideoEdit::parseVersions(
        R"( [{"name":"20261215-101500","at":"2026-12-15T10:15:00.250Z","size":2048.9,"video":"video/main.mp4"},
             3, {"name":7,"at":"yesterday"}] )");
    ASSERT_EQ(versions.size(), 2);
    EXPECT_EQ(versions[0].name, "20261215-101500");
    // The trailing Z makes the time UTC. QDateTime compares instants, so the parsed value may be
    // held in another time zone and still be equal.
    EXPECT_EQ(versions[0].at, QDateTime(QDate(2026, 12, 15), QTime(10, 15, 0, 250), Qt::UTC));
    // The fraction is cut off, not rounded: 2048.9 becomes 2048, not 2049.
    EXPECT_EQ(versions[0].size, 2048);
    EXPECT_EQ(versions[1].name, "7");
    // A date that can't be read becomes the start of the year 2000 in local time, and the entry
    // stays in the list; its absent size counts as 0.
    EXPECT_EQ(versions[1].at, QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
    EXPECT_EQ(versions[1].size, 0);
    // An object where the array should be, and text that is no JSON at all, both give an empty
    // list and no error.
    EXPECT_TRUE(VideoEdit::parseVersions(R"({"name":"x"})").isEmpty());
    EXPECT_TRUE(VideoEdit::parseVersions("not json").isEmpty());
}

TEST(VideoEditPieces, ManifestDurationIsPatchedOnlyForTheRenderedFile)
{
    QTemporaryDir tmp;
    const QDir set(testing_support::setFolderIn(tmp.path()));
    const QString manifest = set.filePath("manifest.json");
    // The entry "odd" is a string among objects: the search for the file has to step over it, and
    // the rewrite has to keep it.
    writeFile(manifest, R"({"status":"done","video":{"file":"video/main.mp4","duration":40},)"
                        R"("shorts":[{"file":"video/s1.mp4","duration":12},"odd"],"extra":[1,2]})");
    // The file is passed as an absolute path but stands in the manifest relative to the set, so it
    // is matched through the set's folder. 41.237 is stored with two decimals, as 41.24.
    VideoEdit::patchManifest(set.path(), set.filePath("video/s1.mp4"), 41.237);
    const Json patched = *support::parseJson(readFile(manifest));
    EXPECT_EQ(patched["shorts"][0]["duration"], 41.24);
    EXPECT_EQ(patched["video"]["duration"], 40);
    EXPECT_EQ(patched["shorts"][1], "odd");
    // The file is written indented by two spaces with a newline at its end; "extra", the last key,
    // closes with its bracket just before the final brace.
    EXPECT_TRUE(readFile(manifest).endsWith("\n  ]\n}\n"));
    EXPECT_EQ(QByteArray(patched.begin().key().c_str()), "status"); // key order kept

    const QByteArray before = readFile(manifest);
    // A duration of 0 and a file the manifest doesn't list are both ignored. Comparing the raw
    // bytes also catches a change in layout.
    VideoEdit::patchManifest(set.path(), set.filePath("video/s1.mp4"), 0);
    VideoEdit::patchManifest(set.path(), set.filePath("video/other.mp4"), 9);
    EXPECT_EQ(readFile(manifest), before);

    // A manifest that can't be parsed keeps its content; it is not replaced with a fresh one.
    writeFile(manifest, "{broken");
    VideoEdit::patchManifest(set.path(), set.filePath("video/main.mp4"), 9);
    EXPECT_EQ(readFile(manifest), "{broken");
}

TEST(VideoEditPieces, ManifestPatchIsNeverWrittenThroughALink)
{
    QTemporaryDir tmp, outsideDir;
    const QDir set(testing_support::setFolderIn(tmp.path()));
    const testing_support::Outside outside(outsideDir.path());
    const QString manifest = set.filePath("manifest.json");
    // Raised before each call, so every kind of link is tested with a duration of its own: 2, then
    // 3 and so on.
    double duration = 1;
    for (const auto kind : testing_support::allLinkKinds()) {
        writeFile(manifest, R"({"video":{"file":"video/main.mp4","duration":40}})");
        // The link sits at the manifest's name plus ".tmp", beside it. Whatever is found there,
        // the manifest must still get its new duration and the file outside must not be written.
        outside.plant(manifest + ".tmp", kind);
        VideoEdit::patchManifest(set.path(), set.filePath("video/main.mp4"), ++duration);
        EXPECT_EQ((*support::parseJson(readFile(manifest)))["video"]["duration"], duration);
        EXPECT_TRUE(outside.untouched()) << testing_support::linkKindName(kind);
    }
    // A manifest that is itself a link is read but not replaced.
    QFile::remove(manifest);
    // The content behind the link is valid and lists the very file being patched, so the link is
    // the only reason left for the patch not to be written.
    outside.plant(manifest, testing_support::LinkKind::file);
    testing_support::writeFile(outside.file(), R"({"video":{"file":"video/main.mp4","duration":40}})");
    VideoEdit::patchManifest(set.path(), set.filePath("video/main.mp4"), 9);
    EXPECT_EQ(readFile(outside.file()), R"({"video":{"file":"video/main.mp4","duration":40}})");
    EXPECT_TRUE(QFileInfo(manifest).isSymLink());
}

TEST(VideoEditPieces, SettledCompletesAtOnceForJobsWithoutAfterWork)
{
    auto job = std::make_shared<RenderJob>();
    job->id = "not-a-rebuild";
    // Neither a job that no rebuild made nor a null job has anything to wait for; a future that
    // stayed open here would leave await hanging.
    await(VideoEdit::settled(job));
    await(VideoEdit::settled(nullptr));
    SetVideo video;
    video.setId = "s1";
    video.vid = "main";
    EXPECT_EQ(VideoEdit::tagOf(video), "edit:s1/main");
}

TEST(VideoEditPieces, UnfinishedFilesStayWhileAJobOfTheSetRuns)
{
    QTemporaryDir tmp;
    const QDir dir(testing_support::setFolderIn(tmp.path()));
    SetVideo video;
    video.setId = "s1";
    video.vid = "main";
    video.file = dir.filePath("video/main.mp4");
    // The partial file lies beside the finished one, under its base name with a leading dot and
    // ".tmp" before the suffix.
    const QString left = dir.filePath("video/.main.tmp.mp4");
    writeFile(left, "partial");
    RenderSubmitOptions sleep;
    // Long enough to keep each job active during its check; the jobs are canceled, so the test
    // never waits the 30 seconds.
    sleep.command = "sleep 30";
    // The video's own rebuild, an export of its set and a tag that ends in the set's id after "::"
    // each have to hold back the removal.
    for (const QString tag : {"edit:s1/main", "export:s1", "/p::s1"}) {
        const RenderJobPtr job = RenderQueue::instance().submit(std::nullopt, dir.path(), {}, tag, sleep);
        EXPECT_TRUE(VideoEdit::removeUnfinished(dir.path(), video).isEmpty()) << tag.toStdString();
        await(RenderQueue::instance().cancel(job));
        // The job has to be over before the next round, or it would still protect the file and the
        // next tag would not be tested on its own.
        ASSERT_TRUE(spinUntil([&] { return !job->isActive(); }));
    }
    // This job is active and was given the same folder, but its tag names set s2, so it protects
    // nothing: the tag decides, not the folder.
    const RenderJobPtr other = RenderQueue::instance().submit(std::nullopt, dir.path(), {}, "export:s2", sleep);
    // The answer lists the paths that were removed; the empty lists above mean that nothing was
    // touched.
    EXPECT_EQ(VideoEdit::removeUnfinished(dir.path(), video), QStringList{left});
    EXPECT_FALSE(QFileInfo::exists(left));
    await(RenderQueue::instance().cancel(other));
}

// Adds to the project fixture one complete rebuild, from the request to the updated record. The
// fixture's own `video` keeps the state from before any render, which some tests use to compare or
// to put back.
class VideoEditRun : public testing_support::VideoEditProject {
protected:
    // Queues a rebuild, waits for its after-work and returns the record read anew from the store.
    // The member `video` is not updated, so callers must use the returned value to see the new
    // file, poster and duration.
    SetVideo rebuildAndSettle(const Recipe& recipe, RenderStatus expected = RenderStatus::done)
    {
        const RenderJobPtr job = await(VideoEdit::rebuild(ProjectStore::of(project), project, set, video, recipe));
        EXPECT_TRUE(job);
        // ASSERT_TRUE can't be used in a function that returns a value, so a missing job is
        // reported above and left here before it is dereferenced.
        if (!job)
            return video;
        EXPECT_EQ(job->tag, "edit:s1/main");
        // The job may already have ended by now, so what is expected depends on its state at this
        // moment.
        EXPECT_EQ(VideoEdit::activeJob(video), job->isActive() ? job : nullptr);
        // Waiting for the job's end alone would be too early: the record and the manifest are
        // brought up to date by the after-work that follows it.
        await(VideoEdit::settled(job));
        EXPECT_EQ(job->status, expected) << job->error.toStdString() << "\n"
                                         << job->logTail.join('\n').toStdString();
        EXPECT_FALSE(VideoEdit::activeJob(video));
        return *ProjectStore::of(project).video(set.id, "main");
    }

};

TEST_F(VideoEditRun, RebuildUpdatesRecordAndManifestAndVersionsRestore)
{
    const Recipe first = writeRecipe("First caption");
    const SetVideo rendered = rebuildAndSettle(first);
    const QString out = QDir(set.dir).filePath("video/main.mp4");
    EXPECT_EQ(rendered.file, out);
    EXPECT_EQ(rendered.poster, QDir(set.dir).filePath("video/main.jpg"));
    EXPECT_TRUE(QFileInfo::exists(rendered.poster));
    EXPECT_NEAR(rendered.duration, first.length(), 0.1); // 7.5 s of output, to a frame
    const Json manifest = *support::readJsonFile(QDir(set.dir).filePath("manifest.json"), 64 << 20);
    // The record keeps the probed duration in full, the manifest only two decimals, so the
    // record's value is rounded before comparing.
    EXPECT_EQ(manifest["video"]["duration"], std::round(rendered.duration * 100) / 100);
    EXPECT_EQ(manifest["shorts"][0]["duration"], 3);
    // The first render had no earlier one to put away, so there is no version yet.
    EXPECT_TRUE(await(VideoEdit::versions(project, set.dir, rendered)).isEmpty());

    // The second render puts the first aside as a version; the list holds what was replaced, not
    // the current video.
    rebuildAndSettle(writeRecipe("Second caption"));
    const QList<RecipeVersion> kept = await(VideoEdit::versions(project, set.dir, rendered));
    ASSERT_EQ(kept.size(), 1);
    EXPECT_GT(kept[0].size, 0);
    EXPECT_LT(qAbs(kept[0].at.secsTo(QDateTime::currentDateTime())), 120);

    // No value means success; a failed restore answers with the reason as text.
    EXPECT_EQ(await(VideoEdit::restore(project, set.dir, rendered, kept[0].name)), std::nullopt);
    // The recipe goes back together with the video. It is loaded from disk again because the
    // restore changes the file, not the objects held here.
    EXPECT_EQ(Recipe::load(video.recipe)->json()["texts"][0]["text"], "First caption");
    const QList<RecipeVersion> after = await(VideoEdit::versions(project, set.dir, rendered));
    ASSERT_EQ(after.size(), 1); // the second rendering became the version
    EXPECT_NE(after[0].name, kept[0].name);

    // An unknown version is answered with a message that names it, not with an exception.
    const std::optional<QString> missing = await(VideoEdit::restore(project, set.dir, rendered, "no-such"));
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->contains("no-such")) << missing->toStdString();
}

// A recipe path that is a link or a pipe is handed to framegrab neither for its versions
// nor for a restore, which write beside the recipe: here in another set the link leads to.
TEST_F(VideoEditRun, VersionsAndRestoreRefuseARecipeThatIsALinkOrAPipe)
{
    const Recipe recipe = writeRecipe("Caption");
    const QString other = dir.filePath("other");
    const QString target = QDir(other).filePath("work/main/recipe.json");
    // The other set gets a real recipe and, below, a video, so a run that followed the link would
    // find something to work on and leave traces.
    ASSERT_TRUE(recipe.save(target));
    QDir().mkpath(QDir(other).filePath("video"));
    ASSERT_TRUE(QFile::copy(QDir(set.dir).filePath("work/main/source.mp4"), QDir(other).filePath("video/main.mp4")));
    ASSERT_TRUE(QFile::remove(video.recipe));
    ASSERT_TRUE(QFile::link(target, video.recipe));

    EXPECT_TRUE(await(VideoEdit::versions(project, set.dir, video)).isEmpty());
    const std::optional<QString> linked = await(VideoEdit::restore(project, set.dir, video, "any"));
    ASSERT_TRUE(linked);
    EXPECT_TRUE(linked->contains("is a link")) << linked->toStdString();
    // No versions folder beside the target and an unchanged recipe there show that nothing was
    // done through the link.
    EXPECT_FALSE(QFileInfo::exists(QDir(other).filePath("work/main/.versions")));
    EXPECT_EQ(readFile(target), recipe.fileText());

    ASSERT_TRUE(QFile::remove(video.recipe));
    // Opening a pipe for reading blocks until someone writes to it, and nobody does here: the kind
    // of file has to be checked before it is opened. The link is removed first because mkfifo
    // fails on a name that is taken.
    ASSERT_EQ(::mkfifo(QFile::encodeName(video.recipe).constData(), 0600), 0);
    EXPECT_TRUE(await(VideoEdit::versions(project, set.dir, video)).isEmpty());
    const std::optional<QString> piped = await(VideoEdit::restore(project, set.dir, video, "any"));
    ASSERT_TRUE(piped);
    EXPECT_TRUE(piped->contains("not a regular file")) << piped->toStdString();
}

TEST_F(VideoEditRun, OutputOutsideTheSetIsNeverWrittenAndKeepsTheRecord)
{
    const RenderJobPtr job = await(VideoEdit::rebuild(ProjectStore::of(project), project, set, video,
                                                      writeRecipe("Caption", "../../escaped.mp4")));
    ASSERT_TRUE(job);
    // The rebuild is still queued and fails as a job; its output stays empty because the recipe
    // names no place inside the set.
    EXPECT_TRUE(job->output.isEmpty());
    await(VideoEdit::settled(job));
    EXPECT_EQ(job->status, RenderStatus::failed);
    EXPECT_FALSE(QFileInfo::exists(QDir(set.dir).filePath("../../escaped.mp4")));
    // Compares the whole record: a failed render must not change any of its fields.
    EXPECT_EQ(*ProjectStore::of(project).video(set.id, "main"), video);
}

TEST_F(VideoEditRun, PreviewAnswersFramesOfTheRealComposition)
{
    writeRecipe("Caption");
    RecipePreview preview(project, video.recipe, set.dir);
    await(preview.start());
    preview.seek(1.5);
    // The frame arrives some time after the seek. An error ends the wait too, so that the next
    // check shows its text instead of a bare timeout.
    ASSERT_TRUE(spinUntil([&] { return preview.frame().has_value() || !preview.error().isEmpty(); }, 20000));
    EXPECT_EQ(preview.error(), "");
    EXPECT_TRUE(preview.frame()->startsWith("\xFF\xD8")); // JPEG
    EXPECT_DOUBLE_EQ(preview.frameTime(), 1.5);
    preview.dispose();
}

// The program was killed between a render's end and its after-work: the render's files
// are newer than the manifest, the record and the manifest still tell of the old video.
// The next start's repair probes the new file and brings both up to date; once they are,
// a stale record is left as it is (the manifest is newer now).
TEST_F(VideoEditRun, ARenderWhoseAfterWorkNeverRanIsCaughtUpWithAtTheNextStart)
{
    writeRecipe("Caption");
    const QString out = QDir(set.dir).filePath("video/main.mp4");
    const QString poster = QDir(set.dir).filePath("video/main.jpg");
    QDir().mkpath(QDir(set.dir).filePath("video"));
    // The clip has to be a real video, since the repair probes its duration: 4 seconds, unlike
    // anything in the record or the manifest's short of 3.
    core::ChildSpec clip{"ffmpeg", {"-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                    "testsrc=size=160x90:rate=10:duration=4", "-pix_fmt", "yuv420p", out}};
    ASSERT_TRUE(await(core::ChildProcess::run(std::move(clip), 60000)).ok());
    writeFile(poster, "jpeg");
    const QString manifestPath = QDir(set.dir).filePath("manifest.json");
    // Sets the manifest's time a minute back, so the video is clearly newer even where file times
    // are coarse. Setting a time needs an open file, and ReadWrite opens it without emptying it,
    // which WriteOnly alone would do.
    QFile manifestFile(manifestPath);
    ASSERT_TRUE(manifestFile.open(QIODevice::ReadWrite));
    ASSERT_TRUE(manifestFile.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    manifestFile.close();

    await(VideoEdit::repairProject(project));
    const SetVideo repaired = *ProjectStore::of(project).video(set.id, "main");
    EXPECT_EQ(repaired.file, out);
    EXPECT_EQ(repaired.poster, poster);
    EXPECT_NEAR(repaired.duration, 4, 0.05);
    const Json manifest = *support::readJsonFile(manifestPath, 64 << 20);
    EXPECT_EQ(manifest["video"]["duration"], std::round(repaired.duration * 100) / 100);
    EXPECT_EQ(manifest["shorts"][0]["duration"], 3);

    // Puts the old record back after the first repair has rewritten the manifest. The video is no
    // longer newer, so the second repair has no reason to probe it: file times decide, not the
    // record's content.
    ProjectStore::of(project).saveVideo(video);
    await(VideoEdit::repairProject(project));
    EXPECT_EQ(*ProjectStore::of(project).video(set.id, "main"), video);
}

// What a render cut off by a quit left in video/ goes at the next start, the poster's too;
// a video folder that is a link out of the set keeps what lies behind it.
TEST_F(VideoEditRun, TheNextStartRemovesWhatAnInterruptedRenderLeft)
{
    writeRecipe("Caption");
    const QString videoDir = QDir(set.dir).filePath("video");
    const QStringList left{videoDir + "/.main.tmp.mp4", videoDir + "/.main.tmp.jpg"};
    for (const QString& path : left)
        writeFile(path, "partial");
    writeFile(videoDir + "/main.mp4.keep", "kept"); // not a partial file
    await(VideoEdit::repairProject(project));
    for (const QString& path : left)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_TRUE(QFileInfo::exists(videoDir + "/main.mp4.keep"));

    const QString outside = dir.filePath("outside");
    writeFile(outside + "/.main.tmp.mp4", "not ours");
    // The real folder has to go first, since a link can't be made at a name that exists.
    ASSERT_TRUE(QDir(videoDir).removeRecursively());
    // From here the partial file's usual path leads to the file outside, which has the very name
    // the cleanup looks for.
    ASSERT_TRUE(QFile::link(outside, videoDir));
    await(VideoEdit::repairProject(project));
    EXPECT_EQ(readFile(outside + "/.main.tmp.mp4"), "not ours");
}

// A stopped render (framegrab killed before it could remove them) leaves no partial files:
// its after-work removes them, the finished video stays.
TEST_F(VideoEditRun, AStoppedRenderLeavesNoPartialFiles)
{
    const Recipe recipe = writeRecipe("Caption");
    rebuildAndSettle(recipe);
    const QString out = QDir(set.dir).filePath("video/main.mp4");
    const QByteArray finished = readFile(out);
    RenderSubmitOptions sleep;
    sleep.command = "sleep 30";
    // Submitted first, so it stands ahead of the rebuild in the queue. Its tag names another set;
    // one of this set would count as a running job and hold back the removal tested below.
    const RenderJobPtr ahead = RenderQueue::instance().submit(std::nullopt, dir.path(), {}, "export:other", sleep);
    const RenderJobPtr job = await(VideoEdit::rebuild(ProjectStore::of(project), project, set, video, recipe));
    ASSERT_TRUE(job);
    const QStringList left{QDir(set.dir).filePath("video/.main.tmp.mp4"), QDir(set.dir).filePath("video/.main.tmp.jpg")};
    for (const QString& path : left)
        writeFile(path, "as a killed framegrab leaves it");
    await(RenderQueue::instance().cancel(job));
    // Canceling only ends the job; the partial files are gone once its after-work is through, so
    // that is awaited before looking.
    await(VideoEdit::settled(job));
    EXPECT_EQ(job->status, RenderStatus::canceled);
    for (const QString& path : left)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_EQ(readFile(out), finished);
    await(RenderQueue::instance().cancel(ahead));
}

// Another window's render holds the video's lock: a second render is refused with the
// reason, and what that render writes is not removed as unfinished meanwhile.
TEST_F(VideoEditRun, AVideoRenderedElsewhereIsNeitherRenderedAgainNorCleared)
{
    const Recipe recipe = writeRecipe("Caption");
    // Takes the lock at the path a render would use, as another window does. tryLock(0) doesn't
    // wait, so a lock already held fails the test at once.
    QLockFile elsewhere(VideoEdit::renderLockPath(video));
    ASSERT_TRUE(elsewhere.tryLock(0));
    const QString partial = QDir(set.dir).filePath("video/.main.tmp.mp4");
    writeFile(partial, "their render");
    // The refusal arrives as an exception through the awaited rebuild, before any job exists, so
    // there is no failed job to look at.
    const auto refused =
        testing_support::errorOf<std::runtime_error>(VideoEdit::rebuild(ProjectStore::of(project), project, set, video, recipe));
    ASSERT_TRUE(refused);
    EXPECT_EQ(QString::fromUtf8(refused->what()), VideoEdit::renderedElsewhereText());
    EXPECT_FALSE(VideoEdit::activeJob(video));
    // Neither the direct cleanup nor the repair at a start may touch the partial file while the
    // lock is held, though no job of this program is running.
    EXPECT_TRUE(VideoEdit::removeUnfinished(set.dir, video, VideoEdit::renderTargets(set.dir, video)).isEmpty());
    await(VideoEdit::repairProject(project));
    EXPECT_EQ(readFile(partial), "their render");

    elsewhere.unlock();
    // With the lock free the same recipe renders, and the partial file the other render left is
    // cleared on the way.
    rebuildAndSettle(recipe);
    EXPECT_FALSE(QFileInfo::exists(partial));
    EXPECT_FALSE(QFileInfo::exists(VideoEdit::renderLockPath(video))); // let go with the render's end
}

// A set another copy deleted, or a project folder that went, gets no render: nothing is
// made again at its old path.
TEST_F(VideoEditRun, ARenderOfADeletedSetOrALostProjectMakesNothing)
{
    // Written while the set still exists, since the recipe lies in the set's folder.
    const Recipe recipe = writeRecipe("Caption");
    ProjectStore::of(project).deleteSet(set.id);
    // The set and video passed in are copies from before the deletion and still look valid; the
    // rebuild has to ask the store, which no longer knows the set.
    auto refused =
        testing_support::errorOf<data::DbError>(VideoEdit::rebuild(ProjectStore::of(project), project, set, video, recipe));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message(), ProjectStore::setGoneText());
    // The refusal has to come before any folder is made, or the deleted set would partly reappear
    // on disk.
    EXPECT_FALSE(QFileInfo::exists(QDir(set.dir).filePath("video")));
}
