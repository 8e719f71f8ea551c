/*
 * Works out when a process started, in milliseconds since 1970, from what the system records about
 * it, and compares that with a time noted earlier. runsSince relies on processStartMs giving no
 * value for an ended process, so a failed look-up counts as not running.
 */
#include "app/core/platform/process_start.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <QByteArray>
#include <QFile>
#include <QList>
#include <unistd.h>
#endif

namespace platform {

#ifdef Q_OS_WIN

std::optional<qint64> processStartMs(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return std::nullopt;
    FILETIME created, exited, kernel, user;
    DWORD code = 0;
    // A process that has ended can still be opened while someone holds a handle to it, so its exit
    // code is checked too.
    const bool alive = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    const bool known = GetProcessTimes(process, &created, &exited, &kernel, &user);
    CloseHandle(process);
    if (!alive || !known)
        return std::nullopt;
    const qint64 ticks = (qint64(created.dwHighDateTime) << 32) | created.dwLowDateTime; // 100 ns since 1601
    // Moves the zero point from 1601 to 1970, then turns ticks into milliseconds:
    // 116444736000010000 gives 1.
    return (ticks - 116444736000000000LL) / 10000;
}

#else

namespace {

QByteArray readProc(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096);
}

// The system's boot time in seconds since the epoch (the "btime" line of /proc/stat).
std::optional<qint64> bootTime()
{
    for (const QByteArray& line : readProc(QStringLiteral("/proc/stat")).split('\n'))
        if (line.startsWith("btime ")) {
            bool ok = false;
            const qint64 at = line.mid(6).trimmed().toLongLong(&ok);
            return ok ? std::optional<qint64>(at) : std::nullopt;
        }
    return std::nullopt;
}

} // namespace

std::optional<qint64> processStartMs(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    // "pid (comm) state ppid ... starttime ...": the name may hold spaces and parentheses,
    // so the fields are counted from the last ')'; starttime is the 22nd, state the 3rd.
    const QByteArray stat = readProc(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // Index 0 is the state, the 3rd field, so field n sits at index n - 3 and the 22nd at 19.
    // Without simplified() the blank after ')' would add an empty first field and shift them all.
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    // A zombie (Z) or dead (X) process may still have its entry although it no longer runs.
    if (fields.size() < 20 || fields[0] == "Z" || fields[0] == "X")
        return std::nullopt;
    bool ok = false;
    const qint64 ticks = fields[19].toLongLong(&ok);
    const long perSecond = sysconf(_SC_CLK_TCK);
    const std::optional<qint64> boot = bootTime();
    if (!ok || perSecond <= 0 || !boot)
        return std::nullopt;
    // Booted at 1700000000 s, 250 ticks at 100 per second give 1700000002500. Multiplying before
    // dividing keeps the fraction of a second.
    return *boot * 1000 + ticks * 1000 / perSecond;
}

#endif

bool runsSince(qint64 pid, qint64 startMs)
{
    if (startMs <= 0)
        return false;
    const std::optional<qint64> start = processStartMs(pid);
    // The gap may lie on either side: a noted 5000 matches starts from 4000 to 6000.
    return start && qAbs(*start - startMs) <= 1000;
}

} // namespace platform
