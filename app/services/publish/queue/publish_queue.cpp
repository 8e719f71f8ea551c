/*
 * Takes placements of the known projects from due to a recorded outcome, running one at a time. A
 * tick reads the projects and enqueues what is due, while user actions enqueue directly; both feed
 * one pump coroutine, which reads each placement again and runs it as a post when planned or as a
 * look-up when scheduled. A post is claimed in the ledger before anything is sent, and how it ends
 * is settled through the ledger too. _queue holds the order, _waiting the job of each key and
 * _nowKeys the keys the user asked for, so the three change together. start() begins the ticks and
 * stopForQuit() ends the taking of new work.
 */
#include "app/services/publish/queue/publish_queue.h"

#include "app/core/app_settings.h"
#include "app/core/detached.h"
#include "app/core/local_times.h"
#include "app/data/busy_retry.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/models/json_forms.h"
#include "app/services/net/http_exchange.h"
#include "app/services/publish/post_words.h"
#include "app/services/publish/publish_connections.h"
#include "app/services/publish/queue/held_posts.h"
#include "app/services/publish/queue/sent_posts.h"
#include "app/services/publish/publish_errors.h"
#include "app/services/publish/post_gate.h"
#include "app/services/publish/queue/post_outcomes.h"
#include "app/services/publish/queue/upload_seal.h"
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

// Set by instance() only, so stopInstanceForQuit() can reach the program's queue without creating
// one.
PublishQueue* programQueue = nullptr;

// A planned post goes out by itself up to and including 30 minutes after its time: one set for
// 12:00 still goes at 12:30:00, but not a millisecond later.
constexpr auto lateLimit = 30min;
// How far ahead of its time a post may be handed to a platform that does the scheduling itself.
constexpr auto earlyLimit = std::chrono::hours(24 * 7);
// A retry's timer fires this long after the retry time, and a tick takes a retry whose
// time is at most this far ahead: a timer that wakes a little early still finds it due.
constexpr auto retryMargin = 200ms;

// Publishers take TextMap while the connection store takes ConnectionFields; this converts on the
// way out and fieldsOf() on the way back, when renewed secrets are saved.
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

// A platform without a row counts as one that does not schedule by itself.
bool selfSchedules(const QString& platform)
{
    const PublishPlatform* row = publishPlatform(platform);
    return row && row->selfSchedules;
}

// Two spellings of the same project folder (a screen's and the known-projects list's).
bool sameFolder(const QString& a, const QString& b)
{
    // The plain comparison goes first, so equal spellings need no normalising.
    return a == b || ProjectStore::normalise(a) == ProjectStore::normalise(b);
}

} // namespace

// The static initialiser runs once, on the first call, so the publishers and the shared held and
// sent records are wired a single time. Options left empty here get their defaults in the
// constructor.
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
        options.sent = &SentPosts::instance();
        programQueue = new PublishQueue(std::move(options)); // lives for the whole run
        return programQueue;
    }();
    return *queue;
}

// The ledger gets lambdas that look into _options when called, because the defaults for startTimer
// and knownProjects are filled in only in the constructor's body; calling them earlier would hit
// an empty function. wait and sent are read at once, so _options has to be initialised before
// _ledger.
PublishQueue::PublishQueue(Options options, QObject* parent)
    : QObject(parent), _options(std::move(options)),
      _ledger(PostLedger::Options{
          [this](std::chrono::milliseconds delay, bool repeat, std::function<void()> run) {
              _options.startTimer(delay, repeat, std::move(run));
          },
          _options.wait, [this] { return _options.knownProjects(); }, [this] { notify(); },
          [this](const QString& projectDir) { pushIndex(projectDir); }, _options.sent,
          [this](const QString& projectDir, const QString& placementId, const QString& step) -> std::optional<QString> {
              return _options.held ? _options.held->spend(projectDir, placementId, step) : std::nullopt;
          },
          [this](const QString& projectDir, const QString& placementId) {
              if (_options.held)
                  _options.held->unspend(projectDir, placementId);
          },
          [this](const QString& projectDir, const Placement& placement) -> std::optional<std::pair<QDateTime, QString>> {
              return _options.held ? _options.held->spentOf(projectDir, placement) : std::nullopt;
          },
          [this](const PublishJob& job, const models::Placement& outcome) {
              const QString video = job.video.title.isEmpty() ? job.video.vid : job.video.title;
              // Any outcome other than planned is noted as a post that may be out, with its
              // address if it has one.
              const bool out = outcome.status != models::PlacementStatus::planned;
              _lostPosts.append({job.projectDir, video, job.channel.label(), outcome.url, out});
          }})
{
    for (const std::shared_ptr<Publisher>& publisher : _options.publishers)
        _publishers.insert(publisher->platform(), publisher);
    if (_options.sent)
        connect(_options.sent, &SentPosts::failureChanged, this, &PublishQueue::notify);
    // Each option is given a default only when the caller left it empty, so a queue can run with
    // its own clock, timers and connections.
    if (!_options.knownProjects)
        _options.knownProjects = [] { return QStringList(); };
    if (!_options.connections)
        _options.connections = &PublishConnections::instance();
    if (!_options.now)
        _options.now = [] { return QDateTime::currentDateTime(); };
    if (!_options.startTimer)
        _options.startTimer = [this](std::chrono::milliseconds delay, bool repeat, std::function<void()> run) {
            // The queue is the timer's parent and also the context of the connection, so no
            // callback can fire on a destroyed queue. A one-shot timer deletes itself through
            // deleteLater, since it is still emitting its signal at that moment.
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
    // A queue built beside the program's own must not clear the pointer to it.
    if (programQueue == this)
        programQueue = nullptr;
}

// Picks the placements that the record of sent posts or a spent allowance shows as sent already,
// in the order given. The posting ids are read once for the whole list, and match() is asked only
// about placements the record names.
QList<Placement> PublishQueue::sentBefore(const QString& projectDir, const QList<Placement>& placements)
{
    QList<Placement> out;
    const QStringList ids = _options.sent ? SentPosts::postingIdsOf(projectDir) : QStringList();
    for (const Placement& p : placements) {
        const bool recorded = _options.sent && _options.sent->names(p.id) && _options.sent->match(projectDir, ids, p);
        if (recorded || (_options.held && _options.held->spentOf(projectDir, p)))
            out << p;
    }
    return out;
}

// Nothing when there is no record or its last state is good. A failure can come only from
// _options.sent, which is why it is used below without another null check.
std::optional<QString> PublishQueue::recordProblem() const
{
    const std::optional<QString> failure = _options.sent ? _options.sent->failure() : std::nullopt;
    if (!failure)
        return std::nullopt;
    return post_words::errorText(post_words::recordUnwritable(_options.sent->folder(), *failure));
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

// The version goes up before the signal, so a slot that compares versions already sees the new
// one.
void PublishQueue::notify()
{
    ++_version;
    Q_EMIT changed();
}

// ---- start, tick, pause ----

void PublishQueue::start()
{
    // The repeating timer is set up once; a further call only runs a tick right away.
    if (!_started) {
        _started = true;
        _options.startTimer(tickInterval, true, [this] { guardedTick(); });
    }
    guardedTick();
}

// Runs from timer callbacks, and an exception must not escape into Qt's event loop. A tick that
// ends early loses only its remaining rows, which the next tick reads afresh.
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
    // Outcomes waiting for the store and unwritten record entries are tried again even while
    // posting is paused or the program quits: they concern posts that already ran. Only the search
    // for new work below stops for those two states.
    _ledger.retryWaiting();
    if (_options.sent)
        _options.sent->retryUnwritten();
    if (paused() || _quitting)
        return;
    if (_options.sent)
        _options.sent->refresh();
    // Times as milliseconds: local date-times cost a time-zone lookup per comparison.
    const qint64 nowMs = now().toMSecsSinceEpoch();
    // Read once, so one tick treats all rows by the same setting.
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
    // A placement that is claimed, queued, running or waiting for its outcome is passed over, so
    // repeated ticks do not enqueue it twice.
    if (rows.claimed.contains(p.id) || busyWith(rows.projectDir, p.id))
        return;
    // A row this machine sent already, back in a store that went back in time (the record
    // of sent posts names it, or the allowance it spent).
    if (p.status == PlacementStatus::planned && p.sent.isEmpty() &&
        ((_options.sent && _options.sent->names(p.id)) || (_options.held && _options.held->spentOf(rows.projectDir, p))) &&
        _ledger.heldAsSent(rows.job(r)))
        return;
    if (holds(rows.projectDir, p, &channel)) // a folder's own schedule waits for the user
        return;
    // An earlier post may be out: only the user posts it again (a retry they asked for
    // goes on by its time).
    if (!p.sent.isEmpty() && p.status == PlacementStatus::planned && !p.retryAt)
        return;
    const PublishPlatform* row = publishPlatform(channel.platform);
    if (!row)
        return;
    const auto enqueueRow = [&] { enqueue(rows.job(r)); };
    const qint64 atMs = p.at.toMSecsSinceEpoch();
    const bool retries = p.retryAt.has_value();
    // With a retry time of 12:00:00.000, a tick at 11:59:59.800 finds it due and one at
    // 11:59:59.799 does not.
    const bool retryDue = retries && nowMs + marginMs >= p.retryAt->toMSecsSinceEpoch();
    if (p.status == PlacementStatus::planned) {
        // A retry looks only at its time and the connection. The automatic posting settings, the
        // 30 minute limit and the error left by the failed attempt do not hold it back.
        if (retries) {
            if (connected(channel) && retryDue)
                enqueueRow();
            return;
        }
        // A post that waited for the record of sent posts (due, or asked for) goes once the
        // record takes a write, however late.
        if (_ledger.waitsForRecord(PostLife::keyOf(rows.projectDir, p.id))) {
            if (connected(channel) && p.error.isEmpty())
                enqueueRow();
            return;
        }
        // An error without a retry time ends automatic posting of this row until the user acts on
        // it.
        if (!autoPublish || !autoFor(channel) || !p.error.isEmpty())
            return;
        // From its time until 30 minutes later any platform's post goes. A self-scheduling
        // platform also takes it during the 7 days before: for a post 8 days ahead nothing
        // happens, and at 7 days it is uploaded. One that is later than the limit is left where it
        // is.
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
    // Without a publisher that can verify, the row stays scheduled; no outcome is written for it
    // here.
    if (!publisher || !publisher->canVerify() || !connected(channel))
        return;
    // One that ended with an error and no retry time (a look-up of an older version) is
    // asked again when it is due, as any other.
    if (row->selfSchedules && nowMs < atMs)
        return;
    // A retry time postpones the look-up; a row without one is looked up at this tick.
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
    // The setting is changed first, so a tick that comes from here on finds the queue paused. The
    // cleared jobs keep their rows in the store, where a tick after resume() finds those that are
    // still due.
    AppSettings::instance().setPublishPaused(true);
    _queue.clear();
    _waiting.clear();
    _nowKeys.clear();
    // Any older stop mark is dropped before stopRunning() sets the one for the job running now.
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
    // Looks for due posts at once instead of waiting for the next interval.
    guardedTick();
}

// The ledger is told and the record's writes are awaited before the quitting flag is set. From
// then on enqueue() and pump() take nothing more, and settleStopped() writes no outcome. The
// running job is only marked here; its call is not signalled through _callStop as stopRunning()
// does.
void PublishQueue::stopForQuit()
{
    _ledger.quit();
    if (_options.sent) // what this machine's record was given reaches the disk
        _options.sent->waitForWrites();
    _quitting = true;
    _queue.clear();
    _waiting.clear();
    _nowKeys.clear();
    if (_current)
        _stopKey = _current->key();
}

// Does nothing when no queue was ever made: going through instance() would build one during the
// quit.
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

// Keeps the order of the known projects and leaves out those that are missing or unreadable.
std::vector<ProjectRows> PublishQueue::projectRows(const RowsToRead& reading)
{
    std::vector<ProjectRows> out;
    for (const QString& folder : _options.knownProjects())
        if (std::optional<ProjectRows> rows = rowsOf(folder, reading))
            out.push_back(std::move(*rows));
    return out;
}

std::optional<ProjectRows> PublishQueue::rowsOf(const QString& projectDir, const RowsToRead& reading)
{
    if (!QFileInfo(projectDir).isDir() || !ProjectStore::isProject(projectDir))
        return std::nullopt;
    try {
        // Recovery comes before the read, so whatever it puts right in the store is in the rows
        // returned.
        _ledger.recover(projectDir);
        return ProjectRows::read(projectDir, reading);
    } catch (const std::exception& e) { // one unreadable project leaves the others
        qCWarning(lcQueue) << "posts of" << projectDir << "unreadable:" << e.what();
        return std::nullopt;
    }
}

// Reads one placement as the store has it now, together with its channel, video and set. Any of
// the first three missing gives nothing, while a missing set is allowed. Unlike rowsOf() it lets
// read errors through, so callers must catch them, as findForAction() and pump() do.
std::optional<PublishJob> PublishQueue::find(const QString& projectDir, const QString& placementId)
{
    if (!ProjectStore::isProject(projectDir))
        return std::nullopt;
    _ledger.recover(projectDir);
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
    // The counterpart of the limit in tickRow(): a post set for 12:00 counts as missed from
    // 12:30:00.001, when a tick no longer takes it.
    const Placement& p = job.placement;
    return p.status == PlacementStatus::planned && autoFor(job.channel) && p.error.isEmpty() &&
           p.at.msecsTo(now()) > std::chrono::milliseconds(lateLimit).count() && !holds(job.projectDir, p, &job.channel);
}

// Only a planned placement can be held, so a scheduled one is still looked up. The channel may be
// null; enqueue() asks without it.
bool PublishQueue::holds(const QString& projectDir, const Placement& placement, const Channel* channel) const
{
    return _options.held && placement.status == PlacementStatus::planned &&
           _options.held->holds(projectDir, placement, channel);
}

bool PublishQueue::holdsFor(const QString& projectDir, const Placement& placement, const QString& connection) const
{
    return _options.held && placement.status == PlacementStatus::planned &&
           _options.held->holdsFor(projectDir, placement, connection);
}

// Carries the connection's fields only. Secrets travel separately, and run() adds the stop signal
// and the gate.
PublishTarget PublishQueue::targetOf(const Channel& channel)
{
    return PublishTarget{textMapOf(_options.connections->conn(PublishConnections::keyOf(channel)))};
}

// ---- actions ----

bool PublishQueue::busyWith(const QString& projectDir, const QString& placementId) const
{
    if (_progress.isEmpty() && _queue.isEmpty() && _ledger.empty()) // a tick asks for every placement
        return false;
    const QString key = PostLife::keyOf(projectDir, placementId);
    // There is no gap between the first two: pump() takes the key off the queue and run() enters
    // it in _progress without suspending in between.
    return _progress.contains(key) || _queue.contains(key) || _ledger.find(projectDir, placementId);
}

// For user actions, a store that cannot be read now is treated like a placement that is not there,
// so the caller gets a plain refusal and not an exception.
std::optional<PublishJob> PublishQueue::findForAction(const QString& projectDir, const QString& placementId)
{
    try {
        return find(projectDir, placementId);
    } catch (const std::exception& e) {
        qCWarning(lcQueue) << "cannot read" << PostLife::keyOf(projectDir, placementId) << "now:" << e.what();
        return std::nullopt;
    }
}

// The user's `again` overrides the mark of an earlier post but not a life in the ledger, since
// that post is still being settled. The mark blocks planned rows only; a scheduled one is merely
// looked up.
bool PublishQueue::mayPost(const PublishJob& job, bool again) const
{
    if (_ledger.find(job.projectDir, job.placement.id))
        return false; // running, or its outcome waits
    return again || job.placement.sent.isEmpty() || job.placement.status != PlacementStatus::planned;
}

// True says that the job was handed to the queue, not that the post is out. Neither lateness nor
// the automatic posting settings matter here.
bool PublishQueue::publishNow(const QString& projectDir, const QString& placementId, bool again)
{
    const std::optional<PublishJob> job = findForAction(projectDir, placementId);
    if (!job || !connected(job->channel) || !mayPost(*job, again) || (!again && _ledger.heldAsSent(*job)))
        return false;
    enqueue(*job, true);
    return true;
}

bool PublishQueue::retry(const QString& projectDir, const QString& placementId, bool again)
{
    if (busyWith(projectDir, placementId))
        return false;
    const std::optional<PublishJob> job = findForAction(projectDir, placementId);
    if (!job || !mayPost(*job, again) || (!again && _ledger.heldAsSent(*job)))
        return false;
    // The cleared error, attempt count and retry time must reach the store before posting, because
    // publishNow() and then pump() read the row again. If the write fails, nothing is posted.
    Placement p = job->placement;
    p.error.clear();
    p.attempts = 0;
    p.retryAt.reset();
    try {
        const NoBusyWait hurry; // a held store refuses at once: the user may click again
        ProjectStore::of(projectDir).savePlacementOutcome(p);
    } catch (const DbError& e) { // the error stays shown
        qCWarning(lcQueue) << "cannot clear the error of" << job->key() << "now; not posted:" << e.what();
        return false;
    }
    return publishNow(projectDir, placementId, again);
}

bool PublishQueue::posting(const QString& projectDir, const QString& placementId) const
{
    return _current && _current->placement.id == placementId && sameFolder(_current->projectDir, projectDir);
}

// False only for the post that is running; one that was not queued at all also gives true.
bool PublishQueue::dequeue(const QString& projectDir, const QString& placementId)
{
    if (posting(projectDir, placementId))
        return false;
    QString key; // as the queue spells it
    // A key contains the folder as it was spelled when queued, so one built from the caller's
    // spelling could miss. The jobs are compared by placement id and folder instead.
    for (auto it = _waiting.cbegin(); it != _waiting.cend() && key.isEmpty(); ++it)
        if (it->placement.id == placementId && sameFolder(it->projectDir, projectDir))
            key = it.key();
    if (!key.isEmpty() && _queue.removeAll(key) > 0) {
        _waiting.remove(key);
        _nowKeys.remove(key);
        notify();
    }
    return true;
}

// Returns the reason when removal is refused and nothing otherwise, also when the placement no
// longer exists. A queued or idle one gets its outcome right here, whereas a running post gets it
// when its run ends.
std::optional<QString> PublishQueue::remove(const QString& projectDir, const QString& placementId)
{
    if (std::optional<QString> refused = refusal(projectDir, placementId))
        return refused;
    const std::optional<PublishJob> job = findForAction(projectDir, placementId);
    if (!job)
        return std::nullopt;
    const QString key = job->key();
    if (_queue.removeAll(key) > 0) {
        _waiting.remove(key);
        _nowKeys.remove(key);
    }
    // The ledger is told of the removal before the run is stopped, because settleStopped() reads
    // that mark to tell a removal from a pause.
    if (_current && _current->key() == key && _ledger.find(key)) {
        // The running post: its end records how far it got (settleStopped).
        _ledger.stopped(key, PostLife::Stop::removed);
        stopRunning();
        notify();
        return std::nullopt;
    }
    // lookUp() checks for the stop after its answer arrives, so a late answer cannot overwrite the
    // outcome recorded below.
    if (_current && _current->key() == key)
        stopRunning(); // a look-up: it writes nothing once stopped
    record(*job, outcomes::removed(job->placement, selfSchedules(job->channel.platform), now()));
    notify();
    return std::nullopt;
}

// Asks the platform to move a post it already holds. The arguments are taken by value because the
// coroutine suspends and the caller's objects may be gone by then. Nothing is returned both on
// success and when there is nothing to move; a text means the old time still applies there. The
// store is not written here.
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
        qCInfo(lcQueue) << "the post of" << PostLife::keyOf(projectDir, placement.id) << "kept its old time";
    co_return failure;
}

// Enqueues the video's planned placements on connected channels as asked for by the user and
// returns how many were handed over. One read of the project serves them all.
int PublishQueue::publishVideo(const QString& projectDir, const QString& setId, const QString& vid, bool again)
{
    int count = 0;
    const std::optional<ProjectRows> rows = rowsOf(projectDir);
    if (!rows)
        return 0;
    rows->forEach([&](const ProjectRows::Row& r) {
        const Placement& p = *r.placement;
        if (p.setId != setId || p.vid != vid || p.status != PlacementStatus::planned || !connected(*r.channel))
            return;
        if (!again && !p.sent.isEmpty())
            return; // an earlier post may be out: the user's call (mayBeOutFor)
        enqueue(rows->job(r), true);
        ++count;
    });
    return count;
}

QList<PublishJob> PublishQueue::queued() const
{
    QList<PublishJob> out;
    // The order comes from _queue; _waiting only supplies the job for each key.
    for (const QString& key : _queue)
        if (const auto it = _waiting.constFind(key); it != _waiting.constEnd())
            out.append(*it);
    return out;
}

// ---- running ----

void PublishQueue::enqueue(const PublishJob& job, bool now)
{
    // Ticks and user actions both pass here, so this check is what keeps a placement from standing
    // in the queue twice.
    if (_quitting || busyWith(job.projectDir, job.placement.id))
        return;
    const QString key = job.key();
    if (now && holds(job.projectDir, job.placement)) // the user's act allows it (holds)
        _options.held->allow(job.projectDir, {job.placement});
    if (now)
        _nowKeys.insert(key);
    // Both entries must be in place before pump() is called, since it runs at once up to its first
    // suspension and may take this very job.
    _waiting.insert(key, job);
    _queue.append(key);
    ++_version;
    Q_EMIT changed();
    // If a pump is already running, this call returns immediately and the running one reaches the
    // new key in its loop.
    startDetached(pump(), QStringLiteral("posting the queue"));
}

QCoro::Task<void> PublishQueue::pump()
{
    // The flag lets a single loop run, which is what keeps posts one at a time. Off clears it on
    // every way out, exceptions included; a flag left set would stop all later posting.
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
        // Copied before the entry is removed, because the removal invalidates the iterator.
        const PublishJob queuedJob = *waiting;
        _waiting.remove(key);
        std::optional<PublishJob> fresh;
        try {
            // The job may have waited behind a long upload, so its row is read again: edits made
            // meanwhile count, and a placement deleted or settled in that time is dropped below.
            fresh = find(queuedJob.projectDir, queuedJob.placement.id);
        } catch (const std::exception& e) {
            qCWarning(lcQueue) << "cannot read" << key << "now; the next tick tries again:" << e.what();
            _nowKeys.remove(key);
        }
        // remove() also tells whether the mark was there, so the user's request is used up by this
        // one run.
        const bool asked = _nowKeys.remove(key);
        // A row changed outside the program while it waited here waits for the user again.
        if (!fresh || (fresh->placement.status != PlacementStatus::planned &&
                       fresh->placement.status != PlacementStatus::scheduled) ||
            (!asked && holds(fresh->projectDir, fresh->placement, &fresh->channel))) {
            ++_version;
            continue;
        }
        _current = fresh;
        _samples.clear();
        ++_version;
        // Clears the running job at the end of each round, however run() ended, and before the
        // next key is taken. The stop mark goes only if it names this job.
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
        // Recorded as an error with no retry time, so ticks leave a planned post alone until the
        // user tries again.
        Placement p = job.placement;
        p.error = post_words::notConnected();
        p.retryAt.reset();
        record(job, p);
        co_return;
    }
    const QString key = job.key();
    PublishTarget target = targetOf(job.channel);
    // A fresh stop signal for each run. The target only borrows the pointer, and Finish destroys
    // the signal, so a publisher must not use it after its call has ended.
    _callStop = std::make_unique<net::CallStop>();
    target.stop = _callStop.get();
    const TextMap secrets = textMapOf(_options.connections->secret(PublishConnections::keyOf(job.channel)));
    // From here busyWith() sees the placement as running; Finish takes the entry out again.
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
    // A planned placement is posted and a scheduled one only looked up, which needs neither claim
    // nor gate.
    const bool posts = job.placement.status == PlacementStatus::planned;
    std::unique_ptr<PostGate> gate;
    if (posts) {
        // Only the run that claimed the placement posts it (see the header).
        const bool claimed = co_await _ledger.claim(job);
        if (!claimed)
            co_return;
        // Nothing starts while this machine's record of sent posts cannot take its entry.
        const std::optional<QString> unwritable = co_await _ledger.recordReady();
        // The wait is noted first and then the claim is given back. tickRow() asks
        // waitsForRecord() and enqueues the post again, even past the 30 minute limit.
        if (unwritable) {
            _ledger.waitForRecord(job, *unwritable);
            _ledger.release(job);
            co_return;
        }
        // Owned by this coroutine and borrowed by the target, so it has to live until the
        // publisher's call is over.
        gate = _ledger.sending(key, [this, key] { return stopping(key); });
        target.gate = gate.get();
    }
    try {
        // The user may have paused or removed the post while the claim and the record were
        // awaited.
        if (stopping(key))
            throw PublishStopped();
        if (posts)
            co_await post(job, now, *publisher, target, secrets);
        else
            co_await lookUp(job, *publisher, secrets);
    } catch (const PublishError& e) {
        fail(job, e.stored(), e.retryable(), e.after(), e.isAfterPost());
    } catch (const RecordUnwritable& e) { // nothing was sent: the claim ends below
        _ledger.waitForRecord(job, e.reason());
    } catch (const PublishStopped&) {
        // Stopped at a progress report: an upload that had not handed over its whole
        // request put nothing of that request out.
        if (_progress.value(key) < 1)
            _ledger.endedShort(key);
        settleStopped(job, false);
    } catch (const net::UploadGone&) {
        // The kept upload state is emptied before the failure is recorded, so the retry finds no
        // closed upload to resume.
        _ledger.keepUpload(job, {});
        fail(job, post_words::uploadClosed(), true);
    } catch (const net::TransportError& e) {
        // A call cut off by our own stop is no failure. Whether the server had answered is passed
        // on, as it bears on whether the post may be out. Other transport errors may be retried.
        if (e.kind() == net::TransportError::Kind::stopped)
            settleStopped(job, e.answered());
        else
            fail(job, outcomes::transportMessage(e), true);
    } catch (const std::exception& e) {
        // An error of unknown kind is not marked as one to retry.
        fail(job, QString::fromUtf8(e.what()), false);
    }
    // A post that recorded nothing put nothing out: its claim ends as the row stands.
    if (posts)
        _ledger.release(job);
}

QCoro::Task<void> PublishQueue::post(const PublishJob& job, bool now, Publisher& publisher, PublishTarget target,
                                     TextMap secrets)
{
    const QString key = job.key();
    PublishItem item = job.item();
    // Written with this-> because the parameter `now` hides the method.
    const QDateTime started = this->now();
    // A post asked for ahead of its time is given the present one: set for 15:00 and asked for at
    // 12:00, it goes out as 12:00. A time already past stays as it is.
    if (now && job.placement.at > started)
        item = item.withAt(started);
    // Named callbacks: GCC 12 mishandles temporaries of this kind inside a co_await.
    const Channel channel = job.channel;
    // Each new upload state is sealed under the placement's id and kept while the upload goes on,
    // so a later attempt can open it again in PublishJob::item().
    const Publisher::UploadStateCallback onUploadState = [this, job](const TextMap& state) {
        _ledger.keepUpload(job, UploadSeal::instance().sealed(job.placement.id, state));
    };
    const Publisher::ProgressCallback onProgress = [this, key](double value) { reportProgress(key, value); };
    const Publisher::SecretsCallback onSecrets = [this, channel](const TextMap& renewed) {
        saveSecrets(channel, renewed);
    };
    const PublishResult result =
        co_await publisher.publish(item, target, secrets, onUploadState, onProgress, onSecrets);
    record(job, outcomes::posted(job.placement, result, this->now()));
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
    // Stopped while the answer was on its way: a removal has written its own outcome, and after a
    // pause the row stays scheduled for another look-up.
    if (stopping(job.key()))
        co_return;
    record(job, outcomes::lookedUp(job.placement, result, selfSchedules(job.channel.platform), now()));
}

void PublishQueue::settleStopped(const PublishJob& job, bool answered)
{
    const PostLife* life = _ledger.find(job.key());
    if (_quitting || !life || life->stage == PostStage::recorded)
        return; // a look-up (a Remove wrote its outcome), or recorded already
    // This comes before the removal check: a post that may already be out is recorded as such even
    // if the user removed it meanwhile, otherwise its trace would be lost.
    if (life->mayBeOut())
        record(job, outcomes::mayBeOut(job.placement, *life, {}, false, answered));
    else if (life->stop == PostLife::Stop::removed)
        record(job, outcomes::removed(job.placement, selfSchedules(job.channel.platform), now()));
    else
        _ledger.release(job); // paused: due again after Resume
}

void PublishQueue::stopRunning()
{
    if (!_current)
        return;
    // Two signals are needed: the key is seen by the checks between steps and at progress reports,
    // while _callStop ends a network call in flight. The latter is null while no run has set it
    // up.
    _stopKey = _current->key();
    if (_callStop)
        _callStop->stop();
}

// Called by the publisher during the upload. For a stopped post it throws, which unwinds the
// publisher's call to the handler in run(); the value is stored first because that handler
// compares it with 1.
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
    // Keeps about the last 15 seconds for speed(), but never fewer than two samples once there are
    // two. With reports at 0, 5 and 16 seconds the first is dropped, leaving a span of 11 seconds.
    while (_samples.size() > 2 && _samples.first().at.msecsTo(time) > 15000)
        _samples.removeFirst();
    if (qAbs(value - previous) >= 0.01 || value >= 1)
        Q_EMIT changed();
}

void PublishQueue::saveSecrets(const Channel& channel, const TextMap& secrets)
{
    // The save runs on its own and the publisher's call does not wait for it.
    startDetached(_options.connections->saveSecret(PublishConnections::keyOf(channel), fieldsOf(secrets)),
                  QStringLiteral("saving renewed secrets"));
}

void PublishQueue::fail(const PublishJob& job, const QString& message, bool retryable,
                        std::optional<std::chrono::seconds> after, bool afterPost)
{
    // The order of the checks matters. A stop is settled as a stop, and a post that may be out is
    // recorded as that, so neither is taken for a plain failure that a retry could post twice.
    if (stopping(job.key())) {
        settleStopped(job, false);
        return;
    }
    if (const PostLife* life = _ledger.find(job.key()); life && life->mayBeOut()) {
        record(job, outcomes::mayBeOut(job.placement, *life, message, afterPost, false));
        return;
    }
    std::optional<std::chrono::milliseconds> retryIn;
    if (job.placement.status == PlacementStatus::scheduled) // a look-up: a failed read says nothing of the post
        record(job, outcomes::lookUpFailed(job.placement, message, after, selfSchedules(job.channel.platform), now(),
                                           &retryIn));
    else
        record(job, outcomes::failed(job.placement, message, retryable, after, now(), &retryIn));
    // A one-shot tick brings the retry close to its time instead of at the next interval: a retry
    // in 60 seconds sets a timer of 60.2. It runs a whole tick, so pause and connection are
    // checked again then.
    if (retryIn)
        _options.startTimer(*retryIn + retryMargin, false, [this] { guardedTick(); });
}

} // namespace publish
