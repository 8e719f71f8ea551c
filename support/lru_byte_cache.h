#pragma once
// `LruByteCache<Key, Value>`: values by key in order of use, the least recently used first,
// each with the bytes it holds. A lookup makes its entry the newest. `add` puts a value in as
// the newest (in place of one of the same key) and then drops the oldest entries while the
// cache holds more than `maxEntries` entries or more than `maxBytes` bytes — but with
// `keepNewest` the byte limit never drops the last one left, so a value larger than the
// limit stays alone.
//
//   support::LruByteCache<QString, QImage> images({.maxBytes = 32 << 20, .maxEntries = 32});
//   if (const QImage* image = images.find(address)) …
//   images.add(address, image, image.sizeInBytes());
//
// Not thread-safe; `add` gives null when the new value was dropped at once.
#include <QtGlobal>

#include <climits>
#include <functional>
#include <list>
#include <unordered_map>

namespace support {

template <class Key, class Value, class Hash = std::hash<Key>>
class LruByteCache {
public:
    struct Limits {
        qint64 maxBytes = 0;
        int maxEntries = INT_MAX;
        bool keepNewest = true;
    };

    explicit LruByteCache(Limits limits) : _limits(limits) {}

    // The value of `key`, now the newest; null when there is none.
    Value* find(const Key& key)
    {
        const auto it = _index.find(key);
        if (it == _index.end())
            return nullptr;
        _entries.splice(_entries.end(), _entries, it->second);
        return &it->second->value;
    }
    bool contains(const Key& key) const { return _index.count(key) > 0; }

    Value* add(Key key, Value value, qint64 bytes)
    {
        erase(key);
        _entries.push_back({std::move(key), std::move(value), bytes});
        _index.emplace(_entries.back().key, std::prev(_entries.end()));
        _bytes += bytes;
        while (!_entries.empty() && (qint64(_entries.size()) > _limits.maxEntries ||
                                     (_bytes > _limits.maxBytes && (_entries.size() > 1 || !_limits.keepNewest))))
            eraseEntry(_entries.begin());
        return _entries.empty() ? nullptr : &_entries.back().value;
    }

    void erase(const Key& key)
    {
        if (const auto it = _index.find(key); it != _index.end())
            eraseEntry(it->second);
    }
    // Drops the entries whose key `drop` holds true.
    template <class Drop>
    void eraseIf(Drop drop)
    {
        for (auto it = _entries.begin(); it != _entries.end();)
            if (drop(it->key))
                eraseEntry(it++);
            else
                ++it;
    }
    void clear()
    {
        _index.clear();
        _entries.clear();
        _bytes = 0;
    }

    int size() const { return int(_entries.size()); }
    qint64 bytes() const { return _bytes; }

private:
    struct Entry {
        Key key;
        Value value;
        qint64 bytes = 0;
    };
    using Iterator = typename std::list<Entry>::iterator;

    void eraseEntry(Iterator entry)
    {
        _bytes -= entry->bytes;
        _index.erase(entry->key);
        _entries.erase(entry);
    }

    Limits _limits;
    std::list<Entry> _entries;  // the least recently used first
    std::unordered_map<Key, Iterator, Hash> _index;
    qint64 _bytes = 0;
};

}  // namespace support
