#include "app/core/detached.h"

Q_LOGGING_CATEGORY(lcTasks, "clipforge.tasks")
