#pragma once
// The open project tabs with the active one, and the known projects, kept in the settings.
#include "app/models/project_meta.h"

#include <QObject>
#include <QStringList>
#include <optional>

namespace services {

class ProjectsController : public QObject {
    Q_OBJECT
public:
    static ProjectsController& instance();

    // Restores the tabs from the settings, without folders that hold no project database.
    void load();
    // The open tabs (normalised folder paths) in tab order.
    QStringList open() const { return _tabs; }
    // The active index clamped to the tabs; -1 when none is open.
    int active() const;
    std::optional<QString> activePath() const;
    // Ignored unless 0 <= index < number of tabs.
    void setActive(int index);
    // Opens (creating its data folder and database when needed) and activates the project.
    // `name` and `color` come together from the new-project dialog.
    models::ProjectMeta openProject(const QString& path, const std::optional<QString>& name = std::nullopt,
                                    int color = 0);
    // Closes a tab; the database, the known and the ready projects stay.
    void close(const QString& path);
    // The project of the tab of `from` is at `to` now: the tab keeps its place and stays
    // active when it was (when `to` has a tab already, that one stays and `from`'s goes).
    void moveTab(const QString& from, const QString& to);
    // Moves a tab; `to` is the index it has afterwards.
    void reorder(int from, int to);
    // The known projects whose folder still holds a project database, in stored order.
    QStringList known() const;

    // Clears what killed or failed renders and exports left in the project's sets and
    // brings their records up to date (promo::VideoEdit::repairProject), not awaited. Done
    // for a project when it takes a tab and at the place where a lost project was found;
    // for the tabs of a start by the caller, once the window shows.
    static void repair(const QString& path);

Q_SIGNALS:
    void changed();

private:
    ProjectsController();
    void storeTabs();
    void rememberKnown(const QStringList& paths);

    QStringList _tabs;
    int _active = 0;
};

} // namespace services
