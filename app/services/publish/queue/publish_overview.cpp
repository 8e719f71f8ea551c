// What the posting views show of the publish queue: the overview, the speed of the
// running upload and the progress of placements and videos. Reads only.
#include "app/core/local_times.h"
#include "app/data/project_store.h"
#include "app/services/publish/platforms/publish_platform.h"
#include "app/services/publish/queue/post_outcomes.h"
#include "app/services/publish/queue/publish_queue.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

using namespace data;
using namespace models;

namespace publish {

namespace {

// A row a list of the overview takes, with the time it is sorted by in milliseconds since
// the epoch (local date-times cost a time-zone lookup on every comparison). The jobs are
// made once the order is known, each once.
struct Listed {
    qint64 ms;
    const ProjectRows* rows;
    ProjectRows::Row row;
};

// The placement ids of `projectDir` among the job keys `keys`.
QSet<QString> idsOf(const QSet<QString>& keys, const QString& projectDir)
{
    const QString prefix = PostLife::keyOf(projectDir, QString());
    QSet<QString> ids;
    for (const QString& key : keys)
        if (key.startsWith(prefix))
            ids.insert(key.mid(prefix.size()));
    return ids;
}

// How the overview takes a channel's placements: whether they are listed at all (its
// platform posts and it is connected) and whether it posts by itself.
struct ChannelUse {
    bool listed = false;
    bool automatic = false;
};

QList<PublishJob> jobsBy(std::vector<Listed> list, bool newestFirst)
{
    std::stable_sort(list.begin(), list.end(), [newestFirst](const Listed& a, const Listed& b) {
        return newestFirst ? a.ms > b.ms : a.ms < b.ms;
    });
    QList<PublishJob> out;
    out.reserve(qsizetype(list.size()));
    for (const Listed& l : list)
        out.append(l.rows->job(l.row));
    return out;
}

} // namespace

// The jobs with the store's refusal of their claim as their error.
QList<PublishJob> PublishQueue::withClaimProblems(QList<PublishJob> jobs) const
{
    for (PublishJob& job : jobs)
        if (job.placement.error.isEmpty())
            job.placement.error = _ledger.claimProblem(job.key()).value_or(QString());
    return jobs;
}

PublishOverview PublishQueue::overview()
{
    const QDateTime at = now();
    const qint64 nowMs = at.toMSecsSinceEpoch();
    constexpr qint64 lateMs = 30 * 60 * 1000;
    const QDateTime weekAgo = at.addDays(-7);
    const qint64 weekAgoMs = weekAgo.toMSecsSinceEpoch();
    const ChannelMemo memo(*this);
    const core::LocalTimes::Span span;
    PublishOverview out;
    out.current = _current;
    if (out.current)
        if (const PostLife* life = _ledger.find(out.current->key()))
            out.current->life = *life;
    out.queued = queued();
    QSet<QString> busy(_queue.begin(), _queue.end());
    if (_current)
        busy.insert(_current->key());
    // A waiting outcome is listed as it will be written, and its row not as it stands.
    QList<PublishJob> waitingAttention;
    for (const PublishJob& job : _ledger.waitingJobs()) {
        busy.insert(job.key());
        const Placement& p = job.placement;
        if (p.status == PlacementStatus::published)
            out.published.append(job);
        else if (p.status == PlacementStatus::scheduled && p.error.isEmpty())
            out.uploaded.append(job);
        else if (p.status != PlacementStatus::skipped) {
            PublishJob shown = job;
            shown.placement.error = outcomes::unrecorded(p, job.life->storeFailure);
            waitingAttention.append(shown);
        }
    }
    std::vector<Listed> attention, next, uploaded, published;
    // Skipped placements and those out before the week are listed nowhere: not read. A
    // project that nothing wrote since the last overview is not read again.
    const std::vector<ProjectRows> projects = projectRows({.outSince = weekAgo, .claims = false, .keep = true});
    for (const ProjectRows& rows : projects) {
        const QSet<QString> busyIds = idsOf(busy, rows.projectDir);
        QHash<QString, ChannelUse> uses; // by channel id, each asked once
        for (const Channel& channel : rows.channels) {
            const PublishPlatform* platform = publishPlatform(channel.platform);
            const bool listed = platform && platform->canPost && connected(channel);
            uses.insert(channel.id, {listed, listed && autoFor(channel)});
        }
        rows.forEach([&](const ProjectRows::Row& r) {
            const ChannelUse use = uses.value(r.channel->id);
            if (!use.listed || busyIds.contains(r.placement->id))
                return;
            const Placement& p = *r.placement;
            const qint64 atMs = p.at.toMSecsSinceEpoch();
            if (p.status == PlacementStatus::planned && p.error.isEmpty() &&
                _ledger.claimProblem(PostLife::keyOf(rows.projectDir, p.id))) {
                attention.push_back({atMs, &rows, r});
                return;
            }
            switch (p.status) {
            case PlacementStatus::planned: {
                // missed(): automatic, not held, no error and more than 30 minutes late; or
                // a claim the store refused (claimProblems). A held post is listed as next
                // while it is ahead, marked `held`.
                const bool late = nowMs - atMs > lateMs;
                if (!p.error.isEmpty())
                    attention.push_back({atMs, &rows, r});
                else if (!late)
                    next.push_back({atMs, &rows, r});
                else if (use.automatic && !holds(rows.projectDir, p, r.channel))
                    attention.push_back({atMs, &rows, r});
                break;
            }
            case PlacementStatus::scheduled:
                (p.error.isEmpty() ? uploaded : attention).push_back({atMs, &rows, r});
                break;
            case PlacementStatus::published: {
                const qint64 publishedMs = p.publishedAt ? p.publishedAt->toMSecsSinceEpoch() : atMs;
                if (publishedMs >= weekAgoMs)
                    published.push_back({publishedMs, &rows, r});
                break;
            }
            case PlacementStatus::skipped:
                break;
            }
        });
    }
    out.attention = waitingAttention + withClaimProblems(jobsBy(std::move(attention), false));
    out.next = jobsBy(std::move(next), false);
    for (PublishJob& job : out.next)
        job.held = holds(job.projectDir, job.placement, &job.channel);
    out.uploaded += jobsBy(std::move(uploaded), false);
    out.published += jobsBy(std::move(published), true);
    return out;
}

std::optional<PublishSpeed> PublishQueue::speed() const
{
    if (!_current || _samples.size() < 2)
        return std::nullopt;
    const Sample& first = _samples.first();
    const Sample& last = _samples.last();
    const double span = first.at.msecsTo(last.at) / 1000.0;
    if (span < 2 || last.value <= first.value)
        return std::nullopt;
    const double rate = (last.value - first.value) / span;
    const QFileInfo file(_current->video.file);
    const double size = file.isFile() ? double(file.size()) : 0;
    return PublishSpeed{std::chrono::seconds(qRound64((1 - last.value) / rate)), rate * size};
}

std::optional<double> PublishQueue::progressOf(const QString& projectDir, const QString& placementId) const
{
    const auto it = _progress.constFind(PostLife::keyOf(projectDir, placementId));
    if (it == _progress.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<double> PublishQueue::videoProgress(const QString& projectDir, const QString& setId, const QString& vid)
{
    if ((_progress.isEmpty() && _queue.isEmpty()) || !ProjectStore::isProject(projectDir))
        return std::nullopt; // nothing is posting or waiting to
    PlacementQuery query;
    query.setId = setId;
    query.vid = vid;
    std::optional<double> best;
    for (const Placement& p : ProjectStore::of(projectDir).placements(query)) {
        const QString key = PostLife::keyOf(projectDir, p.id);
        if (p.vid != vid || !(_progress.contains(key) || _queue.contains(key)))
            continue;
        const double value = progressOf(projectDir, p.id).value_or(0);
        best = best ? std::max(*best, value) : value;
    }
    return best;
}

int PublishQueue::readyFor(const QString& projectDir, const QString& setId, const QString& vid)
{
    if (!ProjectStore::isProject(projectDir))
        return 0;
    ProjectStore& store = ProjectStore::of(projectDir);
    QHash<QString, Channel> channels;
    for (const Channel& channel : store.channels())
        channels.insert(channel.id, channel);
    PlacementQuery query;
    query.setId = setId;
    query.vid = vid;
    query.status = PlacementStatus::planned;
    int count = 0;
    for (const Placement& p : store.placements(query)) {
        const auto channel = channels.constFind(p.channelId);
        if (channel != channels.constEnd() &&
            connected(*channel) && !_ledger.find(projectDir, p.id))
            ++count;
    }
    return count;
}

} // namespace publish
