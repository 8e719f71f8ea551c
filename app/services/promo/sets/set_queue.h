#pragma once
// The program-wide queue of agent jobs per video set.
#include "app/models/video_set.h"
#include "app/services/promo/sets/set_job.h"
#include "support/link_guard.h"

#include <QHash>
#include <QLockFile>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace promo {

class SetQueue;

// Runs the rounds of one started job until its last round ends; throws on errors.
using SetJobRunner = std::function<QCoro::Task<void>(SetQueue&, std::shared_ptr<SetJob>)>;
using SetFinishListener = std::function<void(const QString& project, const QString& set, models::SetStatus)>;

class SetQueue : public QObject {
    Q_OBJECT
public:
    static SetQueue& instance();

    struct EnqueueOptions {
        QString after;
        QString extra;
        RunMode mode = RunMode::full;
        int shorts = 0;
    };

    // None, and nothing queued, while another copy of the program runs the set (runsElsewhere).
    std::shared_ptr<SetJob> enqueue(models::AgentKind agent, const QString& model, const QString& project,
                                    const QString& set, const EnqueueOptions& options);
    std::shared_ptr<SetJob> enqueue(models::AgentKind agent, const QString& model, const QString& project,
                                    const QString& set)
    {
        return enqueue(agent, model, project, set, EnqueueOptions{});
    }
    QCoro::Task<void> stop(std::shared_ptr<SetJob> job);
    // Stops each job and waits until each has ended, so that its round records the stop
    // (stored status, queue file, the log's "■"). A job still running after `limit` (its
    // round hangs in a tool) is recorded as stopped here.
    QCoro::Task<void> stopAndWait(QList<std::shared_ptr<SetJob>> jobs, std::chrono::milliseconds limit);
    void forget(const QString& project, const QString& set);
    void resumeQueue();
    // Holds back new starts (the quit sequence, so that no queued job starts while it stops the rest).
    void pauseQueue();

    std::shared_ptr<SetJob> jobFor(const QString& project, const QString& set) const;
    // The set's status as this copy shows it: its own job's while one is active; the stored
    // one (queued or running) while another copy of the program holds the set
    // (runsElsewhere); else the own job's last one, or the stored one, where a queued or
    // running set that no live process holds is interrupted.
    models::SetStatus statusOf(const QString& project, const models::VideoSet& set) const;
    // Whether another copy of the program holds the set: no active job of this queue has
    // it, and either it is stored running and its stored agent process lives on this
    // machine with the start time stored beside its pid, or it is stored queued or running
    // and the program whose queue holds it (VideoSet::ownerPid, written with every queued
    // or running status) lives with its stored start time and is not this one. A pid taken
    // by a later process, or a row without the start time, is no live holder. While one is
    // reported, the queue looks every `elsewhereCheckMs` whether it still lives and tells
    // its listeners (changed) when it ends.
    bool runsElsewhere(const QString& project, const models::VideoSet& set) const;
    static constexpr int elsewhereCheckMs = 2000;
    // "Running in another Clipforge window", in the interface language.
    static QString runningElsewhereText();
    // That, or "Queued in another Clipforge window" for a set stored queued.
    static QString elsewhereText(models::SetStatus stored);
    int positionOf(const SetJob& job) const;
    bool busyProject(const QString& project) const;
    QList<std::shared_ptr<SetJob>> running() const { return _withStatus(models::SetStatus::running); }
    QList<std::shared_ptr<SetJob>> waiting() const { return _withStatus(models::SetStatus::queued); }
    const QList<std::shared_ptr<SetJob>>& jobs() const { return _jobs; }
    bool paused() const { return _paused; }
    int maxAgents() const;

    // Reads queue.json once: keeps jobs whose set is still queued, marks sets that were
    // running as interrupted, and pauses the queue when jobs wait. Nothing is restored
    // while another running copy of the program keeps the file (holdsQueueFile).
    QCoro::Task<void> restore();
    // One running copy of the program keeps queue.json: the first to read or write it
    // holds "queue.json.lock" beside it until it ends. Another copy neither takes the jobs
    // nor marks their running sets interrupted, and does not write its own list over
    // them; its sets stay stored as queued and can be continued after a restart.
    bool holdsQueueFile();

    QList<SetFinishListener> finishListeners;

    // Used by the rounds: a line for the job's log (cut at the store's line cap) and its
    // set's run log. Lines reach the store in batches, one transaction per set at most every
    // `kLogWriteMs`; a batch keeps only its newest lines, as many as the store keeps and
    // at most `kLogBatchBytes` (a write of either takes about 10-15 ms).
    static constexpr int kLogWriteMs = 250;
    static constexpr qint64 kLogBatchBytes = 512 * 1024;
    void log(SetJob& job, const QString& line);
    // Writes the lines not yet in the store now (at a job's end, and for tests).
    void writeLog();
    void scheduleLimitResume(const QDateTime& resetAt);
    // When the pending limit resume fires; null when none is pending.
    std::optional<QDateTime> limitResumeAt() const;

    // For tests and the program's composition: how started jobs run, the processor
    // count behind the automatic agent limit, and where queue.json lies.
    void setRunner(SetJobRunner runner) { _runner = std::move(runner); }
    void setProcessorCount(int count) { _processors = count; }
    void setQueueFile(const QString& path) { _queueFile = path; }
    QString queueFile() const;
    // Largest queue.json restored; a larger file restores nothing.
    static constexpr qint64 maxQueueFileBytes = support::readCap::stateFile;
    // Ends the running jobs' runs (as stop does) and waits for them, then drops every
    // job and timer (tests).
    QCoro::Task<void> reset();

Q_SIGNALS:
    void changed();

private:
    SetQueue();
    void _changed();
    QList<std::shared_ptr<SetJob>> _withStatus(models::SetStatus status) const;
    void _pump();
    bool _blocked(const SetJob& job) const;
    QCoro::Task<void> _start(std::shared_ptr<SetJob> job);
    void _notifyFinished(const SetJob& job);
    // The project's folder went: its queued jobs end interrupted and its running ones are
    // stopped (their agents' process trees and render jobs end), with nothing written to
    // its store; the relocation records them (data::LostProjects).
    void _projectLost(const QString& project);
    void _persist();
    // Writes a set's status to its store. A write that fails is logged and retried at each
    // change of the queue until it succeeds or a newer status of the set replaces it.
    void _storeStatus(const SetJob& job, models::SetStatus status, const QString& error, bool finish);
    struct StatusWrite {
        QString project;
        QString set;
        models::SetStatus status;
        QString error;
        bool finish;
    };
    bool _writeStatus(const StatusWrite& write);
    void _retryUnsaved();
    // Restores one element of queue.json; throws on an unreadable job.
    void _restoreJob(const support::Json& element);
    // Whether the stored set is one another copy runs; false when it cannot be read.
    bool _storedRunsElsewhere(const QString& project, const QString& set) const;
    void _checkElsewhere();

    QList<std::shared_ptr<SetJob>> _jobs;
    bool _paused = false;
    bool _restored = false;
    QTimer _notifyTimer;
    QTimer _limitTimer;
    QDateTime _limitResumeAt;
    SetJobRunner _runner;
    int _processors = 0;
    QString _queueFile;
    std::unique_ptr<QLockFile> _queueLock;
    QString _queueLockPath;
    QHash<QString, StatusWrite> _unsaved; // by job key
    struct UnwrittenLog {
        QString project;
        QString set;
        QStringList lines;
        qint64 bytes = 0; // UTF-8
        void add(const QString& projectDir, const QString& setId, const QString& line);
    };
    QHash<QString, UnwrittenLog> _unwrittenLog; // by job key
    QTimer _logWriteTimer;
    // The runs of other copies reported by runsElsewhere, by job key, with their pid and start.
    mutable QHash<QString, std::pair<qint64, qint64>> _elsewhere;
    mutable QTimer _elsewhereTimer;
};

} // namespace promo
