/*
 * Merges the change signals of the known projects' stores into one changed(), sent when a
 * single-shot timer runs out.
 */
#include "app/ui/publishing/known_stores_watch.h"

#include "app/data/project_store.h"
#include "app/services/projects_controller.h"

namespace ui {

KnownStoresWatch::KnownStoresWatch(std::chrono::milliseconds interval, QObject* parent) : QObject(parent)
{
    _wait.setSingleShot(true);
    _wait.setInterval(interval);
    connect(&_wait, &QTimer::timeout, this, &KnownStoresWatch::changed);
    connect(&services::ProjectsController::instance(), &services::ProjectsController::changed, this,
            &KnownStoresWatch::watchKnown);
    watchKnown();
}

void KnownStoresWatch::watchKnown()
{
    for (const QString& dir : services::ProjectsController::instance().known()) {
        // The project list is walked again at each change of it; a second connection would double
        // the signals.
        if (_watched.contains(dir))
            continue;
        _watched.insert(dir);
        connect(&data::ProjectStore::of(dir), &data::ProjectStore::changed, this, [this] {
            // A running wait is not restarted, so steady changes cannot postpone the signal.
            if (!_wait.isActive())
                _wait.start();
        });
    }
}

} // namespace ui
