/*
 * Maps run modes to texts and back; the parser compares with runModeName, so each spelling stands
 * in one place.
 */
#include "app/services/promo/prompts/run_mode.h"

namespace promo {

QString runModeName(RunMode mode)
{
    switch (mode) {
    case RunMode::resume:
        return QStringLiteral("resume");
    case RunMode::shorts:
        return QStringLiteral("shorts");
    case RunMode::revise:
        return QStringLiteral("revise");
    case RunMode::full:
        break;
    }
    return QStringLiteral("full");
}

RunMode parseRunMode(const QString& name)
{
    // A full round needs no comparison, being the fallback.
    for (RunMode m : {RunMode::resume, RunMode::shorts, RunMode::revise}) {
        if (runModeName(m) == name)
            return m;
    }
    return RunMode::full;
}

} // namespace promo
