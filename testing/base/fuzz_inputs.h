#pragma once
// Inputs of the fuzz replays: files named on the command line, folders read in name order.
#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStringList>

namespace testing_support {

// The file's bytes; empty when it cannot be read.
inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The path itself, or the files of a folder in name order (dot files left out).
inline QStringList filesOf(const QString& path)
{
    if (!QFileInfo(path).isDir()) return {path};
    QStringList files;
    for (const QFileInfo& f : QDir(path).entryInfoList(QDir::Files, QDir::Name)) files << f.filePath();
    return files;
}

}  // namespace testing_support
