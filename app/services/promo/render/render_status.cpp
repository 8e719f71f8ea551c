#include "app/services/promo/render/render_status.h"

#include <array>

namespace promo {

namespace {
constexpr std::array<RenderStatus, 5> allStatuses{RenderStatus::queued, RenderStatus::running,
                                                  RenderStatus::done, RenderStatus::failed,
                                                  RenderStatus::canceled};
}

QString renderStatusName(RenderStatus status)
{
    switch (status) {
    case RenderStatus::queued: return QStringLiteral("queued");
    case RenderStatus::running: return QStringLiteral("running");
    case RenderStatus::done: return QStringLiteral("done");
    case RenderStatus::failed: return QStringLiteral("failed");
    case RenderStatus::canceled: return QStringLiteral("canceled");
    }
    return QStringLiteral("failed");
}

std::optional<RenderStatus> parseRenderStatus(const QString& name)
{
    for (RenderStatus status : allStatuses)
        if (renderStatusName(status) == name)
            return status;
    return std::nullopt;
}

bool renderStatusFinished(RenderStatus status)
{
    return status == RenderStatus::done || status == RenderStatus::failed
        || status == RenderStatus::canceled;
}

} // namespace promo
