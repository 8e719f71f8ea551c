#pragma once
// The program-wide posting queue. Every 30 seconds (tick) it reads the placements of all
// known projects, enqueues the due ones and runs them one at a time with the publisher of
// their platform; it records every outcome on the placement: posted, uploaded and not out
// yet (scheduled, looked up later where the publisher can), or failed with a ready
// message, an attempt count and the time of the next automatic attempt.
//
// Each post lives as a PostLife (post_life.h) that the queue's PostLedger keeps, with every
// store write: claimed before anything is sent (only the run that got the claim posts, so
// two copies of the program never post one placement twice), may be out once a request
// that can make it exist starts (noted in the store before its first byte), recorded until
// the store takes its outcome. Past the point of no return nothing of the post is sent by
// itself: a failure, a stop, a Remove, the end of the program and a killed copy's claim
// leave it planned with an error that says to check the channel and with `sent`; the next
// tick skips it, and Retry, "Publish now" and publishVideo post it again only when asked
// with `again` (the screens ask the user first). An outcome that waits for the store is
// shown by what it will be (shown, overview) and every action on it is refused with a
// sentence that says why (refusal).
//
// Everything runs on the interface thread, and no store write waits for a held database
// there. The waiting jobs, the progress and its samples live in memory only; the next start
// rebuilds the queue from the placements. No exception leaves a timer: a tick that cannot
// read a project ends there (logged), and a publisher's failure becomes the placement's
// error.
#include "app/services/publish/queue/post_ledger.h"
#include "app/services/publish/queue/publish_job.h"
#include "app/services/publish/queue/publish_rows.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace net {
class CallStop;
}

namespace publish {

class HeldPosts;
class SentPosts;
class PublishConnections;

class Publisher;

class PublishQueue : public QObject {
    Q_OBJECT
public:
    // Runs `run` once after `delay`, or every `delay` when `repeat`; lives as long as the
    // queue.
    using TimerFactory =
        std::function<void(std::chrono::milliseconds delay, bool repeat, std::function<void()> run)>;

    struct Options {
        std::vector<std::shared_ptr<Publisher>> publishers; // registered under their platform
        std::function<QStringList()> knownProjects;          // the known project folders
        PublishConnections* connections = nullptr;           // PublishConnections::instance() when null
        std::function<QDateTime()> now;                      // the current time
        TimerFactory startTimer;                             // QTimers of the queue when not given
        PostLedger::Wait wait;                               // a pause inside a post; a real timer when empty
        std::function<void(const QString& projectDir)> pushIndex; // after each recorded outcome
        HeldPosts* held = nullptr; // planned posts that wait for the user; none when null
        SentPosts* sent = nullptr; // what this machine posted (sent_posts.h); none when null
    };

    static constexpr std::chrono::seconds tickInterval{30};
    static constexpr int maxAttempts = 10; // outcomes::maxAttempts

    // The program's queue: the publishers that exist, the known projects of the settings,
    // the program's connections and the wall clock.
    static PublishQueue& instance();
    explicit PublishQueue(Options options, QObject* parent = nullptr);
    ~PublishQueue() override;

    // The backup's index rewrite, asked for after each recorded outcome and by every
    // change of placements (the placement service, the video texts).
    void setPushIndex(std::function<void(const QString& projectDir)> hook);
    // Runs that rewrite for the project (not waited for); nothing when none was given.
    void pushIndex(const QString& projectDir) const;
    // The record of the posts that wait for the user; null when nothing waits.
    HeldPosts* heldPosts() const { return _options.held; }

    // Starts the 30-second tick (once) and ticks at once.
    void start();
    // Reads all known projects and enqueues what is due; does nothing while paused.
    // Throws what reading a project throws (the timers catch and log it).
    void tick();
    bool paused() const;
    // Stores the paused setting, empties the queue and stops the running job at once (its
    // request in flight ends); an outcome that waits for the store goes on waiting.
    void pause();
    // Stores the setting and ticks at once.
    void resume();
    // For the quit sequence: no tick, no new job and no database write from now on; the
    // running job is stopped at its next progress report. The placements stay as they
    // are (an upload resumes from its state next time; a marked post shows as interrupted).
    void stopForQuit();
    // stopForQuit of the program's queue, when it was created.
    static void stopInstanceForQuit();

    // The screens' actions on one placement throw nothing: a store that cannot be read or
    // written now leaves the placement as it is (logged). A placement whose earlier post may
    // be out (Placement::sent) is posted again only with `again`; one whose outcome waits
    // for the store not at all (refusal).
    // False when there is no such job, its channel is not connected or it is refused.
    bool publishNow(const QString& projectDir, const QString& placementId, bool again = false);
    // Clears the error and the attempts, then publishNow; false while it is busy, refused
    // or the store does not take the change now.
    bool retry(const QString& projectDir, const QString& placementId, bool again = false);
    // Takes it out of the queue (stopping it and its request in flight when it runs): a
    // scheduled placement counts as published with a "did not check" note, any other as
    // skipped, unless the running post may be out: then it stays planned with an error that
    // says so. The refusal's sentence, else none.
    std::optional<QString> remove(const QString& projectDir, const QString& placementId);
    // The placement with its channel, video and set as the store has them now; none when
    // any is missing or the store cannot be read now (logged).
    std::optional<PublishJob> jobOf(const QString& projectDir, const QString& placementId)
    {
        return findForAction(projectDir, placementId);
    }
    // Why Remove, Retry and "Publish now" cannot act on the placement now (its outcome waits
    // for the store), in the interface language; none when they can.
    std::optional<QString> refusal(const QString& projectDir, const QString& placementId) const;
    // The placement as the posting views show it: its waiting outcome, else as given.
    models::Placement shown(const QString& projectDir, const models::Placement& placement) const;
    // Whether its outcome waits for the store.
    bool saving(const QString& projectDir, const QString& placementId) const;
    // Drops a waiting job and its "now" mark without writing the placement (for a placement
    // the user changes or deletes). False, and nothing changed, while it is the running job.
    bool dequeue(const QString& projectDir, const QString& placementId);
    // Whether the placement is the running job (its post or look-up is in flight). The
    // folder may be given in any spelling of the same path.
    bool posting(const QString& projectDir, const QString& placementId) const;
    // Moves the platform's own publishing time of an uploaded post to the placement's `at`
    // (a scheduled placement with a remote id, on a platform whose publisher can move a
    // post); none when nothing was to be done (no channel, no publisher) or it worked,
    // else the failure's message.
    QCoro::Task<std::optional<QString>> reschedule(QString projectDir, models::Placement placement,
                                                   std::optional<models::Channel> channel);
    // Queued, running, or its outcome waits for the store.
    bool busyWith(const QString& projectDir, const QString& placementId) const;
    // Enqueues every planned placement of the video on a connected channel (with `again`
    // also those whose earlier post may be out); the count.
    int publishVideo(const QString& projectDir, const QString& setId, const QString& vid, bool again = false);
    // The channels (their labels) where an earlier post of the video may be out, among those
    // publishVideo takes with `again`.
    QStringList mayBeOutFor(const QString& projectDir, const QString& setId, const QString& vid);
    // The channels (their labels) whose planned post of the video is held (holds), among
    // those publishVideo takes.
    QStringList heldFor(const QString& projectDir, const QString& setId, const QString& vid);
    // Whether the planned placement waits for the user's allowance (held_posts.h): the
    // queue never posts it by itself. The user's own "Publish now" posts it and allows it,
    // so that its retries go on by themselves.
    // `channel`: the placement's channel as the caller read it; null: read from the store.
    bool holds(const QString& projectDir, const models::Placement& placement,
               const models::Channel* channel = nullptr) const;
    // holds() with the connection of the placement's channel given (empty: it is gone).
    bool holdsFor(const QString& projectDir, const models::Placement& placement, const QString& connection) const;
    const PostLedger& ledger() const { return _ledger; }
    // A post of this run whose placement another writer deleted while it went out (its
    // outcome stays in the record of sent posts, sent_posts.h) or may have gone out.
    struct LostPost {
        QString projectDir;
        QString video;   // its title, else its id
        QString channel; // its label
        QString url;     // the post's link; empty when none came
        bool out = true; // false: it may be out
        bool operator==(const LostPost&) const = default;
    };
    // Those posts in the order they were lost; the posting views tell the user of them.
    const QList<LostPost>& lostPosts() const { return _lostPosts; }
    // Those of the project's planned `placements` the data folder knows went out from this
    // machine: its record of sent posts names them, or their allowance was spent here.
    QList<models::Placement> sentBefore(const QString& projectDir, const QList<models::Placement>& placements);
    // Why this machine's record of sent posts cannot be written now, in the words the
    // window shows ("… Posting waits until it can."); none while it can.
    std::optional<QString> recordProblem() const;

    QList<PublishJob> queued() const;
    const std::optional<PublishJob>& current() const { return _current; }
    // Increased on every change the posting views show.
    qint64 version() const { return _version; }
    // Every placement of the known projects whose channel and video exist, project by
    // project in time order.
    QList<PublishJob> jobs();

    bool connected(const models::Channel& channel);
    bool autoFor(const models::Channel& channel);
    bool anyConnected();
    // Planned, posting automatically, not held, no error, and more than 30 minutes late.
    bool missed(const PublishJob& job);
    PublishTarget targetOf(const models::Channel& channel);
    Publisher* publisherFor(const QString& platform) const;

    PublishOverview overview();
    std::optional<PublishSpeed> speed() const;
    std::optional<double> progressOf(const QString& projectDir, const QString& placementId) const;
    std::optional<double> videoProgress(const QString& projectDir, const QString& setId, const QString& vid);
    int readyFor(const QString& projectDir, const QString& setId, const QString& vid);

Q_SIGNALS:
    void changed();

private:
    struct Sample {
        QDateTime at;
        double value = 0;
    };

    // Within one tick or overview the channels' states are read once per channel key;
    // enqueueing and running jobs read them afresh.
    class ChannelMemo {
    public:
        explicit ChannelMemo(PublishQueue& queue);
        ~ChannelMemo();

    private:
        PublishQueue& _queue;
        bool _owner = false;
    };

    QDateTime now() const;
    bool readConnected(const models::Channel& channel);
    void guardedTick();
    // The rows of every known project that is one, in list order; of one folder (none
    // when it is no project).
    std::vector<ProjectRows> projectRows(const RowsToRead& reading = {});
    std::optional<ProjectRows> rowsOf(const QString& projectDir, const RowsToRead& reading = {});
    void tickRow(const ProjectRows& rows, const ProjectRows::Row& row, qint64 nowMs, bool autoPublish);
    std::optional<PublishJob> find(const QString& projectDir, const QString& placementId);
    // find with a store failure logged as none.
    std::optional<PublishJob> findForAction(const QString& projectDir, const QString& placementId);
    void enqueue(const PublishJob& job, bool now = false);
    QCoro::Task<void> pump();
    QCoro::Task<void> run(PublishJob job, bool now);
    QCoro::Task<void> post(const PublishJob& job, bool now, Publisher& publisher, PublishTarget target,
                           models::TextMap secrets);
    QCoro::Task<void> lookUp(const PublishJob& job, Publisher& publisher, models::TextMap secrets);
    // The outcome of a failure: past the point of no return it waits for the user.
    void fail(const PublishJob& job, const QString& message, bool retryable,
              std::optional<std::chrono::seconds> after = std::nullopt, bool afterPost = false);
    // After a stop of the running job (`answered`: its request in flight had its answer).
    void settleStopped(const PublishJob& job, bool answered);
    void record(const PublishJob& job, const models::Placement& outcome) { _ledger.record(job, outcome); }
    void reportProgress(const QString& key, double value);
    void saveSecrets(const models::Channel& channel, const models::TextMap& secrets);
    bool stopping(const QString& key) const { return _stopKey && *_stopKey == key; }
    // Stops the running job: its callbacks throw and its request in flight ends.
    void stopRunning();
    // Whether a placement is to be posted now: known, not refused, and asked `again` when an
    // earlier post may be out.
    bool mayPost(const PublishJob& job, bool again) const;
    void notify();
    QList<PublishJob> withClaimProblems(QList<PublishJob> jobs) const;
    // The labels of the channels of the video's planned posts that `which` takes (given the
    // post and its channel), on a connected channel and not held by the ledger.
    QStringList channelsOf(const QString& projectDir, const QString& setId, const QString& vid,
                           const std::function<bool(const models::Placement&, const models::Channel&)>& which);

    Options _options;
    PostLedger _ledger;
    QHash<QString, std::shared_ptr<Publisher>> _publishers;
    bool _started = false;
    bool _quitting = false;
    QHash<QString, double> _progress;
    QStringList _queue;
    QHash<QString, PublishJob> _waiting;
    QSet<QString> _nowKeys;
    bool _pumping = false;
    std::optional<PublishJob> _current;
    std::optional<QString> _stopKey;
    QList<LostPost> _lostPosts;
    std::unique_ptr<net::CallStop> _callStop; // the running job's, handed to its publisher
    qint64 _version = 0;
    QList<Sample> _samples;
    std::optional<QHash<QString, std::pair<bool, bool>>> _memo; // key: connected, automatic
};

} // namespace publish
