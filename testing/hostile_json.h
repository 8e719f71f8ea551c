#pragma once
// JSON values that stress a reader: nesting far past any limit, and objects with very many
// keys; with the work the JSON reader did while a call read them.
#include "support/json_reader.h"

#include <QByteArray>
#include <cstdio>
#include <functional>
#include <string_view>

namespace testing_support {

// `depth` arrays, one inside the other: [[[...]]].
inline QByteArray deepJson(int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); }

// An object of `keys` members {"k0":"v","k1":"v",...}.
inline QByteArray wideJson(int keys)
{
    QByteArray text;
    text.reserve(qsizetype(keys) * 14 + 2);
    text += '{';
    for (int i = 0; i < keys; ++i) {
        if (i)
            text += ',';
        text += "\"k" + QByteArray::number(i) + "\":\"v\"";
    }
    return text + '}';
}

// An object of `keys` members whose keys share the low bits of the standard library's string
// hash, as many bits as a hash index of twice as many slots as keys probes by: keys an
// attacker finds offline for an index without a secret seed. Found by trying "c0", "c1", ….
inline QByteArray collidingJson(int keys)
{
    int bits = 1;
    while ((1 << bits) < 2 * keys)
        ++bits;
    const size_t mask = (size_t(1) << bits) - 1;
    QByteArray text = "{";
    char name[24];
    for (qint64 i = 0, found = 0; found < keys; ++i) {
        const int length = std::snprintf(name, sizeof name, "c%lld", static_cast<long long>(i));
        if ((std::hash<std::string_view>{}(std::string_view(name, size_t(length))) & mask) != 0)
            continue;
        if (found++)
            text += ',';
        text += '"' + QByteArray(name, length) + "\":1";
    }
    return text + '}';
}

// The key look-ups the JSON reader made on this thread while `call` ran.
inline qint64 jsonKeyChecksOf(const std::function<void()>& call)
{
    const qint64 before = support::jsonReaderKeyChecks();
    call();
    return support::jsonReaderKeyChecks() - before;
}

} // namespace testing_support
