#pragma once
// A command-line agent (Claude Code, Codex, Koda) run as a child process in the product
// folder, fed its prompt, watched through its output and ended with its process tree.
#include "app/services/agents/agent_run.h"

#include <memory>
#include <optional>

namespace core {
class ChildProcess;
} // namespace core

namespace agents {

// The kind's command when the user set none: "claude -p", "codex exec
// --skip-git-repo-check", "koda -y"; empty for lmstudio.
QString defaultAgentCommand(models::AgentKind kind);

// The argument list (without the program) for a request and the user's command text;
// an empty command text means the kind's default command. Values that may come from a
// project (the model, the session) cannot be read as options: the model goes as
// "--model=<name>", Claude's session as "--resume=<id>", and a session is passed only when
// isSessionId.
QStringList agentArgs(const AgentRunRequest& request, const QString& commandText);

// An npm command shim (.cmd) and the node script it wraps. `node` is the node.exe beside
// the shim when there is one, else empty (node from the search path).
struct NpmShim {
    QString node;
    QString script;
};
std::optional<NpmShim> resolveNpmShim(const QString& shimPath);

// True for an error-output line (trimmed) that never reaches the tail or the log.
bool isErrorNoise(const QString& trimmed);
// True for Koda's own chatter on its error output while its telemetry is active.
bool isKodaNoise(const QString& trimmed);

class CliAgentRun final : public AgentRun {
public:
    CliAgentRun();
    ~CliAgentRun() override;

    QCoro::Task<AgentOutcome> run(AgentRunRequest request, AgentCallbacks callbacks) override;
    QCoro::Task<void> stop() override;

private:
    std::shared_ptr<core::ChildProcess> _process;
    bool _stop = false;
};

} // namespace agents
