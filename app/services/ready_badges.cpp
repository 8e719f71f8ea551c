/*
 * Keeps no copy of the marked projects: each query reads the list in AppSettings, and mark and
 * clear write it back without duplicates, emitting changed only when the path's state has changed.
 */
#include "app/services/ready_badges.h"

#include "app/core/app_settings.h"

using namespace core;

namespace services {

static QStringList readyWithoutDuplicates()
{
    QStringList ready = AppSettings::instance().readyProjects();
    ready.removeDuplicates();
    return ready;
}

ReadyBadges& ReadyBadges::instance()
{
    // Allocated on the first call and never deleted, so no destructor runs at program exit.
    static ReadyBadges* badges = new ReadyBadges();
    return *badges;
}

bool ReadyBadges::has(const QString& path) const
{
    return AppSettings::instance().readyProjects().contains(path);
}

void ReadyBadges::mark(const QString& path)
{
    if ((viewing && viewing(path)) || has(path))
        return;
    QStringList ready = readyWithoutDuplicates();
    ready.append(path);
    AppSettings::instance().setReadyProjects(ready);
    Q_EMIT changed();
}

void ReadyBadges::clear(const QString& path)
{
    if (!has(path))
        return;
    QStringList ready = readyWithoutDuplicates();
    ready.removeAll(path);
    AppSettings::instance().setReadyProjects(ready);
    Q_EMIT changed();
}

} // namespace services
