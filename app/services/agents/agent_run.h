#pragma once
// One run of an AI coding agent on a product folder: the request, the outcome and the
// contract shared by the command-line agents and the LM Studio loop.
#include "app/models/agent_kind.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace agents {

struct AgentRunRequest {
    models::AgentKind kind = models::AgentKind::claude;
    QString model;          // empty: the agent's own default
    QString workdir;        // the product folder
    QStringList writable;   // folders the agent may write, in order
    QString prompt;
    QString resumeSession;  // claude and codex only; passed only when isSessionId
    QMap<QString, QString> env;
};

// Whether `id` has the shape of the agents' session ids, a UUID (8-4-4-4-12 hex digits):
// a stored id of any other shape (an option among them) is never handed to an agent.
bool isSessionId(const QString& id);

struct AgentOutcome {
    int exitCode = 0;
    QString text;
    bool isError = false;
    QString sessionId;
    double cost = 0;
    QStringList tail;   // last error-output lines, at most 20, oldest first
    bool failedToStart = false;
    QString message;
    int kodaToolCalls = -1;

    // The text; else the last tail line; else the message.
    QString lastWords() const;
};

struct AgentCallbacks {
    std::function<void(const QString&)> onLine;
    std::function<void(qint64)> onPid;
    std::function<void(const QString&)> onSession;
};

class AgentRun {
public:
    virtual ~AgentRun() = default;
    // An LmStudioRun for lmstudio, else a CliAgentRun.
    static std::unique_ptr<AgentRun> create(models::AgentKind kind);

    // Serves one call. Completes with an outcome for every documented failure.
    virtual QCoro::Task<AgentOutcome> run(AgentRunRequest request, AgentCallbacks callbacks) = 0;
    // Ends the run (also before its start or after its end); returns once carried out.
    virtual QCoro::Task<void> stop() = 0;
};

} // namespace agents
