#pragma once
#include <QString>

namespace models {

// State of a video set; stored and compared by name.
enum class SetStatus { queued, running, done, failed, stopped, interrupted, limit };

QString setStatusName(SetStatus status);
// The status of exactly that name (case-sensitive); any other text gives failed.
SetStatus parseSetStatus(const QString& name);

} // namespace models
