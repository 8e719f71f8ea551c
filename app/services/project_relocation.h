#pragma once
// Taking a lost project (its folder moved, renamed or deleted while it was open) to the
// place where the user found it.
#include <QString>
#include <QStringList>

namespace services {

struct Relocation {
    bool ok = false;
    QString error;       // why it was not taken, in the interface language
    QStringList kept;    // the unsaved edits held meanwhile, kept as versions in the new place
    QStringList notKept; // the edits that could not be written there, with why
};

// When `newPath` holds a Clipforge project: every record of the project that names a
// file under the old folder names it under the new one (its sets, opened or not), the
// sets whose job ended because the folder went read so, the edits held meanwhile become
// versions beside their files there, the project's tab shows the new place, and
// data::LostProjects tells the open screens (found). `newPath` may be the old path itself
// when the folder was put back.
Relocation relocateProject(const QString& oldPath, const QString& newPath);

} // namespace services
