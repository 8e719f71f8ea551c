#include "app/services/promo/media/tools_installer.h"

#include "app/core/app_settings.h"
#include "app/core/data_folder.h"
#include "app/core/child_process.h"
#include "app/core/shell_env.h"
#include "support/link_guard.h"
#include "support/write_atomic.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace core;

namespace promo {

namespace {

constexpr char kNoNode[] = "node not found \xe2\x80\x94 install it (Clipforge \xe2\x86\x92 Components)";

#ifndef Q_OS_WIN
// A POSIX wrapper that runs `script` (relative to it) with `first` before the arguments it
// is given, by node's full path found at install; without one it says so in the components
// check's words and exits 127.
QByteArray shellWrapper(const QString& node, const char* script, const char* first = "")
{
    if (node.isEmpty())
        return QByteArray("#!/bin/sh\necho '") + kNoNode + "' >&2\nexit 127\n";
    QByteArray quoted = node.toUtf8();
    quoted.replace("'", "'\\''");
    return "#!/bin/sh\nexec '" + quoted + "' \"$(dirname \"$0\")/" + script + "\"" + first + " \"$@\"\n";
}
#else
// The Windows form: cmd looks a bare name up in the working folder first, so node goes by
// its full path here too.
QByteArray cmdWrapper(const QString& node, const char* script, const char* first = "")
{
    if (node.isEmpty())
        return QByteArray("@echo ") + kNoNode + " 1>&2\r\n@exit /b 127\r\n";
    QByteArray path = QDir::toNativeSeparators(node).toUtf8();
    path.replace("%", "%%");
    return "@\"" + path + "\" \"%~dp0" + script + "\"" + first + " %*\r\n";
}
#endif

bool readAsset(const QString& name, QByteArray& out, QString* error)
{
    QFile file(QStringLiteral(":/assets/tools/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read the asset %1: %2").arg(name, file.errorString());
        return false;
    }
    out = file.readAll();
    return true;
}

constexpr QFile::Permissions runnable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                        | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                        | QFile::ExeOther;

// Writes one file unless it already holds `content`; a wrapper also gets its run bit.
bool keepCurrent(const QString& tools, const QString& path, const ToolsInstaller::ToolFile& tool, QString& error)
{
    // Read as the guarded door reads: a pipe planted there must not hold the start, and a
    // link (never written through) is not taken for the tool.
    const std::optional<QByteArray> existing = support::readInside(tools, path, qint64(tool.content.size()));
    const bool same = existing && *existing == tool.content;
    if (!same && !core::data_folder::write(path, tool.content, &error))
        return false;
    if (tool.executable && (QFileInfo(path).permissions() & runnable) != runnable
        && !QFile::setPermissions(path, QFileInfo(path).permissions() | runnable)) {
        error = QStringLiteral("cannot make %1 runnable").arg(QDir::toNativeSeparators(path));
        return false;
    }
    return true;
}

} // namespace

QString ToolsInstaller::dir()
{
    return QDir(AppSettings::instance().dataDir()).filePath(QStringLiteral("bin"));
}

QString ToolsInstaller::queueDir()
{
    return QDir(dir()).filePath(QStringLiteral("queue"));
}

QString ToolsInstaller::framegrabScript()
{
    return QDir(dir()).filePath(QStringLiteral("framegrab.mjs"));
}

QList<ToolsInstaller::ToolFile> ToolsInstaller::toolFiles(const QString& node, QString* error)
{
    QList<ToolFile> files;
    for (const char* name : {"framegrab.mjs", "cq.mjs", "cf.js", "brimstop.mjs"}) {
        QByteArray content;
        if (!readAsset(QString::fromLatin1(name), content, error))
            return {};
        files.append({QString::fromLatin1(name), content, false});
    }
    // The wrappers this platform's shell runs.
#ifdef Q_OS_WIN
    files.append({QStringLiteral("framegrab.cmd"), cmdWrapper(node, "framegrab.mjs"), false});
    files.append({QStringLiteral("cq.cmd"), cmdWrapper(node, "cq.mjs"), false});
    files.append({QStringLiteral("queue/ffmpeg.cmd"), cmdWrapper(node, "..\\cq.mjs", " ffmpeg-wrap"), false});
#else
    files.append({QStringLiteral("framegrab"), shellWrapper(node, "framegrab.mjs"), true});
    files.append({QStringLiteral("cq"), shellWrapper(node, "cq.mjs"), true});
    files.append({QStringLiteral("queue/ffmpeg"), shellWrapper(node, "../cq.mjs", " ffmpeg-wrap"), true});
#endif
    return files;
}

QCoro::Task<InstallResult> ToolsInstaller::install()
{
    const QString tools = dir();
    const QString queue = queueDir();
    QString error;
    bool ok = core::data_folder::make(queue, &error);
    // A substitute ffmpeg right in the tools folder would shadow the real one.
    const QString stray = QDir(tools).filePath(QStringLiteral("ffmpeg"));
    if (ok && QFileInfo(stray).isFile() && !QFile::remove(stray)) {
        ok = false;
        error = QStringLiteral("cannot delete %1").arg(QDir::toNativeSeparators(stray));
    }
    // Found before anything is written: the wrappers name it in full.
    const QString node = (co_await ShellEnv::which(QStringLiteral("node"))).value_or(QString());
    QList<ToolFile> files;
    if (ok) {
        files = toolFiles(node, &error);
        ok = !files.isEmpty();
    }
    for (const ToolFile& file : files) {
        if (!keepCurrent(tools, QDir(tools).filePath(file.path), file, error)) {
            ok = false;
            break;
        }
    }
    if (!ok)
        co_return InstallResult{false, error};
    ShellEnv::setToolsDirs(QDir::toNativeSeparators(tools), QDir::toNativeSeparators(queue));
    co_return InstallResult{true, {}};
}

QCoro::Task<void> ToolsInstaller::installAtStart()
{
    const InstallResult result = co_await install();
    if (!result.ok)
        qWarning().noquote() << "installing the node tools failed:" << result.error;
}

QCoro::Task<std::optional<QString>> ToolsInstaller::prepareBrowser()
{
    const std::optional<QString> node = co_await ShellEnv::which(QStringLiteral("node"));
    if (!node)
        co_return QStringLiteral("node not found");
    ChildSpec spec;
    spec.program = *node;
    spec.arguments = QStringList{framegrabScript(), QStringLiteral("prepare")};
    spec.workingDir = ShellEnv::quietDir();
    // npm by the full path found here (framegrab runs no bare name; without it, it refuses).
    const std::optional<QString> npm = co_await ShellEnv::which(QStringLiteral("npm"));
    spec.environment = ShellEnv::processEnvironment({{QStringLiteral("CF_NPM"), npm.value_or(QString())}});
    const ChildResult result = co_await ChildProcess::run(std::move(spec), prepareLimitMs);
    if (!result.started)
        co_return QStringLiteral("framegrab prepare: ") + result.error;
    if (result.timedOut)
        co_return QStringLiteral("framegrab prepare: time limit passed");
    co_return result.exitFailure(QStringLiteral("framegrab prepare"));
}

} // namespace promo
