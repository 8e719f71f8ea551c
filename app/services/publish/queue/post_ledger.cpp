#include "app/services/publish/queue/post_ledger.h"

#include "app/data/busy_retry.h"
#include "app/data/failure_reason.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/services/publish/post_words.h"
#include "app/services/publish/publish_errors.h"
#include "app/services/publish/queue/post_journal.h"
#include "app/services/publish/queue/post_outcomes.h"
#include "app/services/publish/queue/sent_posts.h"
#include "app/services/publish/publish_connections.h"

#include <QLoggingCategory>
#include <qcoro/qcorotimer.h>
#include <utility>

using namespace data;
using namespace models;
using namespace std::chrono_literals;

namespace publish {

Q_DECLARE_LOGGING_CATEGORY(lcQueue)

namespace {

// Tries of a claim before the post waits for the next tick.
constexpr int claimTries = 3;

bool sameFolder(const QString& a, const QString& b)
{
    return a == b || ProjectStore::normalise(a) == ProjectStore::normalise(b);
}

std::optional<platform::FileIdentity> databaseAt(const QString& projectDir)
{
    return platform::fileIdentity(ProjectStore::of(projectDir).dataDir() + QStringLiteral("/project.db"));
}

} // namespace

// ---- the gate of the running post ----

class PostLedger::Gate : public PostGate {
public:
    Gate(PostLedger& ledger, QString key, std::function<bool()> stopped)
        : _ledger(ledger), _key(std::move(key)), _stopped(std::move(stopped))
    {
    }

    QCoro::Task<void> cross(PostStep step) override
    {
        co_await _ledger.markMayBeOut(_key, step, _stopped);
        _crossed = true;
    }

    // Only the request that crossed the gate can have put the post out: the end of any
    // other (a part before the last, a question of how far an upload got) says nothing.
    void ended(bool mayHaveTaken) override
    {
        if (!std::exchange(_crossed, false))
            return;
        const auto it = _ledger._lives.find(_key);
        if (it == _ledger._lives.end() || it->stage == PostStage::recorded)
            return;
        if (mayHaveTaken)
            it->taken = true;
        else if (!it->taken)
            it->stage = PostStage::sending; // that request put nothing out
    }

private:
    PostLedger& _ledger;
    QString _key;
    std::function<bool()> _stopped;
    bool _crossed = false; // a request crossed and has not ended yet
};

PostLedger::PostLedger(Options options) : _options(std::move(options))
{
    if (!_options.knownProjects)
        _options.knownProjects = [] { return QStringList(); };
}

PostLedger::~PostLedger() = default;

void PostLedger::notify() const
{
    if (_options.changed)
        _options.changed();
}

QCoro::Task<void> PostLedger::pause(std::chrono::milliseconds delay)
{
    if (_options.wait)
        co_await _options.wait(delay);
    else
        co_await QCoro::sleepFor(delay);
}

const PostLife* PostLedger::find(const QString& key) const
{
    const auto it = _lives.constFind(key);
    return it == _lives.constEnd() ? nullptr : &*it;
}

const PostLife* PostLedger::find(const QString& projectDir, const QString& placementId) const
{
    if (_lives.isEmpty())
        return nullptr;
    if (const PostLife* life = find(PostLife::keyOf(projectDir, placementId)))
        return life;
    for (const PostLife& life : _lives)
        if (life.placementId == placementId && sameFolder(life.projectDir, projectDir))
            return &life;
    return nullptr;
}

QList<PublishJob> PostLedger::waitingJobs() const
{
    QList<PublishJob> out;
    for (const PostLife& life : _lives) {
        if (!life.waiting())
            continue;
        PublishJob job = _jobs.value(life.key());
        job.projectDir = life.projectDir;
        job.placement = *life.outcome;
        job.life = life;
        out.append(job);
    }
    return out;
}

// ---- claim and gate ----

bool PostLedger::heldAsSent(const PublishJob& job)
{
    const Placement& p = job.placement;
    if (_quitting || p.status != PlacementStatus::planned || !p.sent.isEmpty() || find(job.projectDir, p.id))
        return false;
    // The record of sent posts, else the allowance this machine spent on it (a record lost
    // or older than the allowances).
    std::optional<SentPosts::Entry> entry;
    if (_options.sent && _options.sent->names(p.id))
        entry = _options.sent->match(job.projectDir, SentPosts::postingIdsOf(job.projectDir), p);
    if (!entry && _options.spentAt) {
        if (const auto spent = _options.spentAt(job.projectDir, p)) {
            entry = SentPosts::Entry{};
            entry->sentAt = spent->first;
            entry->step = spent->second.isEmpty() ? post_words::stepKey(PostStep::post) : spent->second;
        }
    }
    if (!entry)
        return false;
    qCWarning(lcQueue).noquote() << "placement" << job.key() << "is planned again, though this machine sent it at"
                                 << entry->sentAt.toString(Qt::ISODate) << entry->url << "; it waits for the user";
    // Marked through a claim of this run, in conditional writes: a row another copy posts or
    // posted meanwhile stays as it is.
    try {
        const NoBusyWait hurry;
        ProjectStore& store = ProjectStore::of(job.projectDir);
        if (_run.hold(store.dataDir()) && store.claimPlacement(p.id, _run.id()))
            store.endClaim(p.id, _run.id(), post_words::sentHere(entry->sentAt, entry->url), entry->step);
        notify();
    } catch (const DbError& e) { // not posted; marked at a later look
        qCWarning(lcQueue) << "cannot mark" << job.key() << "as sent by this machine now:" << e.what();
    }
    return true;
}

QCoro::Task<bool> PostLedger::claim(PublishJob job)
{
    const QString key = job.key();
    if (_quitting || _lives.contains(key) || heldAsSent(job))
        co_return false;
    for (int tries = 1;; ++tries) {
        std::optional<QString> problem;
        bool busy = false;
        try {
            const NoBusyWait hurry;
            ProjectStore& store = ProjectStore::of(job.projectDir);
            if (!_run.hold(store.dataDir())) {
                problem = l10n::tr(QStringLiteral("в папке данных проекта нельзя завести файл этого запуска"),
                                   QStringLiteral("this run's file cannot be made in the project's data folder"));
            } else if (store.claimPlacement(job.placement.id, _run.id())) {
                PostLife life;
                life.projectDir = job.projectDir;
                life.placementId = job.placement.id;
                life.holder = _run.id();
                life.repost = !job.placement.sent.isEmpty();
                life.database = store.openedIdentity();
                _lives.insert(key, life);
                _jobs.insert(key, job);
                _recordWaits.remove(key);
                if (_claimProblems.remove(key) > 0)
                    notify();
                co_return true;
            } else {
                qCInfo(lcQueue) << "placement" << key << "is gone, posted or claimed by another run; not posted";
                co_return false;
            }
        } catch (const DbError& e) {
            busy = isBusy(e);
            problem = failureReason(e);
            qCWarning(lcQueue) << "cannot claim" << key << "now (" << tries << "):" << e.what();
        }
        if (!busy || tries >= claimTries) {
            _claimProblems.insert(key, outcomes::claimProblem(*problem));
            notify();
            co_return false;
        }
        co_await pause(busyPause(tries));
        if (_quitting)
            co_return false;
    }
}

std::optional<QString> PostLedger::claimProblem(const QString& key) const
{
    const auto it = _claimProblems.constFind(key);
    return it == _claimProblems.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

std::unique_ptr<PostGate> PostLedger::sending(const QString& key, std::function<bool()> stopped)
{
    if (PostLife* life = _lives.contains(key) ? &_lives[key] : nullptr)
        life->stage = PostStage::sending;
    return std::make_unique<Gate>(*this, key, std::move(stopped));
}

QCoro::Task<void> PostLedger::markMayBeOut(QString key, PostStep step, std::function<bool()> stopped)
{
    const QString sent = post_words::stepKey(step);
    for (int tries = 1;; ++tries) {
        if ((stopped && stopped()) || _quitting)
            throw PublishStopped();
        auto it = _lives.find(key);
        if (it == _lives.end() || it->stage == PostStage::recorded)
            throw PublishStopped();
        if (!it->inRecord) {
            it->sent = sent;
            co_await noteCrossed(key); // this machine's record first: a restored store cannot post it again
            continue;                  // the life and the user's stop, as they stand after the write
        }
        bool busy = false;
        QString reason;
        try {
            const NoBusyWait hurry;
            if (!ProjectStore::of(it->projectDir).markPostMayBeOut(it->placementId, it->holder, sent))
                throw PublishError(l10n::tr(QStringLiteral("Проект больше не держит этот пост за Clipforge; ничего не отправлено."),
                                            QStringLiteral("The project no longer holds this post for Clipforge; nothing was sent.")));
            it->stage = PostStage::mayBeOut;
            it->sent = sent;
            _recordWaits.remove(key);
            notify();
            co_return;
        } catch (const DbError& e) {
            busy = isBusy(e);
            reason = failureReason(e);
            qCWarning(lcQueue) << "cannot mark" << key << "as going out (" << tries << "):" << e.what();
        }
        if (!busy || busyBudgetSpent(tries))
            throw PublishError::worded(post_words::markRefused(reason), true); // nothing was sent
        co_await pause(busyPause(tries));
    }
}

SentPosts::Entry PostLedger::entryOf(const QString& key) const
{
    const PostLife& life = _lives[key];
    const PublishJob job = _jobs.value(key);
    SentPosts::Entry entry;
    entry.projectDir = life.projectDir;
    entry.projectId = SentPosts::projectIdOf(life.projectDir);
    entry.placementId = life.placementId;
    entry.setId = job.placement.setId;
    entry.vid = job.placement.vid;
    entry.channelId = job.placement.channelId;
    entry.connection = PublishConnections::keyOf(job.channel);
    entry.at = job.placement.at;
    entry.step = life.sent.isEmpty() ? post_words::stepKey(PostStep::post) : life.sent;
    entry.sentAt = QDateTime::currentDateTime();
    return entry;
}

QCoro::Task<void> PostLedger::noteCrossed(QString key)
{
    const auto life = _lives.constFind(key);
    if (life == _lives.constEnd())
        throw PublishStopped();
    const QString projectDir = life->projectDir;
    const QString placementId = life->placementId;
    const QString step = life->sent;
    if (_options.sent) {
        const std::optional<QString> failure = co_await _options.sent->crossed(entryOf(key));
        if (failure)
            throw RecordUnwritable(*failure);
    }
    if (_options.spend) {
        if (const std::optional<QString> failure = _options.spend(projectDir, placementId, step)) {
            if (_options.sent)
                _options.sent->forget(projectDir, placementId);
            throw RecordUnwritable(*failure);
        }
    }
    const auto it = _lives.find(key);
    if (it == _lives.end()) // ended meanwhile: nothing went
        throw PublishStopped();
    it->inRecord = true;
}

QString PostLedger::recordSentence(const QString& reason) const
{
    return post_words::recordUnwritable(_options.sent ? _options.sent->folder() : QString(), reason);
}

QCoro::Task<std::optional<QString>> PostLedger::recordReady()
{
    if (!_options.sent)
        co_return std::nullopt;
    co_return co_await _options.sent->probe();
}

void PostLedger::waitForRecord(const PublishJob& job, const QString& reason)
{
    const QString key = job.key();
    qCWarning(lcQueue) << "placement" << key << "waits for the record of sent posts:" << reason;
    _claimProblems.insert(key, recordSentence(reason));
    _recordWaits.insert(key);
    notify();
}

// What the outcome of a post says: a post out or that may be out spent its allowance
// (HeldPosts); of its entry: out (with the platform's answer; a post
// that crossed no gate is entered now), may be out (kept), or nothing out after all (gone;
// an earlier post of a row the user posted again keeps it). `outcome` null: the claim ends
// as the row stands.
void PostLedger::noteOutcome(const QString& key, const Placement* outcome)
{
    const PostLife& life = _lives[key];
    if (life.stage == PostStage::recorded)
        return;
    const bool out = outcome && (outcome->status == PlacementStatus::published ||
                                 outcome->status == PlacementStatus::scheduled);
    const bool claimed = !life.holder.isEmpty();
    const bool nothingOut = claimed && !out && !life.mayBeOut();
    // A post out that crossed no gate spends its allowance now; one that crossed it and put
    // nothing out after all has it back.
    if (claimed && out && !life.inRecord && _options.spend)
        if (const std::optional<QString> failure = _options.spend(life.projectDir, life.placementId, life.sent))
            qCWarning(lcQueue) << "the allowance of" << key << "is not marked as spent:" << *failure;
    if (nothingOut && life.inRecord && !life.repost && _options.unspend)
        _options.unspend(life.projectDir, life.placementId);
    if (!_options.sent)
        return;
    if (out && claimed && !life.inRecord)
        _options.sent->add(entryOf(key));
    if (out)
        _options.sent->answered(life.projectDir, life.placementId, outcome->remoteId, outcome->url);
    else if (nothingOut && !life.repost)
        _options.sent->forget(life.projectDir, life.placementId);
}

void PostLedger::stopped(const QString& key, PostLife::Stop how)
{
    const auto it = _lives.find(key);
    if (it != _lives.end() && it->stage != PostStage::recorded)
        it->stop = how;
}

void PostLedger::endedShort(const QString& key)
{
    const auto it = _lives.find(key);
    if (it != _lives.end() && it->stage == PostStage::mayBeOut && !it->taken)
        it->stage = PostStage::sending;
}

void PostLedger::keepUpload(const PublishJob& job, const QString& upload)
{
    if (_quitting)
        return;
    const QString key = job.key();
    const auto it = _lives.find(key);
    // The state only lets a later attempt resume: the upload goes on without it.
    try {
        const NoBusyWait hurry;
        ProjectStore::of(job.projectDir).savePlacementUpload(job.placement.id, upload);
        if (it != _lives.end())
            it->upload.reset();
        return;
    } catch (const DbError& e) {
        qCWarning(lcQueue) << "the upload state of" << key << "waits for the outcome:" << e.what();
    }
    if (it != _lives.end())
        it->upload = upload;
}

// ---- outcomes ----

PostLife& PostLedger::lifeOf(const PublishJob& job)
{
    const QString key = job.key();
    auto it = _lives.find(key);
    if (it == _lives.end()) { // a write of its own, without a claim
        PostLife life;
        life.projectDir = job.projectDir;
        life.placementId = job.placement.id;
        life.database = ProjectStore::of(job.projectDir).openedIdentity();
        it = _lives.insert(key, life);
        _jobs.insert(key, job);
    }
    return *it;
}

void PostLedger::record(const PublishJob& job, Placement outcome)
{
    if (_quitting) {
        qCInfo(lcQueue) << "quitting: the outcome of" << job.key() << "is not recorded";
        return;
    }
    PostLife& life = lifeOf(job);
    noteOutcome(job.key(), &outcome);
    life.stage = PostStage::recorded;
    life.outcome = std::move(outcome);
    life.tries = 0;
    write(job.key());
}

void PostLedger::release(const PublishJob& job)
{
    const QString key = job.key();
    const auto it = _lives.find(key);
    if (_quitting || it == _lives.end() || it->stage == PostStage::recorded)
        return;
    noteOutcome(key, nullptr);
    it->stage = PostStage::recorded;
    it->outcome.reset();
    write(key);
}

void PostLedger::write(QString key)
{
    const auto found = _lives.constFind(key);
    if (_quitting || found == _lives.constEnd() || found->stage != PostStage::recorded)
        return;
    try {
        const NoBusyWait hurry;
        ProjectStore& store = storeOf(key);
        const PostLife& life = _lives[key];
        bool written = false;
        if (life.outcome) {
            // An upload state the store did not take goes with the outcome; a post that is
            // out forgets it.
            const bool out = life.outcome->status != PlacementStatus::planned;
            const std::optional<QString> upload = out ? std::optional<QString>(QString()) : life.upload;
            written = store.savePlacementOutcome(*life.outcome, life.holder, upload);
            if (!written) {
                qCWarning(lcQueue) << "placement" << key
                                   << "is gone from its store; its outcome stays in this machine's record of sent posts";
                const bool out = life.outcome->status != PlacementStatus::planned;
                if (_options.sent && out)
                    _options.sent->lost(life.projectDir, life.placementId);
                if (_options.lost && (out || !life.outcome->sent.isEmpty()) && _jobs.contains(key))
                    _options.lost(_jobs.value(key), *life.outcome);
            }
        } else if (!life.holder.isEmpty()) {
            if (life.upload)
                store.savePlacementUpload(life.placementId, *life.upload);
            // The mark of this post goes; what an earlier post left stays.
            store.endClaim(life.placementId, life.holder, {}, _jobs.value(key).placement.sent);
        }
        if (life.tries > 0)
            qCInfo(lcQueue) << "the write of" << key << "landed after" << life.tries << "refusals";
        const QString projectDir = life.projectDir;
        _lives.remove(key);
        _jobs.remove(key);
        if (_journaled.contains(store.dataDir()))
            journal(projectDir);
        notify();
        if (written && _options.recorded)
            _options.recorded(projectDir);
    } catch (const DbError& e) {
        refused(key, e);
    }
}

void PostLedger::refused(const QString& key, const DbError& e)
{
    PostLife& life = _lives[key];
    ++life.tries;
    life.storeFailure = failureReason(e);
    qCWarning(lcQueue) << "the write of" << key << "waits (" << life.tries << "):" << e.what();
    journal(life.projectDir);
    notify();
    // One timer at a time; past the budget only the ticks try again.
    if (life.timed || !isBusy(e) || busyBudgetSpent(life.tries))
        return;
    life.timed = true;
    _options.startTimer(busyPause(life.tries), false, [this, key] {
        const auto it = _lives.find(key);
        if (it == _lives.end())
            return;
        it->timed = false;
        write(key);
    });
}

void PostLedger::journal(const QString& projectDir)
{
    if (!ProjectStore::isProject(projectDir)) // a folder moved away: nothing is made in its place
        return;
    const QString dataDir = ProjectStore::of(projectDir).dataDir();
    QList<post_journal::Entry> entries;
    for (auto it = _lives.cbegin(); it != _lives.cend(); ++it) {
        const PostLife& life = *it;
        if (life.stage != PostStage::recorded || !sameFolder(life.projectDir, projectDir))
            continue;
        const bool out = life.outcome && life.outcome->status != PlacementStatus::planned;
        entries.append({life.holder, _jobs.value(it.key()).placement, life.outcome,
                        out ? std::optional<QString>(QString()) : life.upload});
    }
    if (entries.isEmpty() && !_journaled.contains(dataDir))
        return;
    if (!_run.hold(dataDir) || !post_journal::keep(dataDir, _run.id(), entries))
        return;
    if (entries.isEmpty())
        _journaled.remove(dataDir);
    else
        _journaled.insert(dataDir);
}

void PostLedger::retryWaiting()
{
    for (const QString& key : _lives.keys()) {
        const auto it = _lives.constFind(key);
        if (it != _lives.constEnd() && it->stage == PostStage::recorded)
            write(key);
    }
}

// The life's own store, or, once its folder went, the project the user opened in its new
// place (the same database): the life moves there, and `key` with it.
ProjectStore& PostLedger::storeOf(QString& key)
{
    PostLife& life = _lives[key];
    ProjectStore& own = ProjectStore::of(life.projectDir);
    try {
        own.requireFolder(); // a folder renamed back is in place again
        return own;
    } catch (const DbError&) {
        if (!own.folderLost() || !life.database)
            throw;
        for (const QString& folder : _options.knownProjects()) {
            if (sameFolder(folder, life.projectDir) || !ProjectStore::isProject(folder) ||
                databaseAt(folder) != life.database)
                continue;
            qCInfo(lcQueue) << "the post" << key << "follows its project to" << folder;
            PostLife moved = _lives.take(key);
            PublishJob job = _jobs.take(key);
            moved.projectDir = folder;
            job.projectDir = folder;
            key = moved.key();
            _lives.insert(key, moved);
            _jobs.insert(key, job);
            return ProjectStore::of(folder);
        }
        throw;
    }
}

// ---- recovery and quit ----

std::optional<SentPosts::Entry> PostLedger::sentEntry(ProjectStore& store, const QString& projectDir,
                                                      const QString& placementId) const
{
    if (!_options.sent || !_options.sent->names(placementId))
        return std::nullopt;
    for (const Placement& p : store.placements())
        if (p.id == placementId)
            return _options.sent->match(projectDir, SentPosts::postingIdsOf(projectDir), p);
    return std::nullopt;
}

void PostLedger::recover(const QString& projectDir)
{
    if (_quitting)
        return;
    ProjectStore& store = ProjectStore::of(projectDir);
    // What a run that is gone could not write comes first: its claims may wait in it.
    try {
        const QStringList written = post_journal::settle(store, _run.id());
        if (!written.isEmpty())
            notify();
    } catch (const DbError& e) { // the next read tries again, and the claims wait for it
        qCWarning(lcQueue) << "the waiting writes of a gone run in" << projectDir << "stay for now:" << e.what();
        return;
    }
    QStringList interrupted;
    for (const PostingClaim& claim : store.postingClaims()) {
        if (claim.run == _run.id() || !PostingRun::gone(store.dataDir(), claim.run))
            continue;
        // A claim that only held the placement put nothing out; one past its point of no
        // return, or a mark of an older version, may have.
        const bool mayBeOut = claim.mayBeOut || claim.run.isEmpty();
        QString sent = !claim.sent.isEmpty() ? claim.sent : post_words::stepKey(PostStep::post);
        QString words = post_words::interrupted();
        try {
            const NoBusyWait hurry;
            // A post this machine sent says when, and where it is.
            if (const std::optional<SentPosts::Entry> entry = mayBeOut ? sentEntry(store, projectDir, claim.id) : std::nullopt) {
                words = post_words::sentHere(entry->sentAt, entry->url);
                sent = entry->step;
            }
            const bool ended = mayBeOut ? store.endClaim(claim.id, claim.run, words, sent)
                                        : store.endClaim(claim.id, claim.run, {});
            if (ended && mayBeOut)
                interrupted << claim.id;
        } catch (const DbError& e) { // the next read tries again
            qCWarning(lcQueue) << "the claim of" << claim.id << "in" << projectDir << "stays for now:" << e.what();
        }
    }
    if (!interrupted.isEmpty())
        qCWarning(lcQueue) << "posts interrupted by a run that ended in" << projectDir << ":" << interrupted;
}

void PostLedger::quit()
{
    if (_quitting)
        return;
    for (const QString& key : _lives.keys())
        write(key);
    _quitting = true;
    if (!_lives.isEmpty())
        qCWarning(lcQueue) << "quitting: not recorded:" << _lives.keys();
    _run.release();
}

} // namespace publish
