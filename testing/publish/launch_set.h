#pragma once
// The set that the publish queue's tests and benchmark post from.
#include "app/data/project_store.h"

#include <QDir>

namespace publish_testing {

// Saves the English set "s1" titled "Launch", made at `created`, with its folder in the
// project's sets folder.
inline models::VideoSet saveLaunchSet(data::ProjectStore& store, const QDateTime& created)
{
    models::VideoSet set;
    set.id = QStringLiteral("s1");
    set.created = created;
    set.lang = QStringLiteral("en");
    set.title = QStringLiteral("Launch");
    set.dir = QDir(store.setsDir()).filePath(set.id);
    store.saveSet(set);
    return set;
}

} // namespace publish_testing
