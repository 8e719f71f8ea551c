/*
 * Keeps one entry per lost project, keyed by path, and signals listeners as its state changes. An
 * entry appears at the first mark, noted set or held edit and lasts until markFound removes it.
 */
#include "app/data/lost_projects.h"

namespace data {

LostProjects& LostProjects::instance()
{
    // Never deleted, so it stays valid for objects destroyed late at exit.
    static LostProjects* notice = new LostProjects();
    return *notice;
}

void LostProjects::markLost(const QString& path, const QString& realPath)
{
    _held[path].realPath = realPath;
    Q_EMIT lost(path, realPath);
}

void LostProjects::markFound(const QString& oldPath, const QString& newPath)
{
    // Removed before the signal: a slot of `found` that calls held(oldPath) gets an empty value,
    // so what was held has to be taken earlier.
    _held.remove(oldPath);
    Q_EMIT found(oldPath, newPath);
}

void LostProjects::markInPlace(const QString& path)
{
    if (isLost(path))
        Q_EMIT inPlace(path);
}

void LostProjects::noteInterrupted(const QString& path, const QString& setId)
{
    QStringList& sets = _held[path].interrupted;
    if (!sets.contains(setId))
        sets << setId;
}

void LostProjects::holdEdit(const QString& path, HeldEdit edit)
{
    QList<HeldEdit>& edits = _held[path].edits;
    // A later edit of the same file replaces the earlier one: it holds the newer text.
    edits.removeIf([&](const HeldEdit& e) { return e.file == edit.file; });
    edits << std::move(edit);
}

qsizetype LostProjects::heldEdits(const QString& path) const
{
    const auto it = _held.constFind(path);
    return it == _held.constEnd() ? 0 : it->edits.size();
}

} // namespace data
