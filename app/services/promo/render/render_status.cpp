/*
 * Gives each job state its lower-case word and tells the three end states from queued and running.
 */
#include "app/services/promo/render/render_status.h"

namespace promo {

QString renderStatusName(RenderStatus status)
{
    switch (status) {
    case RenderStatus::queued: return QStringLiteral("queued");
    case RenderStatus::running: return QStringLiteral("running");
    case RenderStatus::done: return QStringLiteral("done");
    case RenderStatus::failed: return QStringLiteral("failed");
    case RenderStatus::canceled: return QStringLiteral("canceled");
    }
    // Reached only by a value outside the enumeration; it then reads as failed.
    return QStringLiteral("failed");
}

bool renderStatusFinished(RenderStatus status)
{
    return status == RenderStatus::done || status == RenderStatus::failed
        || status == RenderStatus::canceled;
}

} // namespace promo
