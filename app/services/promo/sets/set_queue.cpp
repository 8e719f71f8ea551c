#include "app/services/promo/sets/set_queue.h"

#include "app/core/app_settings.h"
#include "app/core/data_folder.h"
#include "app/core/detached.h"
#include "app/core/lock_file.h"
#include "app/core/platform/process_start.h"
#include "app/core/utils.h"
#include "app/data/lost_projects.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/services/agents/agent_run.h"
#include "app/services/promo/render/render_queue.h"
#include "app/services/promo/sets/set_job_rounds.h"
#include "support/json.h"
#include "support/utf8_text.h"
#include "support/link_guard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QLoggingCategory>
#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <utility>
#include <qcoro/qcorotimer.h>

using namespace core;
using namespace data;
using namespace models;

namespace promo {

Q_LOGGING_CATEGORY(lcSets, "clipforge.sets")

SetQueue& SetQueue::instance()
{
    static SetQueue* queue = new SetQueue();
    return *queue;
}

SetQueue::SetQueue()
{
    _notifyTimer.setSingleShot(true);
    _notifyTimer.setInterval(400);
    connect(&_notifyTimer, &QTimer::timeout, this, [this] { Q_EMIT changed(); });
    _logWriteTimer.setSingleShot(true);
    _logWriteTimer.setInterval(kLogWriteMs);
    connect(&_logWriteTimer, &QTimer::timeout, this, &SetQueue::writeLog);
    _limitTimer.setSingleShot(true);
    connect(&_limitTimer, &QTimer::timeout, this, [this] {
        const auto snapshot = _jobs;
        for (const auto& job : snapshot) {
            // A set that ran again since its limit has a later job: it is not limited any more.
            if (job->status == SetStatus::limit && jobFor(job->project, job->set) == job) {
                EnqueueOptions options;
                options.mode = RunMode::resume;
                enqueue(job->agent, job->model, job->project, job->set, options);
            }
        }
    });
    _elsewhereTimer.setInterval(elsewhereCheckMs);
    connect(&_elsewhereTimer, &QTimer::timeout, this, &SetQueue::_checkElsewhere);
    _runner = [](SetQueue& queue, std::shared_ptr<SetJob> job) { return runSetJob(queue, std::move(job)); };
    connect(&LostProjects::instance(), &LostProjects::lost, this, [this](const QString& folder) { _projectLost(folder); });
}

void SetQueue::_projectLost(const QString& project)
{
    const auto ofProject = [&](const QString& path) { return ProjectStore::normalise(path) == project; };
    bool any = false;
    for (const auto& job : _jobs) {
        if (!job->active() || !ofProject(job->project))
            continue;
        any = true;
        job->folderLost = true;
        LostProjects::instance().noteInterrupted(project, job->set);
        if (job->status == SetStatus::queued) {
            job->status = SetStatus::interrupted;
            log(*job, QStringLiteral("✗ ") + ProjectStore::folderLostText());
            continue;
        }
        job->stopRequested = true;
        if (auto run = job->run)
            startDetached(run->stop(), QStringLiteral("stopping the agent of a lost project"));
        startDetached(RenderQueue::instance().closeTag(job->key(), QString::fromLatin1(RenderQueue::projectLostError)),
                      QStringLiteral("ending the render jobs of a lost project"));
    }
    // What could not be written there goes: the relocation records the jobs' end.
    _unsaved.removeIf([&](const auto& it) { return ofProject(it.value().project); });
    _unwrittenLog.removeIf([&](const auto& it) { return ofProject(it.value().project); });
    if (any) {
        _changed();
        _pump();
    }
}

QCoro::Task<void> SetQueue::reset()
{
    _paused = true; // nothing starts while the running jobs end
    co_await stopAndWait(running(), std::chrono::seconds(60));
    writeLog();
    _jobs.clear();
    _paused = false;
    _restored = false;
    _queueLock.reset();
    _queueLockPath.clear();
    _notifyTimer.stop();
    _limitTimer.stop();
    _unsaved.clear();
    _elsewhere.clear();
    _elsewhereTimer.stop();
    finishListeners.clear();
}

int SetQueue::maxAgents() const
{
    const int setting = AppSettings::instance().maxAgents();
    if (setting > 0)
        return setting;
    const int processors = _processors > 0 ? _processors : QThread::idealThreadCount();
    return std::clamp(processors / 2, 1, 4);
}

std::shared_ptr<SetJob> SetQueue::enqueue(AgentKind agent, const QString& model, const QString& project,
                                          const QString& set, const EnqueueOptions& options)
{
    if (auto existing = jobFor(project, set); existing && existing->active())
        return existing;
    if (_storedRunsElsewhere(project, set)) {
        qCInfo(lcSets) << "set" << set << "is not queued: another copy of the program runs it";
        return nullptr;
    }
    auto job = std::make_shared<SetJob>();
    job->project = project;
    job->set = set;
    job->mode = options.mode;
    job->extra = options.extra;
    job->shorts = options.shorts;
    job->agent = agent;
    job->model = model.isEmpty() ? AppSettings::instance().agentModel(agentKindName(agent)) : model;
    job->after = options.after;
    job->queuedAt = QDateTime::currentDateTime();
    _jobs.push_back(job);
    _storeStatus(*job, SetStatus::queued, QString(), false);
    _paused = false;
    _changed();
    _pump();
    return job;
}

QCoro::Task<void> SetQueue::stop(std::shared_ptr<SetJob> job)
{
    if (!job || !job->active())
        co_return;
    job->stopRequested = true;
    if (job->status == SetStatus::queued) {
        job->status = SetStatus::stopped;
        _storeStatus(*job, SetStatus::stopped, QString(), false);
        _changed();
        _pump();
        co_return;
    }
    if (auto run = job->run)
        co_await run->stop();
    co_await RenderQueue::instance().closeTag(job->key(), QStringLiteral("set stopped"));
    writeLog(); // a caller that deletes the set next finds its lines written
}

QCoro::Task<void> SetQueue::stopAndWait(QList<std::shared_ptr<SetJob>> jobs, std::chrono::milliseconds limit)
{
    for (const auto& job : jobs)
        co_await stop(job);
    const auto anyActive = [&] {
        return std::any_of(jobs.begin(), jobs.end(), [](const auto& job) { return job->active(); });
    };
    // A stopped run still ends its round (the import) before it records the stop.
    const QDeadlineTimer deadline(limit);
    while (anyActive() && !deadline.hasExpired())
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    bool recorded = false;
    for (const auto& job : jobs) {
        if (!job->active())
            continue;
        qCWarning(lcSets) << "set job" << job->set << "did not end within" << limit.count() << "ms of its stop";
        job->status = SetStatus::stopped;
        _storeStatus(*job, SetStatus::stopped, QString(), true);
        log(*job, QStringLiteral("■"));
        recorded = true;
    }
    writeLog();
    if (recorded)
        _changed();
}

void SetQueue::forget(const QString& project, const QString& set)
{
    _jobs.removeIf([&](const std::shared_ptr<SetJob>& job) {
        return job->project == project && job->set == set && !job->active();
    });
    _changed();
}

void SetQueue::resumeQueue()
{
    _paused = false;
    _changed();
    _pump();
}

void SetQueue::pauseQueue()
{
    _paused = true;
    _changed();
}

std::shared_ptr<SetJob> SetQueue::jobFor(const QString& project, const QString& set) const
{
    for (auto it = _jobs.rbegin(); it != _jobs.rend(); ++it) {
        if ((*it)->project == project && (*it)->set == set)
            return *it;
    }
    return nullptr;
}

namespace {

// This program's process and when it started, as the sets it queues record their owner.
const std::pair<qint64, qint64>& thisProgram()
{
    static const std::pair<qint64, qint64> self = [] {
        const qint64 pid = QCoreApplication::applicationPid();
        return std::pair{pid, platform::processStartMs(pid).value_or(0)};
    }();
    return self;
}

bool activeStatus(SetStatus status)
{
    return status == SetStatus::queued || status == SetStatus::running;
}

// The live process of another copy that holds the set: its agent while the set is stored
// running, else the program whose queue holds it queued or running; none when neither
// lives as it started (or the owner is this program).
std::optional<std::pair<qint64, qint64>> liveHolder(const VideoSet& set)
{
    if (set.status == SetStatus::running && set.pid > 0 && platform::runsSince(set.pid, set.pidStarted))
        return std::pair{set.pid, set.pidStarted};
    const std::pair owner{set.ownerPid, set.ownerStarted};
    if (activeStatus(set.status) && set.ownerPid > 0 && owner != thisProgram() &&
        platform::runsSince(set.ownerPid, set.ownerStarted))
        return owner;
    return std::nullopt;
}

bool liveRun(const VideoSet& set)
{
    return liveHolder(set).has_value();
}

QString elsewhereKey(const QString& project, const QString& set)
{
    return project + u'\n' + set;
}

} // namespace

SetStatus SetQueue::statusOf(const QString& project, const VideoSet& set) const
{
    const auto job = jobFor(project, set.id);
    if (job && job->active())
        return job->status;
    if (runsElsewhere(project, set))
        return set.status;
    if (job)
        return job->status;
    if (activeStatus(set.status))
        return SetStatus::interrupted;
    return set.status;
}

bool SetQueue::runsElsewhere(const QString& project, const VideoSet& set) const
{
    if (const auto job = jobFor(project, set.id); job && job->active())
        return false;
    const auto holder = liveHolder(set);
    if (!holder)
        return false;
    _elsewhere.insert(elsewhereKey(project, set.id), *holder);
    if (!_elsewhereTimer.isActive())
        _elsewhereTimer.start();
    return true;
}

QString SetQueue::runningElsewhereText()
{
    return l10n::tr(QStringLiteral("Делается в другом окне Clipforge"), QStringLiteral("Running in another Clipforge window"));
}

QString SetQueue::elsewhereText(SetStatus stored)
{
    if (stored == SetStatus::queued)
        return l10n::tr(QStringLiteral("В очереди в другом окне Clipforge"), QStringLiteral("Queued in another Clipforge window"));
    return runningElsewhereText();
}

bool SetQueue::_storedRunsElsewhere(const QString& project, const QString& set) const
{
    try {
        const std::optional<VideoSet> stored = ProjectStore::of(project).setById(set);
        return stored && liveRun(*stored);
    } catch (const std::exception& e) {
        qCWarning(lcSets) << "cannot read set" << set << "to see whether another copy runs it:" << e.what();
        return false;
    }
}

void SetQueue::_checkElsewhere()
{
    const qsizetype before = _elsewhere.size();
    _elsewhere.removeIf([](const auto& it) { return !platform::runsSince(it.value().first, it.value().second); });
    if (_elsewhere.isEmpty())
        _elsewhereTimer.stop();
    if (_elsewhere.size() != before)
        Q_EMIT changed(); // a run of another copy ended: the screens read the set again
}

int SetQueue::positionOf(const SetJob& job) const
{
    if (job.status != SetStatus::queued)
        return 0;
    int position = 0;
    for (const auto& j : _jobs) {
        if (j->status != SetStatus::queued)
            continue;
        ++position;
        if (j.get() == &job)
            return position;
    }
    return 0;
}

bool SetQueue::busyProject(const QString& project) const
{
    return std::any_of(_jobs.begin(), _jobs.end(),
                       [&](const auto& job) { return job->project == project && job->active(); });
}

QList<std::shared_ptr<SetJob>> SetQueue::_withStatus(SetStatus status) const
{
    QList<std::shared_ptr<SetJob>> out;
    for (const auto& job : _jobs) {
        if (job->status == status)
            out << job;
    }
    return out;
}

bool SetQueue::_blocked(const SetJob& job) const
{
    if (job.after.isEmpty())
        return false;
    const auto first = jobFor(job.project, job.after);
    return first && first->active();
}

void SetQueue::_pump()
{
    if (_paused)
        return;
    for (;;) {
        if (running().size() >= maxAgents())
            return;
        std::shared_ptr<SetJob> next;
        for (const auto& job : _jobs) {
            if (job->status == SetStatus::queued && !_blocked(*job)) {
                next = job;
                break;
            }
        }
        if (!next)
            return;
        if (_storedRunsElsewhere(next->project, next->set)) {
            // Another copy took the set since it was queued here: it is not run twice.
            next->status = SetStatus::stopped;
            log(*next, QStringLiteral("■ ") + runningElsewhereText());
            _changed();
            continue;
        }
        next->status = SetStatus::running;
        next->started = QDateTime::currentDateTime();
        _changed();
        startDetached(_start(next), QStringLiteral("set job"));
    }
}

QCoro::Task<void> SetQueue::_start(std::shared_ptr<SetJob> job)
{
    // The job's own copy of the runner: a coroutine reads the captures of the closure it
    // was started from, so that closure must outlive the run even if setRunner replaces it.
    const SetJobRunner runner = _runner;
    QString error;
    try {
        co_await runner(*this, job);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        if (error.isEmpty())
            error = QStringLiteral("error");
    } catch (...) {
        error = QStringLiteral("error");
    }
    if (job->folderLost) {
        job->status = SetStatus::interrupted; // what it threw is the lost store's refusal
        log(*job, QStringLiteral("✗ ") + ProjectStore::folderLostText());
    } else if (!error.isEmpty()) {
        job->status = SetStatus::failed;
        log(*job, QStringLiteral("✗ ") + error);
        _storeStatus(*job, SetStatus::failed, error, true);
    } else if (job->status == SetStatus::running) {
        job->status = SetStatus::done;
    }
    job->run.reset();
    writeLog();
    _changed();
    _notifyFinished(*job);
    _pump();
}

void SetQueue::_notifyFinished(const SetJob& job)
{
    const auto listeners = finishListeners;
    for (const auto& listener : listeners) {
        // A failing listener does not keep the others from being called.
        try {
            listener(job.project, job.set, job.status);
        } catch (const std::exception& e) {
            qCWarning(lcSets) << "set-finished listener failed for" << job.set << ":" << e.what();
        } catch (...) {
            qCWarning(lcSets) << "set-finished listener failed for" << job.set;
        }
    }
}

void SetQueue::log(SetJob& job, const QString& line)
{
    const QString kept = support::cutToUtf8Bytes(line, ProjectStore::logLineBytes);
    job.log << timeOfDayText(QDateTime::currentDateTime()) + QStringLiteral(": ") + kept;
    qsizetype chars = 0;
    for (const QString& l : job.log)
        chars += l.size();
    while (job.log.size() > SetJob::kLogLimit || (job.log.size() > 1 && chars * 2 > SetJob::kLogBytes)) {
        chars -= job.log.front().size();
        job.log.removeFirst();
    }
    if (!job.folderLost)
        _unwrittenLog[job.key()].add(job.project, job.set, kept);
    if (!_logWriteTimer.isActive())
        _logWriteTimer.start();
    if (!_notifyTimer.isActive())
        _notifyTimer.start();
}

void SetQueue::UnwrittenLog::add(const QString& projectDir, const QString& setId, const QString& line)
{
    project = projectDir;
    set = setId;
    lines << line;
    bytes += support::utf8Length(line);
    // The store keeps only its newest lines: older ones beyond that would go at once. A
    // flood of long lines keeps its newest `kLogBatchBytes`, so that one write stays short.
    while (lines.size() > ProjectStore::logKeep || (lines.size() > 1 && bytes > kLogBatchBytes)) {
        bytes -= support::utf8Length(lines.front());
        lines.removeFirst();
    }
}

void SetQueue::writeLog()
{
    _logWriteTimer.stop();
    const QHash<QString, UnwrittenLog> batches = std::exchange(_unwrittenLog, {});
    for (const UnwrittenLog& batch : batches) {
        try {
            ProjectStore::of(batch.project).appendLog(batch.set, batch.lines);
        } catch (const std::exception& e) {
            qCWarning(lcSets) << "cannot write the run log of" << batch.set << ":" << e.what();
        }
    }
}

void SetQueue::scheduleLimitResume(const QDateTime& resetAt)
{
    if (!AppSettings::instance().resumeOnLimit())
        return;
    _limitTimer.stop();
    _limitResumeAt = resetAt.addSecs(60);
    const qint64 wait = QDateTime::currentDateTime().msecsTo(_limitResumeAt);
    _limitTimer.start(int(std::clamp<qint64>(wait, 0, std::numeric_limits<int>::max())));
}

std::optional<QDateTime> SetQueue::limitResumeAt() const
{
    if (!_limitTimer.isActive())
        return std::nullopt;
    return _limitResumeAt;
}

void SetQueue::_storeStatus(const SetJob& job, SetStatus status, const QString& error, bool finish)
{
    if (job.folderLost)
        return; // nothing is written to a lost project; the relocation records the end
    const QString key = job.key();
    _unsaved.remove(key);
    if (!_writeStatus(StatusWrite{job.project, job.set, status, error, finish}))
        _unsaved.insert(key, StatusWrite{job.project, job.set, status, error, finish});
}

bool SetQueue::_writeStatus(const StatusWrite& write)
{
    try {
        ProjectStore::of(write.project).updateSet(write.set, [&](VideoSet set) {
            set.status = write.status;
            set.error = write.error;
            // A queued or running set is held by this program's queue (runsElsewhere).
            const bool held = activeStatus(write.status);
            set.ownerPid = held ? thisProgram().first : 0;
            set.ownerStarted = held ? thisProgram().second : 0;
            if (write.finish) {
                set.finished = QDateTime::currentDateTime();
                set.pid = 0;
                set.pidStarted = 0;
            }
            return set;
        });
        return true;
    } catch (const std::exception& e) {
        qCWarning(lcSets) << "cannot store status" << setStatusName(write.status) << "of" << write.set
                          << ", retried at the next change:" << e.what();
        return false;
    }
}

void SetQueue::_retryUnsaved()
{
    for (auto it = _unsaved.begin(); it != _unsaved.end();)
        it = _writeStatus(it.value()) ? _unsaved.erase(it) : std::next(it);
}

void SetQueue::_changed()
{
    _retryUnsaved();
    Q_EMIT changed();
    _persist();
}

QString SetQueue::queueFile() const
{
    if (!_queueFile.isEmpty())
        return _queueFile;
    return QDir(AppSettings::instance().dataDir()).filePath(QStringLiteral("queue.json"));
}

bool SetQueue::holdsQueueFile()
{
    const QString path = queueFile() + QStringLiteral(".lock");
    if (_queueLockPath == path)
        return _queueLock && _queueLock->isLocked();
    core::data_folder::make(QFileInfo(path).absolutePath());
    auto lock = std::make_unique<QLockFile>(path);
    switch (core::takeLock(*lock)) {
    case core::LockTaken::yes:
        _queueLockPath = path;
        _queueLock = std::move(lock);
        return true;
    case core::LockTaken::heldByAnother:
        _queueLockPath = path; // decided for this run
        qCWarning(lcSets) << "another copy of the program keeps" << queueFile()
                          << "- the set queue of this copy is not kept for the next start";
        return false;
    case core::LockTaken::notALock:
        _queueLockPath = path;
        qCWarning(lcSets) << path << "is not a regular file - the set queue of this copy is not kept";
        return false;
    case core::LockTaken::failed:
        break;
    }
    qCWarning(lcSets) << "cannot take" << path << "- the set queue is not written"; // tried again at the next write
    return false;
}

void SetQueue::_persist()
{
    if (!holdsQueueFile())
        return;
    // Writes are synchronous on the one thread, so they never overlap and the file
    // always ends with the latest state.
    support::Json array = support::Json::array();
    for (const auto& job : _jobs) {
        if (job->active())
            array.push_back(job->toJson());
    }
    QString error;
    if (!core::data_folder::write(queueFile(), support::dumpJson(array), &error))
        qCWarning(lcSets) << "cannot write" << queueFile() << ":" << error;
}

QCoro::Task<void> SetQueue::restore()
{
    if (_restored)
        co_return;
    _restored = true;
    const QString path = queueFile();
    core::data_folder::make(QFileInfo(path).absolutePath());
    if (!holdsQueueFile())
        co_return;
    if (!QFileInfo::exists(path) && !support::isLink(path))
        co_return;
    QString error;
    const auto parsed = support::readStateFile(path, support::StateShape::array, &error);
    if (!parsed) {
        qCWarning(lcSets).noquote() << "the set queue is not restored:" << error;
        Q_EMIT changed();
        co_return;
    }
    int index = 0;
    for (const support::Json& element : *parsed) {
        ++index;
        try {
            _restoreJob(element);
        } catch (const std::exception& e) {
            qCWarning(lcSets) << "skipping job" << index << "of" << path << ":" << e.what();
        }
    }
    _paused = !waiting().isEmpty();
    Q_EMIT changed();
}

void SetQueue::_restoreJob(const support::Json& element)
{
    const auto read = SetJob::fromJson(element);
    if (!read)
        return;
    if (!QFileInfo(read->project).isDir() || !ProjectStore::isProject(read->project))
        return;
    ProjectStore& store = ProjectStore::of(read->project);
    const auto set = store.setById(read->set);
    if (!set)
        return;
    if (liveRun(*set))
        return; // another copy runs it now (it was continued there while this one was gone)
    if (set->status == SetStatus::running) {
        store.updateSet(read->set, [](VideoSet s) {
            s.status = SetStatus::interrupted;
            s.pid = 0;
            s.pidStarted = 0;
            return s;
        });
        // The journal tells the run's end too: the program ended (killed, crashed, the power
        // went) while the agent worked.
        store.appendLog(read->set, {l10n::tr(QStringLiteral("✗ Работа прервалась: программа завершилась, пока агент работал"),
                                             QStringLiteral("✗ The run was cut off: the program ended while the agent worked"))});
        return;
    }
    if (set->status != SetStatus::queued)
        return;
    _jobs.push_back(std::make_shared<SetJob>(*read));
    store.updateSet(read->set, [](VideoSet s) { // this program's queue holds it now
        s.ownerPid = thisProgram().first;
        s.ownerStarted = thisProgram().second;
        return s;
    });
}

} // namespace promo
