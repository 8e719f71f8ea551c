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

QByteArray shellWrapper(const char* target)
{
    return QByteArray("#!/bin/sh\nexec node \"$(dirname \"$0\")/") + target + "\" \"$@\"\n";
}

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

QList<ToolsInstaller::ToolFile> ToolsInstaller::toolFiles(QString* error)
{
    QList<ToolFile> files;
    for (const char* name : {"framegrab.mjs", "cq.mjs", "cf.js", "brimstop.mjs"}) {
        QByteArray content;
        if (!readAsset(QString::fromLatin1(name), content, error))
            return {};
        files.append({QString::fromLatin1(name), content, false});
    }
    files.append({QStringLiteral("framegrab"), shellWrapper("framegrab.mjs"), true});
    files.append({QStringLiteral("cq"), shellWrapper("cq.mjs"), true});
    files.append({QStringLiteral("queue/ffmpeg"),
                  "#!/bin/sh\nexec node \"$(dirname \"$0\")/../cq.mjs\" ffmpeg-wrap \"$@\"\n", true});
    files.append({QStringLiteral("framegrab.cmd"), "@node \"%~dp0framegrab.mjs\" %*\r\n", false});
    files.append({QStringLiteral("cq.cmd"), "@node \"%~dp0cq.mjs\" %*\r\n", false});
    files.append({QStringLiteral("queue/ffmpeg.cmd"), "@node \"%~dp0..\\cq.mjs\" ffmpeg-wrap %*\r\n", false});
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
    QList<ToolFile> files;
    if (ok) {
        files = toolFiles(&error);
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
    spec.environment = ShellEnv::processEnvironment();
    const ChildResult result = co_await ChildProcess::run(std::move(spec), prepareLimitMs);
    if (!result.started)
        co_return QStringLiteral("framegrab prepare: ") + result.error;
    if (result.timedOut)
        co_return QStringLiteral("framegrab prepare: time limit passed");
    co_return result.exitFailure(QStringLiteral("framegrab prepare"));
}

} // namespace promo
