#pragma once
// Reading a device that may never end (a pipe, standard input) up to a cap.
#include <QByteArray>
#include <QIODevice>

namespace support {

// At most `limit` + 1 bytes of `device`, read until its end (a pipe gives what it has at each
// read): more than `limit` bytes back means the input is over the cap.
inline QByteArray readUpTo(QIODevice& device, qint64 limit)
{
    QByteArray bytes;
    while (bytes.size() <= limit) {
        const QByteArray chunk = device.read(limit + 1 - bytes.size());
        if (chunk.isEmpty())
            break;
        bytes += chunk;
    }
    return bytes;
}

} // namespace support
