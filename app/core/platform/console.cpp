#include "app/core/platform/console.h"

#include <QLoggingCategory>
#include <QProcess>

namespace platform {

namespace {

Q_LOGGING_CATEGORY(lcConsole, "clipforge.platform.console")

} // namespace

SystemCommand shellCommand(const QString& line)
{
#ifdef Q_OS_WIN
    return {QStringLiteral("cmd"), {QStringLiteral("/c"), line}};
#else
    return {QStringLiteral("/bin/sh"), {QStringLiteral("-c"), line}};
#endif
}

SystemCommand terminalCommand(const QString& line)
{
#ifdef Q_OS_WIN
    return {QStringLiteral("cmd"), {QStringLiteral("/c"), QStringLiteral("start"), QStringLiteral("cmd"),
                                    QStringLiteral("/k"), line}};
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
    if (!QProcess::startDetached(command.program, command.arguments))
        qCWarning(lcConsole) << "could not open a terminal with" << command.program;
}

} // namespace platform
