#pragma once
// Data URLs (RFC 2397) as image sources: the test, the decoder and the program-wide cache
// of decoded bytes (32 entries, 32 MiB unless a single entry is larger, least recently
// used first out).
#include <QByteArray>
#include <QString>

namespace rill {

// At least 6 characters and "data:" in any letter case first.
bool _isDataUrl(const QString& address);
// The decoded content of an `image/` data URL; empty for other types or on a fault.
QByteArray _dataUrlBytes(const QString& address);

namespace dataUrlCache {
inline constexpr int kMaxEntries = 32;
inline constexpr qint64 kMaxBytes = 32ll * 1024 * 1024;
int size();
bool contains(const QString& address);
void clear();
} // namespace dataUrlCache

} // namespace rill
