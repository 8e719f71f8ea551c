#pragma once
// What one round of a set job does.
#include <QString>

namespace promo {

enum class RunMode { full, resume, shorts, revise };

QString runModeName(RunMode mode);
// Exactly one of the names; any other text gives full.
RunMode parseRunMode(const QString& name);

} // namespace promo
