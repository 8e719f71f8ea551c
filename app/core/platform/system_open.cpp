/*
 * Hands files, folders and web addresses to the desktop. Two builders turn a path into a program
 * with its arguments, and runDetachedAndWait runs such a command as a coroutine under a time
 * limit. Opening a file uses that coroutine on Linux and ShellExecuteW on Windows; revealing one
 * first asks the D-Bus file manager on Linux and otherwise runs the command. Text from outside
 * must enter through openWebAddress, because openUrlInBrowser checks nothing itself.
 */
#include "app/core/platform/system_open.h"

#include "app/core/delete_later.h"
#include "app/core/platform/path_list.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <memory>
#include <qcoro/qcoroprocess.h>

#ifdef Q_OS_WIN
#include <windows.h>
#include <shellapi.h>
#else
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <qcoro/qcorosignal.h>
#endif

using namespace core;

namespace platform {

namespace {

Q_LOGGING_CATEGORY(lcPlatform, "clipforge.platform")

} // namespace

SystemCommand openCommand(const QString& target)
{
#ifdef Q_OS_WIN
    return {systemProgram(QStringLiteral("explorer")), {QDir::toNativeSeparators(target)}};
#else
    return {QStringLiteral("xdg-open"), {target}};
#endif
}

SystemCommand revealCommand(const QString& path)
{
#ifdef Q_OS_WIN
    // The switch and the path form a single argument. runDetachedAndWait recognises its start and
    // quotes the rest, so C:\a b\c.mp4 is passed as /select,"C:\a b\c.mp4".
    return {systemProgram(QStringLiteral("explorer")), {QStringLiteral("/select,") + QDir::toNativeSeparators(path)}};
#else
    const QFileInfo info(path);
    // A folder is opened itself; anything else, even a path that does not exist, gives its parent:
    // /v/a.mp4 opens /v. Passing the file would start its associated program instead.
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    return {QStringLiteral("xdg-open"), {folder}};
#endif
}

// The command is taken by value so that the coroutine frame owns it after the first suspension,
// when a caller's temporary may be gone.
QCoro::Task<void> runDetachedAndWait(SystemCommand command, int timeoutMs)
{
    try {
        const QString program = findProgram(command.program);
        if (program.isEmpty())
            co_return;
        // The owner lives in the coroutine frame, so the process object lasts through both waits
        // and is released on every way out.
        const std::unique_ptr<QProcess, DeleteLater> owner(new QProcess);
        QProcess& process = *owner;
        process.setProgram(program);
        process.setWorkingDirectory(QDir::tempPath());
        process.setProcessEnvironment(environmentWithFullPaths());
#ifdef Q_OS_WIN
        // explorer parses "/select,<path>" itself; pass it quoted as one native argument.
        if (command.arguments.size() == 1 && command.arguments.first().startsWith(u"/select,"))
            process.setNativeArguments(QStringLiteral("/select,\"%1\"")
                                           .arg(command.arguments.first().mid(8)));
        else
            process.setArguments(command.arguments);
#else
        process.setArguments(command.arguments);
#endif
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        auto wrapped = qCoro(process);
        // The limit applies to starting and to finishing separately, so with 15000 each of the two
        // waits may take 15 seconds.
        const bool started =
            co_await wrapped.start(QIODevice::ReadOnly, std::chrono::milliseconds(timeoutMs));
        if (!started)
            co_return;
        const bool finished = co_await wrapped.waitForFinished(std::chrono::milliseconds(timeoutMs));
        if (!finished)
            process.kill();
    } catch (const std::exception& e) {
        qCWarning(lcPlatform) << "cannot run" << command.program << ":" << e.what();
    }
}

QCoro::Task<void> openInSystem(QString target)
{
#ifdef Q_OS_WIN
    // The shell's default action, as a double click would do; no interpreter sees the path.
    const QString native = QDir::toNativeSeparators(target);
    // The text stays in a named local because utf16() points into its buffer, which must live
    // through the call.
    ShellExecuteW(nullptr, L"open", reinterpret_cast<LPCWSTR>(native.utf16()), nullptr, nullptr,
                  SW_SHOWNORMAL);
    co_return;
#else
    co_await runDetachedAndWait(openCommand(target));
#endif
}

bool openUrlInBrowser(const QString& address)
{
#ifdef Q_OS_WIN
    const auto result = reinterpret_cast<qintptr>(
        ShellExecuteW(nullptr, L"open", reinterpret_cast<LPCWSTR>(address.utf16()), nullptr, nullptr,
                      SW_SHOWNORMAL));
    // ShellExecuteW returns a number in a handle type: above 32 means success, lower values are
    // error codes, such as 2 for a file not found.
    return result > 32;
#else
    const SystemCommand command = openCommand(address);
    const QString program = findProgram(command.program);
    // True means that the opener was started, not that a browser showed the page.
    return !program.isEmpty() && startDetachedQuietly(program, command.arguments);
#endif
}

bool isWebAddress(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

bool openWebAddress(const QString& address)
{
    if (!isWebAddress(address)) {
        qCWarning(lcPlatform) << "not a web address, not opened";
        return false;
    }
    // Trimming and parsing repeat those of the check, so the address opened is the one that was
    // checked. Full encoding leaves plain ASCII.
    return openUrlInBrowser(QUrl(address.trimmed(), QUrl::StrictMode).toString(QUrl::FullyEncoded));
}

QCoro::Task<void> revealInSystem(QString path)
{
#ifndef Q_OS_WIN
    // The freedesktop file-manager interface selects the item; without it, open the folder.
    try {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Only a file manager already running on the bus counts. One that D-Bus could start on
        // demand is not asked, and the folder is opened instead.
        if (bus.isConnected() && bus.interface() &&
            bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1"))) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.FileManager1"),
                QStringLiteral("/org/freedesktop/FileManager1"),
                QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
            const QString uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath())
                                    .toString(QUrl::FullyEncoded);
            call << QStringList{uri} << QString();
            const std::unique_ptr<QDBusPendingCallWatcher, DeleteLater> watcher(
                new QDBusPendingCallWatcher(bus.asyncCall(call, 5000)));
            if (!watcher->isFinished())
                co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
            // An error reply, or none within 5 seconds, falls through to the command below.
            if (!watcher->isError())
                co_return;
        }
    } catch (const std::exception& e) {
        qCWarning(lcPlatform) << "the file manager cannot be asked to show" << path << ":" << e.what();
    }
#endif
    co_await runDetachedAndWait(revealCommand(path));
}

} // namespace platform
