#include "app/services/set_creation.h"

#include "app/core/utils.h"
#include "app/data/project_store.h"
#include "app/services/publish/queue/placements.h"
#include "support/es_text.h"
#include "support/link_guard.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <stdexcept>

using namespace core;
using namespace data;
using namespace models;

namespace services {

Q_LOGGING_CATEGORY(lcSetDeletion, "clipforge.sets")

QString newSetId(const QDateTime& created, const QString& templateId, const QString& lang,
                 const QSet<QString>& taken)
{
    const QString base = isoDate(created) + u'-' + slugify(templateId, 16) + u'-' + lang;
    QString id = base;
    for (int n = 2; taken.contains(id); ++n)
        id = base + u'-' + QString::number(n);
    return id;
}

// Makes `path` and the folders on the way inside the project folder `root`, entering no
// link that leads out of it (the agent then writes there).
static void makeFolder(const QString& root, const QString& path)
{
    QString why;
    if (!support::confineFolder(root, path, true, &why))
        throw std::runtime_error(why.toStdString());
}

CreatedSets createSets(AgentKind kind, const QStringList& langs, const SetMake& make, const QString& projectDir,
                       const QString& templateId, const QString& wishes, const QDateTime& now)
{
    ProjectStore& store = ProjectStore::of(projectDir);
    store.requireFolder(); // a moved or deleted project gets no folders made again
    makeFolder(store.path(), store.setsDir());

    QSet<QString> taken;
    for (const VideoSet& s : store.sets())
        taken.insert(s.id);
    for (const support::FolderEntry& entry : support::entriesInside(store.path(), store.setsDir()))
        taken.insert(QFileInfo(entry.path).fileName());

    const QString grp = langs.size() >= 2 ? randomId(8) : QString();
    CreatedSets result;
    for (qsizetype k = 0; k < langs.size(); ++k) {
        VideoSet set;
        set.id = newSetId(now, templateId, langs[k], taken);
        taken.insert(set.id);
        set.dir = store.setDir(set.id);
        makeFolder(store.path(), QDir(set.dir).filePath(QStringLiteral("work")));
        set.grp = grp;
        set.created = now.addMSecs(k);
        set.templateId = templateId;
        set.lang = langs[k];
        set.wishes = support::esTrim(wishes);
        set.make = make;
        set.status = SetStatus::queued;
        set.agent = agentKindName(kind);
        store.saveSet(set);
        result.sets << set;
        result.enqueue << SetEnqueue{kind, QString(), projectDir, set.id, k == 0 ? QString() : result.sets.first().id};
    }
    return result;
}

// The set folder when it lies inside the sets folder (links resolved), is not the agents'
// shared tools folder and may be removed from the project folder (no link leading out of it
// on the way, none at its name); empty when it is empty; throws when it lies elsewhere.
static QString deletableFolder(const ProjectStore& store, const VideoSet& set)
{
    if (set.dir.trimmed().isEmpty())
        return {};
    const QString sets = realPath(store.setsDir());
    const QString inside = pathInside(sets, realPath(set.dir));
    const QString tools = QDir::toNativeSeparators(QDir(sets).filePath(QStringLiteral("_tools")));
    if (inside.isEmpty() || inside == tools || !pathInside(tools, inside).isEmpty())
        throw std::runtime_error(
            ("the set's folder lies outside the project's sets folder: " + QDir::toNativeSeparators(set.dir)).toStdString());
    QString why;
    if (!support::removableTree(set.dir, store.path(), &why))
        throw std::runtime_error(("the set's folder cannot be deleted: " + why).toStdString());
    return set.dir;
}

QCoro::Task<QString> deleteSet(QString projectDir, VideoSet set, std::function<QCoro::Task<void>()> stopJob,
                               publish::PublishQueue* queue)
{
    ProjectStore& store = ProjectStore::of(projectDir);
    const QString folder = deletableFolder(store, set);
    const publish::Placements placements(queue);
    if (const std::optional<QString> refusal = placements.setRefusal(projectDir, set.id))
        throw std::runtime_error(refusal->toStdString());
    if (stopJob)
        co_await stopJob();
    // Asked again: a post may have started while the job stopped.
    if (const std::optional<QString> refusal = placements.deleteSetRows(projectDir, set.id))
        throw std::runtime_error(refusal->toStdString());
    if (folder.isEmpty() || !QFileInfo::exists(folder))
        co_return QString();
    const QString root = store.path();
    QFuture<bool> removing = QtConcurrent::run([folder, root] { return support::removeTree(folder, root); });
    const bool removed = co_await removing;
    if (removed)
        co_return QString();
    qCWarning(lcSetDeletion).noquote() << "the folder of set" << set.id << "was not deleted:" << QDir::toNativeSeparators(folder);
    co_return QDir::toNativeSeparators(folder);
}

} // namespace services
