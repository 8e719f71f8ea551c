/*
 * Joins byte arrays and file ranges into one device that reads as a single stream. Adding a piece
 * only records where it starts in the whole; open() then opens the files, and readData() finds the
 * piece holding _at and reads from it. Files have to be added before open(), since a piece without
 * an open file fails its read.
 */
#include "app/services/net/upload_body.h"

#include "support/link_guard.h"

#include <QFile>
#include <QFileInfo>
#include <cstring>

namespace net {

UploadBody::UploadBody() = default;
UploadBody::~UploadBody() = default;

void UploadBody::addBytes(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    Piece piece;
    piece.start = _total;
    piece.size = bytes.size();
    piece.bytes = bytes;
    _pieces << piece;
    _total += piece.size;
}

void UploadBody::addFile(const QString& path, qint64 offset, qint64 size)
{
    Piece piece;
    piece.start = _total;
    piece.size = size;
    piece.path = path;
    piece.fileOffset = offset;
    _pieces << piece;
    _total += size;
}

bool UploadBody::open(OpenMode mode)
{
    for (Piece& piece : _pieces) {
        // An empty file piece needs no handle: readData() steps over pieces of size zero.
        if (piece.path.isEmpty() || piece.size == 0)
            continue;
        // Opened unbuffered (the pieces are read in the sizes the network asks for), only
        // as a regular file and never through a link at its name; its folder is the
        // caller's to check.
        QString error;
        std::unique_ptr<QFile> file = support::openInside(QFileInfo(piece.path).absolutePath(), piece.path, &error);
        if (!file) {
            setErrorString(error); // names the file and why, in the interface's language
            return false;
        }
        piece.file = std::move(file);
    }
    _at = 0;
    return QIODevice::open(mode | QIODevice::Unbuffered);
}

bool UploadBody::seek(qint64 pos)
{
    if (pos < 0 || pos > _total)
        return false;
    _at = pos;
    return QIODevice::seek(pos);
}

void UploadBody::close()
{
    for (Piece& piece : _pieces)
        piece.file.reset();
    QIODevice::close();
}

qint64 UploadBody::readData(char* data, qint64 maxSize)
{
    const qint64 at = _at;
    if (at >= _total)
        return -1;
    for (const Piece& piece : _pieces) {
        // Pieces lie end to end in order, so the first one ending beyond `at` holds it.
        if (at >= piece.start + piece.size)
            continue;
        const qint64 inside = at - piece.start;
        // A read stops at its piece's end, so fewer bytes than asked for is normal and the next
        // call goes on in the following piece.
        const qint64 count = qMin(maxSize, piece.size - inside);
        if (piece.path.isEmpty()) {
            std::memcpy(data, piece.bytes.constData() + inside, size_t(count));
            _at += count;
            return count;
        }
        // With 10 bytes in memory, then a file piece from offset 50, position 30 is 20 inside the
        // piece and 70 in the file.
        const qint64 filePos = piece.fileOffset + inside;
        if (!piece.file || (piece.file->pos() != filePos && !piece.file->seek(filePos)))
            return -1;
        const qint64 got = piece.file->read(data, count);
        // The file gave less than its recorded size, so the read fails instead of passing for the
        // end of the body.
        if (got <= 0) {
            setErrorString(QStringLiteral("%1 ended early").arg(piece.path));
            return -1;
        }
        _at += got;
        return got;
    }
    return -1;
}

} // namespace net
