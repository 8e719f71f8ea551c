#include "app/services/publish/queue/publish_queue.h"

#include "app/core/app_settings.h"
#include "app/core/detached.h"
#include "app/core/local_times.h"
#include "app/data/busy_retry.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/models/json_forms.h"
#include "app/services/net/http_exchange.h"
#include "app/services/publish/publish_connections.h"
#include "app/services/publish/queue/held_posts.h"
#include "app/services/publish/publish_errors.h"
#include "app/services/publish/platforms/max_publisher.h"
#include "app/services/publish/platforms/publish_platform.h"
#include "app/services/publish/publisher.h"
#include "app/services/publish/platforms/rutube_publisher.h"
#include "app/services/publish/platforms/telegram_publisher.h"
#include "app/services/publish/platforms/tiktok_publisher.h"
#include "app/services/publish/platforms/vk_stories_publisher.h"
#include "app/services/publish/platforms/vk_video_publisher.h"
#include "app/services/publish/platforms/x_publisher.h"
#include "app/services/publish/platforms/youtube_publisher.h"
#include "support/json.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>

using namespace core;
using namespace data;
using namespace models;

namespace publish {

Q_LOGGING_CATEGORY(lcQueue, "clipforge.publish.queue")

using namespace std::chrono_literals;

namespace {

PublishQueue* programQueue = nullptr;

constexpr auto lateLimit = 30min;
constexpr auto earlyLimit = std::chrono::hours(24 * 7);
// A retry's timer fires this long after the retry time, and a tick takes a retry whose
// time is at most this far ahead: a timer that wakes a little early still finds it due.
constexpr auto retryMargin = 200ms;

TextMap textMapOf(const ConnectionFields& fields)
{
    TextMap out;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        out.set(it.key(), it.value());
    return out;
}

ConnectionFields fieldsOf(const TextMap& map)
{
    ConnectionFields out;
    for (const auto& [key, value] : map)
        out.insert(key, value);
    return out;
}

bool selfSchedules(const QString& platform)
{
    const PublishPlatform* row = publishPlatform(platform);
    return row && row->selfSchedules;
}

qint64 secondsOf(std::chrono::milliseconds ms)
{
    return std::chrono::duration_cast<std::chrono::seconds>(ms).count();
}

QString interruptedMessage()
{
    return l10n::tr(QStringLiteral("Программа остановилась во время публикации — проверьте канал, прежде чем публиковать снова"),
                    QStringLiteral("The app stopped while posting — check the channel before posting again"));
}

// Two spellings of the same project folder (a screen's and the known-projects list's).
bool sameFolder(const QString& a, const QString& b)
{
    return a == b || ProjectStore::normalise(a) == ProjectStore::normalise(b);
}

// What the overview shows of an outcome the store did not take.
QString unrecordedMessage(const Placement& outcome, const QString& failure)
{
    if (outcome.status != PlacementStatus::planned)
        return l10n::tr(QStringLiteral("Пост вышел, но проект не смог это записать: "),
                        QStringLiteral("The post went out, but the project could not record it: ")) +
               failure;
    return l10n::tr(QStringLiteral("Проект не смог записать итог публикации: "),
                    QStringLiteral("The project could not record the outcome of the post: ")) +
           failure + QStringLiteral(" — ") + outcome.error;
}

QString notConnectedMessage()
{
    return l10n::tr(QStringLiteral("Канал не подключён — выложите вручную или подключите его."),
                    QStringLiteral("The channel is not connected — post by hand or connect it."));
}

} // namespace

PublishQueue& PublishQueue::instance()
{
    static PublishQueue* queue = [] {
        Options options;
        // The platform publishers register here once they exist.
        options.publishers = {std::make_shared<TelegramPublisher>(), std::make_shared<MaxPublisher>(),
                              std::make_shared<YoutubePublisher>(), std::make_shared<VkPublisher>(),
                              std::make_shared<VkStoriesPublisher>(),
                              std::make_shared<RutubePublisher>(), std::make_shared<XPublisher>(),
                              std::make_shared<TikTokPublisher>()};
        options.knownProjects = [] { return AppSettings::instance().knownProjects(); };
        options.held = &HeldPosts::instance();
        programQueue = new PublishQueue(std::move(options)); // lives for the whole run
        return programQueue;
    }();
    return *queue;
}

PublishQueue::PublishQueue(Options options, QObject* parent) : QObject(parent), _options(std::move(options))
{
    for (const std::shared_ptr<Publisher>& publisher : _options.publishers)
        _publishers.insert(publisher->platform(), publisher);
    if (!_options.knownProjects)
        _options.knownProjects = [] { return QStringList(); };
    if (!_options.connections)
        _options.connections = &PublishConnections::instance();
    if (!_options.now)
        _options.now = [] { return QDateTime::currentDateTime(); };
    if (!_options.startTimer)
        _options.startTimer = [this](std::chrono::milliseconds delay, bool repeat, std::function<void()> run) {
            auto* timer = new QTimer(this);
            timer->setInterval(delay);
            timer->setSingleShot(!repeat);
            // A coarse timer may wake 5 % early: a retry's would come before its time.
            timer->setTimerType(repeat ? Qt::CoarseTimer : Qt::PreciseTimer);
            connect(timer, &QTimer::timeout, this, [timer, repeat, run] {
                run();
                if (!repeat)
                    timer->deleteLater();
            });
            timer->start();
        };
}

PublishQueue::~PublishQueue()
{
    if (programQueue == this)
        programQueue = nullptr;
}

void PublishQueue::setPushIndex(std::function<void(const QString&)> hook)
{
    _options.pushIndex = std::move(hook);
}

void PublishQueue::pushIndex(const QString& projectDir) const
{
    if (_options.pushIndex)
        _options.pushIndex(projectDir);
}

QDateTime PublishQueue::now() const
{
    return _options.now();
}

// ---- start, tick, pause ----

void PublishQueue::start()
{
    if (!_started) {
        _started = true;
        _options.startTimer(tickInterval, true, [this] { guardedTick(); });
    }
    guardedTick();
}

void PublishQueue::guardedTick()
{
    try {
        tick();
    } catch (const std::exception& e) {
        qCWarning(lcQueue) << "tick ended early:" << e.what();
    } catch (...) {
        qCWarning(lcQueue) << "tick ended early";
    }
}

void PublishQueue::tick()
{
    for (const QString& key : _unsaved.keys())
        if (!_unsaved.value(key).timed)
            recordUnsaved(key);
    if (paused() || _quitting)
        return;
    // Times as milliseconds: local date-times cost a time-zone lookup per comparison.
    const qint64 nowMs = now().toMSecsSinceEpoch();
    const bool autoPublish = AppSettings::instance().autoPublish();
    const ChannelMemo memo(*this);
    const core::LocalTimes::Span span;
    for (const ProjectRows& rows : projectRows())
        rows.forEach([&](const ProjectRows::Row& r) { tickRow(rows, r, nowMs, autoPublish); });
}

// One placement of a tick: enqueued when it is due.
void PublishQueue::tickRow(const ProjectRows& rows, const ProjectRows::Row& r, qint64 nowMs, bool autoPublish)
{
    constexpr qint64 lateMs = std::chrono::milliseconds(lateLimit).count();
    constexpr qint64 earlyMs = std::chrono::milliseconds(earlyLimit).count();
    constexpr qint64 marginMs = std::chrono::milliseconds(retryMargin).count();
    const Placement& p = *r.placement;
    const Channel& channel = *r.channel;
    if (p.status != PlacementStatus::planned && p.status != PlacementStatus::scheduled)
        return;
    if (rows.claimed.contains(p.id) || busyWith(rows.projectDir, p.id))
        return;
    if (_options.held && _options.held->holds(rows.projectDir, p)) // a folder's own schedule waits for the user
        return;
    const PublishPlatform* row = publishPlatform(channel.platform);
    if (!row)
        return;
    const auto enqueueRow = [&] { enqueue(rows.job(r)); };
    const qint64 atMs = p.at.toMSecsSinceEpoch();
    const bool retries = p.retryAt.has_value();
    const bool retryDue = retries && nowMs + marginMs >= p.retryAt->toMSecsSinceEpoch();
    if (p.status == PlacementStatus::planned) {
        if (retries) {
            if (connected(channel) && retryDue)
                enqueueRow();
            return;
        }
        if (!autoPublish || !autoFor(channel) || !p.error.isEmpty())
            return;
        const bool due = nowMs >= atMs;
        if (!row->selfSchedules || due) {
            if (due && nowMs - atMs <= lateMs)
                enqueueRow();
        } else if (atMs - nowMs <= earlyMs) {
            enqueueRow();
        }
        return;
    }
    // Scheduled: an upload that is not out yet, looked up where the publisher can.
    Publisher* publisher = publisherFor(channel.platform);
    if (!publisher || !publisher->canVerify() || !connected(channel))
        return;
    if (!p.error.isEmpty() && !retries)
        return;
    if (row->selfSchedules && nowMs < atMs)
        return;
    if (retries && !retryDue)
        return;
    enqueueRow();
}

bool PublishQueue::paused() const
{
    return AppSettings::instance().publishPaused();
}

void PublishQueue::pause()
{
    AppSettings::instance().setPublishPaused(true);
    _queue.clear();
    _waiting.clear();
    _nowKeys.clear();
    _stopKey.reset();
    stopRunning();
    ++_version;
    Q_EMIT changed();
}

void PublishQueue::resume()
{
    AppSettings::instance().setPublishPaused(false);
    ++_version;
    Q_EMIT changed();
    guardedTick();
}

void PublishQueue::stopForQuit()
{
    _quitting = true;
    if (!_unsaved.isEmpty())
        qCWarning(lcQueue) << "quitting: outcomes not recorded:" << _unsaved.keys();
    _run.release();
    _queue.clear();
    _waiting.clear();
    _nowKeys.clear();
    if (_current)
        _stopKey = _current->key();
}

void PublishQueue::stopInstanceForQuit()
{
    if (programQueue)
        programQueue->stopForQuit();
}

// ---- reading the projects ----

QList<PublishJob> PublishQueue::jobs()
{
    const core::LocalTimes::Span span;
    QList<PublishJob> out;
    for (const ProjectRows& rows : projectRows())
        rows.forEach([&](const ProjectRows::Row& r) { out.append(rows.job(r)); });
    return out;
}

std::vector<ProjectRows> PublishQueue::projectRows()
{
    std::vector<ProjectRows> out;
    for (const QString& folder : _options.knownProjects())
        if (std::optional<ProjectRows> rows = rowsOf(folder))
            out.push_back(std::move(*rows));
    return out;
}

std::optional<ProjectRows> PublishQueue::rowsOf(const QString& projectDir)
{
    if (!QFileInfo(projectDir).isDir() || !ProjectStore::isProject(projectDir))
        return std::nullopt;
    try {
        recoverInterrupted(projectDir);
        return ProjectRows::read(projectDir);
    } catch (const std::exception& e) { // one unreadable project leaves the others
        qCWarning(lcQueue) << "posts of" << projectDir << "unreadable:" << e.what();
        return std::nullopt;
    }
}

void PublishQueue::recoverInterrupted(const QString& projectDir)
{
    if (_quitting)
        return;
    ProjectStore& store = ProjectStore::of(projectDir);
    QList<std::pair<QString, QString>> stale;
    for (const auto& claim : store.postingClaims())
        if (claim.second != _run.id() && PostingRun::gone(store.dataDir(), claim.second))
            stale.append(claim);
    if (!stale.isEmpty()) {
        QHash<QString, QString> platforms; // by channel id
        for (const Channel& c : store.channels())
            platforms.insert(c.id, c.platform);
        QHash<QString, QString> channelOf; // by placement id
        for (const Placement& p : store.placements())
            channelOf.insert(p.id, p.channelId);
        QStringList failed;
        for (const auto& [id, run] : stale) {
            const Publisher* publisher = publisherFor(platforms.value(channelOf.value(id)));
            const bool resumes = publisher && publisher->resumesUploads();
            if (store.endClaim(id, run, resumes ? QString() : interruptedMessage()) && !resumes)
                failed << id;
        }
        if (!failed.isEmpty())
            qCWarning(lcQueue) << "posts interrupted by a run that ended in" << projectDir << ":" << failed;
    }
}

std::optional<PublishJob> PublishQueue::find(const QString& projectDir, const QString& placementId)
{
    if (!ProjectStore::isProject(projectDir))
        return std::nullopt;
    recoverInterrupted(projectDir);
    ProjectStore& store = ProjectStore::of(projectDir);
    std::optional<Placement> placement;
    for (const Placement& p : store.placements())
        if (p.id == placementId) {
            placement = p;
            break;
        }
    if (!placement)
        return std::nullopt;
    std::optional<Channel> channel;
    for (const Channel& c : store.channels())
        if (c.id == placement->channelId) {
            channel = c;
            break;
        }
    std::optional<SetVideo> video = store.video(placement->setId, placement->vid);
    if (!channel || !video)
        return std::nullopt;
    return PublishJob{projectDir, *placement, *channel, *video, store.setById(placement->setId)};
}

// ---- channels ----

bool PublishQueue::missed(const PublishJob& job)
{
    const Placement& p = job.placement;
    return p.status == PlacementStatus::planned && autoFor(job.channel) && p.error.isEmpty() &&
           p.at.msecsTo(now()) > std::chrono::milliseconds(lateLimit).count();
}

PublishTarget PublishQueue::targetOf(const Channel& channel)
{
    return PublishTarget{textMapOf(_options.connections->conn(PublishConnections::keyOf(channel)))};
}

// ---- actions ----

bool PublishQueue::busyWith(const QString& projectDir, const QString& placementId) const
{
    if (_progress.isEmpty() && _queue.isEmpty() && _unsaved.isEmpty()) // a tick asks for every placement
        return false;
    const QString key = PublishJob::keyOf(projectDir, placementId);
    return _progress.contains(key) || _queue.contains(key) || _unsaved.contains(key);
}

std::optional<PublishJob> PublishQueue::findForAction(const QString& projectDir, const QString& placementId)
{
    try {
        return find(projectDir, placementId);
    } catch (const std::exception& e) {
        qCWarning(lcQueue) << "cannot read" << PublishJob::keyOf(projectDir, placementId) << "now:" << e.what();
        return std::nullopt;
    }
}

bool PublishQueue::publishNow(const QString& projectDir, const QString& placementId)
{
    const std::optional<PublishJob> job = findForAction(projectDir, placementId);
    if (!job || !connected(job->channel))
        return false;
    enqueue(*job, true);
    return true;
}

void PublishQueue::retry(const QString& projectDir, const QString& placementId)
{
    if (busyWith(projectDir, placementId))
        return;
    const std::optional<PublishJob> job = findForAction(projectDir, placementId);
    if (!job)
        return;
    Placement p = job->placement;
    p.error.clear();
    p.attempts = 0;
    p.retryAt.reset();
    try {
        ProjectStore::of(projectDir).savePlacementOutcome(p, _run.id());
    } catch (const DbError& e) { // the error stays shown; the user may try again
        qCWarning(lcQueue) << "cannot clear the error of" << job->key() << "now; not posted:" << e.what();
        return;
    }
    publishNow(projectDir, placementId);
}

bool PublishQueue::posting(const QString& projectDir, const QString& placementId) const
{
    return _current && _current->placement.id == placementId && sameFolder(_current->projectDir, projectDir);
}

bool PublishQueue::dequeue(const QString& projectDir, const QString& placementId)
{
    if (posting(projectDir, placementId))
        return false;
    QString key; // as the queue spells it
    for (auto it = _waiting.cbegin(); it != _waiting.cend() && key.isEmpty(); ++it)
        if (it->placement.id == placementId && sameFolder(it->projectDir, projectDir))
            key = it.key();
    if (!key.isEmpty() && _queue.removeAll(key) > 0) {
        _waiting.remove(key);
        _nowKeys.remove(key);
        ++_version;
        Q_EMIT changed();
    }
    return true;
}

void PublishQueue::remove(const QString& projectDir, const QString& placementId)
{
    const std::optional<PublishJob> job = findForAction(projectDir, placementId);
    if (!job)
        return;
    const QString key = job->key();
    if (_queue.removeAll(key) > 0) {
        _waiting.remove(key);
        _nowKeys.remove(key);
    }
    if (_current && _current->key() == key)
        stopRunning();
    Placement p = job->placement;
    if (p.status == PlacementStatus::scheduled) {
        p.status = PlacementStatus::published;
        p.publishedAt = selfSchedules(job->channel.platform) ? p.at : now();
        p.pubNote = l10n::tr(QStringLiteral("Clipforge не проверял, вышел ли ролик."),
                             QStringLiteral("Clipforge did not check that the video is out."));
    } else {
        p.status = PlacementStatus::skipped;
    }
    p.error.clear();
    p.attempts = 0;
    p.retryAt.reset();
    save(*job, p);
    Q_EMIT changed();
}

QCoro::Task<std::optional<QString>> PublishQueue::reschedule(QString projectDir, Placement placement,
                                                            std::optional<Channel> channel)
{
    if (placement.status != PlacementStatus::scheduled || placement.remoteId.isEmpty() || !channel)
        co_return std::nullopt;
    Publisher* publisher = publisherFor(channel->platform);
    if (!publisher)
        co_return std::nullopt;
    const Channel target = *channel;
    const TextMap secrets = textMapOf(_options.connections->secret(PublishConnections::keyOf(target)));
    std::optional<QString> failure;
    const Publisher::SecretsCallback onSecrets = [this, target](const TextMap& renewed) {
        saveSecrets(target, renewed);
    };
    try {
        co_await publisher->reschedule(placement.remoteId, placement.at, secrets, onSecrets);
    } catch (const PublishError& e) {
        failure = e.message();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (failure)
        qCInfo(lcQueue) << "the post of" << PublishJob::keyOf(projectDir, placement.id) << "kept its old time";
    co_return failure;
}

int PublishQueue::publishVideo(const QString& projectDir, const QString& setId, const QString& vid)
{
    int count = 0;
    const std::optional<ProjectRows> rows = rowsOf(projectDir);
    if (!rows)
        return 0;
    rows->forEach([&](const ProjectRows::Row& r) {
        const Placement& p = *r.placement;
        if (p.setId != setId || p.vid != vid || p.status != PlacementStatus::planned || !connected(*r.channel))
            return;
        enqueue(rows->job(r), true);
        ++count;
    });
    return count;
}

QList<PublishJob> PublishQueue::queued() const
{
    QList<PublishJob> out;
    for (const QString& key : _queue)
        if (const auto it = _waiting.constFind(key); it != _waiting.constEnd())
            out.append(*it);
    return out;
}

// ---- running ----

void PublishQueue::enqueue(const PublishJob& job, bool now)
{
    if (_quitting || busyWith(job.projectDir, job.placement.id))
        return;
    const QString key = job.key();
    if (now)
        _nowKeys.insert(key);
    _waiting.insert(key, job);
    _queue.append(key);
    ++_version;
    Q_EMIT changed();
    startDetached(pump(), QStringLiteral("posting the queue"));
}

QCoro::Task<void> PublishQueue::pump()
{
    if (_pumping)
        co_return;
    _pumping = true;
    struct Off {
        bool& flag;
        ~Off() { flag = false; }
    } off{_pumping};
    while (!_queue.isEmpty() && !_quitting) {
        const QString key = _queue.takeFirst();
        const auto waiting = _waiting.constFind(key);
        if (waiting == _waiting.constEnd())
            continue;
        const PublishJob queuedJob = *waiting;
        _waiting.remove(key);
        std::optional<PublishJob> fresh;
        try {
            fresh = find(queuedJob.projectDir, queuedJob.placement.id);
        } catch (const std::exception& e) {
            qCWarning(lcQueue) << "cannot read" << key << "now; the next tick tries again:" << e.what();
            _nowKeys.remove(key);
        }
        if (!fresh || (fresh->placement.status != PlacementStatus::planned &&
                       fresh->placement.status != PlacementStatus::scheduled)) {
            ++_version;
            continue;
        }
        _current = fresh;
        _samples.clear();
        ++_version;
        const bool asked = _nowKeys.remove(key);
        struct Done {
            PublishQueue& queue;
            QString key;
            ~Done()
            {
                if (queue._stopKey == key)
                    queue._stopKey.reset();
                queue._current.reset();
                ++queue._version;
                Q_EMIT queue.changed();
            }
        };
        Done done{*this, key};
        PublishJob job = *fresh;
        try {
            co_await run(std::move(job), asked);
        } catch (const std::exception& e) { // run() turns failures into outcomes; this is the rest
            qCWarning(lcQueue) << "the run of" << key << "ended early:" << e.what();
        }
    }
}

QCoro::Task<void> PublishQueue::run(PublishJob job, bool now)
{
    _options.connections->reload(); // a channel connected or renewed by another copy counts
    Publisher* publisher = publisherFor(job.channel.platform);
    if (!publisher || !readConnected(job.channel)) {
        Placement p = job.placement;
        p.error = notConnectedMessage();
        p.retryAt.reset();
        save(job, p);
        co_return;
    }
    const QString key = job.key();
    PublishTarget target = targetOf(job.channel);
    _callStop = std::make_unique<net::CallStop>();
    target.stop = _callStop.get();
    const TextMap secrets = textMapOf(_options.connections->secret(PublishConnections::keyOf(job.channel)));
    _progress.insert(key, 0);
    Q_EMIT changed();
    struct Finish {
        PublishQueue& queue;
        QString key;
        ~Finish()
        {
            queue._callStop.reset();
            queue._progress.remove(key);
            Q_EMIT queue.changed();
        }
    };
    Finish finish{*this, key};
    try {
        if (job.placement.status == PlacementStatus::planned)
            co_await post(job, now, *publisher, target, secrets);
        else
            co_await lookUp(job, *publisher, secrets);
    } catch (const PublishError& e) {
        fail(job, e.message(), e.retryable(), e.after());
    } catch (const PublishStopped&) {
        // Stopped at a progress report: one of the whole body may have put the post out.
        const bool whole = !publisher->resumesUploads() && _progress.value(key) >= 1;
        stopped(job, whole ? StopPoint::sentWhole : StopPoint::beforeWhole);
    } catch (const net::UploadGone&) {
        if (!_quitting)
            saveUpload(job.projectDir, job.placement.id, {});
        fail(job, l10n::tr(QStringLiteral("Площадка закрыла загрузку"), QStringLiteral("The platform closed the upload")),
             true);
    } catch (const net::TransportError& e) {
        switch (e.kind()) {
        case net::TransportError::Kind::socket:
            fail(job, l10n::tr(QStringLiteral("Нет связи с площадкой"), QStringLiteral("No connection to the platform")) +
                          QStringLiteral(": ") + e.message(), true);
            break;
        case net::TransportError::Kind::timeout:
            fail(job, l10n::tr(QStringLiteral("Площадка не ответила вовремя"),
                               QStringLiteral("The platform did not answer in time")), true);
            break;
        case net::TransportError::Kind::protocol:
            fail(job, l10n::tr(QStringLiteral("Соединение оборвалось"), QStringLiteral("The connection broke")) +
                          QStringLiteral(": ") + e.message(), true);
            break;
        case net::TransportError::Kind::io:
            fail(job, l10n::tr(QStringLiteral("Сбой связи"), QStringLiteral("Connection failure")) + QStringLiteral(": ") +
                          e.message(), true);
            break;
        case net::TransportError::Kind::stopped:
            if (publisher->resumesUploads())
                stopped(job, StopPoint::beforeWhole);
            else
                stopped(job, e.answered() ? StopPoint::answered
                                          : e.afterSend() ? StopPoint::sentWhole : StopPoint::beforeWhole);
            break;
        }
    } catch (const std::exception& e) {
        fail(job, QString::fromUtf8(e.what()), false);
    }
    // A post that recorded nothing (stopped) is free for the next tick again; one whose
    // outcome waits keeps its claim.
    if (!_quitting && !_unsaved.contains(key) && job.placement.status == PlacementStatus::planned) {
        try {
            ProjectStore::of(job.projectDir).endClaim(job.placement.id, _run.id(), {});
        } catch (const DbError& e) {
            qCWarning(lcQueue) << "the claim of" << key << "stays until the next start:" << e.what();
        }
    }
}

QCoro::Task<void> PublishQueue::post(const PublishJob& job, bool now, Publisher& publisher, PublishTarget target,
                                     TextMap secrets)
{
    const QString key = job.key();
    PublishItem item = job.item();
    const QDateTime started = this->now();
    if (now && job.placement.at > started)
        item = item.withAt(started);
    // Named callbacks: GCC 12 mishandles temporaries of this kind inside a co_await.
    const Channel channel = job.channel;
    const QString projectDir = job.projectDir;
    const QString id = job.placement.id;
    const Publisher::UploadStateCallback onUploadState = [this, projectDir, id](const TextMap& state) {
        if (!_quitting)
            saveUpload(projectDir, id, textMapToJson(state));
    };
    const Publisher::ProgressCallback onProgress = [this, key](double value) { reportProgress(key, value); };
    const Publisher::SecretsCallback onSecrets = [this, channel](const TextMap& renewed) {
        saveSecrets(channel, renewed);
    };
    // Only the run that claimed the placement posts it (see the header).
    if (!claim(job))
        co_return;
    const PublishResult result =
        co_await publisher.publish(item, target, secrets, onUploadState, onProgress, onSecrets);
    Placement p = job.placement;
    p.status = result.scheduled ? PlacementStatus::scheduled : PlacementStatus::published;
    p.url = result.url;
    p.remoteId = result.videoId;
    if (!result.scheduled)
        p.publishedAt = this->now();
    p.pubNote = result.note;
    p.error.clear();
    p.attempts = 0;
    p.retryAt.reset();
    save(job, p, true);
}

bool PublishQueue::claim(const PublishJob& job)
{
    ProjectStore& store = ProjectStore::of(job.projectDir);
    try {
        if (!_run.hold(store.dataDir())) {
            qCWarning(lcQueue) << "cannot hold this run's lock in" << store.dataDir() << "; not posted:" << job.key();
            return false;
        }
        if (store.claimPlacement(job.placement.id, _run.id()))
            return true;
        qCInfo(lcQueue) << "placement" << job.key() << "is gone, posted or claimed by another run; not posted";
    } catch (const DbError& e) {
        qCWarning(lcQueue) << "cannot claim" << job.key() << "now; the next tick tries again:" << e.what();
    }
    return false;
}

QCoro::Task<void> PublishQueue::lookUp(const PublishJob& job, Publisher& publisher, TextMap secrets)
{
    const Channel channel = job.channel;
    const Publisher::SecretsCallback onSecrets = [this, channel](const TextMap& renewed) {
        saveSecrets(channel, renewed);
    };
    const PublishItem item = job.item();
    const std::optional<PublishResult> result =
        co_await publisher.verify(item, secrets, job.placement.remoteId, onSecrets);
    if (stopping(job.key()))
        co_return;
    const bool self = selfSchedules(job.channel.platform);
    Placement p = job.placement;
    p.error.clear();
    if (!result) {
        p.attempts = 0;
        p.retryAt = now().addSecs(self ? 600 : 120);
    } else {
        p.status = PlacementStatus::published;
        if (!result->url.isEmpty())
            p.url = result->url;
        p.publishedAt = self ? p.at : now();
        p.pubNote = result->note;
        p.retryAt.reset();
    }
    save(job, p);
}

void PublishQueue::stopped(const PublishJob& job, StopPoint point)
{
    if (_quitting)
        return;
    const std::optional<PublishJob> fresh = findForAction(job.projectDir, job.placement.id);
    if (!fresh || fresh->placement.status != PlacementStatus::planned)
        return; // removed: skipped already (or unreadable now: the claim ends as it stands)
    // Saved again either way, which also takes the posting mark off.
    Placement p = fresh->placement;
    if (point != StopPoint::beforeWhole) {
        // "Sent" only once the platform answered: bytes handed to the socket may still
        // have waited in its buffers.
        p.error = point == StopPoint::answered
                      ? l10n::tr(QStringLiteral("Публикация остановлена после отправки ролика — проверьте канал, "
                                                "прежде чем публиковать снова."),
                                 QStringLiteral("Posting was stopped after the video was sent — check the channel "
                                                "before posting again."))
                      : l10n::tr(QStringLiteral("Публикация остановлена во время отправки ролика — проверьте канал, "
                                                "прежде чем публиковать снова."),
                                 QStringLiteral("Posting was stopped while the video was being sent — check the "
                                                "channel before posting again."));
        p.attempts += 1;
        p.retryAt.reset();
    }
    save(job, p);
}

void PublishQueue::stopRunning()
{
    if (!_current)
        return;
    _stopKey = _current->key();
    if (_callStop)
        _callStop->stop();
}

void PublishQueue::reportProgress(const QString& key, double value)
{
    const double previous = _progress.value(key, 0);
    if (stopping(key)) {
        _progress.insert(key, value); // how far the stopped post got
        throw PublishStopped();
    }
    _progress.insert(key, value);
    const QDateTime time = now();
    _samples.append({time, value});
    while (_samples.size() > 2 && _samples.first().at.msecsTo(time) > 15000)
        _samples.removeFirst();
    if (qAbs(value - previous) >= 0.01 || value >= 1)
        Q_EMIT changed();
}

void PublishQueue::saveSecrets(const Channel& channel, const TextMap& secrets)
{
    startDetached(_options.connections->saveSecret(PublishConnections::keyOf(channel), fieldsOf(secrets)),
                  QStringLiteral("saving renewed secrets"));
}

void PublishQueue::fail(const PublishJob& job, const QString& message, bool retryable,
                        std::optional<std::chrono::seconds> after)
{
    if (stopping(job.key()))
        return;
    Placement p = job.placement;
    const int attempt = p.attempts + 1;
    p.attempts = attempt;
    if (!retryable || attempt >= maxAttempts) {
        p.error = retryable ? message + QStringLiteral(" — ") +
                                  l10n::tr(QStringLiteral("не вышло 10 раз подряд, остановился"),
                                           QStringLiteral("failed 10 times in a row, stopped"))
                            : message;
        p.retryAt.reset();
        save(job, p);
        return;
    }
    const std::chrono::milliseconds delay = after.value_or(5s);
    const QDateTime retryAt = now().addMSecs(delay.count());
    const QString phrase =
        delay >= 60s ? l10n::tr(QStringLiteral("повторю в "), QStringLiteral("retry at ")) +
                           retryAt.toLocalTime().toString(QStringLiteral("HH:mm"))
                     : l10n::tr(QStringLiteral("повторю через %1 с"), QStringLiteral("retry in %1 s")).arg(secondsOf(delay));
    p.error = message + QStringLiteral(" — ") + phrase + QStringLiteral(" (") +
              l10n::tr(QStringLiteral("попытка %1 из %2"), QStringLiteral("attempt %1 of %2")).arg(attempt).arg(maxAttempts) +
              u')';
    p.retryAt = retryAt;
    save(job, p);
    _options.startTimer(delay + retryMargin, false, [this] { guardedTick(); });
}

void PublishQueue::save(const PublishJob& job, const Placement& placement, bool clearUpload)
{
    if (_quitting) {
        qCInfo(lcQueue) << "quitting: the outcome of" << job.key() << "is not recorded";
        return;
    }
    _unsaved.remove(job.key()); // a newer outcome replaces a waiting one
    record(Unsaved{job, placement, clearUpload});
}

void PublishQueue::record(Unsaved outcome)
{
    const QString key = outcome.job.key();
    try {
        const bool written = ProjectStore::of(outcome.job.projectDir)
                                 .savePlacementOutcome(outcome.placement, _run.id(), outcome.clearUpload);
        ++_version;
        if (!written) {
            qCInfo(lcQueue) << "placement" << key << "is gone; its outcome is dropped";
            return;
        }
        if (outcome.tries > 0) {
            qCInfo(lcQueue) << "the outcome of" << key << "is recorded after" << outcome.tries << "refusals";
            Q_EMIT changed();
        }
        pushIndex(outcome.job.projectDir);
        return;
    } catch (const DbError& e) {
        ++outcome.tries;
        outcome.failure = e.message();
        outcome.timed = isBusy(e) && !busyBudgetSpent(outcome.tries);
        qCWarning(lcQueue) << "the outcome of" << key << "is not recorded yet (" << outcome.tries << "):" << e.what();
    }
    const std::chrono::milliseconds pause = busyPause(outcome.tries);
    const bool timed = outcome.timed;
    _unsaved.insert(key, std::move(outcome));
    ++_version;
    Q_EMIT changed();
    if (timed)
        _options.startTimer(pause, false, [this, key] { recordUnsaved(key); });
}

void PublishQueue::recordUnsaved(const QString& key)
{
    const auto it = _unsaved.find(key);
    if (it == _unsaved.end() || _quitting)
        return;
    Unsaved outcome = std::move(*it);
    _unsaved.erase(it);
    record(std::move(outcome));
}

QList<PublishJob> PublishQueue::unsavedJobs() const
{
    QList<PublishJob> out;
    for (const Unsaved& u : _unsaved) {
        if (u.timed)
            continue;
        PublishJob job = u.job;
        job.placement = u.placement;
        job.placement.error = unrecordedMessage(u.placement, u.failure);
        out.append(job);
    }
    return out;
}

void PublishQueue::saveUpload(const QString& projectDir, const QString& id, const QString& upload)
{
    // The state only lets a later attempt resume: the upload goes on without it.
    try {
        ProjectStore::of(projectDir).savePlacementUpload(id, upload);
    } catch (const DbError& e) {
        qCWarning(lcQueue) << "the upload state of" << PublishJob::keyOf(projectDir, id) << "is not saved:" << e.what();
    }
}

} // namespace publish
