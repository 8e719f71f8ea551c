#pragma once
// A set stored in a test project: id, language "en", created now, its folder under the
// project's sets folder (not made). And the folder of a set in a project, made.
#include "app/data/project_store.h"
#include "app/models/video_set.h"

#include <QDateTime>
#include <QDir>

namespace testing_support {

// The folder of set `id` in a project "product" inside `folder`, made: where a set's files
// are, reached from the project folder (ProjectStore::projectOfSet).
inline QString setFolderIn(const QString& folder, const QString& id = QStringLiteral("s1"))
{
    const QString set = QDir(folder).filePath(QStringLiteral("product/") + QLatin1String(data::ProjectStore::dataFolderName)
                                              + QStringLiteral("/sets/") + id);
    QDir().mkpath(set);
    return set;
}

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
