/*
 * Changes a project's planned posts in its store while the posting queue, or another copy of the
 * program, may be working on the same rows. Savings and deletions of single placements, plans and
 * channels put their checks and their store change into one attempt run through whileBusy, so a
 * repeated try judges the rows afresh. A row being posted or claimed refuses the change, or is
 * kept when a whole plan is replaced. Once the store took a change to placements, the record of
 * held posts is told, then the rows leave the queue and its index is pushed. Refusals and store
 * errors come back as results with a text.
 */
#include "app/services/publish/queue/placements.h"

#include "app/core/local_times.h"
#include "app/data/busy_retry.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/services/publish/queue/held_posts.h"
#include "app/services/publish/queue/publish_queue.h"
#include "app/services/publish/redact_secrets.h"

#include <QHash>
#include <algorithm>
#include <QLoggingCategory>
#include <QSet>

using namespace data;
using namespace models;

namespace publish {

Q_LOGGING_CATEGORY(lcPlacements, "clipforge.publish.placements")

namespace {

QString postingRefusal()
{
    return l10n::tr(QStringLiteral("Этот ролик сейчас выкладывается — попробуйте снова, когда загрузка закончится."),
                    QStringLiteral("This video is being posted right now — try again once the upload ends."));
}

QString deletingRefusal()
{
    return l10n::tr(QStringLiteral("Этот ролик сейчас выкладывается — удалите его, когда загрузка закончится."),
                    QStringLiteral("This video is being posted right now — delete it once the upload ends."));
}

QString channelRefusal()
{
    return l10n::tr(QStringLiteral("На этом канале сейчас выкладывается пост — удалите канал, когда загрузка закончится."),
                    QStringLiteral("A post is going out on this channel right now — delete the channel once the upload "
                                   "ends."));
}

QString takenRefusal()
{
    return l10n::tr(QStringLiteral("Этот ролик уже запланирован на этом канале."),
                    QStringLiteral("This video is already planned on this channel."));
}

// The exception text passes through redactSecrets before it reaches the log or the result. An
// empty text becomes "error", so a failed result always carries a message.
QString messageOf(const std::exception& e)
{
    const QString text = redactSecrets(QString::fromUtf8(e.what()), {});
    return text.isEmpty() ? QStringLiteral("error") : text;
}

PlacementsResult failed(const QString& what, const std::exception& e)
{
    qCWarning(lcPlacements).noquote() << what << "failed:" << messageOf(e);
    return {false, messageOf(e)};
}

// None means the row is gone or was never stored; write() then treats the change as one to a new
// placement.
std::optional<Placement> storedPlacement(ProjectStore& store, const QString& id)
{
    for (const Placement& p : store.placements())
        if (p.id == id)
            return p;
    return std::nullopt;
}

std::optional<Channel> channelOf(ProjectStore& store, const QString& id)
{
    for (const Channel& c : store.channels())
        if (c.id == id)
            return c;
    return std::nullopt;
}

// The placements some run claimed for its post: this program's or another copy's on the
// same project.
QSet<QString> claimedIds(ProjectStore& store)
{
    QSet<QString> out;
    for (const data::PostingClaim& claim : store.postingClaims())
        out.insert(claim.id);
    return out;
}

// A video and channel pair.
QString pairOf(const Placement& p)
{
    // The newline keeps the two ids apart: without it video "a" with channel "bc" and video "ab"
    // with channel "c" would give the same key.
    return p.vid + u'\n' + p.channelId;
}

// Whether another placement of the video stands on `channelId` (a video has one per channel).
bool channelTaken(ProjectStore& store, const Placement& placement, const QString& channelId)
{
    // The placement's own id is left out, so a row saved again on its present channel does not
    // collide with itself.
    for (const Placement& p : store.placements({.setId = placement.setId}))
        if (p.id != placement.id && p.setId == placement.setId && p.vid == placement.vid && p.channelId == channelId)
            return true;
    return false;
}

// The target day at the placement's hour and minute; the target channel when it is one of
// the project's, the placement has no post on its platform yet and the video has no
// placement there.
Placement movedPlacement(ProjectStore& store, const Placement& stored, const PlacementMove& to)
{
    const QList<Channel> channels = store.channels();
    Placement out = stored;
    const QTime time = stored.at.toLocalTime().time();
    // Seconds are dropped: a post stored for 18:45:30 local time moves to 18:45:00 of the target
    // day.
    out.at = core::LocalTimes::wall(to.day, QTime(time.hour(), time.minute()));
    // A row that already has a remote id, or is scheduled or published, still takes the new day
    // but stays on its channel, since its post belongs to that channel's platform.
    const bool posted = !stored.remoteId.isEmpty() || stored.status == PlacementStatus::scheduled ||
                        stored.status == PlacementStatus::published;
    // A channel that cannot be taken is no error: the move goes on with the new time alone.
    if (!to.channelId || posted || channelTaken(store, stored, *to.channelId))
        return out;
    // The id is taken only from the project's own channels, so an unknown target leaves the old
    // channel in place.
    for (const Channel& c : channels)
        if (c.id == *to.channelId)
            out.channelId = c.id;
    return out;
}

} // namespace

// Tells whether a row still is what the caller saw, by the fields compared here. A difference in
// its set, video or remote id alone does not count as a change.
bool sameEdits(const Placement& a, const Placement& b)
{
    return a.id == b.id && a.at == b.at && a.channelId == b.channelId && a.status == b.status && a.url == b.url &&
           a.note == b.note;
}

// Compares two plans whatever their order; the lists are taken by value because both are sorted by
// id. Status, link and note are left out, so a post that went from planned to published since the
// plan was read does not make it a different plan.
bool samePlan(QList<Placement> a, QList<Placement> b)
{
    // Equal sizes are also what lets the loop below index both lists with one counter.
    if (a.size() != b.size())
        return false;
    const auto byId = [](const Placement& x, const Placement& y) { return x.id < y.id; };
    std::sort(a.begin(), a.end(), byId);
    std::sort(b.begin(), b.end(), byId);
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id || a[i].vid != b[i].vid || a[i].channelId != b[i].channelId || a[i].at != b[i].at)
            return false;
    return true;
}

// Without a queue the program's shared one is used. Each task keeps a reference to the queue, not
// a copy, so the queue must outlive the tasks started here.
Placements::Placements(PublishQueue* queue, std::function<void()> waiting)
    : _queue(queue ? *queue : PublishQueue::instance()), _waiting(std::move(waiting))
{
}

// Replaces the planned rows of a set with the proposed ones, except rows that are in flight or may
// already be out. With `seen` given, a stored plan that differs from it stops the save before
// anything is written.
QCoro::Task<PlacementsResult> Placements::savePlan(QString projectDir, QString setId, QList<Placement> proposed,
                                                   QSet<QString> keepMoments, std::optional<QList<Placement>> seen)
{
    // Only locals after the first suspension: the service may be a temporary.
    PublishQueue& queue = _queue;
    const std::function<void()> waiting = _waiting;
    QList<Placement> fresh;
    QStringList replaced;
    bool outside = false;
    const std::function<void()> attempt = [&] {
        // The lists live outside the attempt, so a second try must start from empty ones;
        // otherwise it would save and report the first try's rows as well.
        fresh.clear();
        replaced.clear();
        ProjectStore& store = ProjectStore::of(projectDir);
        QSet<QString> keepIds; // planned, but in flight or maybe out
        QSet<QString> keptPairs;
        QHash<QString, QDateTime> plannedAt; // by pair, of the planned ones replaced
        const QSet<QString> claimed = claimedIds(store);
        const QList<Placement> stored = store.placements({.setId = setId});
        outside = seen && !samePlan(*seen, stored);
        if (outside)
            return;
        for (const Placement& p : stored) {
            // Any one sign is enough to keep a row: this queue posts or saves it, some run claimed
            // it, or a request that may have put it out was noted in `sent`. Replacing such a row
            // could post the video twice.
            const bool kept = queue.posting(projectDir, p.id) || claimed.contains(p.id) ||
                              queue.saving(projectDir, p.id) || !p.sent.isEmpty();
            if (p.status == PlacementStatus::planned && !kept) {
                replaced << p.id;
                plannedAt.insert(pairOf(p), p.at);
                continue;
            }
            // Only planned rows need their ids handed to the store as exceptions. Rows of another
            // status just block their pair below.
            if (p.status == PlacementStatus::planned)
                keepIds.insert(p.id);
            keptPairs.insert(pairOf(p));
        }
        for (Placement p : proposed) {
            // A kept row already stands for this video and channel, so the proposed one is dropped
            // instead of planning the pair a second time.
            if (keptPairs.contains(pairOf(p)))
                continue;
            // A video in keepMoments holds on to its stored time on each channel. If it stood at
            // 10:00 and the proposal says 12:00, it is saved at 10:00; a pair that had no replaced
            // row takes the proposed 12:00.
            const auto stored = plannedAt.constFind(pairOf(p));
            if (keepMoments.contains(p.vid) && stored != plannedAt.constEnd())
                p.at = *stored;
            fresh << p;
        }
        store.replacePlacements(setId, fresh, keepIds);
    };
    std::optional<PlacementsResult> failure;
    try {
        co_await whileBusy(attempt, waiting);
    } catch (const std::exception& e) {
        failure = failed(QStringLiteral("saving the plan"), e);
    }
    if (failure)
        co_return *failure;
    if (outside)
        co_return PlacementsResult{.changedOutside = true};
    // Told only after the store took the plan, with the rows really written: these are allowed to
    // go out by themselves, and the replaced ids are reported as removed.
    if (HeldPosts* held = queue.heldPosts())
        held->madeHere(projectDir, fresh, replaced);
    for (const QString& id : replaced)
        queue.dequeue(projectDir, id);
    queue.pushIndex(projectDir);
    // The count covers the written rows only: of five proposed with two pairs kept, it is three.
    co_return PlacementsResult{true, {}, int(fresh.size())};
}

// The new day and channel are applied to the row as stored at the time of the write, so other
// edits made since the caller read it survive. The caller's copy serves only when the row is gone.
// The lambda captures by value because the task outlives this call.
QCoro::Task<PlacementsResult> Placements::move(QString projectDir, Placement placement, PlacementMove to,
                                               std::optional<Placement> seen)
{
    const Change moved = [placement, to](ProjectStore& store, const std::optional<Placement>& stored, QString&) {
        return movedPlacement(store, stored.value_or(placement), to);
    };
    return write(std::move(projectDir), placement.id, moved, true, std::move(seen));
}

// Unlike move(), this writes the caller's placement whole over the stored row; `seen` is what
// guards edits made elsewhere in between.
QCoro::Task<PlacementsResult> Placements::save(QString projectDir, Placement placement, std::optional<Placement> seen)
{
    const Change saved = [placement](ProjectStore& store, const std::optional<Placement>& stored, QString& refusal) {
        // Only a new pair of video and channel can meet another placement of it: an older
        // duplicate never blocks a change of time, status, link or note.
        const bool newPair = !stored || stored->channelId != placement.channelId || stored->setId != placement.setId ||
                             stored->vid != placement.vid;
        // A refusal set here makes write() stop before the store is touched, and the returned
        // placement is ignored.
        if (newPair && channelTaken(store, placement, placement.channelId))
            refusal = takenRefusal();
        return placement;
    };
    return write(std::move(projectDir), placement.id, saved, false, std::move(seen));
}

// The common path of move() and save(): check the queue and the claims, read the stored row, let
// `change` build the new one from it, then save. `reschedule` forces the queue's reschedule step
// even when the time stayed the same.
QCoro::Task<PlacementsResult> Placements::write(QString projectDir, QString id, Change change, bool reschedule,
                                                std::optional<Placement> seen)
{
    // Only locals after the first suspension: the service may be a temporary.
    PublishQueue& queue = _queue;
    const std::function<void()> waiting = _waiting;
    QString refusal;
    std::optional<Placement> before;
    Placement after;
    std::optional<Channel> channel;
    bool outside = false;
    const std::function<void()> attempt = [&] {
        refusal.clear();
        outside = false;
        if (const std::optional<QString> waits = queue.refusal(projectDir, id)) {
            refusal = *waits;
            return;
        }
        ProjectStore& store = ProjectStore::of(projectDir);
        if (queue.posting(projectDir, id) || claimedIds(store).contains(id)) {
            refusal = postingRefusal();
            return;
        }
        before = storedPlacement(store, id);
        // A row that is gone does not count as changed outside; the change then goes on and saves
        // it anew.
        outside = seen && before && !sameEdits(*seen, *before);
        if (outside)
            return;
        after = change(store, before, refusal);
        if (!refusal.isEmpty())
            return;
        // Read in the same attempt as the save, so the reschedule below gets the channel as it
        // stood with the saved row; none when the project has no such channel.
        channel = channelOf(store, after.channelId);
        store.savePlacement(after);
    };
    std::optional<PlacementsResult> failure;
    try {
        co_await whileBusy(attempt, waiting);
    } catch (const std::exception& e) {
        failure = failed(QStringLiteral("saving a placement"), e);
    }
    if (failure)
        co_return *failure;
    if (outside)
        co_return PlacementsResult{.changedOutside = true};
    if (!refusal.isEmpty())
        co_return PlacementsResult{false, refusal};
    // `before` is the row read in the attempt that saved, not the caller's copy, so an allowance
    // carries over only from what was really stored.
    if (HeldPosts* held = queue.heldPosts())
        held->changedHere(projectDir, before, after);
    queue.dequeue(projectDir, id);
    queue.pushIndex(projectDir);
    // A save goes on to reschedule only when a stored row's time changed. A new row, or a change
    // of just the note, ends here; a move always goes on.
    if (!reschedule && !(before && before->at != after.at))
        co_return PlacementsResult{true};
    const std::optional<QString> error = co_await queue.reschedule(projectDir, after, channel);
    // The result stays a success even when rescheduling failed, because the store already holds
    // the change; the error travels along as its text.
    co_return PlacementsResult{true, error ? redactSecrets(*error, {}) : QString()};
}

QCoro::Task<PlacementsResult> Placements::deletePlacement(QString projectDir, QString placementId)
{
    // Only locals after the first suspension: the service may be a temporary.
    PublishQueue& queue = _queue;
    // A second service on the same queue, owned by this coroutine: the attempt may run after
    // `this` is gone, so it must not call the member's own methods.
    const Placements checks(&queue);
    const std::function<void()> waiting = _waiting;
    std::optional<QString> refusal;
    const std::function<void()> attempt = [&] {
        // Asked inside the attempt, so every try looks again whether a post has started since the
        // last one.
        refusal = checks.deleteRefusal(projectDir, placementId);
        if (!refusal)
            ProjectStore::of(projectDir).deletePlacement(placementId);
    };
    std::optional<PlacementsResult> failure;
    try {
        co_await whileBusy(attempt, waiting);
    } catch (const std::exception& e) {
        failure = failed(QStringLiteral("deleting a placement"), e);
    }
    if (failure)
        co_return *failure;
    if (refusal)
        co_return PlacementsResult{false, *refusal};
    if (HeldPosts* held = queue.heldPosts())
        held->madeHere(projectDir, {}, {placementId});
    queue.dequeue(projectDir, placementId);
    queue.pushIndex(projectDir);
    co_return PlacementsResult{true};
}

// Looks at the set's placements of every status. It runs at once, without whileBusy, and an
// exception from the store goes to the caller.
std::optional<QString> Placements::setRefusal(const QString& projectDir, const QString& setId) const
{
    ProjectStore& store = ProjectStore::of(projectDir);
    return firstRefusal(projectDir, store.placements({.setId = setId}), claimedIds(store));
}

// Checks first, then deletes; the store's own answer closes the gap between the two. Only the
// store is changed here.
std::optional<QString> Placements::deleteSetRows(const QString& projectDir, const QString& setId) const
{
    if (const std::optional<QString> refusal = setRefusal(projectDir, setId))
        return refusal;
    if (ProjectStore::of(projectDir).deleteSet(setId))
        return deletingRefusal(); // another copy claimed one of them just now
    return std::nullopt;
}

QCoro::Task<PlacementsResult> Placements::deleteChannel(QString projectDir, QString channelId)
{
    // Only locals after the first suspension: the service may be a temporary.
    PublishQueue& queue = _queue;
    const Placements checks(&queue);
    const std::function<void()> waiting = _waiting;
    std::optional<QString> refusal;
    const std::function<void()> attempt = [&] {
        ProjectStore& store = ProjectStore::of(projectDir);
        QList<Placement> planned = store.placements();
        // Only planned posts can stop the deletion; those already published on the channel do not.
        planned.removeIf([&](const Placement& p) { return p.channelId != channelId || p.status != PlacementStatus::planned; });
        // The queue's own refusal comes first with its own text; the channel wording replaces the
        // usual one only for a post in flight.
        refusal = checks.firstRefusal(projectDir, planned, claimedIds(store), channelRefusal());
        if (!refusal && store.deleteChannel(channelId))
            refusal = channelRefusal(); // another copy claimed one of them just now
    };
    std::optional<PlacementsResult> failure;
    try {
        co_await whileBusy(attempt, waiting);
    } catch (const std::exception& e) {
        failure = failed(QStringLiteral("deleting a channel"), e);
    }
    if (failure)
        co_return *failure;
    if (refusal)
        co_return PlacementsResult{false, *refusal};
    queue.pushIndex(projectDir);
    co_return PlacementsResult{true};
}

std::optional<QString> Placements::deleteRefusal(const QString& projectDir, const QString& placementId) const
{
    QSet<QString> claimed;
    try {
        // When the claims cannot be read the set stays empty, and the check goes on with what this
        // program's queue knows.
        claimed = claimedIds(ProjectStore::of(projectDir));
    } catch (const std::exception& e) { // the delete itself then says what the store says
        qCWarning(lcPlacements).noquote() << "reading the claims failed:" << messageOf(e);
    }
    // firstRefusal reads nothing but the id, so a placement holding only that is enough and no row
    // has to be loaded.
    Placement only;
    only.id = placementId;
    return firstRefusal(projectDir, {only}, claimed);
}

// Goes through the placements in order and returns the first reason against deleting, or none. An
// empty `busy` selects the wording for a deleted video.
std::optional<QString> Placements::firstRefusal(const QString& projectDir, const QList<Placement>& placements,
                                                const QSet<QString>& claimed, const QString& busy) const
{
    for (const Placement& p : placements) {
        if (const std::optional<QString> refusal = _queue.refusal(projectDir, p.id))
            return refusal;
        if (_queue.posting(projectDir, p.id) || claimed.contains(p.id))
            return busy.isEmpty() ? deletingRefusal() : busy;
    }
    return std::nullopt;
}

} // namespace publish
