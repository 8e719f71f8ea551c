#pragma once
// The state of a render job.
#include <QString>
#include <optional>

namespace promo {

enum class RenderStatus { queued, running, done, failed, canceled };

QString renderStatusName(RenderStatus status);
// The status of that exact name, or none.
std::optional<RenderStatus> parseRenderStatus(const QString& name);
// done, failed or canceled.
bool renderStatusFinished(RenderStatus status);

} // namespace promo
