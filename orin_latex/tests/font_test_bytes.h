#pragma once
// Big-endian byte building for the font reader's tests: CFF INDEXes, charstrings and
// minimal sfnt files.
#include "testing/base/source_paths.h"

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QList>
#include <QtCore/QString>

#include <utility>

namespace orin::test {

struct Bytes {
    QByteArray data;
    Bytes& u8(int v) { data.append(char(v & 0xff)); return *this; }
    Bytes& u16(int v) { return u8(v >> 8).u8(v); }
    Bytes& u24(int v) { return u8(v >> 16).u16(v); }
    Bytes& u32(qint64 v) { return u16(int(v >> 16)).u16(int(v)); }
    Bytes& raw(const QByteArray& b) { data.append(b); return *this; }
    Bytes& tag(const char* t) { data.append(t, 4); return *this; }
    qsizetype size() const { return data.size(); }
};

// An INDEX with 4-byte offsets.
inline QByteArray cffIndex(const QList<QByteArray>& items, bool cff2 = false)
{
    Bytes b;
    if (cff2) b.u32(items.size());
    else b.u16(int(items.size()));
    if (items.isEmpty()) return b.data;
    b.u8(4);
    qint64 offset = 1;
    b.u32(offset);
    for (const QByteArray& item : items) b.u32(offset += item.size());
    for (const QByteArray& item : items) b.raw(item);
    return b.data;
}

// Charstring pieces: numbers (as 28 + int16, or 255 + 16.16 for fractions) and operators.
inline QByteArray cs(std::initializer_list<double> numbers, int op = -1, int escape = -1)
{
    Bytes b;
    for (double n : numbers) {
        if (n == int(n) && n >= -32768 && n <= 32767) b.u8(28).u16(int(n));
        else b.u8(255).u32(qint64(n * 65536));
    }
    if (op >= 0) b.u8(op);
    if (escape >= 0) b.u8(escape);
    return b.data;
}

// A font file of the given tables (tag, bytes), each 4-aligned.
inline QByteArray sfnt(const QList<std::pair<const char*, QByteArray>>& tables, const char* version = "OTTO")
{
    Bytes b;
    b.tag(version).u16(int(tables.size())).u16(0).u16(0).u16(0);
    qint64 offset = 12 + 16 * tables.size();
    QByteArray body;
    for (const auto& [tag, bytes] : tables) {
        b.tag(tag).u32(0).u32(offset + body.size()).u32(bytes.size());
        body += bytes;
        while (body.size() % 4) body += char(0);
    }
    return b.data + body;
}

inline QByteArray fixture(const QString& name)
{
    QFile file(testing_support::testDataDir() + QStringLiteral("/data/fonts/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace orin::test
