#pragma once
// Pattern utilities of the grammar compiler: group counting, back-reference shifting
// for combined expressions, and substitution of begin-group texts into an end pattern.
#include <QString>
#include <functional>
#include <optional>

namespace support {
class Regex;
}

namespace orin::highlight {

// The platform expression of a grammar pattern: multiline on, unicode and dotAll off.
support::Regex grammarRegex(const QString& pattern, bool caseInsensitive);

// Number of capturing groups of `pattern`, or none with `error` set when the engine rejects it.
std::optional<int> countGroups(const QString& pattern, bool caseInsensitive, QString* error = nullptr);

// Back-references outside classes renumbered by `offset` (\1 becomes \(1+offset)).
QString shiftBackrefs(const QString& pattern, int offset);

// \1..\9 replaced by the literal text of that begin group (empty when none).
QString substituteBeginRefs(const QString& pattern, const std::function<std::optional<QString>(int)>& groupText);

} // namespace orin::highlight
