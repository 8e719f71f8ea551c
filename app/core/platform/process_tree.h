#pragma once
// Ending a child process together with everything it started.
//
// Windows: `taskkill /PID <pid> /T /F`. Linux: children are started as leaders of their
// own session and process group (prepareChild); killProcessTree then ends every
// process of that session or group and every descendant found through parent links,
// so grandchildren that were re-parented or moved to another group are found too.
//
// A child never outlives the program: on Linux the kernel kills it when the program
// ends (the parent-death signal), on Windows it is put in a job object that is closed,
// and its processes killed, when the program ends. What the child starts itself has
// to end on its own when the child is gone (the node tools see to their ffmpeg).
#include <QProcess>
#include <qcoro/qcorotask.h>

namespace platform {

// Makes `process` start as the leader of a new session and process group (Unix) and
// end when the program ends. Call before QProcess::start.
void prepareChild(QProcess& process);

#ifndef Q_OS_WIN
// The same, with the child's standard output and error going to `outFd` and `errFd` (the
// write ends of pipes the caller reads) instead of QProcess's own channels.
void prepareChild(QProcess& process, int outFd, int errFd);
#endif

#ifndef Q_OS_WIN
// What prepareChild runs in the new child before its program starts: a session and
// group of its own, and SIGKILL when `parent` (the program) ends; a child whose
// parent is already gone exits at once. Only async-signal-safe calls.
void setUpChild(qint64 parent);
#endif

// Ends the process `pid` and all its descendants; never fails. A pid <= 0 does nothing.
// Finishes once they are gone (or after a short wait when some cannot be ended). The
// walks of the process table run on a worker thread, not the caller's.
QCoro::Task<void> killProcessTree(qint64 pid);

// The same without waiting: signals the whole tree at once (for destructors).
void killProcessTreeNow(qint64 pid);

} // namespace platform
