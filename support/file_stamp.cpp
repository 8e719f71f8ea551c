#include "support/file_stamp.h"

#include "support/link_guard.h"
#include "support/write_atomic.h"

#include <QHashFunctions>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace support {

namespace {

FileStamp::Kind kindAt(const QString& path)
{
    if (isLink(path))
        return FileStamp::Kind::link;
    const QFileInfo info(path);
    if (!info.exists())
        return FileStamp::Kind::missing;
    return info.isFile() ? FileStamp::Kind::file : FileStamp::Kind::other;
}

// Files above this are stamped by their size and time: an editor's file is far smaller.
constexpr qint64 hashCap = 64 << 20;

} // namespace

FileStamp FileStamp::ofBytes(const QByteArray& bytes)
{
    // Keyed by this process's random seed, in two halves: nobody outside can make two
    // contents meet, and a plan of many megabytes is stamped in a few milliseconds.
    const size_t seed = QHashSeed::globalSeed();
    const quint64 halves[2] = {quint64(qHash(QByteArrayView(bytes), seed)),
                               quint64(qHash(QByteArrayView(bytes), seed ^ 0x9e3779b97f4a7c15ull))};
    return {Kind::file, QByteArray(reinterpret_cast<const char*>(halves), sizeof halves)};
}

FileStamp FileStamp::of(const QString& path, const QString& root)
{
    QByteArray bytes;
    FileStamp stamp;
    if (readStamped(path, hashCap, &bytes, &stamp, root) || stamp.kind != Kind::file)
        return stamp;
    const QFileInfo info(path);
    stamp.hash = QByteArray::number(info.size()) + ':' +
                 QByteArray::number(info.lastModified().toMSecsSinceEpoch());
    return stamp;
}

bool readStamped(const QString& path, qint64 cap, QByteArray* bytes, FileStamp* stamp, const QString& root,
                 bool* tooBig)
{
    if (tooBig)
        *tooBig = false;
    const FileStamp::Kind kind = kindAt(path);
    if (stamp)
        *stamp = {kind, {}};
    if (kind != FileStamp::Kind::file)
        return false;
    // Read as the guarded door reads: a link or a FIFO put at the name since is refused.
    bool overCap = false;
    std::optional<QByteArray> read =
        readInside(root.isEmpty() ? QFileInfo(path).absolutePath() : root, path, cap, nullptr, &overCap);
    if (!read) {
        if (tooBig)
            *tooBig = overCap;
        if (stamp && !overCap)
            stamp->kind = kindAt(path);
        return false;
    }
    *bytes = std::move(*read);
    if (stamp)
        *stamp = FileStamp::ofBytes(*bytes);
    return true;
}

QString keepVersion(const QString& path, const QByteArray& bytes, const QString& root, QString* error)
{
    const QFileInfo info(path);
    const QDir folder(info.dir().filePath(QStringLiteral(".versions/") + info.completeBaseName()));
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    QString kept = folder.filePath(stamp + suffix);
    for (int n = 2; QFileInfo::exists(kept) || isLink(kept); ++n)
        kept = folder.filePath(stamp + u'-' + QString::number(n) + suffix);
    if (!writeAtomic(kept, bytes, error, root))
        return {};
    return kept;
}

} // namespace support
