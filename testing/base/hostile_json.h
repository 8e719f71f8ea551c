#pragma once
// JSON values that stress a reader: nesting far past any limit, and objects with very many
// keys; with the work the JSON reader did while a call read them.
#include "support/json_reader.h"

#include <QByteArray>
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
// hash, as many bits as a hash index of twice as many slots as keys probes by (at most
// `maxBits`, so that a million such keys are found in seconds): keys an attacker finds
// offline for an index without a secret seed. Found by trying "c0", "c1", ….
inline QByteArray collidingJson(int keys, int maxBits = 62)
{
    int bits = 1;
    while ((1 << bits) < 2 * keys && bits < maxBits)
        ++bits;
    const size_t mask = (size_t(1) << bits) - 1;
    QByteArray text = "{";
    text.reserve(qsizetype(keys) * 14 + 2);
    char name[24] = {'c', '0'}; // a decimal counter after the 'c', counted up in place
    int length = 2;
    for (qint64 found = 0; found < keys;) {
        if ((std::hash<std::string_view>{}(std::string_view(name, size_t(length))) & mask) == 0) {
            if (found++)
                text += ',';
            text += '"' + QByteArray(name, length) + "\":1";
        }
        int digit = length - 1;
        while (digit > 0 && name[digit] == '9')
            name[digit--] = '0';
        if (digit > 0) {
            ++name[digit];
        } else { // 9…9 rolled over to 10…0
            name[1] = '1';
            name[length++] = '0';
        }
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
