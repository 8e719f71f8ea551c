#pragma once
// The writes of a run that wait for a project's store another program holds, kept beside
// the run's lock (runs/<run>.waiting.json in the project's data folder, see posting_run.h)
// so that they outlive the run: the quit sequence gives up on them, and a run that dies
// (a kill) leaves them too. The next run on the project, a restart or another copy that
// goes on, writes the entries of a run that is gone before it looks at that run's claims:
// an entry of a claim only while the row still holds that run's claim, any other only
// while the row stands as the entry found it (its status, time, set, video, channel and
// what may be out) and no run holds it. A row changed since keeps its change.
//
// Errors: keep says whether the file was written (logged when not); settle throws what the
// store throws (a busy store keeps the file for the next look), and sets aside a file it
// cannot read (logged).
#include "app/models/placement.h"

#include <QList>
#include <QString>
#include <optional>

namespace data {
class ProjectStore;
}

namespace publish::post_journal {

struct Entry {
    QString holder;                         // the claim's run; empty for a write of its own
    models::Placement base;                 // the row as the write found it
    std::optional<models::Placement> outcome; // none: the claim ends as the row stands
    std::optional<QString> upload;          // the upload state to write with it
};

// Writes the run's waiting entries of the data folder (none: its file goes). The run holds
// its lock there (PostingRun::hold).
bool keep(const QString& dataDir, const QString& run, const QList<Entry>& entries);
// Writes the entries of the runs of `store` that are gone (not `own`) and removes their
// files; the ids of the placements written.
QStringList settle(data::ProjectStore& store, const QString& own);

} // namespace publish::post_journal
