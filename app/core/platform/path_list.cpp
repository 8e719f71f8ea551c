#include "app/core/platform/path_list.h"

#include <QFileInfo>

namespace platform {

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
    Q_UNUSED(environment);
    if (!home.isEmpty()) {
        dirs << home + QStringLiteral("/.local/bin");
        dirs << home + QStringLiteral("/.npm-global/bin");
    }
    dirs << QStringLiteral("/usr/local/bin");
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
