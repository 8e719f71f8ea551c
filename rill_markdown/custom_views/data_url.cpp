#include "rill_markdown/custom_views/data_url.h"

#include <QUrl>

#include <QHash>

#include <list>

namespace rill {

namespace {

struct DataUrlCache {
    std::list<std::pair<QString, QByteArray>> entries; // least recently used first
    QHash<QString, std::list<std::pair<QString, QByteArray>>::iterator> index;
    qint64 total = 0;

    void evict()
    {
        while (int(entries.size()) > dataUrlCache::kMaxEntries
               || (total > dataUrlCache::kMaxBytes && entries.size() > 1)) {
            total -= entries.front().second.size();
            index.remove(entries.front().first);
            entries.pop_front();
        }
    }
};

DataUrlCache& cache()
{
    static DataUrlCache c;
    return c;
}

// The content of "data:[<type>][;base64],<data>"; the type lower-cased.
QByteArray decodeImageDataUrl(const QString& address)
{
    const qsizetype comma = address.indexOf(u',');
    if (comma < 0)
        return {};
    QStringList params = address.mid(5, comma - 5).split(u';');
    bool base64 = false;
    if (params.size() > 1 && params.last().trimmed().compare(u"base64", Qt::CaseInsensitive) == 0) {
        base64 = true;
        params.removeLast();
    }
    const QString type = params.first().trimmed().toLower();
    if (!type.startsWith(u"image/"))
        return {};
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
    DataUrlCache& c = cache();
    if (auto found = c.index.constFind(address); found != c.index.constEnd()) {
        const auto entry = found.value();
        c.entries.splice(c.entries.end(), c.entries, entry);
        return entry->second;
    }
    const QByteArray bytes = decodeImageDataUrl(address);
    c.entries.emplace_back(address, bytes);
    c.index[address] = std::prev(c.entries.end());
    c.total += bytes.size();
    c.evict();
    return bytes;
}

namespace dataUrlCache {
int size() { return int(cache().entries.size()); }
qint64 totalBytes() { return cache().total; }
bool contains(const QString& address) { return cache().index.contains(address); }
void clear()
{
    cache() = DataUrlCache();
}
} // namespace dataUrlCache

} // namespace rill
