#pragma once
// Large files for the upload benchmarks that cost nothing to make, and a read that puts
// them in the page cache, so every timed sender starts from the same state: the first
// reader of a sparse file pays the kernel's zero-filling of its cache pages.
#include <QFile>
#include <QString>

// A sparse file of `size` bytes; false when it cannot be made.
inline bool makeSparseFile(const QString& path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

// Reads the file once, discarding what it reads.
inline void readThrough(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return;
    QByteArray piece(4 << 20, Qt::Uninitialized);
    while (file.read(piece.data(), piece.size()) > 0) {
    }
}
