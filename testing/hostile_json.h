#pragma once
// JSON values that stress a reader: nesting far past any limit, and objects with very many
// keys; with the work the JSON reader did while a call read them.
#include "support/json_reader.h"

#include <QByteArray>
#include <functional>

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

// The key look-ups the JSON reader made on this thread while `call` ran.
inline qint64 jsonKeyChecksOf(const std::function<void()>& call)
{
    const qint64 before = support::jsonReaderKeyChecks();
    call();
    return support::jsonReaderKeyChecks() - before;
}

} // namespace testing_support
