// What the posting screens read of the lives of the queue's posts (post_life.h): the
// refusals of their buttons, a waiting outcome as it will be written, and where a video may
// be out. Reads only.
#include "app/l10n/tr.h"
#include "app/services/publish/queue/publish_queue.h"

using namespace models;

namespace publish {

// No value means the buttons may act. A text comes back only while the post's outcome is still
// waiting to be stored, so a post without a life in the ledger, or with one that isn't waiting, is
// not refused.
std::optional<QString> PublishQueue::refusal(const QString& projectDir, const QString& placementId) const
{
    const PostLife* life = _ledger.find(projectDir, placementId);
    if (!life || !life->waiting())
        return std::nullopt;
    // Tested before the general text, because a post that is already out needs the firmer answer
    // that it won't go again; the other text carries the store's failure in place of %1.
    if (life->posted())
        return l10n::tr(QStringLiteral("Этот пост уже вышел; Clipforge ещё сохраняет его итог в проект и не выкладывает "
                                       "его снова."),
                        QStringLiteral("This post is out; Clipforge is still saving its result to the project and does "
                                       "not post it again."));
    return l10n::tr(QStringLiteral("Clipforge ещё сохраняет в проект итог этой публикации (%1); кнопки заработают, когда "
                                   "он запишется."),
                    QStringLiteral("Clipforge is still saving the outcome of this post to the project (%1); the buttons "
                                   "work again once it is written."))
        .arg(life->storeFailure);
}

Placement PublishQueue::shown(const QString& projectDir, const Placement& placement) const
{
    const PostLife* life = _ledger.find(projectDir, placement.id);
    // While the outcome waits, the placement passed in is behind it, so the ledger's copy is shown
    // in its place.
    return life && life->waiting() ? *life->outcome : placement;
}

bool PublishQueue::saving(const QString& projectDir, const QString& placementId) const
{
    const PostLife* life = _ledger.find(projectDir, placementId);
    return life && life->waiting();
}

// Shared filter behind mayBeOutFor() and heldFor(): it gathers the labels of connected channels
// with a planned post of this video in this set that `which` accepts. Not const, since connected()
// may fill the memo.
QStringList PublishQueue::channelsOf(const QString& projectDir, const QString& setId, const QString& vid,
                                     const std::function<bool(const Placement&, const Channel&)>& which)
{
    QStringList out;
    const std::optional<ProjectRows> rows = rowsOf(projectDir);
    if (!rows)
        return out;
    rows->forEach([&](const ProjectRows::Row& r) {
        const Placement& p = *r.placement;
        // The plain comparisons come first, so connections and `which` are asked only about this
        // video's planned posts. A post with a life in the ledger is left out, and two posts with
        // the same channel label give one label.
        if (p.setId == setId && p.vid == vid && p.status == PlacementStatus::planned && connected(*r.channel) &&
            !_ledger.find(projectDir, p.id) && which(p, *r.channel) && !out.contains(r.channel->label()))
            out << r.channel->label();
    });
    return out;
}

QStringList PublishQueue::mayBeOutFor(const QString& projectDir, const QString& setId, const QString& vid)
{
    // A post still planned but with `sent` filled in was begun without a recorded end, so it may
    // be out.
    return channelsOf(projectDir, setId, vid, [](const Placement& p, const Channel&) { return !p.sent.isEmpty(); });
}

QStringList PublishQueue::heldFor(const QString& projectDir, const QString& setId, const QString& vid)
{
    // The channel as the rows read it: not read again for each post.
    return channelsOf(projectDir, setId, vid,
                      [&](const Placement& p, const Channel& channel) { return holds(projectDir, p, &channel); });
}

} // namespace publish
