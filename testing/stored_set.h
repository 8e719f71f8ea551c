#pragma once
// A set stored in a test project: id, language "en", created now, its folder under the
// project's sets folder (not made).
#include "app/data/project_store.h"
#include "app/models/video_set.h"

#include <QDateTime>
#include <QDir>

namespace testing_support {

inline models::VideoSet saveNewSet(const QString& project, const QString& id)
{
    models::VideoSet set;
    set.id = id;
    set.created = QDateTime::currentDateTime();
    set.lang = QStringLiteral("en");
    set.dir = QDir(data::ProjectStore::of(project).setsDir()).filePath(set.id);
    data::ProjectStore::of(project).saveSet(set);
    return set;
}

} // namespace testing_support
