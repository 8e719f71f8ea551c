#pragma once
// What a file held when an editor read or wrote it, to tell later whether someone else
// (the agent, another program, a second window) changed it since.
#include <QByteArray>
#include <QString>

namespace support {

struct FileStamp {
    enum class Kind { missing, link, other, file };
    Kind kind = Kind::missing;
    QByteArray hash; // of the bytes, for a regular file; stamps compare within one process

    // Of what stands at `path` now: a link is not followed and nothing but a regular file
    // is opened (a FIFO would block the reader); with `root`, only as readStamped reaches it
    // from there (a file it refuses is stamped by its size and time, unread).
    static FileStamp of(const QString& path, const QString& root = {});
    // Of a regular file holding `bytes` (what the editor read or wrote).
    static FileStamp ofBytes(const QByteArray& bytes);

    bool operator==(const FileStamp& other) const = default;
};

// The bytes of the regular file at `path`, read whole when it is one of at most `cap`
// bytes; false otherwise (missing, a link, not a regular file, too big, unreadable, or,
// with `root`, reached through a folder leading out of it), with `stamp` (when given)
// saying what stands there and `overCap` (when given) whether it was a file too big.
bool readStamped(const QString& path, qint64 cap, QByteArray* bytes, FileStamp* stamp = nullptr,
                 const QString& root = {}, bool* overCap = nullptr);

// Keeps `bytes` as a version of the file at `path`: written whole into the folder
// ".versions/<name without suffix>" beside it as "<local time>[-n].<suffix>", never
// leaving `root` (see writeAtomic). The kept file's path; empty, with `error` saying why,
// when it could not be written.
QString keepVersion(const QString& path, const QByteArray& bytes, const QString& root, QString* error = nullptr);

} // namespace support
