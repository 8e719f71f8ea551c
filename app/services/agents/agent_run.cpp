/*
 * Chooses the runner for an agent kind, tests the shape of a session id and picks the words to
 * quote from an outcome.
 */
#include "app/services/agents/agent_run.h"

#include "app/services/agents/cli_agent_run.h"
#include "app/services/agents/lm_studio_run.h"
#include "support/regex.h"

using namespace models;

namespace agents {

QString AgentOutcome::lastWords() const
{
    if (!text.isEmpty())
        return text;
    if (!tail.isEmpty())
        return tail.last();
    return message;
}

bool isSessionId(const QString& id)
{
    // Anchored at both ends, so an id with extra text before or after it does not pass.
    static const support::Regex uuid(
        QStringLiteral(R"(^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$)"));
    return uuid.test(id);
}

std::unique_ptr<AgentRun> AgentRun::create(AgentKind kind)
{
    if (kind == AgentKind::lmstudio)
        return std::make_unique<LmStudioRun>();
    // The command-line kinds share one class, so the kind given here is not kept: it has to be set
    // in the request too.
    return std::make_unique<CliAgentRun>();
}

} // namespace agents
