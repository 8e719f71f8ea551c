#pragma once
// The agent kinds that can run a set.
#include <QList>
#include <QString>

namespace models {

enum class AgentKind { claude, codex, koda, lmstudio };

struct AgentKindInfo {
    QString id;         // stored in settings, sets and queued jobs
    QString label;      // display name
    QString exe;        // the command-line program; empty for LM Studio
    QString npmPackage; // the npm package that installs it; may be empty
    QString docsUrl;
};

const AgentKindInfo& agentKindInfo(AgentKind kind);
inline QString agentKindName(AgentKind kind) { return agentKindInfo(kind).id; }
// The kind of exactly that id; any other text gives claude.
AgentKind parseAgentKind(const QString& id);
// True when the kind is a command-line agent (every kind but lmstudio).
inline bool agentKindIsCli(AgentKind kind) { return !agentKindInfo(kind).exe.isEmpty(); }
// Every kind in declaration order.
const QList<AgentKind>& agentKinds();

} // namespace models
