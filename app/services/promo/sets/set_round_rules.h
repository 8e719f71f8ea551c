#pragma once
// The rules of one set job's rounds: how a finished round ends the job (decide), the
// session a resume round passes, and the lines the rounds write to the set's log.
#include "app/services/agents/agent_run.h"
#include "app/services/promo/recipe/manifest.h"
#include "app/models/video_set.h"
#include "app/services/promo/sets/set_job.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace promo {

// Koda's rounds after the first: a job runs at most this many continuations.
inline constexpr int kMaxContinuations = 3;

// How a round ended the job: with a status and its error text, or with another round.
struct RoundEnd {
    models::SetStatus status = models::SetStatus::failed;
    QString error;
    bool another = false;

    bool operator==(const RoundEnd&) const = default;
};

// The first rule that applies wins: a stop; a finished run with a done manifest; a usage
// limit; a missing sign-in; the 8-hour timeout; a failed exit; a done manifest; another
// Koda round (before the last continuation); else the manifest's failure.
RoundEnd decide(const SetJob& job, const agents::AgentOutcome& outcome, bool timedOut, const Manifest& manifest,
                int round);
// When a usage limit ends: from the last words, else the first error line that names it.
std::optional<QDateTime> resetTime(const agents::AgentOutcome& outcome);
// The session a round in `mode` resumes: only Claude Code's and Codex's, of the same agent,
// never for a fresh run.
QString sessionToResume(const SetJob& job, const models::VideoSet& set, RunMode mode);

QString startLine(const SetJob& job, RunMode mode, bool resumesSession);
QString endLine(models::SetStatus status, const QString& error, const QString& finalText);
// The line before Koda's continuation `n` (1 to 3), in the interface language.
QString continuationLine(int n);

} // namespace promo
