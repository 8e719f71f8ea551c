/*
 * Defines the logging category under which failures of detached coroutines appear.
 */
#include "app/core/detached.h"

namespace core {

Q_LOGGING_CATEGORY(lcTasks, "clipforge.tasks")

} // namespace core
