#include "app/services/publish/queue/placements.h"

#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/services/publish/queue/held_posts.h"
#include "app/services/publish/queue/publish_queue.h"
#include "app/services/publish/redact_secrets.h"

#include <QHash>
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

QString takenRefusal()
{
    return l10n::tr(QStringLiteral("Этот ролик уже запланирован на этом канале."),
                    QStringLiteral("This video is already planned on this channel."));
}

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
    return p.vid + u'\n' + p.channelId;
}

// Whether another placement of the video stands on `channelId` (a video has one per channel).
bool channelTaken(ProjectStore& store, const Placement& placement, const QString& channelId)
{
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
    out.at = QDateTime(to.day, QTime(time.hour(), time.minute()));
    const bool posted = !stored.remoteId.isEmpty() || stored.status == PlacementStatus::scheduled ||
                        stored.status == PlacementStatus::published;
    if (!to.channelId || posted || channelTaken(store, stored, *to.channelId))
        return out;
    for (const Channel& c : channels)
        if (c.id == *to.channelId)
            out.channelId = c.id;
    return out;
}

} // namespace

Placements::Placements(PublishQueue* queue) : _queue(queue ? *queue : PublishQueue::instance()) {}

PlacementsResult Placements::savePlan(const QString& projectDir, const QString& setId,
                                      const QList<Placement>& proposed, const QSet<QString>& keepMoments)
{
    QList<Placement> fresh;
    QStringList replaced;
    try {
        ProjectStore& store = ProjectStore::of(projectDir);
        QSet<QString> keepIds; // planned, but in flight
        QSet<QString> keptPairs;
        QHash<QString, QDateTime> plannedAt; // by pair, of the planned ones replaced
        const QSet<QString> claimed = claimedIds(store);
        for (const Placement& p : store.placements({.setId = setId})) {
            const bool inFlight = _queue.posting(projectDir, p.id) || claimed.contains(p.id);
            if (p.status == PlacementStatus::planned && !inFlight) {
                replaced << p.id;
                plannedAt.insert(pairOf(p), p.at);
                continue;
            }
            if (p.status == PlacementStatus::planned)
                keepIds.insert(p.id);
            keptPairs.insert(pairOf(p));
        }
        for (Placement p : proposed) {
            if (keptPairs.contains(pairOf(p)))
                continue;
            const auto stored = plannedAt.constFind(pairOf(p));
            if (keepMoments.contains(p.vid) && stored != plannedAt.constEnd())
                p.at = *stored;
            fresh << p;
        }
        store.replacePlacements(setId, fresh, keepIds);
    } catch (const std::exception& e) {
        return failed(QStringLiteral("saving the plan"), e);
    }
    if (HeldPosts* held = _queue.heldPosts())
        held->madeHere(projectDir, fresh, replaced);
    for (const QString& id : replaced)
        _queue.dequeue(projectDir, id);
    _queue.pushIndex(projectDir);
    return {true, {}, int(fresh.size())};
}

QCoro::Task<PlacementsResult> Placements::move(QString projectDir, Placement placement, PlacementMove to)
{
    std::optional<PlacementsResult> failure;
    try {
        ProjectStore& store = ProjectStore::of(projectDir);
        placement = movedPlacement(store, storedPlacement(store, placement.id).value_or(placement), to);
    } catch (const std::exception& e) {
        failure = failed(QStringLiteral("moving a placement"), e);
    }
    if (failure)
        co_return *failure;
    co_return co_await write(std::move(projectDir), std::move(placement), true);
}

QCoro::Task<PlacementsResult> Placements::save(QString projectDir, Placement placement)
{
    std::optional<PlacementsResult> failure;
    bool timeMoved = false;
    try {
        ProjectStore& store = ProjectStore::of(projectDir);
        const std::optional<Placement> stored = storedPlacement(store, placement.id);
        // Only a new pair of video and channel can meet another placement of it: an older
        // duplicate never blocks a change of time, status, link or note.
        const bool newPair = !stored || stored->channelId != placement.channelId || stored->setId != placement.setId ||
                             stored->vid != placement.vid;
        if (newPair && channelTaken(store, placement, placement.channelId))
            failure = PlacementsResult{false, takenRefusal()};
        timeMoved = stored && stored->at != placement.at;
    } catch (const std::exception& e) {
        failure = failed(QStringLiteral("saving a placement"), e);
    }
    if (failure)
        co_return *failure;
    co_return co_await write(std::move(projectDir), std::move(placement), timeMoved);
}

QCoro::Task<PlacementsResult> Placements::write(QString projectDir, Placement placement, bool reschedule)
{
    // Only locals after the first suspension: the service may be a temporary.
    PublishQueue& queue = _queue;
    if (const std::optional<QString> refusal = queue.refusal(projectDir, placement.id))
        co_return PlacementsResult{false, *refusal};
    if (queue.posting(projectDir, placement.id))
        co_return PlacementsResult{false, postingRefusal()};
    std::optional<PlacementsResult> failure;
    std::optional<Channel> channel;
    try {
        ProjectStore& store = ProjectStore::of(projectDir);
        if (claimedIds(store).contains(placement.id))
            co_return PlacementsResult{false, postingRefusal()};
        channel = channelOf(store, placement.channelId);
        const std::optional<Placement> before = storedPlacement(store, placement.id);
        store.savePlacement(placement);
        if (HeldPosts* held = queue.heldPosts())
            held->changedHere(projectDir, before, placement);
    } catch (const std::exception& e) {
        failure = failed(QStringLiteral("saving a placement"), e);
    }
    if (failure)
        co_return *failure;
    queue.dequeue(projectDir, placement.id);
    queue.pushIndex(projectDir);
    if (!reschedule)
        co_return PlacementsResult{true};
    const std::optional<QString> error = co_await queue.reschedule(projectDir, placement, channel);
    co_return PlacementsResult{true, error ? redactSecrets(*error, {}) : QString()};
}

PlacementsResult Placements::deletePlacement(const QString& projectDir, const QString& placementId)
{
    if (const std::optional<QString> refusal = deleteRefusal(projectDir, placementId))
        return {false, *refusal};
    try {
        ProjectStore::of(projectDir).deletePlacement(placementId);
    } catch (const std::exception& e) {
        return failed(QStringLiteral("deleting a placement"), e);
    }
    if (HeldPosts* held = _queue.heldPosts())
        held->madeHere(projectDir, {}, {placementId});
    _queue.dequeue(projectDir, placementId);
    _queue.pushIndex(projectDir);
    return {true};
}

std::optional<QString> Placements::deleteRefusal(const QString& projectDir, const QString& placementId) const
{
    if (const std::optional<QString> refusal = _queue.refusal(projectDir, placementId))
        return refusal;
    if (_queue.posting(projectDir, placementId))
        return deletingRefusal();
    try {
        if (claimedIds(ProjectStore::of(projectDir)).contains(placementId))
            return deletingRefusal();
    } catch (const std::exception& e) { // the delete itself then says what the store says
        qCWarning(lcPlacements).noquote() << "reading the claims failed:" << messageOf(e);
    }
    return std::nullopt;
}

} // namespace publish
