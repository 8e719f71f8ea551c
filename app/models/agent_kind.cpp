/*
 * Keeps one fixed table of agent kinds and answers lookups by kind or by stored id. Parsing walks
 * agentKinds() and compares each kind's id from the table.
 */
#include "app/models/agent_kind.h"

#include <array>

namespace models {

const AgentKindInfo& agentKindInfo(AgentKind kind)
{
    // Rows are picked by the enum's numeric value without a bounds check, so they must stand in
    // declaration order, and a new kind needs a row here and an entry in agentKinds().
    static const std::array<AgentKindInfo, 4> table = {{
        {QStringLiteral("claude"), QStringLiteral("Claude Code"), QStringLiteral("claude"),
         QStringLiteral("@anthropic-ai/claude-code"),
         QStringLiteral("https://docs.anthropic.com/en/docs/claude-code")},
        {QStringLiteral("codex"), QStringLiteral("Codex"), QStringLiteral("codex"),
         QStringLiteral("@openai/codex"), QStringLiteral("https://developers.openai.com/codex/cli")},
        {QStringLiteral("koda"), QStringLiteral("Koda"), QStringLiteral("koda"),
         QStringLiteral("@kodadev/koda-cli"),
         QStringLiteral("https://docs.kodacode.ru/cli/deployment.html")},
        {QStringLiteral("lmstudio"), QStringLiteral("LM Studio"), QString(), QString(),
         QStringLiteral("https://lmstudio.ai/")},
    }};
    return table[size_t(kind)];
}

const QList<AgentKind>& agentKinds()
{
    static const QList<AgentKind> all = {AgentKind::claude, AgentKind::codex, AgentKind::koda,
                                         AgentKind::lmstudio};
    return all;
}

AgentKind parseAgentKind(const QString& id)
{
    for (AgentKind kind : agentKinds())
        if (agentKindInfo(kind).id == id)
            return kind;
    // Empty and unknown ids end here, and so does "Codex", because the comparison is
    // case-sensitive.
    return AgentKind::claude;
}

} // namespace models
