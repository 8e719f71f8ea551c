#include "app/core/child_process.h"
#include "app/core/platform/process_tree.h"
#include "app/core/platform/termination_signals.h"
#include "app/core/shell_env.h"
#include "testing/base/test_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#ifndef Q_OS_WIN
#include <csignal>
#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace core;

using testing_support::await;
using testing_support::spinUntil;

namespace {

// Alive and not a zombie.
bool alive(qint64 pid)
{
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.size() < close + 3 || (text[close + 2] != 'Z' && text[close + 2] != 'X');
}

QList<qint64> readPids(const QString& path)
{
    QList<qint64> pids;
    for (const QByteArray& line : testing_support::readFile(path).split('\n'))
        if (!line.trimmed().isEmpty())
            pids << line.trimmed().toLongLong();
    return pids;
}

} // namespace

TEST(ChildProcessTest, KillProcessTreeEndsEveryMemberOfTheTree)
{
    QTemporaryDir tmp;
    const QString pids = tmp.filePath("pids");
    // A direct child, a grandchild whose parent exited (re-parented), a grandchild in a
    // process group of its own (job control) and a nested shell with its own child.
    const QString script = QStringLiteral(
        "echo $$ >> '%1'\n"
        "sleep 300 & echo $! >> '%1'\n"
        "(sleep 300 & echo $! >> '%1') \n"
        "(set -m; sleep 300 & echo $! >> '%1'; wait) &\n"
        "sh -c 'sleep 300 & echo $! >> \"%1\"; wait' &\n"
        "echo ready\n"
        "wait\n").arg(pids);
    ChildProcess child({"sh", {"-c", script}});
    ASSERT_TRUE(await(child.start()));
    EXPECT_EQ(await(child.readLine()), QString("ready"));
    ASSERT_TRUE(spinUntil([&] { return readPids(pids).size() == 5; }));
    const QList<qint64> members = readPids(pids);
    for (qint64 pid : members)
        ASSERT_TRUE(alive(pid)) << pid;

    await(platform::killProcessTree(child.pid()));
    for (qint64 pid : members)
        EXPECT_FALSE(alive(pid)) << pid;
    EXPECT_TRUE(await(child.waitFinished(5000)));
}

TEST(ChildProcessTest, AChildEndsWhenTheProgramThatStartedItEnds)
{
    // Our children carry the parent-death signal (setpriv shows it in its own state).
    if (!QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()) {
        const ChildResult dump = await(ChildProcess::run({"setpriv", {"--dump"}}, 5000));
        ASSERT_TRUE(dump.ok()) << dump.error.toStdString();
        EXPECT_TRUE(dump.out.contains("Parent death signal: KILL")) << dump.out.toStdString();
    }

    // A stand-in program (a forked process) starts a child the way QProcess does for us and
    // ends; the child goes with it. A child whose program is already gone never runs.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        int exec[2];
        if (::pipe2(exec, O_CLOEXEC) != 0)
            ::_exit(1);
        const pid_t parent = ::getpid();
        const pid_t child = ::fork();
        if (child == 0) {
            platform::setUpChild(parent);
            char sleep[] = "/bin/sleep";
            char seconds[] = "300";
            char* argv[] = {sleep, seconds, nullptr};
            ::execv(sleep, argv);
            ::_exit(1);
        }
        ::close(exec[1]);
        char byte;
        while (::read(exec[0], &byte, 1) > 0) {} // the child has started its program
        const pid_t late = ::fork();
        if (late == 0) {
            platform::setUpChild(1); // as if the program had ended before
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(late, &status, 0);
        const qint64 pids[2] = {child, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
        if (::write(report[1], pids, sizeof pids) != sizeof pids)
            ::_exit(1);
        ::_exit(0);
    }
    ::close(report[1]);
    qint64 pids[2] = {0, 0};
    ASSERT_EQ(::read(report[0], pids, sizeof pids), qsizetype(sizeof pids));
    ::close(report[0]);
    ::waitpid(program, nullptr, 0);
    EXPECT_EQ(pids[1], 127);
    ASSERT_GT(pids[0], 0);
    EXPECT_TRUE(spinUntil([&] { return !alive(pids[0]); }, 5000));
}

// The stand-in program of the test below (the test executable run again): starts a
// child that starts a grandchild, and runs its event loop as the program's run does.
TEST(ChildProcessTest, DISABLED_TerminationStandIn)
{
    const QString pids = qEnvironmentVariable("CF_TERMINATION_PIDS");
    ASSERT_FALSE(pids.isEmpty());
    platform::quitOnTerminationSignals();
    ChildProcess child({"sh", {"-c", QStringLiteral("echo $$ >> '%1'; sleep 300 & echo $! >> '%1'; wait").arg(pids)}});
    ASSERT_TRUE(await(child.start()));
    // Said from inside the loop: a signal before it would end only the start's own wait.
    QTimer::singleShot(0, [&pids] { testing_support::writeFile(pids + QStringLiteral(".loop"), "1"); });
    const int code = QCoreApplication::exec();
    ChildProcess::endAllNow();
    ::_exit(code);
}

TEST(ChildProcessTest, ATerminationSignalEndsTheProgramWithEveryProcessItStarted)
{
    QTemporaryDir tmp;
    const QString pids = tmp.filePath("pids");
    QProcess standIn;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CF_TERMINATION_PIDS"), pids);
    standIn.setProcessEnvironment(environment);
    standIn.start(QCoreApplication::applicationFilePath(),
                  {"--gtest_also_run_disabled_tests", "--gtest_filter=ChildProcessTest.DISABLED_TerminationStandIn"});
    ASSERT_TRUE(standIn.waitForStarted(5000));
    ASSERT_TRUE(spinUntil([&] { return readPids(pids).size() == 2 && QFile::exists(pids + ".loop"); }, 10000));
    const QList<qint64> members = readPids(pids);
    for (qint64 pid : members)
        ASSERT_TRUE(alive(pid)) << pid;

    ::kill(pid_t(standIn.processId()), SIGTERM);
    ASSERT_TRUE(standIn.waitForFinished(10000));
    EXPECT_EQ(standIn.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(standIn.exitCode(), 128 + SIGTERM);
    for (qint64 pid : members) // the grandchild too, which the parent-death signal misses
        EXPECT_TRUE(spinUntil([&] { return !alive(pid); }, 5000)) << pid;
}

TEST(ChildProcessTest, KillProcessTreeOfNothingDoesNothing)
{
    await(platform::killProcessTree(0));
    await(platform::killProcessTree(-1));
    SUCCEED();
}

TEST(ChildProcessTest, ReadsLinesOfBothStreamsAndTheExitCode)
{
    ChildProcess child({"sh", {"-c", "printf 'one\\r\\ntwo\\nrest'; echo oops >&2; exit 3"}});
    ASSERT_TRUE(await(child.start()));
    EXPECT_EQ(await(child.readLine()), QString("one"));
    EXPECT_EQ(await(child.readLine()), QString("two"));
    EXPECT_EQ(await(child.readLine()), QString("rest"));
    EXPECT_EQ(await(child.readLine()), std::nullopt);
    EXPECT_EQ(await(child.readLine(ChildProcess::Stream::err)), QString("oops"));
    EXPECT_EQ(child.exitCode(), 3);
}

// With afterExitMs the streams are read until their last writer closes them: what the
// program's own children write after it exited is read too; a child that holds them
// silent, or writes past the byte cap, is cut off at the limits.
TEST(ChildProcessTest, ReadsWhatItsChildrenWriteAfterItExited)
{
    const auto spec = [](const char* script, int ms, qsizetype bytes) {
        ChildSpec s{"sh", {"-c", script}};
        s.afterExitMs = ms;
        s.afterExitBytes = bytes;
        return s;
    };
    ChildProcess late(spec("(sleep 0.4; echo late; echo late-err >&2) & echo early", 20'000, 1 << 20));
    ASSERT_TRUE(await(late.start()));
    EXPECT_EQ(await(late.readLine()), QString("early"));
    EXPECT_EQ(await(late.readLine()), QString("late"));
    EXPECT_TRUE(late.isFinished());
    EXPECT_EQ(await(late.readLine()), std::nullopt);
    EXPECT_EQ(await(late.readLine(ChildProcess::Stream::err)), QString("late-err"));
    EXPECT_TRUE(late.outputEnded());
    EXPECT_FALSE(late.lateOutputCut());

    ChildProcess silent(spec("sleep 30 & echo started", 300, 1 << 20));
    ASSERT_TRUE(await(silent.start()));
    EXPECT_EQ(await(silent.readLine()), QString("started"));
    EXPECT_EQ(await(silent.readLine()), std::nullopt);
    EXPECT_TRUE(silent.lateOutputCut());
    await(platform::killProcessTree(silent.pid()));

    ChildProcess flood(spec("(sleep 0.2; yes flood) & true", 20'000, 64 << 10));
    ASSERT_TRUE(await(flood.start()));
    ASSERT_TRUE(spinUntil([&] { return flood.outputEnded(); }, 10'000));
    EXPECT_TRUE(flood.lateOutputCut());
    EXPECT_LT(flood.takeAll(ChildProcess::Stream::out).size(), qsizetype(64 << 10) + (1 << 20));
    await(platform::killProcessTree(flood.pid()));
}

// A line with no end in sight is given cut at its cap on a whole character; the rest of it
// is dropped and the next line reads as it stands.
TEST(ChildProcessTest, ALineLongerThanItsCapIsCut)
{
    const qsizetype cap = ChildProcess::maxLineBytes;
    // "a", then two-byte characters, so that the cap falls inside one.
    const QString script = QStringLiteral("printf a; head -c %1 /dev/zero | tr '\\0' x | sed 's/x/\\xc3\\xa9/g'; "
                                          "printf '\\nnext\\n'; head -c %1 /dev/zero | tr '\\0' y")
                               .arg(cap + 10);
    ChildProcess child({"sh", {"-c", script}});
    ASSERT_TRUE(await(child.start()));
    const std::optional<QString> cut = await(child.readLine());
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->toUtf8().size(), cap - 1);
    EXPECT_EQ(*cut, u'a' + QString((cap - 1) / 2, QChar(0xE9)));
    EXPECT_EQ(await(child.readLine()), QString("next"));
    EXPECT_EQ(await(child.readLine()), QString(cap, u'y'));
    EXPECT_EQ(await(child.readLine()), std::nullopt);
}

// What run collects stays within its cap: the start of the output, the end of the errors.
TEST(ChildProcessTest, RunKeepsTheStartOfItsOutputAndTheEndOfItsErrors)
{
    const qsizetype cap = ChildProcess::maxRunOutput;
    const QString script =
        QStringLiteral("head -c %1 /dev/zero | tr '\\0' o; echo past; head -c %1 /dev/zero | tr '\\0' e >&2; "
                       "echo the message >&2")
            .arg(2 * cap);
    const ChildResult result = await(ChildProcess::run({"sh", {"-c", script}}, 60000));
    EXPECT_TRUE(result.ok());
    EXPECT_TRUE(result.cut);
    EXPECT_EQ(result.out, QByteArray(cap, 'o'));
    ASSERT_EQ(result.err.size(), cap);
    EXPECT_TRUE(result.err.endsWith("eeethe message\n"));
    EXPECT_EQ(result.exitFailure("sh"), std::nullopt);

    const ChildResult small = await(ChildProcess::run({"sh", {"-c", "echo out; echo err >&2"}}, 60000));
    EXPECT_FALSE(small.cut);
    EXPECT_EQ(small.out, "out\n");
    EXPECT_EQ(small.err, "err\n");
}

TEST(ChildProcessTest, RunEndsTheTreeAtItsLimit)
{
    QTemporaryDir tmp;
    const QString pids = tmp.filePath("pids");
    const QString script = QStringLiteral("sleep 300 & echo $! > '%1'; echo started; wait").arg(pids);
    const ChildResult result = await(ChildProcess::run({"sh", {"-c", script}}, 500));
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.timedOut);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.out, "started\n");
    const QList<qint64> sleeper = readPids(pids);
    ASSERT_EQ(sleeper.size(), 1);
    EXPECT_FALSE(alive(sleeper[0]));
}

TEST(ChildProcessTest, RunReportsAProgramThatCannotStart)
{
    const ChildResult result = await(ChildProcess::run({"/nonexistent/program", {}}, 1000));
    EXPECT_FALSE(result.started);
    EXPECT_FALSE(result.error.isEmpty());
}

// A bare name is found on the child's own search path, which holds only full-path entries
// outside its working folder (reached through a link or not): a program of that name in the
// product folder, its node_modules/.bin or a relative entry never runs; a relative path is
// refused.
TEST(ChildProcessTest, ABareNameIsNeverTakenFromTheWorkingFolder)
{
    QTemporaryDir tmp;
    const QString product = tmp.filePath("product"), bin = tmp.filePath("bin");
    for (const QString& dir : {product, product + "/node_modules/.bin"})
        testing_support::writeFile(dir + "/tool", "#!/bin/sh\necho product\n", true);
    testing_support::writeFile(bin + "/tool", "#!/bin/sh\necho outside\n", true);
    ASSERT_TRUE(QFile::link(product, tmp.filePath("linked")));
    const QString system = "/usr/bin:/bin";
    const QStringList planted{product, product + "/node_modules/.bin", tmp.filePath("linked/node_modules/.bin"), ".",
                              "node_modules/.bin"};
    auto env = [](const QString& path) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("PATH", path);
        return e;
    };
    const QString path = planted.join(':') + ':' + bin + ':' + system;
    struct Case {
        const char* name;
        ChildSpec spec;
        QString out; // empty: not started
    };
    const Case cases[] = {
        {"found outside", {"tool", {}, product, env(path)}, "outside\n"},
        {"the search path it gets", {"sh", {"-c", "echo \"$PATH\""}, product, env(path)}, bin + ':' + system + '\n'},
        {"only in the product", {"tool", {}, product, env(planted.join(':') + ':' + system)}, {}},
        {"a relative path", {"./tool", {}, product, env(path)}, {}},
    };
    for (const Case& c : cases) {
        const ChildResult result = await(ChildProcess::run(c.spec, 5000));
        EXPECT_EQ(result.started, !c.out.isEmpty()) << c.name << ": " << result.error.toStdString();
        EXPECT_EQ(QString::fromUtf8(result.out), c.out) << c.name;
    }
}

TEST(ChildProcessTest, UsesTheComposedEnvironmentAndWorkingFolder)
{
    QTemporaryDir tmp;
    ChildSpec spec{"sh", {"-c", "pwd; echo $CF_PROBE"}, tmp.path(),
                   ShellEnv::processEnvironment({{"CF_PROBE", "here"}})};
    const ChildResult result = await(ChildProcess::run(spec, 5000));
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(QString::fromUtf8(result.out), tmp.path() + "\nhere\n");
}
#endif
