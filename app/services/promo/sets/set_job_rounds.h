#pragma once
// The rounds of one started set job: prepare, run the agent, import, decide.
#include "app/services/promo/sets/set_job.h"

#include <QStringList>
#include <memory>
#include <qcoro/qcorotask.h>

namespace promo {

class SetQueue;

// Runs round 0 in the job's mode, then resume rounds while a round asks for another.
QCoro::Task<void> runSetJob(SetQueue& queue, std::shared_ptr<SetJob> job);

// Whether the newest agent report named in the log says the agent is not signed in.
bool reportSaysLogin(const QStringList& log);

} // namespace promo
