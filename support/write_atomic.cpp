#include "support/write_atomic.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cstdio>
#include <unistd.h>
#endif

namespace support {

static bool fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

bool replaceFile(const QString& from, const QString& to, QString* error)
{
#ifdef Q_OS_WIN
    const bool moved = MoveFileExW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(from).utf16()),
                                   reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(to).utf16()),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
#else
    const bool moved = std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
    return moved || fail(error, QStringLiteral("cannot replace %1").arg(to));
}

bool writeAtomic(const QString& path, const QByteArray& data, QString* error)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return fail(error, QStringLiteral("cannot create folder %1").arg(info.absolutePath()));
    const QString tmp = path + QStringLiteral(".tmp");
    QFile file(tmp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(error, file.errorString());
    const bool written = file.write(data) == data.size() && file.flush();
#ifndef Q_OS_WIN
    if (written)
        ::fsync(file.handle());
#endif
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        const QString why = file.errorString();
        QFile::remove(tmp);
        return fail(error, why);
    }
    if (!replaceFile(tmp, path)) {
        QFile::remove(tmp);
        return fail(error, QStringLiteral("cannot replace %1").arg(path));
    }
    return true;
}

bool writeAtomic(const QString& path, const QString& text, QString* error)
{
    return writeAtomic(path, text.toUtf8(), error);
}

} // namespace support
