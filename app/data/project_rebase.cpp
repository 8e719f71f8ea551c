// Taking over the records of a project whose folder went to a new place (found by the user,
// or renamed while the program was closed): the paths they hold move from the old folder to
// this store's.
#include "app/data/project_identity.h"
#include "app/data/project_store.h"

#include "app/models/set_status.h"

#include <QDateTime>

namespace data {

namespace {

// The table's columns that hold a path of the project's files.
struct PathColumn {
    const char* table;
    const char* column;
};
constexpr PathColumn pathColumns[] = {
    {"sets", "dir"},        {"videos", "file"}, {"videos", "poster"},
    {"videos", "recipe"},   {"uploads", "local"},
};

} // namespace

void rebasePaths(Database& d, const QStringList& oldRoots, const QString& newRoot)
{
    for (const QString& root : oldRoots) {
        const QString old = ProjectStore::normalise(root);
        if (old.isEmpty() || old == newRoot)
            continue;
        // "<old>/rest" becomes "<new>/rest"; lengths in characters, as SQLite counts them.
        const QString prefix = old + u'/';
        for (const PathColumn& c : pathColumns)
            d.prepare(QStringLiteral("UPDATE %1 SET %2 = ? || substr(%2, length(?)) WHERE substr(%2, 1, length(?)) = ?")
                          .arg(QLatin1String(c.table), QLatin1String(c.column)))
                .bindAll(newRoot, prefix, prefix, prefix)
                .run();
    }
}

void ProjectStore::rebase(const QStringList& oldRoots, const QStringList& interrupted)
{
    Database& d = db();
    {
        Transaction tx(d);
        rebasePaths(d, oldRoots, _path);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (const QString& id : interrupted)
            d.prepare(QStringLiteral("UPDATE sets SET status=?, error=?, pid=0, finished=? WHERE id=? AND status IN (?,?)"))
                .bindAll(models::setStatusName(models::SetStatus::interrupted), QString::fromLatin1(movedError), now, id,
                         models::setStatusName(models::SetStatus::queued),
                         models::setStatusName(models::SetStatus::running))
                .run();
        tx.commit();
    }
    notify();
}

void ProjectStore::takeBack()
{
    _lost = false;
    _db.reset();
    _opened.reset();
    _realPath.clear();
}

} // namespace data
