/*
 * Builds program-and-arguments pairs that hand a command line to the system shell, and starts the
 * terminal variant detached. The line travels as part of the arguments, so pipes and `&&` in it
 * are for the shell to interpret.
 */
#include "app/core/platform/console.h"

#include "app/core/platform/path_list.h"

#include <QLoggingCategory>
#include <QProcess>

namespace platform {

namespace {

Q_LOGGING_CATEGORY(lcConsole, "clipforge.platform.console")

} // namespace

SystemCommand shellCommand(const QString& line)
{
#ifdef Q_OS_WIN
    return {systemProgram(QStringLiteral("cmd")), {QStringLiteral("/c"), line}};
#else
    return {systemProgram(QStringLiteral("sh")), {QStringLiteral("-c"), line}};
#endif
}

SystemCommand terminalCommand(const QString& line)
{
#ifdef Q_OS_WIN
    const QString cmd = systemProgram(QStringLiteral("cmd"));
    // The outer cmd ends once `start` has opened the window; /k keeps the inner one there after
    // the line has run.
    return {cmd, {QStringLiteral("/c"), QStringLiteral("start"), cmd, QStringLiteral("/k"), line}};
#else
    QString terminal = qEnvironmentVariable("CF_TERMINAL").trimmed();
    if (terminal.isEmpty())
        terminal = QStringLiteral("x-terminal-emulator");
    return {terminal, {QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                       line + QStringLiteral("; exec sh")}};
#endif
}

void openTerminal(const QString& line)
{
    const SystemCommand command = terminalCommand(line);
    // Turns a bare name such as x-terminal-emulator into a full path, since startDetachedQuietly
    // refuses anything else.
    const QString program = findProgram(command.program);
    if (program.isEmpty() || !startDetachedQuietly(program, command.arguments))
        qCWarning(lcConsole) << "could not open a terminal with" << command.program;
}

} // namespace platform
