#include "app/services/publish/queue/posting_run.h"

#include "app/core/lock_file.h"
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
    if (!support::confineFolder(dataDir, runsDir(dataDir), true))
        return false;
    auto lock = std::make_unique<QLockFile>(lockPath(dataDir, _id));
    if (core::takeLock(*lock) != core::LockTaken::yes)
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
    if (!support::confineFolder(dataDir, runsDir(dataDir), false))
        return false; // not tested where a link leads
    if (!QFileInfo::exists(path) && !support::isLink(path))
        return true;
    QLockFile probe(path);
    if (core::takeLock(probe) != core::LockTaken::yes)
        return false; // held, or something else under that name: not tested
    probe.unlock();
    return true;
}

} // namespace publish
