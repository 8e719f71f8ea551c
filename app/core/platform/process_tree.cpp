#include "app/core/platform/process_tree.h"

#include "app/core/platform/path_list.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <chrono>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace platform {

#ifdef Q_OS_WIN

namespace {

// One job object for the program's children, killed whole when its last handle closes,
// which the system does when the program ends, however it ends.
HANDLE programJob()
{
    static const HANDLE job = [] {
        HANDLE created = CreateJobObjectW(nullptr, nullptr);
        if (created) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        }
        return created;
    }();
    return job;
}

} // namespace

void prepareChild(QProcess& process)
{
    QObject::connect(&process, &QProcess::started, &process, [&process] {
        const HANDLE job = programJob();
        if (!job)
            return;
        // What the child starts from now on is in the job too.
        HANDLE child = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, DWORD(process.processId()));
        if (child) {
            AssignProcessToJobObject(job, child);
            CloseHandle(child);
        }
    });
}

QCoro::Task<void> killProcessTree(qint64 pid)
{
    if (pid <= 0)
        co_return;
    QProcess taskkill;
    taskkill.setProgram(systemProgram(QStringLiteral("taskkill")));
    taskkill.setWorkingDirectory(QDir::tempPath());
    taskkill.setArguments({QStringLiteral("/PID"), QString::number(pid), QStringLiteral("/T"),
                           QStringLiteral("/F")});
    taskkill.start();
    // Polled: QCoro's signal waits with a time limit leave stale connections behind.
    for (int round = 0; round < 1500 && taskkill.state() != QProcess::NotRunning; ++round)
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    if (taskkill.state() != QProcess::NotRunning)
        taskkill.kill();
}

void killProcessTreeNow(qint64 pid)
{
    if (pid <= 0)
        return;
    startDetachedQuietly(systemProgram(QStringLiteral("taskkill")),
                         {QStringLiteral("/PID"), QString::number(pid), QStringLiteral("/T"), QStringLiteral("/F")});
}

#else

namespace {

struct ProcStat {
    qint64 pid = 0;
    qint64 ppid = 0;
    qint64 pgid = 0;
    qint64 sid = 0;
    char state = '?';
};

// Fields of /proc/<pid>/stat; the command name in parentheses may hold blanks.
bool readStat(const QString& pidText, ProcStat& out)
{
    QFile file(QStringLiteral("/proc/") + pidText + QStringLiteral("/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return false;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (fields.size() < 4 || fields[0].isEmpty())
        return false;
    out.pid = pidText.toLongLong();
    out.state = fields[0].at(0);
    out.ppid = fields[1].toLongLong();
    out.pgid = fields[2].toLongLong();
    out.sid = fields[3].toLongLong();
    return true;
}

QList<ProcStat> allProcesses()
{
    QList<ProcStat> list;
    const QStringList names = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        bool ok = false;
        name.toLongLong(&ok);
        ProcStat stat;
        if (ok && readStat(name, stat))
            list << stat;
    }
    return list;
}

// Live members of the tree of `root`: its session or group (when it leads one that is
// not ours) and every descendant of any member.
QSet<qint64> treeMembers(qint64 root)
{
    const qint64 self = getpid();
    const bool ownGroup = root == getpgrp() || root == getsid(0);
    const QList<ProcStat> procs = allProcesses();
    QSet<qint64> members;
    members.insert(root);
    if (!ownGroup)
        for (const ProcStat& p : procs)
            if (p.sid == root || p.pgid == root)
                members.insert(p.pid);
    for (bool grown = true; grown;) {
        grown = false;
        for (const ProcStat& p : procs)
            if (!members.contains(p.pid) && members.contains(p.ppid)) {
                members.insert(p.pid);
                grown = true;
            }
    }
    QSet<qint64> live;
    for (const ProcStat& p : procs)
        if (members.contains(p.pid) && p.pid != self && p.state != 'Z' && p.state != 'X')
            live.insert(p.pid);
    return live;
}

// Stops every member first so none can start new children, then kills them.
int killMembers(qint64 root)
{
    const QSet<qint64> members = treeMembers(root);
    for (qint64 pid : members)
        ::kill(pid_t(pid), SIGSTOP);
    for (qint64 pid : treeMembers(root))
        ::kill(pid_t(pid), SIGKILL);
    for (qint64 pid : members)
        ::kill(pid_t(pid), SIGKILL);
    return int(members.size());
}

} // namespace

void setUpChild(qint64 parent)
{
    ::setsid();
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The program may have ended between the fork and the line above.
    if (::getppid() != pid_t(parent))
        ::_exit(127);
}

void prepareChild(QProcess& process)
{
    const qint64 parent = ::getpid();
    process.setChildProcessModifier([parent] { setUpChild(parent); });
}

void prepareChild(QProcess& process, int outFd, int errFd)
{
    const qint64 parent = ::getpid();
    process.setChildProcessModifier([parent, outFd, errFd] {
        ::dup2(outFd, STDOUT_FILENO);
        ::dup2(errFd, STDERR_FILENO);
        setUpChild(parent);
    });
}

QCoro::Task<void> killProcessTree(qint64 pid)
{
    if (pid <= 0 || pid == getpid())
        co_return;
    for (int round = 0; round < 100; ++round) {
        // A round reads the stat file of every process of the system: not on the caller's
        // (the interface) thread.
        QFuture<int> killing = QtConcurrent::run(killMembers, pid);
        const int members = co_await killing;
        if (members == 0)
            co_return;
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    }
}

void killProcessTreeNow(qint64 pid)
{
    if (pid <= 0 || pid == getpid())
        return;
    killMembers(pid);
}

#endif

} // namespace platform
