/*
 * Turns the text of an image data URL into bytes and puts one process-wide cache in front of the
 * decoder. A request looks up the whole address first; on a miss the address is decoded and the
 * result goes to the cache whether or not it is empty.
 */
#include "rill_markdown/custom_views/data_url.h"

#include "support/lru_byte_cache.h"

#include <QStringList>

namespace rill {

namespace {

using DataUrlCache = support::LruByteCache<QString, QByteArray>;

DataUrlCache& cache()
{
    static DataUrlCache c({.maxBytes = dataUrlCache::kMaxBytes, .maxEntries = dataUrlCache::kMaxEntries});
    return c;
}

// The content of "data:[<type>][;base64],<data>"; the type lower-cased.
QByteArray decodeImageDataUrl(const QString& address)
{
    const qsizetype comma = address.indexOf(u',');
    if (comma < 0)
        return {};
    // The 5 skips "data:", whose presence is not checked here. In "data:image/png;base64,AAAA" the
    // comma is at 21, so 16 characters are taken: "image/png;base64".
    QStringList params = address.mid(5, comma - 5).split(u';');
    bool base64 = false;
    // Only a last parameter after the first counts as the flag, so the type itself is never
    // removed and first() below has an element.
    if (params.size() > 1 && params.last().trimmed().compare(u"base64", Qt::CaseInsensitive) == 0) {
        base64 = true;
        params.removeLast();
    }
    const QString type = params.first().trimmed().toLower();
    if (!type.startsWith(u"image/"))
        return {};
    // Percent escapes go first: the strict base64 decoder would reject the "%" of an escaped "%2B"
    // or "%3D".
    const QByteArray data = QByteArray::fromPercentEncoding(address.mid(comma + 1).toLatin1());
    if (!base64)
        return data;
    auto decoded = QByteArray::fromBase64Encoding(data, QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

} // namespace

bool _isDataUrl(const QString& address)
{
    return address.size() >= 6 && address.first(5).compare(u"data:", Qt::CaseInsensitive) == 0;
}

QByteArray _dataUrlBytes(const QString& address)
{
    if (const QByteArray* kept = cache().find(address))
        return *kept;
    const QByteArray bytes = decodeImageDataUrl(address);
    cache().add(address, bytes, bytes.size());
    return bytes;
}

namespace dataUrlCache {
int size() { return cache().size(); }
bool contains(const QString& address) { return cache().contains(address); }
void clear() { cache().clear(); }
} // namespace dataUrlCache

} // namespace rill
