/*
 * Tests the self-update from the download to the folder swap, with real archives, a local site and
 * temporary folders. The `Installed` tests drive `SelfUpdate`: they sign an offer, serve an
 * archive at /c.zip, wait for the download and then compare phase, error and what lies on disk.
 * The `Swap` tests run the shell script itself on two small folders, with a real child process as
 * the program to wait for. A route has to be set before the download that asks for it, and
 * environment variables before the process that reads them starts.
 */
#include "app/services/update/self_update.h"
#include "app/services/update/swap_script.h"

#include "app/services/update/tests/update_fixture.h"
#include "testing/base/test_support.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include <map>
#include <sys/stat.h>

using update_testing::FakeSite;
using testing_support::await;
using testing_support::spinUntil;
using testing_support::writeFile;

namespace {

using namespace update_testing;

// gtest builds a new object for each test, so each one gets its own temporary folder, key pair and
// site. The test bodies are derived classes and therefore reach the protected members.
class Installed : public ::testing::Test, protected UpdateFixture {};

// Each row signs `archive`, may then change the offer or the bytes sent, and names the error to
// expect. The same checks run for every row, so a new case needs only a new row.
TEST_F(Installed, DownloadOutcomes)
{
    const QByteArray good = zipOf(programTree());
    QByteArray flipped = good;
    // Flipping one bit keeps the length, so the size still fits and only the content is wrong: the
    // row expects "foreign", not "partial".
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 1);
    // These two entries are enough for an accepted archive, as the row with links that stay inside
    // shows. A crafted archive that fails therefore fails because of its extra entry.
    const QStringList program{"f:clipforge", "f:data/libapp.so"};
    // An absolute path within the temporary folder, so an entry that escaped would land where the
    // test can look for it.
    const QString outside = path(QStringLiteral("abs-target"));
    struct Case {
        const char* what;
        QByteArray archive;                  // signed and announced
        std::optional<QByteArray> served;    // what the site sends, the archive when none
        // Changes the offer after it was signed; empty leaves it as it was.
        std::function<void(update::UpdateInfo&)> edit;
        QString error;                       // "" for ready
        int status = 200;
        bool fetched = true;                 // false: refused before a byte was served
    };
    // Link targets have to be followed through other links, not just read as text. In
    // `data/a:b/../..` the text leads from data/b up to data and on to the program folder, which
    // is still inside. But data/b points to `.`, which is data itself, so the first `..` reaches
    // the program folder and the second leaves it. Both orders of the two links are listed because
    // the first link may be unpacked before the one it passes through exists.
    const std::vector<Case> cases = {
        {"good", good, {}, {}, ""},
        {"a byte short", good, good.chopped(1), {}, "partial"},
        {"a flipped byte", good, flipped, {}, "foreign"},
        {"another version's signature", good, {}, [&](update::UpdateInfo& u) { u.sig = offer(good, "9.9.9").sig; }, "foreign", 200, false},
        {"a signature of another digest", good, {}, [&](update::UpdateInfo& u) { u.sha256 = offer(flipped).sha256; }, "foreign", 200, false},
        {"no signature", good, {}, [](update::UpdateInfo& u) { u.sig.clear(); }, "foreign", 200, false},
        {"no size in the manifest", good, {}, [](update::UpdateInfo& u) { u.size = 0; }, "partial"},
        {"nested program folder", zipOf(programTree(), true), {}, {}, "noexe"},
        {"no data", zipOf({{"clipforge", "x"}}), {}, {}, "partial"},
        {"a .. entry", craftedZip(program + QStringList{"f:../x"}), {}, {}, "unpack"},
        {"an absolute entry", craftedZip(program + QStringList{"f:" + outside}), {}, {}, "unpack"},
        {"a link out", craftedZip(program + QStringList{"l:data/up:../../.."}), {}, {}, "unpack"},
        {"an absolute link", craftedZip(program + QStringList{"l:etc:/etc"}), {}, {}, "unpack"},
        {"links that stay inside", craftedZip(program + QStringList{"l:data/alias:libapp.so", "l:data/b:.", "l:data/c:b/b/alias"}), {}, {}, ""},
        {"a link out through a link", craftedZip(program + QStringList{"l:data/b:.", "l:data/a:b/../.."}), {}, {}, "unpack"},
        {"a link made first, out through a later one", craftedZip(program + QStringList{"l:data/a:b/../..", "l:data/b:."}), {}, {}, "unpack"},
        {"status 404", good, {}, {}, "http:404", 404},
    };
    for (const Case& c : cases) {
        update::SelfUpdate update(options());
        update::UpdateInfo info = offer(c.archive);
        if (c.edit)
            c.edit(info);
        // The site announces the length of what it really sends, so the archive that is a byte
        // short arrives as a complete answer. Only the size in the offer shows that something is
        // missing.
        serve(c.served.value_or(c.archive), {c.status});
        // The count runs on over all rows, so only its growth tells whether this row was fetched.
        // It includes headers, which is why the 404 row counts as fetched too.
        const qint64 servedBefore = site.served("/c.zip");
        const bool ready = await(update.download(info));
        EXPECT_EQ(site.served("/c.zip") > servedBefore, c.fetched) << c.what;
        // The rows share one work folder and the first leaves its archive there, so the second
        // also shows that no older file survives a refusal.
        EXPECT_EQ(QFile::exists(path("work/update.zip")), ready) << c.what; // a refused download is removed
        EXPECT_EQ(ready, c.error.isEmpty()) << c.what;
        EXPECT_EQ(update.error(), c.error) << c.what;
        EXPECT_EQ(update.phase(), c.error.isEmpty() ? update::UpdatePhase::ready : update::UpdatePhase::failed) << c.what;
        EXPECT_EQ(update.isReadyFor("1.9.0"), ready);
        // The staged folder is inst/clipforge.new, so an entry named ../x would end up as inst/x.
        EXPECT_FALSE(QFile::exists(path("inst/x")) || QFile::exists(outside) || QFileInfo::exists(path("inst/etc")))
            << c.what;
    }
}

// The staged folder gets the same parent as the program folder, so the script's moves stay within
// one directory.
TEST_F(Installed, ReadyStagesBesideTheProgramFolderInAPrivateWorkFolder)
{
    update::SelfUpdate update(options());
    const QByteArray good = zipOf(programTree());
    serve(good);
    ASSERT_TRUE(await(update.download(offer(good))));
    EXPECT_EQ(update.stagedDir(), path("inst/clipforge.new"));
    EXPECT_EQ(update.readyVersion(), "1.9.0");
    EXPECT_EQ(update.progress(), 1.0);
    QFile lib(path("inst/clipforge.new/data/libapp.so"));
    ASSERT_TRUE(lib.open(QIODevice::ReadOnly));
    EXPECT_EQ(lib.readAll(), "new app");
    EXPECT_TRUE(QFileInfo(path("inst/clipforge.new/clipforge")).isExecutable());
    EXPECT_TRUE(QFile::exists(path("work/update.zip")));
    struct stat st {};
    // `lstat` looks at the entry itself, so a link in place of the folder would not pass with the
    // mode of its target.
    ASSERT_EQ(::lstat(QFile::encodeName(path("work")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Installed, ProgressIsReportedPer100KiBAndWithoutALengthIsIndeterminate)
{
    // Random bytes do not compress, so the archive stays above 350 KiB and crosses several report
    // steps.
    const QByteArray archive = zipOf(programTree(randomBytes(350 * 1024)));
    for (const bool noLength : {false, true}) {
        update::SelfUpdate update(options());
        QList<double> reports;
        QObject::connect(&update, &update::SelfUpdate::changed, [&] {
            // The signal also comes for other phases, so only reports made while downloading are
            // kept.
            if (update.phase() == update::UpdatePhase::downloading)
                reports << update.progress();
        });
        FakeSite::Route r;
        r.noLength = noLength;
        // At least 22 pieces, 5 ms apart (350 / 16 is 21.9), so the client sees the body grow
        // instead of getting it in one read.
        r.piece = 16 * 1024;
        serve(archive, r);
        ASSERT_TRUE(await(update.download(offer(archive)))) << update.error().toStdString();
        ASSERT_GE(reports.size(), 3);
        EXPECT_EQ(reports.first(), 0.0);
        // The upper bound shows that reports are not sent for each read. With a step of 100 KiB,
        // an archive of a little over 350 KiB allows 2 + 3 = 5: the opening 0, three steps and the
        // end.
        EXPECT_LE(reports.size(), 2 + archive.size() / update::SelfUpdate::reportEvery);
        if (noLength) {
            // Starts at 1 because the opening report is 0 even when the length is unknown; -1
            // stands for indeterminate after that.
            for (qsizetype i = 1; i < reports.size(); ++i)
                EXPECT_EQ(reports[i], -1.0);
        } else {
            EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
            EXPECT_EQ(reports.last(), 1.0);
        }
    }
}

TEST_F(Installed, AStalledDownloadFailsAndANewRequestStartsAfresh)
{
    update::SelfUpdate::Options o = options();
    // A short limit keeps the test quick.
    o.stallMs = 300;
    update::SelfUpdate update(o);
    const QByteArray good = zipOf(programTree());
    const update::UpdateInfo info = offer(good);
    FakeSite::Route stopped;
    // The header announces the full length but only 100 bytes follow and the connection stays
    // open. Neither an end nor an error arrives, so only the stall limit can finish this download.
    stopped.stopAfter = 100;
    serve(good, stopped);
    update.startDownload(info);
    update.startDownload(info); // the same version in progress: ignored
    ASSERT_TRUE(spinUntil([&] { return update.phase() == update::UpdatePhase::failed; }));
    EXPECT_EQ(update.error(), "stalled");
    EXPECT_EQ(site.hits("/c.zip"), 1);

    // The same object is used again, so a failed download must not block a new request for the
    // same version.
    serve(good);
    update.startDownload(info);
    ASSERT_TRUE(spinUntil([&] { return update.phase() == update::UpdatePhase::ready; }));
    update.startDownload(info); // ready for it: ignored
    // The site counts over the whole test: one request that stalled and one that succeeded.
    EXPECT_EQ(site.hits("/c.zip"), 2);
    EXPECT_EQ(update.phase(), update::UpdatePhase::ready);
}

TEST_F(Installed, OnlyAnInstalledCopyIsSupported)
{
    // Each folder holds one half of an installed copy: the first has the data file without the
    // program file, the second the program file without the data.
    writeFile(path("build/clipforge/data/libapp.so"), "x");
    writeFile(path("bare/clipforge"), "x");
    for (const QString& program : {path("build/clipforge/clipforge"), path("bare/clipforge")}) {
        update::SelfUpdate::Options o = options();
        o.programPath = program;
        update::SelfUpdate update(o);
        EXPECT_FALSE(update.supported());
        EXPECT_EQ(update.unsupportedReason(), program);
        serve(zipOf(programTree()));
        // The offer and the archive are good, so the refusal can only come from the place the
        // program runs from.
        EXPECT_FALSE(await(update.download(offer(zipOf(programTree())))));
        EXPECT_EQ(update.error(), "unsupported");
    }
    update::SelfUpdate installed(options());
    EXPECT_TRUE(installed.supported());
    EXPECT_EQ(installed.unsupportedReason(), "");
    EXPECT_EQ(installed.exeName(), "clipforge");
    EXPECT_EQ(installed.bundleDir(), path("inst/clipforge"));
}

TEST_F(Installed, ApplyingNeedsAStagedFolderAndAWritableParent)
{
    update::SelfUpdate update(options());
    // Nothing has been downloaded yet, so there is no staged folder to swap in.
    EXPECT_EQ(await(update.applyAndRestart()), "nothing");
    const QByteArray good = zipOf(programTree());
    serve(good);
    ASSERT_TRUE(await(update.download(offer(good))));

    // Root writes through modes, so the parent is made immutable where that is possible.
    const QString parent = path("inst");
    int code = 1;
    run(QStringLiteral("chattr"), {"+i", parent}, {}, &code);
    if (code != 0)
        QFile::setPermissions(parent, QFile::ReadOwner | QFile::ExeOwner);
    // Creating a file is the only sure test of whether the folder refuses writes, since root
    // passes over the modes.
    if (QFile probe(parent + "/probe"); probe.open(QIODevice::WriteOnly)) {
        probe.remove();
        GTEST_SKIP() << "the folder stays writable here";
    }
    EXPECT_EQ(await(update.applyAndRestart()), "perm:" + parent);
    // Both locks are taken off before the test ends, or the temporary folder could not be deleted.
    run(QStringLiteral("chattr"), {"-i", parent});
    QFile::setPermissions(parent, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The program must go on running when the swap cannot be done.
    EXPECT_EQ(exits, 0);
    EXPECT_TRUE(QFile::exists(programPath()));
}

TEST_F(Installed, ApplyingStartsTheSwapScriptAndEndsTheProgram)
{
    update::SelfUpdate update(options());
    const QByteArray good = zipOf(programTree());
    serve(good);
    ASSERT_TRUE(await(update.download(offer(good))));
    // Set before the call because a child takes its environment when it starts. With the default
    // of 300 looks the script would linger for about 60 seconds.
    qputenv("CF_SWAP_TRIES", "0"); // this process lives on: the script gives up at once
    EXPECT_EQ(await(update.applyAndRestart()), "");
    qunsetenv("CF_SWAP_TRIES");
    // `exit` only counts in this fixture, so the test process survives the request to end.
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(QFileInfo(path("work/") + update::swapScriptName()).isExecutable());
    EXPECT_TRUE(QFile::exists(path("inst/clipforge.new/clipforge")));
    EXPECT_TRUE(QFile::exists(programPath()));
}

// The real swap script on two folders.
class Swap : public ::testing::Test {
protected:
    // The version files tell later which folder ended up where. The fake program leaves a file
    // named started, which shows whether the script launched it.
    void SetUp() override
    {
        script = tmp.filePath("swap.sh");
        writeFile(script, update::swapScriptText().toUtf8(), true);
        writeFile(tmp.filePath("app/version"), "old");
        writeFile(tmp.filePath("app/clipforge"),
                  "#!/bin/sh\necho started >\"" + QFile::encodeName(tmp.filePath("started")) + "\"\n", true);
        writeFile(tmp.filePath("app.new/version"), "new");
    }

    // Runs the script to its end and returns its exit code.
    int swap(qint64 pid, const QString& staged, const QMap<QString, QString>& env)
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        // Removed, not blanked: the shell script takes even an empty CF_NO_LAUNCH as set. This
        // also keeps the caller's environment out of the result.
        e.remove("CF_NO_LAUNCH");
        e.remove("CF_SWAP_TRIES");
        for (auto it = env.begin(); it != env.end(); ++it)
            e.insert(it.key(), it.value());
        int code = -1;
        run(QStringLiteral("/bin/sh"), {script, QString::number(pid), tmp.filePath("app"), staged, "clipforge", marker()},
            {}, &code, e);
        return code;
    }
    QString marker() const { return tmp.filePath("marker"); }
    // Empty when the file or its folder is missing, so that matches neither "old" nor "new".
    QByteArray version(const QString& dir) const
    {
        QFile f(tmp.filePath(dir + "/version"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir tmp;
    QString script;
};

TEST_F(Swap, SwapsOnceTheProgramHasEnded)
{
    // A backup that is still there and not empty would make the first `mv -T` fail, so the script
    // has to clear it first.
    writeFile(tmp.filePath("app.old/stale"), "left by an earlier attempt");
    QProcess program;
    program.start("sleep", {"0.6"});
    ASSERT_TRUE(program.waitForStarted());
    QElapsedTimer clock;
    clock.start();
    // The ended program stays a zombie child of this test until it is reaped: the script
    // counts a zombie as ended.
    EXPECT_EQ(swap(program.processId(), tmp.filePath("app.new"), {{"CF_NO_LAUNCH", "1"}}), 0);
    // Less than the 600 ms of the sleep, because the clock starts a little after the child.
    EXPECT_GE(clock.elapsed(), 500); // it waited for the program
    program.waitForFinished();
    EXPECT_EQ(version("app"), "new");
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("app.old")));
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("app.new")));
    EXPECT_FALSE(QFile::exists(tmp.filePath("started")));
    EXPECT_FALSE(QFile::exists(marker()));
}

TEST_F(Swap, GivesUpWhileTheProgramStillRuns)
{
    QProcess program;
    program.start("sleep", {"20"});
    ASSERT_TRUE(program.waitForStarted());
    // With 0 tries the first look already ends it: the count becomes 1, and 1 is greater than 0.
    EXPECT_EQ(swap(program.processId(), tmp.filePath("app.new"), {{"CF_NO_LAUNCH", "1"}, {"CF_SWAP_TRIES", "0"}}), 1);
    program.kill();
    program.waitForFinished();
    EXPECT_EQ(version("app"), "old");
    EXPECT_EQ(version("app.new"), "new");
    // Giving up is not a failed swap: no folder was touched, so no marker is left.
    EXPECT_FALSE(QFile::exists(marker()));
}

TEST_F(Swap, AFailedMoveRestoresAndRestartsTheOldProgramAndTheNextStartTellsIt)
{
    QProcess ended;
    ended.start("true");
    ASSERT_TRUE(ended.waitForStarted());
    const qint64 pid = ended.processId();
    // Reaps the child, so its id is gone and the script does not wait.
    ended.waitForFinished();
    // The first move succeeds and the second fails for want of a staged folder, so the script has
    // a backup to move back.
    EXPECT_EQ(swap(pid, tmp.filePath("missing"), {}), 1);
    EXPECT_EQ(version("app"), "old");
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("app.old")));
    // The program is launched in the background and may write its file after the script has
    // returned.
    EXPECT_TRUE(spinUntil([&] { return QFile::exists(tmp.filePath("started")); }, 5000));
    ASSERT_TRUE(QFile::exists(marker()));

    // Plays the next start of the restored program, which finds the marker the script left.
    update::SelfUpdate::Options o;
    o.programPath = tmp.filePath("app/clipforge");
    o.workFolder = tmp.filePath("work");
    o.markerPath = marker();
    update::SelfUpdate next(o);
    await(next.removeLeftovers());
    EXPECT_EQ(next.phase(), update::UpdatePhase::failed);
    EXPECT_EQ(next.error(), "swap");
    // The marker goes once it has been read, so the failure is told a single time.
    EXPECT_FALSE(QFile::exists(marker()));
}

TEST_F(Installed, LeftoversGoAndALinkInPlaceOfTheWorkFolderIsNeverFollowed)
{
    writeFile(path("work/update.zip"), "x");
    writeFile(path("inst/clipforge.new/data/libapp.so"), "x");
    writeFile(path("keep/file"), "x");
    update::SelfUpdate update(options());
    await(update.removeLeftovers());
    EXPECT_FALSE(QFileInfo::exists(path("work")));
    EXPECT_FALSE(QFileInfo::exists(path("inst/clipforge.new")));
    EXPECT_TRUE(QFile::exists(programPath()));
    EXPECT_EQ(update.phase(), update::UpdatePhase::idle);

    // The link can be made only because the clean-up above removed the real work folder.
    ASSERT_TRUE(QFile::link(path("keep"), path("work")));
    serve(zipOf(programTree()));
    EXPECT_FALSE(await(update.download(offer(zipOf(programTree())))));
    EXPECT_TRUE(update.error().startsWith("not a private folder")) << update.error().toStdString();
    await(update.removeLeftovers());
    // Asks about the link itself, where a check for existence would follow it. The link goes, and
    // the file in its target stays.
    EXPECT_FALSE(QFileInfo(path("work")).isSymLink());
    EXPECT_TRUE(QFile::exists(path("keep/file")));
}

} // namespace
