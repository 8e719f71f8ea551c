/*
 * Keeps the pairs in a list, in insertion order, and a hash from each key to its position there.
 * Reads go through the hash into the list, so set and remove have to change both together.
 */
#include "app/models/text_map.h"

namespace models {

TextMap::TextMap(std::initializer_list<Entry> entries)
{
    // Goes through set, so a key given twice keeps its first place and takes the last value.
    for (const Entry& e : entries)
        set(e.first, e.second);
}

QString TextMap::value(const QString& key, const QString& fallback) const
{
    const qsizetype i = indexOf(key);
    return i < 0 ? fallback : _entries[i].second;
}

void TextMap::set(const QString& key, const QString& value)
{
    const qsizetype i = indexOf(key);
    if (i < 0) {
        // The size before the append is the position the new pair will get.
        _index.insert(key, _entries.size());
        _entries.append({key, value});
    } else {
        _entries[i].second = value;
    }
}

void TextMap::remove(const QString& key)
{
    const qsizetype i = indexOf(key);
    if (i < 0)
        return;
    _entries.removeAt(i);
    _index.remove(key);
    // Entries after the removed one moved down by one, so their positions are written anew; a
    // removal near the front therefore costs the most.
    for (qsizetype later = i; later < _entries.size(); ++later)
        _index[_entries[later].first] = later;
}

QStringList TextMap::keys() const
{
    QStringList out;
    out.reserve(_entries.size());
    for (const Entry& e : _entries)
        out.append(e.first);
    return out;
}

} // namespace models
