#pragma once
// Handing files and folders to the desktop: open with the associated program, reveal in
// the file manager. Paths go to the system as whole arguments, never through a shell.
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace platform {

struct SystemCommand {
    QString program;
    QStringList arguments;
};

// The command that opens `target` with its default action (Linux: xdg-open).
SystemCommand openCommand(const QString& target);

// The command run when the file manager cannot be asked to select a file
// (Windows: explorer /select,; Linux: xdg-open on the containing folder).
SystemCommand revealCommand(const QString& path);

// Runs a command and waits until it ends (at most `timeoutMs`); every failure is ignored.
QCoro::Task<void> runDetachedAndWait(SystemCommand command, int timeoutMs = 15000);

QCoro::Task<void> openInSystem(QString target);

// Opens a web address in the default browser without waiting for it; false when the
// opener could not be started. Takes any text: callers with an address from outside use
// openWebAddress.
bool openUrlInBrowser(const QString& address);

// Whether `text` is an absolute http or https address with a host, the only kind of
// address from outside (a server's answer, a stored setting, a link) that may be opened.
bool isWebAddress(const QString& text);
// The safe opener of outside addresses: opens `address` in the browser only when
// isWebAddress holds; anything else (javascript:, file:, a bare name) opens nothing.
// False when nothing was opened. Screens show such an address as plain text instead.
bool openWebAddress(const QString& address);
QCoro::Task<void> revealInSystem(QString path);

} // namespace platform
