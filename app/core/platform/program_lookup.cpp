/*
 * Looks up bare program names on a search path while passing over registered product folders. The
 * register is one list for the whole process, guarded by a mutex; lookups work on a copy of it, so
 * a change reaches only those that take their copy later. Paths are compared both as cleaned
 * spelling and as real path, so a link leading into a product folder counts as inside it.
 */
#include "app/core/platform/program_lookup.h"

#include "app/core/platform/path_list.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>

namespace platform {

namespace {

struct Noted {
    QMutex lock;
    QStringList folders;
};

Noted& noted()
{
    static Noted n;
    return n;
}

Qt::CaseSensitivity pathCase()
{
    // The list separator tells the platform: ";" means Windows, where paths are compared without
    // regard to case.
    return pathListSeparator() == u";" ? Qt::CaseInsensitive : Qt::CaseSensitive;
}

// The spelling and the real path of `path`, "/" separated.
QStringList formsOf(const QString& path)
{
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(path));
    // Empty when nothing exists at `path`; then the cleaned spelling is the only form.
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.isEmpty() || real == clean ? QStringList{clean} : QStringList{clean, real};
}

bool within(const QString& path, const QStringList& folders)
{
    const Qt::CaseSensitivity cs = pathCase();
    for (const QString& form : formsOf(path))
        for (const QString& folder : folders) {
            if (folder.isEmpty())
                continue;
            // The closing slash keeps the match to whole folder names: /opt/app covers
            // /opt/app/bin but not /opt/apple.
            const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
            if (form.compare(folder, cs) == 0 || form.startsWith(prefix, cs))
                return true;
        }
    return false;
}

QStringList allForms(const QStringList& folders)
{
    QStringList out;
    for (const QString& folder : folders)
        if (!folder.isEmpty())
            out << formsOf(folder);
    return out;
}

} // namespace

void addProductFolder(const QString& folder)
{
    if (folder.isEmpty())
        return;
    Noted& n = noted();
    const QMutexLocker locker(&n.lock);
    // Additions are not counted: a folder added twice is stored once, and one forgetProductFolder
    // removes it.
    for (const QString& form : formsOf(folder))
        if (!n.folders.contains(form))
            n.folders << form;
}

void forgetProductFolder(const QString& folder)
{
    Noted& n = noted();
    const QMutexLocker locker(&n.lock);
    for (const QString& form : formsOf(folder))
        n.folders.removeAll(form);
}

QStringList productFolders()
{
    Noted& n = noted();
    const QMutexLocker locker(&n.lock);
    return n.folders;
}

QString entriesOutside(const QString& searchPath, const QStringList& folders, const QStringList& own)
{
    const QStringList outer = allForms(folders);
    QStringList kept;
    // An entry listed in `own` stays even inside `folders`, but only when spelled exactly as
    // there, since this comparison does not use formsOf.
    for (const QString& entry : absoluteEntries(searchPath))
        if (own.contains(entry) || !within(entry, outer))
            kept << entry;
    return kept.join(pathListSeparator());
}

bool insideProductFolder(const QString& path)
{
    return within(path, productFolders());
}

QString lookUpProgram(const QString& name, const QString& searchPath)
{
    if (name.isEmpty())
        return {};
    // A name with a separator is not searched for; a relative one is resolved against the current
    // folder.
    if (name.contains(u'/') || name.contains(u'\\')) {
        const QFileInfo info(name);
        return info.isFile() ? QDir::toNativeSeparators(info.absoluteFilePath()) : QString();
    }
    const QStringList suffixes = programSuffixes();
    // Folder order outranks suffix order: on Windows a tool.ps1 in the first folder wins over a
    // tool.exe in the second.
    for (const QString& entry : absoluteEntries(entriesOutside(searchPath, productFolders())))
        for (const QString& suffix : suffixes)
            if (const QString candidate = QDir(entry).filePath(name + suffix); isProgramFile(candidate))
                return QDir::toNativeSeparators(candidate);
    return {};
}

} // namespace platform
