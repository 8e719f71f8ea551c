#include "app/services/publish/queue/posting_run.h"

#include "app/core/utils.h"
#include "support/link_guard.h"

#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>

namespace publish {

namespace {

QString runsDir(const QString& dataDir)
{
    return dataDir + QStringLiteral("/runs");
}

QString lockPath(const QString& dataDir, const QString& run)
{
    return runsDir(dataDir) + u'/' + run + QStringLiteral(".lock");
}

// A run id as this program makes it; anything else names no lock file.
bool isRunId(const QString& run)
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9]{8,64}$"));
    return form.match(run).hasMatch();
}

} // namespace

PostingRun::PostingRun() : _id(core::randomId(16)) {}

PostingRun::~PostingRun() = default;

bool PostingRun::hold(const QString& dataDir)
{
    if (_locks.count(dataDir))
        return true;
    // Never through a link out of the data folder.
    if (!support::confineFolder(dataDir, runsDir(dataDir), true) || support::isLink(lockPath(dataDir, _id)))
        return false;
    auto lock = std::make_unique<QLockFile>(lockPath(dataDir, _id));
    lock->setStaleLockTime(0); // stale only when its process is gone
    if (!lock->tryLock(0))
        return false;
    _locks.emplace(dataDir, std::move(lock));
    return true;
}

void PostingRun::release()
{
    _locks.clear(); // each unlocks and removes its file
}

bool PostingRun::gone(const QString& dataDir, const QString& run)
{
    if (!isRunId(run))
        return true;
    const QString path = lockPath(dataDir, run);
    if (!support::confineFolder(dataDir, runsDir(dataDir), false) || support::isLink(path))
        return false; // not tested where a link leads
    if (!QFileInfo(path).isFile())
        return !QFileInfo::exists(path); // something else under that name: not tested
    QLockFile probe(path);
    probe.setStaleLockTime(0);
    if (probe.tryLock(0)) {
        probe.unlock();
        return true;
    }
    // An empty or damaged lock (cut short by a crash) names no process and never turns
    // stale: its run is gone unless a running copy still holds it.
    qint64 pid = 0;
    QString host;
    QString app;
    return probe.error() == QLockFile::LockFailedError && !probe.getLockInfo(&pid, &host, &app)
        && probe.removeStaleLockFile();
}

} // namespace publish
