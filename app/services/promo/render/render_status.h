#pragma once
// The state of a render job.
#include <QString>

namespace promo {

enum class RenderStatus { queued, running, done, failed, canceled };

QString renderStatusName(RenderStatus status);
// done, failed or canceled.
bool renderStatusFinished(RenderStatus status);

} // namespace promo
