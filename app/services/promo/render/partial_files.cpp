/*
 * Names the temporary file beside a target and clears away ones that no active job is found to be
 * writing. removeUnfinished() works out the names with of(), asks the render queue for active jobs
 * and only then deletes.
 */
#include "app/services/promo/render/partial_files.h"

#include "app/services/promo/render/render_queue.h"
#include "support/link_guard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

using namespace promo;

Q_LOGGING_CATEGORY(lcPartial, "clipforge.render.partial")

namespace partial_files {

namespace {

QString normalised(const QString& path)
{
    // Paths are compared as cleaned text, so that "a//b" and "a/b" count as the same.
    return path.isEmpty() ? QString() : QDir::cleanPath(QDir::fromNativeSeparators(path));
}

// The "/" after the id keeps set "1" from matching "edit:12/"; an empty id matches no job.
bool ofSet(const RenderJob& job, const QString& setId)
{
    return !setId.isEmpty()
        && (job.tag == QStringLiteral("export:") + setId || job.tag.startsWith(QStringLiteral("edit:") + setId + u'/')
            || job.tag.endsWith(QStringLiteral("::") + setId));
}

} // namespace

QString of(const QString& target)
{
    if (target.isEmpty())
        return {};
    const QFileInfo info(target);
    const QString suffix = info.suffix();
    // "clip.v2.mp4" becomes ".clip.v2.tmp.mp4": the suffix stays last.
    const QString name = u'.' + info.completeBaseName() + QStringLiteral(".tmp")
        + (suffix.isEmpty() ? QString() : u'.' + suffix);
    return QDir(info.path()).filePath(name);
}

bool setHasActiveJob(const QString& setId)
{
    for (const RenderJobPtr& job : RenderQueue::instance().jobs())
        if (job->isActive() && ofSet(*job, setId))
            return true;
    return false;
}

QStringList removeUnfinished(const QStringList& targets, const QString& setId, const QString& root)
{
    QStringList partials;
    QStringList watched;
    for (const QString& target : targets) {
        if (target.isEmpty())
            continue;
        partials << of(target);
        watched << normalised(target) << normalised(of(target));
    }
    // One matching job stops the whole removal, not just that of its own file.
    for (const RenderJobPtr& job : RenderQueue::instance().jobs())
        if (job->isActive() && (ofSet(*job, setId) || watched.contains(normalised(job->output))))
            return {};
    QStringList removed;
    for (const QString& partial : partials) {
        // isFile() follows links and is false for a dangling one, so links are asked for first.
        if (!support::isLink(partial) && !QFileInfo(partial).isFile())
            continue;
        QString error;
        if (!root.isEmpty() && !support::confineFolder(root, QFileInfo(partial).path(), false, &error)) {
            qCWarning(lcPartial).noquote() << "leaving the unfinished" << partial << "alone:" << error;
            continue;
        }
        if (QFile::remove(partial))
            removed << partial;
        else
            qCWarning(lcPartial).noquote() << "cannot remove the unfinished" << partial;
    }
    return removed;
}

} // namespace partial_files
