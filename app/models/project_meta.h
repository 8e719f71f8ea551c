#pragma once
// A project's metadata as kept in its database.
#include <QString>
#include <QStringList>

namespace models {

struct ProjectMeta {
    QString id;
    QString name;
    QString nameEn;
    int color = 0; // index into the shell's palette of project colours (modulo 11)
    QString summary;
    QString links;
    QStringList langs; // empty: the program-wide default languages

    // The project's folder name on the cloud disk: slug of the name, "-", slug of the
    // first six characters of the id; one folder name whatever the database holds.
    QString cloudFolder() const;

    bool operator==(const ProjectMeta&) const = default;
};

} // namespace models
