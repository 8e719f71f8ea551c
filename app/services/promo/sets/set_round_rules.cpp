/*
 * Judges a finished agent round from the process outcome, the job's log and the manifest, and
 * words the log lines around rounds. The functions keep no state and leave their arguments
 * unchanged, so the caller must apply the result to the job. In decide the order of the tests
 * carries the meaning: each test relies on the ones above it having failed.
 */
#include "app/services/promo/sets/set_round_rules.h"

#include "app/l10n/tr.h"
#include "app/services/agents/agent_limits.h"
#include "app/services/promo/sets/set_job_rounds.h"

#include <algorithm>

using namespace agents;
using namespace models;

namespace promo {

namespace {

// The test is a plain function pointer, so the looksLike functions pass as they are; an empty list
// gives false.
bool anyLine(const QStringList& lines, bool (*test)(const QString&))
{
    return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return test(l); });
}

} // namespace

std::optional<QDateTime> resetTime(const AgentOutcome& outcome)
{
    if (auto at = parseResetAt(outcome.lastWords()))
        return at;
    // The tail is tried only when the last words name no time, in its stored order, and the first
    // line that parses wins.
    for (const QString& line : outcome.tail) {
        if (auto at = parseResetAt(line))
            return at;
    }
    return std::nullopt;
}

RoundEnd decide(const SetJob& job, const AgentOutcome& outcome, bool timedOut, const Manifest& manifest, int round)
{
    const bool manifestDone = manifest.done();
    const QString words = outcome.lastWords();
    // Comes before the exit code, because a run cut short by a stop can exit with an error and
    // would be recorded as failed.
    if (job.stopRequested)
        return {SetStatus::stopped, QString()};
    if (outcome.exitCode == 0 && !outcome.isError && manifestDone)
        return {SetStatus::done, QString()}; // a finished run is not second-guessed by text tests
    // Tested before the exit code, since a run that hit a limit can also exit with an error. The
    // error text is the last words even when only a tail line matched.
    if (looksLikeLimit(words) || anyLine(outcome.tail, looksLikeLimit))
        return {SetStatus::limit, words};
    if (looksLikeLogin(words) || anyLine(outcome.tail, looksLikeLogin) || anyLine(job.log, looksLikeLogin)
        || reportSaysLogin(job.log))
        return {SetStatus::failed, QStringLiteral("login:") + agentKindName(job.agent)};
    if (timedOut)
        return {SetStatus::failed, QStringLiteral("timeout 8 h")};
    // Without last words the exit code stands in: exit 3 gives "exit code 3".
    if (outcome.exitCode != 0 || outcome.isError)
        return {SetStatus::failed, words.isEmpty() ? QStringLiteral("exit code %1").arg(outcome.exitCode) : words};
    if (manifestDone)
        return {SetStatus::done, QString()};
    // At least one tool call is required, so a round that did nothing is not repeated. Round 2
    // still gets another one, round 3 does not.
    if (job.agent == AgentKind::koda && outcome.kodaToolCalls > 0 && round < kMaxContinuations)
        return {SetStatus::running, QString(), true};
    return {SetStatus::failed, manifest.error.isEmpty() ? QStringLiteral("manifest") : manifest.error};
}

QString startLine(const SetJob& job, RunMode mode, bool resumesSession)
{
    const QString label = QStringLiteral("▶ ") + agentKindInfo(job.agent).label;
    switch (mode) {
    case RunMode::full: return label;
    case RunMode::resume:
        return label + QStringLiteral(" · resume") + (resumesSession ? QStringLiteral(" (session)") : QString());
    case RunMode::shorts: return label + QStringLiteral(" · +") + QString::number(job.shorts) + QStringLiteral(" shorts");
    case RunMode::revise: return label + QStringLiteral(" · revise");
    }
    return label;
}

QString endLine(SetStatus status, const QString& error, const QString& finalText)
{
    switch (status) {
    // Only the first line is kept, so the entry stays on one line: "Done\nDetails" gives "✓ Done".
    case SetStatus::done: return QStringLiteral("✓ ") + finalText.section(u'\n', 0, 0);
    case SetStatus::limit: return QStringLiteral("⏸ ") + error;
    case SetStatus::stopped: return QStringLiteral("■");
    default: return QStringLiteral("✗ ") + error;
    }
}

QString continuationLine(int n)
{
    return l10n::tr(QStringLiteral("↻ Koda закончила, не доделав набор, — продолжаю по progress.md (%1 из 3)").arg(n),
                    QStringLiteral("↻ Koda finished before the set was done — continuing from progress.md (%1 of 3)").arg(n));
}

// The session to resume: only Claude Code and Codex, the same agent, not a fresh run.
QString sessionToResume(const SetJob& job, const VideoSet& set, RunMode mode)
{
    const bool resumable = job.agent == AgentKind::claude || job.agent == AgentKind::codex;
    // A session id belongs to the agent that made it: a set last run by Codex gives Claude Code an
    // empty string, which means no session.
    if (!resumable || set.agent != agentKindName(job.agent) || mode == RunMode::full)
        return QString();
    return set.sessionId;
}

} // namespace promo
