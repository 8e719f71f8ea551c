#pragma once
// An ordered map of texts: keys are unique and keep their first insertion order. Look-ups
// are hashed, so a map filled from outside data with many keys costs time linear in them.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

namespace models {

class TextMap {
public:
    using Entry = std::pair<QString, QString>;

    TextMap() = default;
    TextMap(std::initializer_list<Entry> entries);

    bool isEmpty() const { return _entries.isEmpty(); }
    qsizetype size() const { return _entries.size(); }
    bool contains(const QString& key) const { return indexOf(key) >= 0; }
    // The value of the key, or the fallback when it has none.
    QString value(const QString& key, const QString& fallback = {}) const;
    // Replaces the value of an existing key in place, or appends the key.
    void set(const QString& key, const QString& value);
    void remove(const QString& key);
    QStringList keys() const;

    const QList<Entry>& entries() const { return _entries; }
    QList<Entry>::const_iterator begin() const { return _entries.begin(); }
    QList<Entry>::const_iterator end() const { return _entries.end(); }

    bool operator==(const TextMap&) const = default;

private:
    qsizetype indexOf(const QString& key) const { return _index.value(key, -1); }
    QList<Entry> _entries;
    QHash<QString, qsizetype> _index; // key -> position in _entries
};

} // namespace models
