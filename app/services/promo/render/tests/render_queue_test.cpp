/*
 * Tests the render queue at two levels: static helpers that turn arguments, output text or errors
 * into values, and whole jobs submitted to a real queue working in a temporary folder. A run test
 * submits a shell command or ffmpeg arguments, spins until the job's status counts as finished,
 * then reads the fields the queue filled in. One queue runs its jobs one at a time in the order
 * submitted, so waiting for a later job often stands for waiting for the earlier ones too. The
 * interface language and the tools folders are settings of the whole process, so a test that
 * depends on them sets them itself. The run tests need a POSIX shell, and several need ffmpeg.
 */
#include "app/core/shell_env.h"
#include "app/l10n/tr.h"
#include "app/services/promo/media/media_tools.h"
#include "app/services/promo/render/output_lines.h"
#include "app/services/promo/render/render_queue.h"
#include "support/write_atomic.h"
#include "testing/base/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <csignal>

using namespace core;
using namespace promo;

using testing_support::await;
using testing_support::spinUntil;
using namespace std::chrono_literals;

namespace {

// Done, failed and canceled all end the wait, so a test must still check which of them it got.
// Queued and running jobs keep it spinning.
bool finished(const RenderJobPtr& job) { return renderStatusFinished(job->status); }

// Trimming removes the newline echo writes, so order.txt splits without an empty last element. A
// pid file that the shell has created but not yet filled reads as empty, which the spin loops take
// as "not ready".
QString readText(const QString& path)
{
    return QString::fromUtf8(testing_support::readFile(path)).trimmed();
}

// Signal 0 delivers nothing and only asks whether the process can be signalled. The check for a
// positive pid matters because kill(0, ...) addresses the caller's own process group, and
// toLongLong() gives 0 for text that is no number. A killed process that has not been reaped yet
// still counts as alive, so callers poll for its end.
bool processAlive(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) == 0; }

class RenderQueueRun : public ::testing::Test {
protected:
    // Passes no argument list, because submit() takes either arguments or options.command and
    // throws when it gets both or neither. The options are taken by value, so a caller's copy
    // keeps its own command field.
    RenderJobPtr command(const QString& line, const QString& tag = {}, RenderSubmitOptions options = {})
    {
        options.command = line;
        return queue.submit(std::nullopt, dir.path(), {}, tag, std::move(options));
    }
    // Submits under no tag and with default options, so the result path comes from the arguments
    // themselves.
    RenderJobPtr ffmpeg(const QStringList& args)
    {
        return queue.submit(args, dir.path(), {}, {});
    }

    // Declared before the queue so that it is destroyed after it: members go in reverse order, and
    // the jobs' working folder must outlast the queue that uses it.
    QTemporaryDir dir;
    RenderQueue queue;
};

} // namespace

TEST(RenderQueueArgs, HardeningAndResultPath)
{
    // Missing flags go in front in a fixed order, and the caller's arguments follow untouched.
    EXPECT_EQ(RenderQueue::hardenFfmpegArgs({"-i", "a.mp4", "b.mp4"}),
              QStringList({"-nostdin", "-y", "-hide_banner", "-i", "a.mp4", "b.mp4"}));
    // Flags already there are not doubled. "-n" also keeps "-y" out, since the two give opposite
    // answers to the overwrite question.
    EXPECT_EQ(RenderQueue::hardenFfmpegArgs({"-n", "-hide_banner", "-nostdin", "-i", "a", "b"}),
              QStringList({"-n", "-hide_banner", "-nostdin", "-i", "a", "b"}));

    // The output is the last argument, made absolute against "/w" and cleaned, so "sub/../d.mp4"
    // becomes "/w/d.mp4". It is empty when there is no file to check afterwards: "-", a URL,
    // "pipe:1", or arguments without "-i", which is why the lavfi row gives nothing although it
    // ends in "out.mp4".
    struct Case {
        QStringList args;
        QString output;
    } cases[] = {
        {{"-i", "a.mp4", "b.mp4"}, "/w/b.mp4"},
        {{"-i", "a.mp4", "/abs/c.mp4"}, "/abs/c.mp4"},
        {{"-i", "a.mp4", "sub/../d.mp4"}, "/w/d.mp4"},
        {{"-i", "a.mp4", "-f", "null", "-"}, ""},
        {{"-i", "a.mp4", "-f", "mpegts", "udp://127.0.0.1:9"}, ""},
        {{"-i", "a.mp4", "pipe:1"}, ""},
        {{"-version"}, ""},
        {{"-f", "lavfi", "out.mp4"}, ""},
        {{}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RenderQueue::ffmpegOutputOf(c.args, "/w"), c.output) << c.args.join(' ').toStdString();
    // A path with a drive letter counts as absolute on this platform too and is not joined to
    // "/w".
    EXPECT_EQ(RenderQueue::absoluteResultPath("C:\\x\\y.mp4", "/w"), "C:\\x\\y.mp4");
    // An empty path stays empty instead of turning into the folder itself, which would look like a
    // result to check.
    EXPECT_EQ(RenderQueue::absoluteResultPath("", "/w"), "");
}

TEST(RenderQueueArgs, JobIdIsDateTimeAndFourHexDigits)
{
    // The length is 8 date digits, a dash, 6 time digits, a dash and 4 hex digits: 8 + 1 + 6 + 1 +
    // 4 = 20. The month and the seconds are padded with zeros, so 1 becomes "01" and 3 becomes
    // "03".
    const QDateTime at(QDate(2025, 1, 31), QTime(14, 25, 3));
    const QString id = RenderQueue::newJobId(at);
    EXPECT_TRUE(id.startsWith("20250131-142503-")) << id.toStdString();
    EXPECT_EQ(id.size(), 20);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{4}$").match(id.right(4)).hasMatch());
}

TEST(RenderQueueArgs, TimeoutMessageCountsWholeMinutes)
{
    // Below 60 s the limit is given in seconds. From there it is divided down to whole minutes, so
    // 90 s reads as 1 min, and hours are not used: 4 h is 240 min.
    EXPECT_EQ(RenderQueue::timeoutMessage(20s), "timeout 20 s — job stopped");
    EXPECT_EQ(RenderQueue::timeoutMessage(59s), "timeout 59 s — job stopped");
    EXPECT_EQ(RenderQueue::timeoutMessage(60s), "timeout 1 min — job stopped");
    EXPECT_EQ(RenderQueue::timeoutMessage(90s), "timeout 1 min — job stopped");
    EXPECT_EQ(RenderQueue::timeoutMessage(4h), "timeout 240 min — job stopped");
}

TEST(RenderQueueArgs, ShownErrorSpeaksTheInterfaceLanguage)
{
    // A job stores its error in one fixed form and shownError() words it for the interface when it
    // is shown. A known message must match as a whole: "job stopped early" differs from the
    // timeout text only at its end and comes back unchanged, as does an unknown message.
    struct Row {
        QString error;
        bool ru;
        QString shown;
    };
    const QList<Row> rows = {
        {"timeout 20 s — job stopped", true, "время вышло: 20 с — задание остановлено"},
        {"timeout 20 s — job stopped", false, "timeout 20 s — job stopped"},
        {"timeout 240 min — job stopped", true, "время вышло: 240 мин — задание остановлено"},
        {support::diskFullError(), true, "на диске нет места"},
        {"ffmpeg exited with code 1", true, "ffmpeg завершился с кодом 1"},
        {"ffmpeg exited with code 1", false, "ffmpeg exited with code 1"},
        // framegrab's known words read in the interface language, its paths kept; others as they came
        {"framegrab: the source work/main/source.mp4 does not exist", true,
         "Нет файла: исходное видео (work/main/source.mp4)"},
        {"the source work/main/source.mp4 does not exist", false,
         "The file is not there: the source video (work/main/source.mp4)"},
        {"ffmpeg failed: Invalid data found", true, "ffmpeg завершился с ошибкой: Invalid data found"},
        {"something new", true, "something new"},
        {"timeout 20 s — job stopped early", true, "timeout 20 s — job stopped early"},
    };
    for (const Row& row : rows) {
        // Set anew for each row because rows of both languages are mixed and shownError() reads
        // the current setting.
        l10n::setUiRu(row.ru);
        EXPECT_EQ(RenderQueue::shownError(row.error), row.shown) << row.error.toStdString();
    }
    // Puts English back, as the setting would otherwise carry over into tests that run later in
    // the same process.
    l10n::setUiRu(false);
}

TEST(RenderQueueOutput, ProgressLinesSetValuesAndAreNotLogged)
{
    RenderJob job;
    // "\r\n" ends an ordinary line, while a lone "\r" ends a progress line that a terminal would
    // overwrite. The progress line sets time and speed and stays out of logTail, where it would
    // soon push out the messages that explain a failure.
    RenderQueue::addOutput(job, "Input #0\r\nframe=10 fps=0.0 size=0kB time=00:00:00.40 bitrate=0.0kbits/s speed=0.79x\r");
    EXPECT_EQ(job.time, "00:00:00.40");
    EXPECT_EQ(job.speed, "0.79x");
    EXPECT_EQ(job.logTail, QStringList({"Input #0"}));

    // The value may stand after a space behind "time=". This line has no speed field, so the
    // earlier 0.79x stays.
    RenderQueue::addOutput(job, "size=1kB time= 00:00:01.00 bitrate=1\n  \n");
    EXPECT_EQ(job.time, "00:00:01.00");
    EXPECT_EQ(job.speed, "0.79x");
}

TEST(RenderQueueOutput, TailKeepsEightyLinesOfAtMostFiveHundredCharacters)
{
    RenderJob job;
    for (int i = 1; i <= 81; ++i)
        RenderQueue::addOutput(job, QStringLiteral("line %1   \n").arg(i));
    ASSERT_EQ(job.logTail.size(), 80);
    EXPECT_EQ(job.logTail.first(), "line 2");
    EXPECT_EQ(job.logTail.last(), "line 81");

    // There is no line end here, yet the text is logged when the call ends. The entry is 501
    // characters long: 500 kept ones and the ellipsis.
    RenderQueue::addOutput(job, QString(600, u'x'));
    EXPECT_EQ(job.logTail.last(), QString(500, u'x') + QStringLiteral("…"));
}

// Output without line ends: the open piece holds its first 500 characters however long
// it grows and however it is cut into chunks; what follows a cut is only looked at once.
TEST(RenderQueueOutput, AnEndlessLineIsHeldAtItsCutAsItArrives)
{
    // The limit is in characters. heldChars() tells how much of the open line is kept in memory,
    // and the loop below checks that it does not grow with the input.
    OutputLines lines(500);
    const QString chunk(64 * 1024, u'x');
    qsizetype most = 0;
    // 1600 chunks of 65,536 characters make 104,857,600. No chunk holds a line end, so add() has
    // no finished piece to return.
    for (int i = 0; i < 1600; ++i) { // 100 MiB of characters
        EXPECT_TRUE(lines.add(chunk).isEmpty());
        most = std::max(most, lines.heldChars());
    }
    EXPECT_EQ(most, 500);
    // The line end finally releases the long piece, marked as cut, and "tail" is lost because it
    // lies past the limit. "next  " stays open until finish(), which returns it trimmed and not
    // cut.
    EXPECT_EQ(lines.add(u"tail\r\nnext  "), (QList<OutputPiece>{{QString(500, u'x'), true}}));
    EXPECT_EQ(lines.finish(), (QList<OutputPiece>{{QStringLiteral("next"), false}}));

    // Trailing white space past the cut is no cut; a piece of exactly 500 is whole.
    struct Case {
        QString text;
        QList<OutputPiece> pieces;
    };
    // In the first row only spaces follow character 500, so the piece is whole. In the second, "z"
    // comes after 499 letters and 3000 spaces, so those spaces are inside the line: the piece is
    // cut at 500 and keeps one space as its last character. In the third, repeated "\r" and blank
    // lines yield no pieces of their own.
    const Case cases[] = {
        {QString(500, u'y') + QString(3000, u' ') + u'\n', {{QString(500, u'y'), false}}},
        {QString(499, u'y') + QString(3000, u' ') + u'z', {{QString(499, u'y') + u' ', true}}},
        {QStringLiteral("a\r\r\nb\n\n  \nc"), {{"a", false}, {"b", false}, {"c", false}}},
    };
    for (const Case& c : cases) {
        OutputLines split(500);
        // One character at a time as well as whole.
        QList<OutputPiece> one;
        // Feeding single characters puts a chunk border at every place, also between "\r" and "\n"
        // and right at the limit. The pieces must not depend on how the process's output happened
        // to be read.
        for (const QChar ch : c.text)
            one += split.add(QStringView(&ch, 1));
        one += split.finish();
        EXPECT_EQ(one, c.pieces) << c.text.left(20).toStdString();
        OutputLines whole(500);
        QList<OutputPiece> all = whole.add(c.text);
        all += whole.finish();
        EXPECT_EQ(all, c.pieces) << c.text.left(20).toStdString();
    }

    // A job given such pieces logs the cut one with "…".
    RenderJob job;
    // addPieces() takes lines already split and cut; the flag alone tells it to add the ellipsis,
    // since 500 characters could just as well be a whole line.
    RenderQueue::addPieces(job, {{QString(500, u'x'), true}});
    EXPECT_EQ(job.logTail, QStringList{QString(500, u'x') + QStringLiteral("…")});
}

TEST_F(RenderQueueRun, SubmitChecksItsArgumentsAndFillsTheJob)
{
    // Neither arguments nor a command: there is nothing to run. Both together, as below, are
    // refused too, since it would be unclear which one counts.
    EXPECT_THROW(queue.submit(std::nullopt, dir.path(), {}, {}), std::invalid_argument);
    RenderSubmitOptions both;
    both.command = "true";
    EXPECT_THROW(queue.submit(QStringList{"-version"}, dir.path(), {}, {}, both), std::invalid_argument);
    // The refused calls threw before a job was added, so the list shows no trace of them.
    EXPECT_TRUE(queue.jobs().isEmpty());

    // A leading "ffmpeg", as in a pasted command line, is dropped from the arguments. The output
    // is taken from the last one and resolved against the job's folder.
    const RenderJobPtr job = queue.submit(QStringList{"ffmpeg", "-i", "a.mp4", "b.mp4"}, dir.path(), {}, "t");
    EXPECT_EQ(*job->args, QStringList({"-i", "a.mp4", "b.mp4"}));
    EXPECT_EQ(job->output, QDir(dir.path()).filePath("b.mp4"));
    EXPECT_EQ(job->name, "ffmpeg");
    EXPECT_EQ(job->status, RenderStatus::running); // the queue was idle
    EXPECT_EQ(job->timeout, RenderJob::defaultTimeout);

    const RenderJobPtr cmd = command("true");
    EXPECT_EQ(cmd->name, "command");
    EXPECT_EQ(cmd->output, "");
    // Position 0 is the running job and 1 the first one waiting. These checks come before any
    // spinning, so the first job cannot yet have ended and moved the second up.
    EXPECT_EQ(queue.positionOf(cmd), 1);
    EXPECT_EQ(queue.positionOf(job), 0);
    EXPECT_EQ(queue.byId(cmd->id), cmd);
    // The command was submitted after the ffmpeg job, so its end means the ffmpeg job has ended
    // too.
    ASSERT_TRUE(spinUntil([&] { return finished(cmd); }));
    EXPECT_EQ(job->status, RenderStatus::failed); // a.mp4 does not exist
    EXPECT_EQ(job->error, "process exited with code 1");
    EXPECT_FALSE(job->logTail.isEmpty());
}

TEST_F(RenderQueueRun, LavfiJobIsDoneWithItsOutputSize)
{
    // A generated test picture is the input, so no media file is needed: 10 frames of 64x48. The
    // wait is longer than the default because a real encode runs.
    const RenderJobPtr job = ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1",
                                     "-pix_fmt", "yuv420p", "clip.mp4"});
    ASSERT_TRUE(spinUntil([&] { return finished(job); }, 30000));
    EXPECT_EQ(job->status, RenderStatus::done) << job->error.toStdString();
    EXPECT_EQ(job->exitCode, 0);
    EXPECT_GT(job->outputSize, 0);
    EXPECT_EQ(job->outputSize, QFileInfo(dir.filePath("clip.mp4")).size());
    EXPECT_FALSE(job->time.isEmpty());
    EXPECT_TRUE(job->error.isEmpty());
}

TEST_F(RenderQueueRun, NumberedPatternOutputsCountWhenFilesOfThePatternExist)
{
    QDir().mkpath(dir.filePath("frames"));
    // 5 frames a second for 1 second gives f001.png to f005.png. No file is named "f%03d.png"
    // literally, so the result check has to look for files that fit the pattern, and outputSize is
    // the sum of their sizes.
    const RenderJobPtr frames = ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x24:rate=5:duration=1", "frames/f%03d.png"});
    const RenderJobPtr segments = ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x24:rate=5:duration=2", "-f",
                                          "segment", "-segment_time", "1", "seg%d.ts"});
    RenderSubmitOptions none;
    // A command's output is not worked out from its text, so the option names it. "true" exits
    // with 0 but writes nothing, which makes the result check alone fail the job.
    none.output = "nothing%02d.png";
    const RenderJobPtr missing = command("true", {}, none);
    ASSERT_TRUE(spinUntil([&] { return finished(missing); }, 30000));
    EXPECT_EQ(frames->status, RenderStatus::done) << frames->error.toStdString();
    EXPECT_EQ(frames->exitCode, 0);
    qint64 frameBytes = 0;
    for (const QFileInfo& f : QDir(dir.filePath("frames")).entryInfoList(QDir::Files))
        frameBytes += f.size();
    EXPECT_EQ(frames->outputSize, frameBytes);
    EXPECT_EQ(segments->status, RenderStatus::done) << segments->error.toStdString();
    EXPECT_EQ(missing->error, "result file not found: " + dir.filePath("nothing%02d.png"));
    EXPECT_EQ(RenderQueue::patternFiles(dir.filePath("frames/f%03d.png")).size(), 5);
    // This file exists, but its name holds no number placeholder, so it is no pattern. In the next
    // case "%%" stands for a plain percent sign, so "%%03d" is no placeholder either.
    EXPECT_TRUE(RenderQueue::patternFiles(dir.filePath("frames/f001.png")).isEmpty());
    EXPECT_TRUE(RenderQueue::patternFiles(dir.filePath("frames/f%%03d.png")).isEmpty());
}

TEST_F(RenderQueueRun, ResultCheckFailures)
{
    // Written and closed first, then opened again to set its time back: a write flushed later
    // would make the file look new. At 60 seconds old it is clearly older than the job that names
    // it as its result.
    QFile old(dir.filePath("old.txt"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("x");
    old.close();
    ASSERT_TRUE(old.open(QIODevice::ReadWrite));
    old.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime);
    old.close();

    RenderSubmitOptions stale;
    stale.output = "old.txt";
    RenderSubmitOptions empty;
    empty.output = "empty.txt";
    RenderSubmitOptions missing;
    missing.output = dir.filePath("none.txt");
    const RenderJobPtr a = command("true", {}, stale);
    // ": >" creates the file with no content, so it is new enough to pass the age check and fails
    // on its size instead.
    const RenderJobPtr b = command(": > empty.txt", {}, empty);
    const RenderJobPtr c = command("true", {}, missing);
    // This job names no output, so its error can come from the exit code alone.
    const RenderJobPtr d = command("exit 3");
    ASSERT_TRUE(spinUntil([&] { return finished(d); }));
    EXPECT_EQ(a->error, "result file was not written by this job: " + dir.filePath("old.txt"));
    EXPECT_EQ(b->error, "result file is empty: " + dir.filePath("empty.txt"));
    EXPECT_EQ(c->error, "result file not found: " + dir.filePath("none.txt"));
    EXPECT_EQ(d->error, "process exited with code 3");
    for (const auto& job : {a, b, c, d})
        EXPECT_EQ(job->status, RenderStatus::failed);
}

// A failure whose output says the disk or the quota ran out is named so, whatever its
// symptom: an exit code, or a result that is not whole.
TEST_F(RenderQueueRun, AFullDiskIsNamedAsTheFailure)
{
    RenderSubmitOptions broken;
    broken.output = dir.filePath("none.mp4");
    const RenderJobPtr exited = command("echo 'av_interleaved_write_frame(): No space left on device' >&2; exit 1");
    const RenderJobPtr quota = command("echo 'Error: EDQUOT: Disk quota exceeded, write' >&2; exit 2");
    // This echo goes to standard output and the command exits with 0, so without the disk message
    // the error would be "result file not found". It shows that both streams are searched and that
    // the disk message wins over the result check as well.
    const RenderJobPtr checked = command("echo 'out.mp4: No space left on device'", {}, broken);
    // The counterpart: an ordinary error line is not taken for a full disk, and the exit code
    // remains the error.
    const RenderJobPtr other = command("echo 'x: Invalid data found when processing input' >&2; exit 1");
    ASSERT_TRUE(spinUntil([&] { return finished(exited) && finished(quota) && finished(checked) && finished(other); }));
    for (const auto& job : {exited, quota, checked}) {
        EXPECT_EQ(job->status, RenderStatus::failed);
        EXPECT_EQ(job->error, support::diskFullError()) << job->error.toStdString();
    }
    EXPECT_EQ(other->error, "process exited with code 1");
}

// A file ffmpeg may not open is named as the failure with why, in each form ffmpeg says it.
TEST_F(RenderQueueRun, AFileWithoutRightsIsNamedAsTheFailure)
{
    // Sets English before the messages are compared, so that the result does not hang on which
    // test ran before.
    l10n::setUiRu(false);
    const RenderJobPtr plain = command("echo '/p/export/.a.tmp.mp4: Permission denied' >&2; exit 1");
    // The path has to be taken out from behind a bracketed prefix and "Error opening output", and
    // it contains a space, so cutting at the first space would name the wrong file. "Operation not
    // permitted" gets the same wording as "Permission denied".
    const RenderJobPtr newer =
        command("echo '[out#0/mp4 @ 0x55d] Error opening output /p/a b/.a.tmp.mp4: Operation not permitted' >&2; exit 1");
    const RenderJobPtr readOnly = command("echo '/p/.a.tmp.mp4: Read-only file system' >&2; exit 1");
    ASSERT_TRUE(spinUntil([&] { return finished(plain) && finished(newer) && finished(readOnly); }));
    EXPECT_EQ(plain->error, "/p/export/.a.tmp.mp4 could not be opened: no permission");
    EXPECT_EQ(newer->error, "/p/a b/.a.tmp.mp4 could not be opened: no permission");
    EXPECT_EQ(readOnly->error, "/p/.a.tmp.mp4 could not be opened: the disk is read-only");
}

// An input that the container whitelist refuses (a playlist posing as a video) is named as
// the failure, the file by its name; a real video given the same way still renders.
TEST_F(RenderQueueRun, AnInputOffTheWhitelistIsNamedAsTheFailure)
{
    if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    // Makes a real one-second video outside the queue. It serves both as the valid input and as
    // the file the playlist points to.
    ASSERT_EQ(QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=d=1:s=64x48", "-pix_fmt",
                                           "yuv420p", dir.filePath("real.mp4")}),
              0);
    // A playlist under a video's name. Its entry is an absolute path to a file that exists, so a
    // failure is due to the kind of input and not to a missing segment.
    testing_support::writeFile(dir.filePath("list.mp4"),
                               "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" + dir.filePath("real.mp4").toUtf8() +
                                   "\n#EXT-X-ENDLIST\n");
    const QStringList tail{"-t", "0.5", "-c:v", "libx264", "-preset", "ultrafast"};
    // Both jobs take their input arguments from MediaTools::input() and share the same encoding
    // options, so the input's content is what makes one fail and the other succeed.
    const RenderJobPtr playlist =
        ffmpeg(MediaTools::input(MediaInput::video, dir.filePath("list.mp4")) + tail + QStringList{dir.filePath("a.mp4")});
    const RenderJobPtr real =
        ffmpeg(MediaTools::input(MediaInput::video, dir.filePath("real.mp4")) + tail + QStringList{dir.filePath("b.mp4")});
    ASSERT_TRUE(spinUntil([&] { return finished(playlist) && finished(real); }, 30000));
    EXPECT_EQ(playlist->status, RenderStatus::failed);
    EXPECT_EQ(playlist->error, "list.mp4 is no plain video or audio file (a playlist, a list of files or a container "
                               "that names other files): it is not read");
    EXPECT_EQ(real->status, RenderStatus::done) << real->error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("a.mp4")));
}

TEST_F(RenderQueueRun, MissingFfmpegAndUnstartableProgram)
{
    RenderQueue::Options options;
    // Stands in for the lookup of ffmpeg and finds nothing. submit() still accepts the job, and
    // the missing tool shows up as that job's failure and not as an exception.
    options.ffmpeg = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    RenderQueue noFfmpeg(options);
    const RenderJobPtr job = noFfmpeg.submit(QStringList{"-version"}, dir.path(), {}, {});
    ASSERT_TRUE(spinUntil([&] { return finished(job); }));
    EXPECT_EQ(job->status, RenderStatus::failed);
    EXPECT_EQ(job->error, "ffmpeg not found — install it (Clipforge → Components)");

    RenderSubmitOptions program;
    program.program = dir.filePath("no-such-program");
    // An empty argument list is still a given one, unlike std::nullopt, so submit() accepts it.
    // The program named in the options replaces ffmpeg and also becomes the job's name.
    const RenderJobPtr bad = queue.submit(QStringList{}, dir.path(), {}, {}, program);
    ASSERT_TRUE(spinUntil([&] { return finished(bad); }));
    EXPECT_EQ(bad->status, RenderStatus::failed);
    EXPECT_TRUE(bad->error.startsWith("did not start: ")) << bad->error.toStdString();
    EXPECT_EQ(bad->name, dir.filePath("no-such-program"));
}

TEST_F(RenderQueueRun, JobEnvironmentHasItsIdAndToolsFolderFirst)
{
    const QString tools = dir.filePath("bin");
    QDir().mkpath(tools + "/queue");
    // Two folders are set, but a job's PATH must start with the first and leave out its "queue"
    // subfolder, as checked at the end.
    ShellEnv::setToolsDirs(tools, tools + "/queue");
    RenderSubmitOptions options;
    options.env.insert("CF_EXTRA", "x y");
    // The job prints its own environment in one line with "|" between the values, since PATH
    // itself contains colons and CF_EXTRA a space.
    const RenderJobPtr job = command("echo \"$CF_RENDER_JOB|$CF_EXTRA|$PATH\"", {}, options);
    ASSERT_TRUE(spinUntil([&] { return finished(job); }));
    // Reset before the remaining ASSERT checks, because a failing ASSERT leaves the test at once
    // and would skip a reset placed after it.
    ShellEnv::setToolsDirs({}, {});
    ASSERT_EQ(job->status, RenderStatus::done);
    // value(0) gives an empty string when nothing was logged, so the size check fails cleanly
    // where first() on an empty list would not be allowed.
    const QStringList parts = job->logTail.value(0).split('|');
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0], job->id);
    EXPECT_EQ(parts[1], "x y");
    EXPECT_TRUE(parts[2].startsWith(tools + ":")) << parts[2].toStdString();
    EXPECT_FALSE(parts[2].contains(tools + "/queue"));
}

TEST_F(RenderQueueRun, JobsRunOneAfterAnother)
{
    QList<RenderJobPtr> jobs;
    // The pause between "start" and "end" gives an overlap time to show: two jobs at once would
    // write "start" twice in a row.
    for (int i = 0; i < 3; ++i)
        jobs << command(QStringLiteral("echo start >> order.txt; sleep 0.2; echo end >> order.txt"));
    int maxRunning = 0;
    // Counts the running jobs at each change signal. The maximum must be exactly 1: 0 would mean
    // that the signal never came while a job ran.
    QObject::connect(&queue, &RenderQueue::changed, &queue,
                     [&] { maxRunning = std::max(maxRunning, int(queue.running().size())); });
    ASSERT_TRUE(spinUntil([&] { return finished(jobs.last()); }));
    EXPECT_EQ(maxRunning, 1);
    EXPECT_EQ(readText(dir.filePath("order.txt")).split('\n'),
              QStringList({"start", "end", "start", "end", "start", "end"}));
    // Equal times are allowed, because the next job may start within the same millisecond in which
    // the previous one ended.
    for (int i = 1; i < 3; ++i)
        EXPECT_LE(jobs[i - 1]->finishedAt, jobs[i]->startedAt);
}

TEST_F(RenderQueueRun, CancelTagCancelsQueuedJobsBeforeTheRunningOne)
{
    const RenderJobPtr running = command("sleep 30", "p::s1");
    const RenderJobPtr queued1 = command("true", "p::s1");
    const RenderJobPtr queued2 = command("true", "p::s1");
    const RenderJobPtr other = command("true", "p::s2");
    // Waits for a real process, so that the cancel below has something to stop and not merely a
    // status to change.
    ASSERT_TRUE(spinUntil([&] { return running->hasProcess(); }));

    // An empty tag matches nothing; the queued jobs stay as they are.
    await(queue.cancelTag("", "x"));
    EXPECT_EQ(queued1->status, RenderStatus::queued);

    await(queue.cancelTag("p::s1", "agent finished"));
    EXPECT_EQ(queued1->status, RenderStatus::canceled);
    EXPECT_EQ(queued2->status, RenderStatus::canceled);
    EXPECT_EQ(queued1->error, "agent finished");
    // A job canceled while waiting never ran, so it has an end time but no start time.
    EXPECT_FALSE(queued1->startedAt.isValid());
    ASSERT_TRUE(spinUntil([&] { return finished(running) && finished(other); }));
    EXPECT_EQ(running->status, RenderStatus::canceled);
    EXPECT_EQ(running->error, "agent finished");
    // The order matters: if the running job ended first, the queue could start queued1 just before
    // it was to be canceled.
    EXPECT_LE(queued2->finishedAt, running->finishedAt);
    EXPECT_EQ(other->status, RenderStatus::done);

    const qint64 at = other->finishedAt.toMSecsSinceEpoch();
    // Canceling a job that has already ended changes neither its status nor its end time, so a
    // late cancel cannot spoil a good result.
    await(queue.cancel(other, "late"));
    EXPECT_EQ(other->status, RenderStatus::done);
    EXPECT_EQ(other->finishedAt.toMSecsSinceEpoch(), at);
}

TEST_F(RenderQueueRun, AClosedTagEndsLaterJobsAtOnceUntilItIsOpenedAgain)
{
    const RenderJobPtr running = command("sleep 30", "p::s1");
    ASSERT_TRUE(spinUntil([&] { return running->hasProcess(); }));
    // Cancels like cancelTag(), but the tag also stays closed and keeps its reason for jobs that
    // come later.
    await(queue.closeTag("p::s1", "agent finished"));
    ASSERT_TRUE(spinUntil([&] { return finished(running); }));
    EXPECT_EQ(running->error, "agent finished");

    // submit() still returns a job, but one that is already canceled with the reason the tag was
    // closed with. The caller has to look at the status, as nothing is thrown.
    const RenderJobPtr late = command("sleep 30", "p::s1");
    EXPECT_EQ(late->status, RenderStatus::canceled);
    EXPECT_EQ(late->error, "agent finished");
    EXPECT_FALSE(late->startedAt.isValid());
    EXPECT_EQ(command("true", "p::s2")->status, RenderStatus::running); // other tags run

    // Opening the tag affects later submissions; the job refused above stays canceled.
    queue.openTag("p::s1");
    const RenderJobPtr next = command("true", "p::s1");
    ASSERT_TRUE(spinUntil([&] { return finished(next); }));
    EXPECT_EQ(next->status, RenderStatus::done);
}

TEST_F(RenderQueueRun, CancelAllEndsEveryActiveJobWithTheReason)
{
    const RenderJobPtr a = command("sleep 30");
    const RenderJobPtr b = command("sleep 30");
    ASSERT_TRUE(spinUntil([&] { return a->hasProcess(); }));
    // Without an argument the reason is "app closed", and it goes to the running job and the
    // waiting one alike.
    await(queue.cancelAll());
    ASSERT_TRUE(spinUntil([&] { return finished(a) && finished(b); }));
    EXPECT_EQ(a->status, RenderStatus::canceled);
    EXPECT_EQ(b->status, RenderStatus::canceled);
    EXPECT_EQ(a->error, "app closed");
    EXPECT_EQ(b->error, "app closed");
    EXPECT_FALSE(b->startedAt.isValid());
}

// A project whose folder went: every job that works in it (its folder, its output, an input
// in it, one of its sets' tags) ends, with its process tree; another project's jobs run on.
TEST_F(RenderQueueRun, ALostProjectsJobsEndAndTheOthersRunOn)
{
    const QString project = dir.filePath("product");
    const QString real = dir.filePath("real/product"); // the real path it had, reached through a link
    QDir().mkpath(project);
    QDir().mkpath(dir.filePath("elsewhere"));
    RenderSubmitOptions output;
    output.output = project + "/video/main.mp4";
    // The inner shell writes its pid and then becomes sleep through exec, so the file holds the
    // pid of the sleep itself. "wait" keeps the outer shell alive as its parent. The file goes one
    // level up because the job works in the project folder.
    const RenderJobPtr running = queue.submit(std::nullopt, project, {}, "edit:s1/main",
                                              {.command = "sh -c 'echo $$ > ../grandchild.pid; exec sleep 60' & wait"});
    // This job runs in the temporary folder, so its tag alone ties it to the project, and by the
    // real path instead of the link. The next two are tied to it by their output and by an input.
    const RenderJobPtr tagged = command("sleep 30", real + "::s1");
    const RenderJobPtr writing = command("sleep 30", {}, output);
    const RenderJobPtr reading = queue.submit(QStringList{"-i", project + "/work/main/source.mp4", "-f", "null", "-"},
                                              dir.filePath("elsewhere"), {}, "export:s1");
    // "product2" begins with "product", so comparing plain prefixes would wrongly end this job
    // too. A match has to stop at the end of a folder name.
    const RenderJobPtr other = queue.submit(std::nullopt, dir.filePath("elsewhere"), {}, dir.filePath("product2") + "::s1",
                                            {.command = "true"});
    ASSERT_TRUE(spinUntil([&] { return !readText(dir.filePath("grandchild.pid")).isEmpty(); }));
    const qint64 pid = readText(dir.filePath("grandchild.pid")).toLongLong();

    await(queue.cancelProject(project, real));
    ASSERT_TRUE(spinUntil([&] { return finished(running) && finished(other); }));
    for (const RenderJobPtr& job : {running, tagged, writing, reading}) {
        EXPECT_EQ(job->status, RenderStatus::canceled) << job->name.toStdString();
        EXPECT_EQ(job->error, RenderQueue::projectLostError);
    }
    EXPECT_FALSE(tagged->startedAt.isValid());
    EXPECT_EQ(other->status, RenderStatus::done);
    // The grandchild may take a moment to disappear after the job is marked as ended, hence up to
    // 5 seconds of polling.
    EXPECT_TRUE(spinUntil([&] { return !processAlive(pid); }, 5000));
    l10n::setUiRu(false);
    EXPECT_EQ(RenderQueue::shownError(running->error), "The project folder was moved or deleted");
}

TEST_F(RenderQueueRun, TimeLimitKillsTheWholeTree)
{
    RenderSubmitOptions options;
    options.timeout = 1s;
    // Killing the direct child alone would leave the sleep running for a minute. Its pid is read
    // while the job runs and proved alive first, so its later absence means something.
    const RenderJobPtr job = command("sh -c 'echo $$ > grandchild.pid; exec sleep 60' & wait", {}, options);
    ASSERT_TRUE(spinUntil([&] { return !readText(dir.filePath("grandchild.pid")).isEmpty(); }));
    const qint64 grandchild = readText(dir.filePath("grandchild.pid")).toLongLong();
    ASSERT_TRUE(processAlive(grandchild));
    ASSERT_TRUE(spinUntil([&] { return finished(job); }));
    EXPECT_EQ(job->status, RenderStatus::failed);
    EXPECT_EQ(job->error, "timeout 1 s — job stopped");
    EXPECT_TRUE(spinUntil([&] { return !processAlive(grandchild); }, 5000));
}

TEST_F(RenderQueueRun, WaitEndsAtTheJobsEndOrItsLimit)
{
    const RenderJobPtr job = command("sleep 30");
    QElapsedTimer timer;
    timer.start();
    // Reaching the limit of wait() only ends the waiting; the job runs on. The lower bound below
    // is 150 ms, not 200, to allow for coarse timers.
    await(job->wait(200ms));
    EXPECT_EQ(job->status, RenderStatus::running);
    EXPECT_GE(timer.elapsed(), 150);
    // With no reason given, the error is the plain word "canceled".
    await(queue.cancel(job));
    await(job->wait(10s));
    EXPECT_EQ(job->status, RenderStatus::canceled);
    EXPECT_EQ(job->error, "canceled");
    await(job->wait(10s)); // an ended job answers at once
}

TEST_F(RenderQueueRun, TrimmingKeepsQueuedJobs)
{
    RenderQueue::Options options;
    options.keepFinished = 2;
    RenderQueue small(options);
    RenderSubmitOptions cmd;
    cmd.command = "true";
    QList<RenderJobPtr> done;
    // Each job ends before the next is submitted, so the order of their ends is certain and
    // done[0] is the oldest when the third goes over the limit of 2.
    for (int i = 0; i < 3; ++i) {
        done << small.submit(std::nullopt, dir.path(), {}, {}, cmd);
        ASSERT_TRUE(spinUntil([&] { return finished(done.last()); }));
    }
    EXPECT_EQ(small.jobs(), QList<RenderJobPtr>({done[1], done[2]}));

    cmd.command = "sleep 30";
    // Holds the queue busy, so that the five jobs after it stay waiting.
    const RenderJobPtr blocker = small.submit(std::nullopt, dir.path(), {}, "b", cmd);
    cmd.command = "true";
    QList<RenderJobPtr> queued;
    for (int i = 0; i < 5; ++i)
        queued << small.submit(std::nullopt, dir.path(), {}, {}, cmd);
    // Five waiting jobs exceed the limit of 2, yet none is dropped: keepFinished counts ended
    // jobs, and trimming a waiting one would lose work.
    EXPECT_EQ(small.waiting(), queued);
    // Ends the 30 second sleep and the waiting jobs before the local queue is destroyed.
    await(small.cancelAll());
}
