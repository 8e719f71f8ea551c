#pragma once
// Stopping the program's work before it quits or installs an update.
#include <qcoro/qcorotask.h>

namespace promo {

// Stops every running set job (its agent run and its render jobs) and waits until each has
// recorded its stop, cancels every queued or running render job with "app closed" and
// closes every project database. Queued set jobs stay in queue.json.
QCoro::Task<void> stopWorkForQuit();

} // namespace promo
