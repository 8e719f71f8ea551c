/*
 * Supplies the platform's search-path rules and, on top of them, finds programs and starts them
 * detached. The separator, the suffixes and the filter for absolute entries also serve
 * lookUpProgram, to which findProgram hands bare names. startDetachedQuietly accepts only a full
 * path, so a caller gets one from findProgram or systemProgram first. The process environment is
 * read anew on each call, not cached.
 */
#include "app/core/platform/path_list.h"

#include "app/core/platform/program_lookup.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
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
        // Folder names that do not start with a number after the optional "v" give a null version
        // and are skipped. Versions compare by number, so v20.1.0 beats v9.9.0, which text order
        // would put last.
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
    // The empty suffix comes last and lets a name that already has its extension match: "node.exe"
    // is tried as "node.exe.exe" and so on before it is tried as it stands.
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
    // The node that the environment names goes ahead of the newest installed one. When both are
    // the same folder it is listed twice, as duplicates are not removed here.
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
    // With an empty home these would become folders at the root, such as /.local/bin.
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

QString systemProgram(const QString& name)
{
#ifdef Q_OS_WIN
    QString root = qEnvironmentVariable("SystemRoot").trimmed();
    // A relative root would make the result depend on the working folder, so it is replaced just
    // like an unset one.
    if (root.isEmpty() || QDir::isRelativePath(root))
        root = QStringLiteral("C:\\Windows");
    const QString file = name + QStringLiteral(".exe");
    const QDir dir(root);
    // With the root C:\Windows, "explorer" gives C:\Windows\explorer.exe and "cmd" gives
    // C:\Windows\System32\cmd.exe.
    return QDir::toNativeSeparators(name == u"explorer" ? dir.filePath(file)
                                                       : dir.filePath(QStringLiteral("System32/") + file));
#else
    return QStringLiteral("/bin/") + name;
#endif
}

QStringList absoluteEntries(const QString& searchPath)
{
    QStringList out;
    for (const QString& raw : searchPath.split(pathListSeparator(), Qt::SkipEmptyParts)) {
        const QString entry = raw.trimmed();
        // On Unix ".:/usr/bin::node_modules/.bin" comes out as /usr/bin alone; the empty part was
        // already dropped by the split.
        if (!entry.isEmpty() && QDir::isAbsolutePath(entry))
            out << entry;
    }
    return out;
}

QProcessEnvironment environmentWithFullPaths()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The variable is often spelled "Path" on Windows, so the match ignores case and the value
    // goes back under the key's own spelling. keys() returns a separate list, so inserting inside
    // the loop does not disturb it.
    for (const QString& key : environment.keys())
        if (key.toUpper() == u"PATH")
            environment.insert(key, absoluteEntries(environment.value(key)).join(pathListSeparator()));
    return environment;
}

QString findProgram(const QString& name)
{
    if (QDir::isAbsolutePath(name))
        return QFileInfo(name).isFile() ? name : QString();
    // A relative path with a folder part would depend on the working folder, so it counts as not
    // found.
    if (name.contains(u'/') || name.contains(u'\\'))
        return {};
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString searchPath = environment.value(QStringLiteral("PATH"));
    // The other spelling is used only when PATH is absent, not when it is set but empty.
    if (!environment.contains(QStringLiteral("PATH")))
        searchPath = environment.value(QStringLiteral("Path"));
    return lookUpProgram(name, searchPath);
}

bool startDetachedQuietly(const QString& program, const QStringList& arguments)
{
    if (!QDir::isAbsolutePath(program))
        return false;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(QDir::tempPath());
    process.setProcessEnvironment(environmentWithFullPaths());
    // With its streams on the null device the child gets end of file when it reads input, and its
    // output does not mix with this program's.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // True means only that the program started; how it ends is not seen here.
    return process.startDetached();
}

bool isProgramFile(const QString& path)
{
    const QFileInfo info(path);
#ifdef Q_OS_WIN
    return info.isFile();
#else
    // Folders usually carry the execute permission too, so both tests are needed.
    return info.isFile() && info.isExecutable();
#endif
}

} // namespace platform
