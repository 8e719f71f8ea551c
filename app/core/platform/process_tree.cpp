#include "app/core/platform/process_tree.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <chrono>
#include <qcoro/qcorotimer.h>

#ifndef Q_OS_WIN
#include <cerrno>
#include <csignal>
#include <unistd.h>
#endif

namespace platform {

#ifdef Q_OS_WIN

void startInOwnGroup(QProcess&) {}

QCoro::Task<void> killProcessTree(qint64 pid)
{
    if (pid <= 0)
        co_return;
    QProcess taskkill;
    taskkill.setProgram(QStringLiteral("taskkill"));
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
    QProcess::startDetached(QStringLiteral("taskkill"),
                            {QStringLiteral("/PID"), QString::number(pid), QStringLiteral("/T"),
                             QStringLiteral("/F")});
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

void startInOwnGroup(QProcess& process)
{
    process.setChildProcessModifier([] { ::setsid(); });
}

QCoro::Task<void> killProcessTree(qint64 pid)
{
    if (pid <= 0 || pid == getpid())
        co_return;
    for (int round = 0; round < 100; ++round) {
        if (killMembers(pid) == 0)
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
