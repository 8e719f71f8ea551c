#pragma once
// The logging category of the interface.
#include <QLoggingCategory>

namespace ui {

Q_DECLARE_LOGGING_CATEGORY(lcUi)

} // namespace ui
