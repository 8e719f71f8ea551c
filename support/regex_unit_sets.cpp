/*
 * Holds the arithmetic on code-unit ranges and works out where two ways of ignoring case disagree.
 * Range lists become sorted and disjoint in `normalise`, which `complement` relies on, and
 * `classBody` turns them into class text. The fold table is filled once, in its constructor: it
 * groups units by `canonicalize` and by Qt's case folding, and keeps those whose two groups
 * differ.
 */
#include "support/regex_unit_sets.h"

#include <QChar>
#include <algorithm>
#include <iterator>

namespace support::regex_units {

const Ranges kSpace = {{0x09, 0x0D}, {0x20, 0x20}, {0xA0, 0xA0}, {0x1680, 0x1680}, {0x2000, 0x200A},
                       {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000}, {0xFEFF, 0xFEFF}};
const Ranges kDigit = {{'0', '9'}};
const Ranges kWord = {{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}};
const Ranges kLineTerminator = {{0x0A, 0x0A}, {0x0D, 0x0D}, {0x2028, 0x2029}};

void normalise(Ranges& r)
{
    std::sort(r.begin(), r.end());
    Ranges out;
    for (const auto& [lo, hi] : r) {
        // The + 1 joins neighbours too: {5,7} and {8,9} become {5,9}. The maximum matters because
        // a range sorted earlier may reach further, as {1,9} before {2,3}.
        if (!out.empty() && lo <= out.back().second + 1)
            out.back().second = std::max(out.back().second, hi);
        else
            out.emplace_back(lo, hi);
    }
    r = std::move(out);
}

// Ranges in `r` must lie within `max`, as the loop does not clip them. With {'0','9'} and 0xFFFF
// the result is {0,0x2F}, {0x3A,0xFFFF}; an empty `r` gives the whole span.
Ranges complement(Ranges r, uint max)
{
    normalise(r);
    Ranges out;
    uint next = 0;
    for (const auto& [lo, hi] : r) {
        if (lo > next)
            out.emplace_back(next, lo - 1);
        next = hi + 1;
    }
    if (next <= max)
        out.emplace_back(next, max);
    return out;
}

bool contains(const Ranges& r, uint c)
{
    return std::any_of(r.begin(), r.end(), [c](const auto& x) { return c >= x.first && c <= x.second; });
}

QString hexEscape(uint value) { return QStringLiteral("\\x{%1}").arg(value, 0, 16); }

// The enclosing brackets are left to the caller. Escaping every unit keeps characters such as ] or
// ^ from acting as class syntax.
QString classBody(const Ranges& r)
{
    QString out;
    for (const auto& [lo, hi] : r)
        out += lo == hi ? hexEscape(lo) : hexEscape(lo) + u'-' + hexEscape(hi);
    return out;
}

bool isHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

FoldExceptions::FoldExceptions()
{
    // Only units with a case mapping, and the units they map to, can share a group.
    std::vector<bool> cased(0x10000);
    for (uint c = 0; c < 0x10000; ++c) {
        const char32_t u = char32_t(c);
        const char32_t mapped[] = {QChar::toLower(u), QChar::toUpper(u), QChar::toCaseFolded(u)};
        if (QChar::isSurrogate(u) || std::all_of(std::begin(mapped), std::end(mapped), [u](char32_t m) { return m == u; }))
            continue;
        cased[c] = true;
        // A target is marked even if it has no mapping itself, or its group would lack it.
        for (char32_t m : mapped)
            if (m < 0x10000)
                cased[m] = true;
    }
    std::vector<std::pair<uint, uint>> byCanon, byFold; // (key, unit), sorted
    for (uint c = 0; c < 0x10000; ++c) {
        if (!cased[c])
            continue;
        byCanon.emplace_back(canonicalize(c), c);
        byFold.emplace_back(QChar::toCaseFolded(char32_t(c)), c);
    }
    std::sort(byCanon.begin(), byCanon.end());
    std::sort(byFold.begin(), byFold.end());
    const auto groupOf = [](const std::vector<std::pair<uint, uint>>& keyed, uint key) {
        std::vector<uint> out;
        // Unit 0 is the lowest possible second member, so the search lands on the key's first
        // entry.
        for (auto it = std::lower_bound(keyed.begin(), keyed.end(), std::pair{key, 0u});
             it != keyed.end() && it->first == key; ++it)
            out.push_back(it->second);
        return out;
    };
    for (const auto& [key, c] : byCanon) {
        std::vector<uint> es = groupOf(byCanon, key);
        std::vector<uint> pcre = groupOf(byFold, QChar::toCaseFolded(char32_t(c)));
        // Both lists ascend by unit, so comparing the vectors compares the sets.
        if (es != pcre)
            _groups.emplace(c, Groups{std::move(es), std::move(pcre)});
    }
}

uint FoldExceptions::canonicalize(uint c)
{
    if (QChar::isSurrogate(char32_t(c)) || QChar::toUpper(char32_t(c)) == c)
        return c; // no upper case, or only one of several units
    const QString upper = QString(QChar(char16_t(c))).toUpper();
    // The full mapping can be longer than the simple one tested above: U+1F80 becomes two units
    // and so stays itself.
    if (upper.size() != 1)
        return c;
    const uint u = upper[0].unicode();
    // U+017F has upper case S (0x53), so it stays itself here, though case folding puts it with s.
    return (c >= 128 && u < 128) ? c : u;
}

} // namespace support::regex_units
