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

} // namespace ui
