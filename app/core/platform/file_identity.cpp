/*
 * Reads a volume number and a file number for a path from the file system, so paths can be
 * compared by what they reach and not by spelling. The two public functions differ only in whether
 * a link at the end of the path is followed.
 */
#include "app/core/platform/file_identity.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <QFile>
#include <sys/stat.h>
#endif

namespace platform {

#ifdef Q_OS_WIN

namespace {

std::optional<FileIdentity> identityOf(const QString& path, DWORD flags)
{
    // Access 0 is enough to query attributes, and full sharing lets other programs keep the file
    // open. FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder.
    const HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!ok)
        return std::nullopt;
    // The index comes in two halves: high 1 and low 5 give 0x100000005.
    return FileIdentity{info.dwVolumeSerialNumber, (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

} // namespace

std::optional<FileIdentity> fileIdentity(const QString& path)
{
    return identityOf(path, FILE_FLAG_OPEN_REPARSE_POINT);
}

std::optional<FileIdentity> folderIdentity(const QString& path)
{
    return identityOf(path, 0);
}

#else

std::optional<FileIdentity> fileIdentity(const QString& path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileIdentity{quint64(st.st_dev), quint64(st.st_ino)};
}

std::optional<FileIdentity> folderIdentity(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileIdentity{quint64(st.st_dev), quint64(st.st_ino)};
}

#endif

} // namespace platform
