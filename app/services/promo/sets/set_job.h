#pragma once
// One job of the set queue: producing, continuing, extending or revising one set.
#include "app/models/agent_kind.h"
#include "app/models/set_status.h"
#include "app/services/promo/prompts/run_mode.h"
#include "support/json_text.h"

#include <QDateTime>
#include <QStringList>
#include <memory>
#include <optional>

namespace agents {
class AgentRun;
} // namespace agents

namespace promo {

struct SetJob {
    QString project;
    QString set;
    RunMode mode = RunMode::full;
    QString extra;
    int shorts = 0;
    models::AgentKind agent = models::AgentKind::claude;
    QString model;
    QString after;
    QDateTime queuedAt;
    models::SetStatus status = models::SetStatus::queued;
    std::optional<QDateTime> started;
    QStringList log; // newest lines, "HH:MM: line": at most kLogLimit and kLogBytes
    bool stopRequested = false;
    bool folderLost = false; // the project folder went while the job was active: it ends interrupted
    std::shared_ptr<agents::AgentRun> run; // the round's agent run; null between runs

    static constexpr int kLogLimit = 400;
    static constexpr qsizetype kLogBytes = 1 << 20; // in memory (UTF-16), the newest line always kept

    QString key() const { return project + QStringLiteral("::") + set; }
    bool active() const { return status == models::SetStatus::queued || status == models::SetStatus::running; }

    support::Json toJson() const;
    // Null for a value that is not an object or lacks project or set. Throws
    // std::invalid_argument when "shorts" is neither a number nor null.
    static std::optional<SetJob> fromJson(const support::Json& value);
};

// "queued_at" form: local time, ISO 8601 without zone, with milliseconds.
QString queueTimeText(const QDateTime& time);

} // namespace promo
