#pragma once
// The user's changes to a project's placements, each one whole workflow: a set's plan, a
// move (calendar drag), a save from the placement dialog and a delete. A call writes the
// store (one statement, or one transaction for the plan), asks the posting queue's index
// pusher for the backup's index rewrite, then, where a move changed the time of an
// uploaded post, moves it on its platform too (PublishQueue::reschedule).
//
// The placement the queue is posting right now (PublishQueue::posting), or that another
// copy of the program on the project claimed for its post (ProjectStore::claimPlacement),
// or whose outcome still waits for the store (PublishQueue::refusal, said in its words),
// is never replaced, moved or deleted under it: the plan keeps its row as it is, a move,
// a save or a delete of it is refused, and its outcome lands on the row it was read from. A
// planned placement whose earlier post may be out (Placement::sent) is kept by the plan as
// well: a new row in its place would go out by itself. A placement that only waits in the
// queue is taken out of it and then changed like any other; the queue picks it up again
// when it is due.
//
// What a call makes or changes is the program's own: the record of allowed posts
// (HeldPosts, through the queue) takes it, so it never waits for the user as a folder's
// own schedule does.
//
// A write that meets a database another program holds waits for it on a timer
// (data::whileBusy), never inside SQLite's busy wait, so the window stays live; `waiting`
// is told once when it does, and every try looks again at whether the placement is in
// flight.
//
// Errors: no call throws. A result holds whether the store took the change and, when
// something is to be told, a short message free of secrets: a refusal, a store failure
// (nothing written) or a platform failure after the store took the change.
#include "app/models/placement.h"

#include <QDate>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace data {
class ProjectStore;
}

namespace publish {

class PublishQueue;

struct PlacementsResult {
    bool stored = false; // the store holds the change
    QString message;     // for the user; empty when everything went through
    int placements = 0;  // a plan: the new planned placements written
    // Nothing was written: the rows differ from what the caller read (`seen`), so the
    // caller asks the user before it writes over them.
    bool changedOutside = false;
};

// Where a drag takes a placement: a day at its own hour and minute and, when given, one
// of its project's channels (taken only while nothing is posted on the old one).
struct PlacementMove {
    QDate day;
    std::optional<QString> channelId;
};

// Whether two rows of a placement agree in what the user edits of it: time, channel,
// status, link and note.
bool sameEdits(const models::Placement& a, const models::Placement& b);
// Whether two lists of a set's placements agree in what a plan writes: the same
// placements, each on the same video, channel and time.
bool samePlan(QList<models::Placement> a, QList<models::Placement> b);

class Placements {
public:
    // Works with `queue`, the program's queue when null; `waiting` is called when a write
    // waits for a database another program holds.
    explicit Placements(PublishQueue* queue = nullptr, std::function<void()> waiting = {});

    // Replaces the set's planned placements with `proposed`. Placements that are scheduled,
    // published, skipped, in flight or may be out stay, and the proposed ones for their
    // video and channel are left out. A proposed placement of a video in `keepMoments` (a
    // row the user did not move) takes the time of the planned one it replaces on its
    // channel, so a calendar move survives the save. With `seen` (the set's placements as
    // the plan read them) nothing is written when the stored ones differ from them in a
    // placement, video, channel or time (changedOutside).
    QCoro::Task<PlacementsResult> savePlan(QString projectDir, QString setId, QList<models::Placement> proposed,
                                           QSet<QString> keepMoments = {},
                                           std::optional<QList<models::Placement>> seen = std::nullopt);
    // Moves the stored placement (`placement` when it is gone: it is written again). With
    // `seen` (the placement as the caller read it) nothing is written when the stored one
    // differs from it in a field the user edits (sameEdits; changedOutside); a placement
    // that is gone is written again.
    QCoro::Task<PlacementsResult> move(QString projectDir, models::Placement placement, PlacementMove to,
                                       std::optional<models::Placement> seen = std::nullopt);
    // Upserts the dialog's placement; a time that differs from the stored one moves the
    // uploaded post too. Refused when it would put its video on a channel that holds the
    // video already (checked only when the channel or the video changes). `seen` as for move.
    QCoro::Task<PlacementsResult> save(QString projectDir, models::Placement placement,
                                       std::optional<models::Placement> seen = std::nullopt);
    QCoro::Task<PlacementsResult> deletePlacement(QString projectDir, QString placementId);
    // The delete's refusal while the placement is in flight; none when it may go.
    std::optional<QString> deleteRefusal(const QString& projectDir, const QString& placementId) const;

    // What holds placements goes with them (a set, a channel), and never while one of them
    // is in flight or its outcome waits for the store: each delete below is refused then
    // with that placement's own sentence (deleteRefusal), nothing deleted. The store
    // refuses as well when another copy claimed one of them meanwhile.
    //
    // The refusal of deleting the set's placements; none when they may go.
    std::optional<QString> setRefusal(const QString& projectDir, const QString& setId) const;
    // Deletes the set's rows (ProjectStore::deleteSet): the refusal, or none once they are
    // gone. Throws what the store throws.
    std::optional<QString> deleteSetRows(const QString& projectDir, const QString& setId) const;
    // Deletes the channel with its planned placements (ProjectStore::deleteChannel),
    // waiting for a held database as the other calls do.
    QCoro::Task<PlacementsResult> deleteChannel(QString projectDir, QString channelId);

private:
    // The placement to write, made from the stored one (none when it is gone) on each try;
    // `refusal` set instead when the change may not be made.
    using Change = std::function<models::Placement(data::ProjectStore& store,
                                                   const std::optional<models::Placement>& stored, QString& refusal)>;
    // Writes the change of placement `id` unless it is in flight, pushes the index, then
    // moves the uploaded post when `reschedule` or when the time changed.
    // With `seen`, nothing is written when the stored row differs from it (sameEdits).
    QCoro::Task<PlacementsResult> write(QString projectDir, QString id, Change change, bool reschedule,
                                        std::optional<models::Placement> seen);
    // The delete's refusal of the first of `placements` in flight (`claimed`: the store's
    // claims); none when they may all go. `busy`: what a post in flight refuses with (empty:
    // the video's words).
    std::optional<QString> firstRefusal(const QString& projectDir, const QList<models::Placement>& placements,
                                        const QSet<QString>& claimed, const QString& busy = {}) const;

    PublishQueue& _queue;
    std::function<void()> _waiting;
};

} // namespace publish
