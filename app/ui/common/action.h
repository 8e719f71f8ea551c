#pragma once
// Running a screen's action: what it throws becomes a notice on the screen (when the
// screen still exists) and a warning in the log; the screen's state stays as it was.
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace ui {

// Runs the action's coroutine to its end without awaiting it (see startDetached).
void runAction(QWidget* context, QCoro::Task<void>&& action, const QString& what);
// Runs a synchronous action now. True when it finished without throwing.
bool runAction(QWidget* context, const std::function<void()>& action, const QString& what);

// Tells `context`, while it exists, that a change waits for the project's database another
// program holds: the `waiting` callback of data::whileBusy and of the placement service.
std::function<void()> noticeStoreWait(QWidget* context);
// A screen's write to a project's store: a database another program holds is waited for on
// a timer with that notice (data::whileBusy), never in SQLite's busy wait. Throws what the
// write throws (also once the wait's budget is spent).
QCoro::Task<void> writeToStore(QWidget* context, std::function<void()> write);

} // namespace ui
