#include "app/core/platform/path_list.h"

#include <QDir>
#include <QFileInfo>
#include <QVersionNumber>

namespace platform {

#ifndef Q_OS_WIN
namespace {

// The bin folder of the newest node that nvm installed under `nvmDir`; empty when none.
QString newestNvmNode(const QString& nvmDir)
{
    const QDir versions(nvmDir + QStringLiteral("/versions/node"));
    QString best;
    QVersionNumber bestVersion;
    for (const QString& name : versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QVersionNumber version = QVersionNumber::fromString(name.startsWith(u'v') ? name.mid(1) : name);
        if (!version.isNull() && (best.isEmpty() || version > bestVersion)) {
            best = name;
            bestVersion = version;
        }
    }
    return best.isEmpty() ? QString() : versions.filePath(best) + QStringLiteral("/bin");
}

} // namespace
#endif

QString pathListSeparator()
{
#ifdef Q_OS_WIN
    return QStringLiteral(";");
#else
    return QStringLiteral(":");
#endif
}

QStringList programSuffixes()
{
#ifdef Q_OS_WIN
    return {QStringLiteral(".exe"), QStringLiteral(".cmd"), QStringLiteral(".bat"),
            QStringLiteral(".ps1"), QString()};
#else
    return {QString()};
#endif
}

QStringList usualInstallDirs(const QString& home, const QProcessEnvironment& environment)
{
    QStringList dirs;
#ifdef Q_OS_WIN
    const QString appData = environment.value(QStringLiteral("APPDATA"));
    if (!appData.isEmpty())
        dirs << appData + QStringLiteral("\\npm");
    dirs << home + QStringLiteral("\\.local\\bin");
    QString programFiles = environment.value(QStringLiteral("ProgramFiles"));
    if (!environment.contains(QStringLiteral("ProgramFiles")))
        programFiles = QStringLiteral("C:\\Program Files");
    dirs << programFiles + QStringLiteral("\\nodejs");
    dirs << programFiles + QStringLiteral("\\ffmpeg\\bin");
    const QString localAppData = environment.value(QStringLiteral("LOCALAPPDATA"));
    if (!localAppData.isEmpty())
        dirs << localAppData + QStringLiteral("\\Microsoft\\WinGet\\Links");
    dirs << home + QStringLiteral("\\.lmstudio\\bin");
#else
    // A program started from the desktop does not get the PATH that nvm and volta set up
    // in shell start-up files: their folders are added here.
    const QString nvmBin = environment.value(QStringLiteral("NVM_BIN"));
    if (!nvmBin.isEmpty())
        dirs << nvmBin;
    QString nvmDir = environment.value(QStringLiteral("NVM_DIR"));
    if (nvmDir.isEmpty() && !home.isEmpty())
        nvmDir = home + QStringLiteral("/.nvm");
    if (!nvmDir.isEmpty())
        if (const QString newest = newestNvmNode(nvmDir); !newest.isEmpty())
            dirs << newest;
    QString volta = environment.value(QStringLiteral("VOLTA_HOME"));
    if (volta.isEmpty() && !home.isEmpty())
        volta = home + QStringLiteral("/.volta");
    if (!volta.isEmpty())
        dirs << volta + QStringLiteral("/bin");
    if (!home.isEmpty()) {
        dirs << home + QStringLiteral("/.local/bin");
        dirs << home + QStringLiteral("/.npm-global/bin");
    }
    dirs << QStringLiteral("/usr/local/bin");
    dirs << QStringLiteral("/snap/bin");
    if (!home.isEmpty())
        dirs << home + QStringLiteral("/.lmstudio/bin");
#endif
    return dirs;
}

bool isProgramFile(const QString& path)
{
    const QFileInfo info(path);
#ifdef Q_OS_WIN
    return info.isFile();
#else
    return info.isFile() && info.isExecutable();
#endif
}

} // namespace platform
