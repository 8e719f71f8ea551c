#include "app/services/agents/agent_run.h"

#include "app/services/agents/cli_agent_run.h"
#include "app/services/agents/lm_studio_run.h"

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

std::unique_ptr<AgentRun> AgentRun::create(AgentKind kind)
{
    if (kind == AgentKind::lmstudio)
        return std::make_unique<LmStudioRun>();
    return std::make_unique<CliAgentRun>();
}

} // namespace agents
