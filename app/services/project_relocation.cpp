#include "app/services/project_relocation.h"

#include "app/data/failure_reason.h"
#include "app/data/lost_projects.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/services/projects_controller.h"
#include "support/file_stamp.h"

#include <QDir>

using namespace data;

namespace services {

namespace {

// `file` under one of `oldRoots`, named under `newRoot`; empty when under none.
QString moved(const QString& file, const QStringList& oldRoots, const QString& newRoot)
{
    for (const QString& root : oldRoots)
        if (!root.isEmpty() && file.startsWith(root + u'/'))
            return newRoot + file.mid(root.size());
    return {};
}

} // namespace

Relocation relocateProject(const QString& oldPath, const QString& newPath)
{
    Relocation out;
    const QString from = ProjectStore::normalise(oldPath);
    const QString to = ProjectStore::normalise(newPath);
    if (!ProjectStore::isProject(to)) {
        out.error = l10n::tr(QStringLiteral("В этой папке нет проекта Clipforge"),
                             QStringLiteral("There is no Clipforge project in that folder"));
        return out;
    }
    LostProjects& lost = LostProjects::instance();
    const LostProjects::Held held = lost.held(from);
    // The chosen place may be the project's own path or an earlier one (moved there and
    // back): a store lost there forgets the loss and opens the database now found there.
    ProjectStore& store = ProjectStore::of(to);
    if (to == from || store.folderLost())
        store.takeBack();
    const QStringList oldRoots{from, held.realPath};
    try {
        store.rebase(oldRoots, held.interrupted);
    } catch (const std::exception& e) {
        out.error = failureReason(e);
        return out;
    }
    for (const HeldEdit& edit : held.edits) {
        const QString file = moved(edit.file, oldRoots, to);
        QString error;
        const QString kept = file.isEmpty() ? QString() : support::keepVersion(file, edit.bytes, store.dataDir(), &error);
        if (kept.isEmpty())
            out.notKept << QDir::toNativeSeparators(edit.file) + QStringLiteral(": ") + failureReason(error);
        else
            out.kept << kept;
    }
    // The screens hear of the new place first, so that the project's screen hands its
    // place (set, tab) over to the one its tab makes at the new path.
    lost.markFound(from, to);
    ProjectsController::instance().moveTab(from, to);
    out.ok = true;
    return out;
}

} // namespace services
