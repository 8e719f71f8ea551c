#include "app/services/promo/sets/set_job_rounds.h"

#include "app/core/app_settings.h"
#include "app/core/detached.h"
#include "app/core/platform/process_start.h"
#include "app/core/utils.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/services/agents/agent_limits.h"
#include "app/services/agents/agent_run.h"
#include "app/services/promo/media/media_tools.h"
#include "app/services/promo/media/tools_installer.h"
#include "app/services/promo/prompts/prompt_builder.h"
#include "app/services/promo/prompts/prompt_library.h"
#include "app/services/promo/recipe/set_import.h"
#include "app/services/promo/render/render_queue.h"
#include "app/services/promo/sets/set_queue.h"
#include "app/services/promo/sets/set_round_rules.h"
#include "support/link_guard.h"
#include "support/regex.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <stdexcept>

using namespace agents;
using namespace core;
using namespace data;
using namespace models;

namespace promo {

namespace {

constexpr int kRoundLimitMs = 8 * 60 * 60 * 1000;

QCoro::Task<void> stopRun(std::shared_ptr<AgentRun> run)
{
    co_await run->stop();
}

void startDetachedStop(const std::shared_ptr<AgentRun>& run)
{
    startDetached(stopRun(run), QStringLiteral("agent stop"));
}

// Earlier sets (done, not of this set's brief) and the sibling (the brief's first language).
// One-language sets have an empty group: only a non-empty group marks sets of one brief.
void chooseRelatedSets(const QList<VideoSet>& newestFirst, const VideoSet& set, QList<VideoSet>& earlier,
                       std::optional<VideoSet>& sibling)
{
    for (const VideoSet& other : newestFirst) {
        if (other.status == SetStatus::done && other.id != set.id &&
            (set.grp.isEmpty() || other.grp != set.grp))
            earlier << other;
    }
    if (set.grp.isEmpty())
        return;
    for (const VideoSet& other : newestFirst) {
        if (other.grp == set.grp && other.id != set.id && other.created < set.created)
            sibling = other; // the last one newest-first: the oldest
    }
}

void storeFailure(ProjectStore& store, const QString& setId, const QString& error)
{
    store.updateSet(setId, [&](VideoSet s) {
        s.status = SetStatus::failed;
        s.error = error;
        s.finished = QDateTime::currentDateTime();
        s.pid = 0;
        s.pidStarted = 0;
        return s;
    });
}

QCoro::Task<bool> runRound(SetQueue& queue, std::shared_ptr<SetJob> job, RunMode mode, int round)
{
    if (job->stopRequested)
        co_return false;
    ProjectStore& store = ProjectStore::of(job->project);
    const std::optional<VideoSet> found = store.setById(job->set);
    if (!found) {
        job->status = SetStatus::failed;
        co_return false;
    }
    const VideoSet set = *found;
    const ProjectMeta meta = store.meta();
    const QString toolsDir = PromptLibrary::toolsDirOf(QFileInfo(set.dir).absolutePath());
    // The agent is given the set's folder and the tools folder to write: both are made inside
    // the project, no folder on the way leading out of it.
    QString refused;
    if (!support::confineFolder(store.path(), QDir(set.dir).filePath(QStringLiteral("work")), true, &refused)
        || !support::confineFolder(store.path(), toolsDir, true, &refused)) {
        job->status = SetStatus::failed;
        queue.log(*job, QStringLiteral("✗ ") + refused);
        storeFailure(store, set.id, refused);
        co_return false;
    }

    // A stored session id is passed only in the shape the agents give (never as an option).
    const QString stored = sessionToResume(*job, set, mode);
    const QString session = isSessionId(stored) ? stored : QString();
    if (session != stored)
        queue.log(*job, l10n::tr(QStringLiteral("⚠ Сохранённый номер сеанса агента не похож на настоящий — начинаю новый сеанс"),
                                 QStringLiteral("⚠ The stored agent session id is not one an agent gives — starting a new session")));
    store.updateSet(set.id, [&](VideoSet s) {
        s.status = SetStatus::running;
        s.agent = agentKindName(job->agent);
        s.model = job->model;
        s.started = QDateTime::currentDateTime();
        s.finished.reset();
        s.error.clear();
        return s;
    });

    const auto library = co_await PromptLibrary::load();
    PromptRequest request;
    request.meta = meta;
    request.set = set;
    request.mode = mode;
    request.extra = job->extra;
    request.shorts = job->shorts;
    // The prompt names the folders of related sets: only those that stay inside the project.
    QList<VideoSet> sets = store.sets();
    sets.removeIf([&store](const VideoSet& s) { return !support::confineFolder(store.path(), s.dir, false); });
    chooseRelatedSets(sets, set, request.earlier, request.sibling);
    request.channels = store.channels();
    request.projectDir = job->project;
    const QString prompt = buildPrompt(*library, request);

    queue.log(*job, startLine(*job, mode, !session.isEmpty()));

    const InstallResult installed = co_await ToolsInstaller::install();
    if (!installed.ok)
        queue.log(*job, QStringLiteral("⚠ framegrab/cq: ") + installed.error + QStringLiteral(" (")
                            + ToolsInstaller::dir() + QStringLiteral(")"));
    if (job->agent != AgentKind::lmstudio) {
        const std::optional<QString> browserError = co_await ToolsInstaller::prepareBrowser();
        if (browserError)
            queue.log(*job, QStringLiteral("⚠ framegrab: ") + *browserError);
    }

    const QString queueAddress = co_await RenderQueue::instance().address();
    const std::optional<QString> ffmpegFound = co_await MediaTools::ffmpeg();
    const std::optional<QString> ffprobeFound = co_await MediaTools::ffprobe();
    const QString ffmpeg = ffmpegFound.value_or(QString());
    const QString ffprobe = ffprobeFound.value_or(QString());

    RenderQueue::instance().openTag(job->key());
    std::shared_ptr<AgentRun> run(AgentRun::create(job->agent));
    job->run = run;
    if (job->stopRequested)
        co_await run->stop();

    bool timedOut = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&] {
        timedOut = true;
        queue.log(*job, QStringLiteral("✗ timeout 8 h"));
        startDetachedStop(run);
    });
    limit.start(kRoundLimitMs);

    AgentRunRequest agentRequest;
    agentRequest.kind = job->agent;
    agentRequest.model = job->model;
    agentRequest.workdir = realPath(job->project);
    agentRequest.writable = {realPath(set.dir), realPath(toolsDir)};
    agentRequest.prompt = prompt;
    agentRequest.resumeSession = session;
    agentRequest.env = {
        {QStringLiteral("CF_QUEUE"), queueAddress},
        {QStringLiteral("CF_TAG"), job->key()},
        {QStringLiteral("CF_OUT"), realPath(set.dir)},
        {QStringLiteral("CF_REAL_FFMPEG"), ffmpeg},
        {QStringLiteral("CF_REAL_FFPROBE"), ffprobe},
        {QStringLiteral("CF_PROJECT"), realPath(job->project)},
    };
    AgentCallbacks callbacks;
    callbacks.onLine = [&queue, job](const QString& line) { queue.log(*job, line); };
    callbacks.onPid = [&store, id = set.id](qint64 pid) {
        // Its start time tells another copy of the program that this very process runs the
        // set (SetQueue::runsElsewhere), and not a later one that took its pid.
        const qint64 started = platform::processStartMs(pid).value_or(0);
        store.updateSet(id, [pid, started](VideoSet s) {
            s.pid = pid;
            s.pidStarted = started;
            return s;
        });
    };
    callbacks.onSession = [&store, id = set.id](const QString& sessionId) {
        store.updateSet(id, [&](VideoSet s) { s.sessionId = sessionId; return s; });
    };
    const AgentOutcome outcome = co_await run->run(agentRequest, callbacks);
    limit.stop();
    // Closed, not only cancelled: a request the agent's tools deliver late never runs.
    co_await RenderQueue::instance().closeTag(job->key(), job->stopRequested ? QStringLiteral("set stopped")
                                                                             : QStringLiteral("agent finished"));

    if (outcome.failedToStart) {
        job->status = SetStatus::failed;
        queue.log(*job, QStringLiteral("✗ ") + outcome.message);
        storeFailure(store, set.id, outcome.message);
        co_return false;
    }

    const VideoSet current = store.setById(set.id).value_or(set);
    const Manifest manifest = co_await importSet(store, current);
    const RoundEnd end = decide(*job, outcome, timedOut, manifest, round);
    if (end.status == SetStatus::limit) {
        if (const auto at = resetTime(outcome))
            queue.scheduleLimitResume(*at);
    }
    if (end.another) {
        queue.log(*job, continuationLine(round + 1));
        co_return true;
    }
    job->status = end.status;
    store.updateSet(set.id, [&](VideoSet s) {
        s.status = end.status;
        s.error = end.error;
        s.result = outcome.text;
        s.cost += outcome.cost;
        s.finished = QDateTime::currentDateTime();
        if (!outcome.sessionId.isEmpty())
            s.sessionId = outcome.sessionId;
        s.pid = 0;
        s.pidStarted = 0;
        return s;
    });
    queue.log(*job, endLine(end.status, end.error, outcome.text));
    co_return false;
}

} // namespace

bool reportSaysLogin(const QStringList& log)
{
    static const support::Regex report(QStringLiteral("report available at:\\s*(\\S+\\.json)"));
    const qsizetype first = std::max<qsizetype>(0, log.size() - 30);
    for (qsizetype i = log.size() - 1; i >= first; --i) {
        const support::RegexMatch m = report.match(log[i]);
        if (!m.hasMatch())
            continue;
        // A path the agent printed: read only as a regular file, never a pipe, within the cap.
        const QString path = m.captured(1);
        const std::optional<QByteArray> text = support::readInside(QFileInfo(path).absolutePath(), path, support::readCap::text);
        return text && looksLikeLogin(QString::fromUtf8(*text));
    }
    return false;
}

QCoro::Task<void> runSetJob(SetQueue& queue, std::shared_ptr<SetJob> job)
{
    RunMode mode = job->mode;
    for (int round = 0;; ++round) {
        const bool another = co_await runRound(queue, job, mode, round);
        if (!another)
            co_return;
        mode = RunMode::resume;
    }
}

} // namespace promo
