#pragma once
// The logging category of the interface.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcUi)
