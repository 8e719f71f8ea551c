#pragma once
// A read-only map from command text to a value that keeps insertion order.
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>

#include <utility>

namespace orin {

template <typename V>
class OrderedTable {
public:
    using Entry = std::pair<QString, V>;

    // Stores a value; a key already present keeps its position and takes the new value.
    void put(const QString& key, V value)
    {
        if (auto it = _index.constFind(key); it != _index.constEnd()) {
            _entries[*it].second = std::move(value);
            return;
        }
        _index.insert(key, _entries.size());
        _entries.append(Entry(key, std::move(value)));
    }

    // Stores a value unless the key is one of the first `fixed` entries, which keep theirs.
    void putAfter(qsizetype fixed, const QString& key, V value)
    {
        if (auto it = _index.constFind(key); it != _index.constEnd() && *it < fixed)
            return;
        put(key, std::move(value));
    }

    const V* find(QStringView key) const
    {
        // The key's own units stand in for a string: a lookup copies and allocates nothing.
        const auto it = _index.constFind(QString::fromRawData(key.data(), key.size()));
        return it == _index.constEnd() ? nullptr : &_entries[*it].second;
    }
    bool contains(QStringView key) const { return find(key) != nullptr; }
    qsizetype size() const { return _entries.size(); }
    const Entry& at(qsizetype i) const { return _entries[i]; }
    auto begin() const { return _entries.cbegin(); }
    auto end() const { return _entries.cend(); }

private:
    QList<Entry> _entries;
    QHash<QString, qsizetype> _index;
};

}  // namespace orin
