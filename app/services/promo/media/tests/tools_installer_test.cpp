/*
 * Runs the installer on real files in a temporary data folder and checks what it writes, what it
 * leaves alone and what it answers when something is in its way. The fixture points AppSettings at
 * that folder; several tests install once for a good state, spoil part of it, install again and
 * compare. Wrappers and the browser check run as real child processes, with small scripts standing
 * in for node or cq.mjs. PATH and ShellEnv's folders belong to the whole process, so the fixture
 * puts them back after each test. Named pipes and run bits tie the tests to POSIX.
 */
#include "app/core/app_settings.h"
#include "app/core/shell_env.h"
#include "app/services/promo/media/tools_installer.h"
#include "testing/settings_in.h"
#include "testing/base/source_paths.h"
#include "testing/base/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace core;
using namespace promo;

using testing_support::await;

namespace {

class ToolsInstallerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before the first install: ToolsInstaller::dir() asks these settings for the
        // data folder, and `bin` expects it to be `data` inside `tmp`.
        AppSettings::instance().load(testing_support::settingsIn(tmp.path()));
        _savedPath = qgetenv("PATH");
    }
    void TearDown() override
    {
        // The variable goes back first and resetPath follows, the same order as in onlyOnPath, so
        // that ShellEnv does not go on with the test's search path.
        qputenv("PATH", _savedPath);
        ShellEnv::resetPath();
        ShellEnv::setToolsDirs({}, {});
    }
    // Without a name the result ends in a slash (`data/bin/`), so callers that need the folder
    // itself use `bin().chopped(1)`.
    QString bin(const QString& name = {}) const { return tmp.filePath("data/bin/" + name); }

    // Relative path -> modification time of every file under bin.
    QMap<QString, QDateTime> stamps() const
    {
        // QMap keeps its keys sorted, so `keys()` can be compared with a plain list whatever order
        // the folder is read in.
        QMap<QString, QDateTime> result;
        QDirIterator it(bin(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            result.insert(QDir(bin()).relativeFilePath(info.filePath()), info.lastModified());
        }
        return result;
    }

    void onlyOnPath(const QString& dir)
    {
        // `dir` becomes PATH unchanged, so it may also be several folders joined by colons.
        qputenv("PATH", dir.toUtf8());
        qputenv("HOME", tmp.filePath("home").toUtf8());
        ShellEnv::resetPath();
    }

    QTemporaryDir tmp;
    QByteArray _savedPath;
};

} // namespace

TEST_F(ToolsInstallerTest, InstallWritesTheToolsAndWrappersThenOnlyWhatChanged)
{
    const InstallResult installed = await(ToolsInstaller::install());
    ASSERT_TRUE(installed.ok) << installed.error.toStdString();
    EXPECT_EQ(installed.error, QString());
    // Only the wrappers this platform runs: no Windows .cmd files here.
    const QStringList expected{"brimstop.mjs", "cf.js", "cq", "cq.mjs", "framegrab", "framegrab.mjs", "queue/ffmpeg"};
    // An exact match of the whole list, so an extra file left in the folder fails the test as a
    // missing one does.
    EXPECT_EQ(stamps().keys(), expected);
    EXPECT_EQ(testing_support::readFile(bin("framegrab.mjs")), testing_support::readFile(testing_support::sourceDir() + QStringLiteral("/assets/tools/framegrab.mjs")));
    // node by the full path found, never by its name (cmd looks a name up in the working folder).
    const QByteArray node = ShellEnv::whichNow("node").value_or(QString()).toUtf8();
    // An empty path would give the refusing wrapper instead, and the texts expected below would
    // not apply.
    ASSERT_TRUE(node.startsWith('/')) << node.toStdString();
    // This wrapper sits one folder lower, so from `bin/queue` it goes up by `..` to reach
    // `bin/cq.mjs`; cq's own wrapper needs no such step.
    EXPECT_EQ(testing_support::readFile(bin("queue/ffmpeg")),
              "#!/bin/sh\nexec '" + node + "' \"$(dirname \"$0\")/../cq.mjs\" ffmpeg-wrap \"$@\"\n");
    EXPECT_EQ(testing_support::readFile(bin("cq")), "#!/bin/sh\nexec '" + node + "' \"$(dirname \"$0\")/cq.mjs\" \"$@\"\n");
    for (const char* wrapper : {"framegrab", "cq", "queue/ffmpeg"})
        EXPECT_TRUE(QFileInfo(bin(wrapper)).isExecutable()) << wrapper;
    EXPECT_EQ(ShellEnv::toolsDir(), bin().chopped(1));
    EXPECT_EQ(ShellEnv::queueDir(), bin("queue"));

    const QMap<QString, QDateTime> first = stamps();
    // A pause long enough for a rewrite to get a different modification time; without it a
    // needless rewrite could pass unseen.
    QThread::msleep(20);
    ASSERT_TRUE(await(ToolsInstaller::install()).ok);
    EXPECT_EQ(stamps(), first);

    // One edited wrapper, a wrapper that lost its run bit, a stray bin/ffmpeg and a
    // bin/ffmpeg.cmd of someone else's.
    QFile edited(bin("framegrab"));
    ASSERT_TRUE(edited.open(QIODevice::WriteOnly));
    edited.write("#!/bin/sh\nexec node framegrab.mjs\n");
    edited.close();
    // Changing permissions leaves the modification time alone, so cq must get its run bit back and
    // still count as not rewritten below.
    QFile::setPermissions(bin("cq"), QFile::ReadOwner | QFile::WriteOwner);
    // Opening for writing creates an empty file, which is closed as the temporary QFile goes away.
    QFile(bin("ffmpeg")).open(QIODevice::WriteOnly);
    QFile(bin("ffmpeg.cmd")).open(QIODevice::WriteOnly);
    // Taken after the edits, so framegrab's stamp here is that of the edit and only the install
    // can change it again.
    QMap<QString, QDateTime> before = stamps();
    // The install deletes this file, so it has no later time to compare; its absence is checked
    // separately.
    before.remove("ffmpeg");
    QThread::msleep(20);
    ASSERT_TRUE(await(ToolsInstaller::install()).ok);
    const QMap<QString, QDateTime> after = stamps();
    EXPECT_FALSE(after.contains("ffmpeg"));
    EXPECT_TRUE(after.contains("ffmpeg.cmd"));
    // Each file's time must differ exactly when the file is framegrab: a rewrite of any other
    // fails, and so does a framegrab left as edited.
    for (auto it = before.begin(); it != before.end(); ++it)
        EXPECT_EQ(after.value(it.key()) != it.value(), it.key() == "framegrab") << it.key().toStdString();
    EXPECT_EQ(testing_support::readFile(bin("framegrab")),
              "#!/bin/sh\nexec '" + node + "' \"$(dirname \"$0\")/framegrab.mjs\" \"$@\"\n");
    EXPECT_TRUE(QFileInfo(bin("cq")).isExecutable());
}

// A pipe planted where a tool goes is replaced by the tool, never read (the read would wait
// for a writer for ever).
TEST_F(ToolsInstallerTest, APipeAtAToolsNameIsReplacedUnread)
{
    // One plain script and one wrapper are tried, as only the wrapper also needs its run bit set
    // after the write.
    ASSERT_TRUE(await(ToolsInstaller::install()).ok);
    for (const char* name : {"cq.mjs", "queue/ffmpeg"}) {
        // mkfifo fails when the name is already taken, so the installed file has to go first.
        ASSERT_TRUE(QFile::remove(bin(name)));
        ASSERT_EQ(::mkfifo(QFile::encodeName(bin(name)).constData(), 0600), 0) << name;
    }
    const InstallResult again = await(ToolsInstaller::install());
    ASSERT_TRUE(again.ok) << again.error.toStdString();
    EXPECT_EQ(testing_support::readFile(bin("cq.mjs")),
              testing_support::readFile(testing_support::sourceDir() + QStringLiteral("/assets/tools/cq.mjs")));
    // isFile is false for a pipe, so this shows that a regular file took its place.
    EXPECT_TRUE(QFileInfo(bin("queue/ffmpeg")).isFile());
    EXPECT_TRUE(QFileInfo(bin("queue/ffmpeg")).isExecutable());
}

TEST_F(ToolsInstallerTest, InstalledSubstituteFfmpegPassesItsArgumentsToCq)
{
    ASSERT_TRUE(await(ToolsInstaller::install()).ok);
    // A stand-in cq.mjs beside the real wrapper shows what the wrapper runs.
    QFile cq(bin("cq.mjs"));
    ASSERT_TRUE(cq.open(QIODevice::WriteOnly));
    // `slice(2)` drops node and the script path, leaving just what the wrapper passed on.
    cq.write("console.log(JSON.stringify(process.argv.slice(2)));\n");
    cq.close();
    QProcess run;
    // QProcess uses no shell here, so `a b.mp4` arrives as one argument and stays one only if the
    // wrapper quotes `"$@"`.
    run.start(bin("queue/ffmpeg"), {"-i", "a b.mp4", "-y"});
    ASSERT_TRUE(run.waitForFinished(20000));
    EXPECT_EQ(run.readAllStandardOutput().trimmed(), R"(["ffmpeg-wrap","-i","a b.mp4","-y"])");
}

TEST_F(ToolsInstallerTest, FailedInstallTellsWhyAndKeepsEarlierFolders)
{
    // Recognisable values set beforehand: install calls setToolsDirs only on success, so they must
    // still be there at the end.
    ShellEnv::setToolsDirs("/earlier", "/earlier/queue");
    QDir().mkpath(tmp.filePath("data"));
    QFile blocker(bin().chopped(1)); // a file where the folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // `bin` is a file now, so making `bin/queue` fails at the first step and no tool is written.
    const InstallResult blocked = await(ToolsInstaller::install());
    EXPECT_FALSE(blocked.ok);
    EXPECT_FALSE(blocked.error.isEmpty());
    EXPECT_EQ(ShellEnv::toolsDir(), "/earlier");
    EXPECT_EQ(ShellEnv::queueDir(), "/earlier/queue");
}

// A pipe where a tool should be does not hold the install, and is replaced; a link to a
// copy of the tool outside is not taken for the tool: the install refuses it, and the
// outside copy keeps its permissions.
TEST_F(ToolsInstallerTest, APipeOrALinkAtAToolIsNeverReadThrough)
{
    ASSERT_TRUE(await(ToolsInstaller::install()).ok);
    const QByteArray wrapper = testing_support::readFile(bin("cq"));
    QFile::remove(bin("framegrab.mjs"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(bin("framegrab.mjs")).constData(), 0600), 0);
    ASSERT_TRUE(await(ToolsInstaller::install()).ok);
    EXPECT_TRUE(QFileInfo(bin("framegrab.mjs")).isFile());

    QTemporaryDir outside;
    const QString copy = outside.filePath("cq");
    // The copy has the very bytes of the tool, so an install that followed the link would find the
    // content current and go on to set the run bit on the outside file.
    testing_support::writeFile(copy, wrapper);
    // With no run bit to begin with, a permission change made through the link would show in the
    // last check.
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    QFile::remove(bin("cq"));
    ASSERT_TRUE(QFile::link(copy, bin("cq")));
    const InstallResult linked = await(ToolsInstaller::install());
    EXPECT_FALSE(linked.ok);
    EXPECT_TRUE(linked.error.contains("is a link")) << linked.error.toStdString();
    EXPECT_FALSE(QFileInfo(copy).permissions().testFlag(QFile::ExeOwner));
}

TEST_F(ToolsInstallerTest, PrepareBrowserWithoutNodeStartsNothing)
{
    QDir().mkpath(tmp.filePath("empty"));
    onlyOnPath(tmp.filePath("empty"));
    const auto saved = qgetenv("HOME");
    // The answer comes back before any child process is described, so framegrab.mjs need not be
    // installed here.
    EXPECT_EQ(await(ToolsInstaller::prepareBrowser()), QString("node not found"));
    qputenv("HOME", saved);
}

// Without node found, every wrapper refuses in the components check's words and runs
// nothing: not a node of the working folder, not one on the search path.
TEST_F(ToolsInstallerTest, WrappersWithoutNodeRefuseAndRunNoOtherNode)
{
    const QString work = tmp.filePath("product");
    const QString ran = tmp.filePath("ran");
    // The planted node leaves a file behind when it runs, which is how the last check knows
    // whether a wrapper reached it.
    testing_support::writeFile(work + "/node", "#!/bin/sh\ntouch '" + ran.toUtf8() + "'\n", true);
    const QByteArray refusal = "node not found \xe2\x80\x94 install it (Clipforge \xe2\x86\x92 Components)";
    // An empty node path asks for the refusing form of each wrapper.
    for (const ToolsInstaller::ToolFile& file : ToolsInstaller::toolFiles({})) {
        if (file.path.endsWith(".mjs") || file.path.endsWith(".js"))
            continue;
        EXPECT_TRUE(file.content.contains(refusal)) << file.path.toStdString();
        if (!file.executable)
            continue;
        testing_support::writeFile(tmp.filePath(file.path), file.content, true);
        QProcess wrapper;
        wrapper.setWorkingDirectory(work);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The planted node's folder comes first, so a wrapper that called `node` by its bare name
        // would run it.
        env.insert("PATH", work + ":/usr/bin:/bin");
        wrapper.setProcessEnvironment(env);
        wrapper.start(tmp.filePath(file.path), {"-version"});
        ASSERT_TRUE(wrapper.waitForFinished(5000)) << file.path.toStdString();
        // 127 is the code a shell itself gives for a command it cannot find.
        EXPECT_EQ(wrapper.exitCode(), 127) << file.path.toStdString();
        EXPECT_EQ(wrapper.readAllStandardError(), refusal + "\n") << file.path.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(ran));
}

TEST_F(ToolsInstallerTest, PrepareBrowserAnswersFromTheExitCodeAndErrorOutput)
{
    ASSERT_TRUE(await(ToolsInstaller::install()).ok);
    const QString standIns = tmp.filePath("standins");
    QDir().mkpath(standIns);
    // Saved before onlyOnPath changes it, as TearDown puts back PATH alone.
    const QByteArray savedHome = qgetenv("HOME");
    onlyOnPath(standIns + ":/bin:/usr/bin");
    // The bodies become a fake node, called with the script path as `$1` and `prepare` as `$2`.
    // The first exits 0 only with that argument and the quiet folder as working folder, else 9.
    // The second prints nothing, so the exit code is the answer. The third shows that the last
    // non-blank error line is taken, trimmed: `first` and the empty line are passed over.
    const struct {
        QByteArray body;
        std::optional<QString> answer;
    } cases[] = {
        {"[ \"$2\" = prepare ] && [ \"$(pwd)\" = \"$TMPDIR_EXPECTED\" ] && exit 0; exit 9", std::nullopt},
        {"exit 1", QString("framegrab prepare: 1")},
        {"echo first >&2; echo 'chromium not found  ' >&2; echo >&2; exit 3", QString("chromium not found")},
    };
    qputenv("TMPDIR_EXPECTED", ShellEnv::quietDir().toUtf8());
    for (const auto& c : cases) {
        QFile node(standIns + "/node");
        ASSERT_TRUE(node.open(QIODevice::WriteOnly));
        node.write("#!/bin/sh\n" + c.body + "\n");
        // Closed before it is run, since Linux refuses to execute a file that is still open for
        // writing.
        node.close();
        node.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EXPECT_EQ(await(ToolsInstaller::prepareBrowser()), c.answer) << c.body.toStdString();
    }
    qputenv("HOME", savedHome);
}
