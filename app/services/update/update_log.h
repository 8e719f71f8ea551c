#pragma once
// The logging category of the update checker and the self-update.
#include <QLoggingCategory>

namespace update {

Q_DECLARE_LOGGING_CATEGORY(lcUpdate)

} // namespace update
