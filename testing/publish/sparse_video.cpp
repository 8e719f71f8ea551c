/*
 * Writes large test files that are mostly unwritten space, and hashes any byte range of a file
 * piece by piece.
 */
#include "testing/publish/sparse_video.h"

#include <QCryptographicHash>
#include <QFile>

namespace publish_testing {

QString sparseVideo(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !file.resize(size))
        return path;
    char mark = 'A';
    for (const qint64 at : {qint64(0), size / 3, size - 8}) {
        // A mark that would not fit is skipped: size 10 gives A at 0 and B at 2, size 4 gives
        // none.
        if (at < 0 || at + 8 > size)
            continue;
        file.seek(at);
        file.write(QByteArray(8, mark++));
    }
    return path;
}

QByteArray sha256Of(const QString& path, qint64 offset, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray buffer;
    for (qint64 left = size; left > 0;) {
        buffer = file.read(qMin<qint64>(left, 1 << 20));
        // A range that runs past the end of the file gives an empty digest, not one of the shorter
        // part.
        if (buffer.isEmpty())
            return {};
        hash.addData(buffer);
        left -= buffer.size();
    }
    return hash.result().toHex();
}

} // namespace publish_testing
