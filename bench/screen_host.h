#pragma once
// Where a screen benchmark opens a project's screen: a shown window that the platform has
// exposed, and the project's database file that the anchor reads.
#include "app/data/project_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QVBoxLayout>
#include <QWidget>

// A shown window that the platform has exposed, so that what is shown in it is painted.
struct Host {
    QWidget window;
    QVBoxLayout* layout = new QVBoxLayout(&window);

    explicit Host(QSize size)
    {
        layout->setContentsMargins(0, 0, 0, 0);
        window.resize(size);
        window.show();
        QCoreApplication::processEvents();
    }
};

// The project.db of the project at `folder`.
inline QString databaseOf(const QString& folder)
{
    return QDir(data::ProjectStore::of(folder).dataDir()).filePath(QStringLiteral("project.db"));
}
