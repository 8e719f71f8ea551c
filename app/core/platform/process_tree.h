#pragma once
// Ending a child process together with everything it started.
//
// Windows: `taskkill /PID <pid> /T /F`. Linux: children are started as leaders of their
// own session and process group (startInOwnGroup); killProcessTree then ends every
// process of that session or group and every descendant found through parent links,
// so grandchildren that were re-parented or moved to another group are found too.
#include <QProcess>
#include <qcoro/qcorotask.h>

namespace platform {

// Makes `process` start as the leader of a new session and process group (Unix);
// nothing on Windows. Call before QProcess::start.
void startInOwnGroup(QProcess& process);

// Ends the process `pid` and all its descendants; never fails. A pid <= 0 does nothing.
// Finishes once they are gone (or after a short wait when some cannot be ended).
QCoro::Task<void> killProcessTree(qint64 pid);

// The same without waiting: signals the whole tree at once (for destructors).
void killProcessTreeNow(qint64 pid);

} // namespace platform
