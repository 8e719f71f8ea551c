#pragma once
// The posts the publish queue holds (post_life.h): their lives in memory and their marks in
// the project stores, with every store write of the queue.
//
// No write here waits for a held database on the interface thread: each runs inside a
// NoBusyWait (busy_retry.h) and is refused at once. A claim is tried a few times after
// short pauses; one that cannot be written is not posted, and why shows on the placement
// (claimProblem) until a claim succeeds. The mark of the point of no return is tried again
// after growing pauses before the request may go. An outcome, a release or a user's change
// that the store refuses waits in its life, tried again on a timer and then at every tick,
// until the store takes it; it is kept beside the run's lock as well, so that the next run
// writes it when this one ends first (post_journal.h). A store whose folder was renamed back opens again by itself
// (ProjectStore); one moved to a place the user opened again is found by its database's
// identity, and the outcome lands there.
//
// Errors: nothing here throws but claim and the gate's cross (a PublishError or
// PublishStopped, before anything is sent) and recover (what reading the project throws);
// store failures of writes are logged and kept.
#include "app/services/publish/post_gate.h"
#include "app/services/publish/queue/post_life.h"
#include "app/services/publish/queue/posting_run.h"
#include "app/services/publish/queue/publish_job.h"
#include "app/services/publish/queue/sent_posts.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <qcoro/qcorotask.h>

namespace data {
class DbError;
class ProjectStore;
} // namespace data

namespace publish {

class PostLedger {
public:
    using TimerFactory =
        std::function<void(std::chrono::milliseconds delay, bool repeat, std::function<void()> run)>;
    using Wait = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

    struct Options {
        TimerFactory startTimer;                    // one-shot timers that live as long as the queue
        Wait wait;                                  // a pause inside a coroutine; a real timer when empty
        std::function<QStringList()> knownProjects; // where a moved project folder may be now
        std::function<void()> changed;              // what the posting views show changed
        std::function<void(const QString& projectDir)> recorded; // an outcome is in the store
        SentPosts* sent = nullptr; // what this machine posted; none when null
        // The placement's post is about to cross its point of no return: its allowance is
        // spent, written before the post goes; none, or why the record cannot take it.
        std::function<std::optional<QString>(const QString& projectDir, const QString& placementId, const QString& step)>
            spend;
        // Nothing of the placement's post went out after all: its allowance stands again.
        std::function<void(const QString& projectDir, const QString& placementId)> unspend;
        // When and by which request this machine spent the allowance of the planned
        // placement as it stands, if it did (HeldPosts::spentOf).
        std::function<std::optional<std::pair<QDateTime, QString>>(const QString& projectDir,
                                                                   const models::Placement& placement)>
            spentAt;
        // The store lost the placement (another writer deleted it) while its post went out
        // or may have: the job as it was posted and the outcome the store did not take.
        std::function<void(const PublishJob& job, const models::Placement& outcome)> lost;
    };

    explicit PostLedger(Options options);
    ~PostLedger();
    PostLedger(const PostLedger&) = delete;
    PostLedger& operator=(const PostLedger&) = delete;

    const QString& runId() const { return _run.id(); }
    const PostLife* find(const QString& key) const;
    // The life of the placement, its folder in any spelling of the same path.
    const PostLife* find(const QString& projectDir, const QString& placementId) const;
    bool empty() const { return _lives.isEmpty(); }
    // The waiting outcomes as jobs: the placement as it will be written, with its life.
    QList<PublishJob> waitingJobs() const;

    // A planned row with nothing marked as out that this machine posted already (SentPosts):
    // it is recorded as "may be out" with when it went and its link, and true. False for
    // any other row.
    bool heldAsSent(const PublishJob& job);
    // Claims the job's planned placement for this run's post; the life starts claimed.
    // False when another run holds it, it is gone or no longer planned, this machine sent
    // it already (heldAsSent), or the store refused the write (kept: claimProblem).
    QCoro::Task<bool> claim(PublishJob job);
    // Why the placement could not be claimed when it last was due; none since a claim held.
    std::optional<QString> claimProblem(const QString& key) const;
    // Whether this machine's record of sent posts can take an entry now (SentPosts::probe);
    // none, or why not.
    QCoro::Task<std::optional<QString>> recordReady();
    // The claimed post did not start, or stopped before its point of no return, because the
    // record could not take its entry (why): the claim ends, and the post shows that it
    // waits and goes on by itself once the record takes a write, however late.
    void waitForRecord(const PublishJob& job, const QString& reason);
    // Whether the post waits for the record (waitForRecord) since it was last due.
    bool waitsForRecord(const QString& key) const { return _recordWaits.contains(key); }

    // The life's publisher runs; its gate (post_gate.h), `stopped` telling whether the user
    // stopped the post.
    std::unique_ptr<PostGate> sending(const QString& key, std::function<bool()> stopped);
    // How the user stopped it.
    void stopped(const QString& key, PostLife::Stop how);
    // A stopped upload that had not sent its request whole: nothing of that request is out.
    void endedShort(const QString& key);
    // The resumable upload's state: written now, or with the outcome.
    void keepUpload(const PublishJob& job, const QString& upload);

    // Records the outcome of the job's placement: with this run's claim when its post holds
    // one, else as a change of its own; what the store refuses waits (see above).
    void record(const PublishJob& job, models::Placement outcome);
    // Ends this run's claim as the row stands: nothing of the post went out.
    void release(const PublishJob& job);
    // The waiting writes, once more (at every tick; also those on a timer).
    void retryWaiting();
    // The waiting writes of runs that are gone, then their claims: one that may be out
    // becomes an error the user decides on; any other is released.
    void recover(const QString& projectDir);
    // The quit sequence: each waiting write is tried once more, then nothing is written;
    // this run's locks go.
    void quit();

private:
    class Gate;

    PostLife& lifeOf(const PublishJob& job);
    // One try of the life's write; the life goes once the store took it.
    void write(QString key);
    // The store of the life; a lost one's new place when the user opened it (the life is
    // keyed anew there).
    data::ProjectStore& storeOf(QString& key);
    void refused(const QString& key, const data::DbError& error);
    // Keeps the waiting writes of the project beside this run's lock (post_journal.h).
    void journal(const QString& projectDir);
    QCoro::Task<void> markMayBeOut(QString key, PostStep step, std::function<bool()> stopped);
    // The record of what this machine sent, at the point of no return and at the outcome.
    SentPosts::Entry entryOf(const QString& key) const;
    // The record's entry of the store's placement, if this machine sent it.
    std::optional<SentPosts::Entry> sentEntry(data::ProjectStore& store, const QString& projectDir,
                                              const QString& placementId) const;
    // The record of this machine takes the crossing (the entry, then the allowance's spending)
    // before the store's mark; throws RecordUnwritable when it cannot.
    QCoro::Task<void> noteCrossed(QString key);
    // The sentence of a post that waits for the record.
    QString recordSentence(const QString& reason) const;
    void noteOutcome(const QString& key, const models::Placement* outcome);
    QCoro::Task<void> pause(std::chrono::milliseconds delay);
    void notify() const;

    Options _options;
    PostingRun _run;
    QHash<QString, PostLife> _lives;     // by key
    QHash<QString, PublishJob> _jobs;    // the job of each life, as it was claimed or recorded
    QHash<QString, QString> _claimProblems; // by key
    QSet<QString> _journaled;               // data folders with waiting writes kept on disk
    QSet<QString> _recordWaits;             // posts that wait for the record of sent posts
    bool _quitting = false;
};

} // namespace publish
