#pragma once
// Large test videos that cost nothing to make: sparse files with a few marks, so that a
// digest of any byte range tells whether the right bytes were sent.
#include <QByteArray>
#include <QString>

namespace publish_testing {

// Makes a sparse file of `size` bytes with marks at its start, a third of the way and its
// end; gives the path.
QString sparseVideo(const QString& path, qint64 size);
// Hex SHA-256 of `size` bytes of the file from `offset` (empty when it cannot be read).
QByteArray sha256Of(const QString& path, qint64 offset, qint64 size);

} // namespace publish_testing
