/*
 * Takes the first non-empty of three sources, so a variable set to an empty text counts as unset.
 */
#include "app/services/publish/publish_endpoint.h"

namespace publish {

QString endpointOf(const QString& given, const char* variable, const char* fallback)
{
    if (!given.isEmpty())
        return given;
    const QString env = qEnvironmentVariable(variable);
    return env.isEmpty() ? QString::fromLatin1(fallback) : env;
}

} // namespace publish
