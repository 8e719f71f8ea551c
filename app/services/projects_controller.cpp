/*
 * Keeps the ordered list of open project tabs and the index of the active one, and mirrors both
 * into AppSettings. A change runs in one order: edit _tabs and _active, write them with
 * storeTabs(), then emit changed(), so a listener finds the controller and the settings already in
 * agreement. load() goes the other way, filling the list from the settings. A lost folder that
 * returns passes through relocateProject(), which comes back here through moveTab().
 */
#include "app/services/projects_controller.h"

#include "app/core/app_settings.h"
#include "app/core/detached.h"
#include "app/data/lost_projects.h"
#include "app/data/project_store.h"
#include "app/services/project_relocation.h"
#include "app/services/promo/render/video_edit.h"

using namespace core;
using namespace data;
using namespace models;

namespace services {

// For a folder back in its old place both arguments are the same path, so moveTab() later returns
// at once and the tab list stays as it is.
ProjectsController::ProjectsController()
{
    // A lost folder renamed back is taken at its own path, with what was held meanwhile.
    connect(&LostProjects::instance(), &LostProjects::inPlace, this,
            [](const QString& path) { relocateProject(path, path); });
    // The jobs of the lost folder were stopped: what they left lies at the new place.
    connect(&LostProjects::instance(), &LostProjects::found, this,
            [](const QString&, const QString& to) { repair(to); });
}

void ProjectsController::repair(const QString& path)
{
    core::startDetached(promo::VideoEdit::repairProject(path), QStringLiteral("clearing what unfinished jobs left"));
}

ProjectsController& ProjectsController::instance()
{
    // Never deleted, so the connections made in the constructor last for the whole run. They exist
    // only from the first call on.
    static ProjectsController* controller = new ProjectsController();
    return *controller;
}

void ProjectsController::load()
{
    AppSettings& settings = AppSettings::instance();
    _tabs.clear();
    // One tab per folder, however many spellings of it the settings hold.
    for (const QString& path : settings.openProjects())
        if (ProjectStore::isProject(path) && !_tabs.contains(ProjectStore::of(path).path()))
            _tabs.append(ProjectStore::of(path).path());
    // The stored index may point past the end once folders were left out above. It is kept as read
    // and active() clamps it: a stored 3 with two tabs left reads as 1.
    _active = settings.activeTab();
    rememberKnown(_tabs);
    Q_EMIT changed();
}

int ProjectsController::active() const
{
    // With no tabs the upper bound below would be -1, under the lower bound 0, which qBound does
    // not allow.
    if (_tabs.isEmpty())
        return -1;
    return qBound(0, _active, int(_tabs.size()) - 1);
}

std::optional<QString> ProjectsController::activePath() const
{
    const int i = active();
    if (i < 0)
        return std::nullopt;
    return _tabs[i];
}

void ProjectsController::setActive(int index)
{
    if (index < 0 || index >= _tabs.size())
        return;
    _active = index;
    storeTabs();
    Q_EMIT changed();
}

ProjectMeta ProjectsController::openProject(const QString& path, const std::optional<QString>& name,
                                            int color)
{
    // The folder's store names it as it was first reached: a link to it opens the same tab.
    ProjectStore& store = ProjectStore::of(path);
    const QString normalised = store.path();
    ProjectMeta meta = store.meta();
    // Without a name the colour is ignored too, and the stored meta stays untouched.
    if (name) {
        meta.name = *name;
        meta.color = color;
        store.saveMeta(meta);
    }
    const qsizetype existing = _tabs.indexOf(normalised);
    if (existing < 0) {
        _tabs.append(normalised);
        _active = int(_tabs.size()) - 1;
        repair(normalised);
    } else {
        _active = int(existing);
    }
    rememberKnown({normalised});
    storeTabs();
    Q_EMIT changed();
    return meta;
}

void ProjectsController::close(const QString& path)
{
    const qsizetype index = _tabs.indexOf(path);
    if (index < 0)
        return;
    _tabs.removeAt(index);
    // Closing the active last of three tabs moves the index from 2 to 1. With no tab left it rests
    // at 0, and active() answers -1 because the list is empty.
    if (_active >= _tabs.size())
        _active = qMax(0, int(_tabs.size()) - 1);
    storeTabs();
    Q_EMIT changed();
}

void ProjectsController::moveTab(const QString& from, const QString& to)
{
    const qsizetype index = _tabs.indexOf(from);
    if (index < 0 || from == to)
        return;
    // The active tab is remembered by path because removing an entry shifts the indexes. With tabs
    // A, B, C and C active, moving A onto B drops A, and C is found again at 1.
    const std::optional<QString> current = activePath();
    if (_tabs.contains(to))
        _tabs.removeAt(index);
    else
        _tabs[index] = to;
    if (current)
        _active = int(_tabs.indexOf(*current == from ? to : *current));
    rememberKnown({to});
    storeTabs();
    Q_EMIT changed();
}

void ProjectsController::reorder(int from, int to)
{
    if (from < 0 || from >= _tabs.size() || to < 0 || to >= _tabs.size())
        return;
    // Found again by path after the move: with A, B, C and B active, moving 0 to 2 gives B, C, A
    // and the active index becomes 0.
    const std::optional<QString> current = activePath();
    _tabs.move(from, to);
    if (current)
        _active = int(_tabs.indexOf(*current));
    storeTabs();
    Q_EMIT changed();
}

QStringList ProjectsController::known() const
{
    QStringList out;
    // Folders without a project are only left out of the answer, not out of the settings, so one
    // that comes back is listed again.
    for (const QString& path : AppSettings::instance().knownProjects())
        if (ProjectStore::isProject(path))
            out.append(path);
    return out;
}

void ProjectsController::storeTabs()
{
    AppSettings& settings = AppSettings::instance();
    settings.setOpenProjects(_tabs);
    settings.setActiveTab(_active);
}

void ProjectsController::rememberKnown(const QStringList& paths)
{
    AppSettings& settings = AppSettings::instance();
    QStringList known = settings.knownProjects();
    bool added = false;
    for (const QString& path : paths) {
        if (!known.contains(path)) {
            known.append(path);
            added = true;
        }
    }
    if (added)
        settings.setKnownProjects(known);
}

} // namespace services
