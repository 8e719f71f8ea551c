#include "app/core/child_process.h"
#include "app/core/platform/process_tree.h"
#include "app/core/shell_env.h"
#include "testing/test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#ifndef Q_OS_WIN
#include <csignal>
#include <cerrno>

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
