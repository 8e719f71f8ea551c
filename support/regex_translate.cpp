// ECMAScript pattern syntax to PCRE2 syntax (see regex.h for the semantics kept).
//
// Without the unicode flag the engine runs on UTF-16 code units (no PCRE2_UTF), as
// ECMAScript does; case-insensitive patterns then need PCRE2_UCP for folding beyond
// ASCII, which turns \d, \w and \b into Unicode classes, so those are written out in
// ASCII here. ECMAScript folds by upper-casing (and never folds a non-ASCII unit to an
// ASCII one), PCRE2 by Unicode case folding; the few units where the two disagree
// (U+212A KELVIN SIGN, U+017F LONG S, ...) are matched case-sensitively.
#include "support/regex.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>
#include <optional>
#include <vector>

namespace support {
namespace {

using Ranges = std::vector<std::pair<uint, uint>>; // inclusive, sorted after normalise()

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
        if (!out.empty() && lo <= out.back().second + 1)
            out.back().second = std::max(out.back().second, hi);
        else
            out.emplace_back(lo, hi);
    }
    r = std::move(out);
}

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

// Case-insensitive code units on which ECMAScript (without the unicode flag) and PCRE2
// with PCRE2_UCP disagree, each with the units it is equal to in ECMAScript.
class FoldExceptions {
public:
    struct Groups {
        std::vector<uint> es;   // the units ECMAScript treats as equal to the unit
        std::vector<uint> pcre; // the units PCRE2 folds it together with
    };
    static const FoldExceptions& instance()
    {
        static const FoldExceptions table;
        return table;
    }
    const Groups* groupsOf(uint c) const
    {
        const auto it = _groups.find(c);
        return it == _groups.end() ? nullptr : &it->second;
    }
    const std::map<uint, Groups>& all() const { return _groups; }

private:
    FoldExceptions()
    {
        // Only units with a case mapping, and the units they map to, can share a group.
        std::vector<bool> cased(0x10000);
        for (uint c = 0; c < 0x10000; ++c) {
            const char32_t u = char32_t(c);
            const char32_t mapped[] = {QChar::toLower(u), QChar::toUpper(u), QChar::toCaseFolded(u)};
            if (QChar::isSurrogate(u) || std::all_of(std::begin(mapped), std::end(mapped), [u](char32_t m) { return m == u; }))
                continue;
            cased[c] = true;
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
            for (auto it = std::lower_bound(keyed.begin(), keyed.end(), std::pair{key, 0u});
                 it != keyed.end() && it->first == key; ++it)
                out.push_back(it->second);
            return out;
        };
        for (const auto& [key, c] : byCanon) {
            std::vector<uint> es = groupOf(byCanon, key);
            std::vector<uint> pcre = groupOf(byFold, QChar::toCaseFolded(char32_t(c)));
            if (es != pcre)
                _groups.emplace(c, Groups{std::move(es), std::move(pcre)});
        }
    }
    // ECMAScript's Canonicalize without the unicode flag: the upper case when it is one
    // unit and does not take a non-ASCII unit to ASCII, else the unit itself.
    static uint canonicalize(uint c)
    {
        if (QChar::isSurrogate(char32_t(c)) || QChar::toUpper(char32_t(c)) == c)
            return c; // no upper case, or only one of several units
        const QString upper = QString(QChar(char16_t(c))).toUpper();
        if (upper.size() != 1)
            return c;
        const uint u = upper[0].unicode();
        return (c >= 128 && u < 128) ? c : u;
    }
    std::map<uint, Groups> _groups;
};

class Translator {
public:
    Translator(const QString& p, const RegexOptions& o)
        : _p(p), _o(o), _caseless(o.ignoreCase && !o.unicode), _max(o.unicode ? 0x10FFFF : 0xFFFF)
    {
    }

    QString run()
    {
        _out.reserve(_p.size() + 16);
        while (_i < _p.size() && _error.isEmpty()) {
            const QChar c = _p[_i];
            if (c == u'\\') {
                escape();
            } else if (c == u'[') {
                ++_i;
                characterClass();
            } else if (c == u'.') {
                ++_i;
                _out += _o.dotAll ? QStringLiteral("(?s:.)") : setOf(kLineTerminator, true);
            } else if (c == u'^' && _o.multiline) {
                ++_i;
                _out += QStringLiteral("(?<!") + setOf(kLineTerminator, true) + u')';
            } else if (c == u'$' && _o.multiline) {
                ++_i;
                _out += QStringLiteral("(?!") + setOf(kLineTerminator, true) + u')';
            } else {
                ++_i;
                const uint code = c.unicode();
                if (_caseless && FoldExceptions::instance().groupsOf(code))
                    _out += literal(code);
                else
                    _out += c;
            }
        }
        return _out;
    }

private:
    // A matcher of one unit from `ranges` (or not from them), with ECMAScript's folding.
    QString setOf(Ranges ranges, bool negated) const
    {
        normalise(ranges);
        if (!_caseless) {
            if (ranges.empty())
                return negated ? QStringLiteral("[\\x{0}-") + hexEscape(_max) + u']' : QStringLiteral("(?!)");
            return u'[' + QString(negated ? QStringLiteral("^") : QString()) + classBody(ranges) + u']';
        }
        // PCRE2 folds the class; units where ECMAScript answers otherwise are added or removed.
        Ranges add, remove;
        for (const auto& [c, groups] : FoldExceptions::instance().all()) {
            const auto inRanges = [&](uint e) { return contains(ranges, e); };
            const bool es = std::any_of(groups.es.begin(), groups.es.end(), inRanges) != negated;
            const bool pcre = std::any_of(groups.pcre.begin(), groups.pcre.end(), inRanges) != negated;
            if (es && !pcre)
                add.emplace_back(c, c);
            else if (!es && pcre)
                remove.emplace_back(c, c);
        }
        QString base;
        if (ranges.empty())
            base = negated ? QStringLiteral("[\\x{0}-") + hexEscape(_max) + u']' : QStringLiteral("(?!)");
        else
            base = u'[' + QString(negated ? QStringLiteral("^") : QString()) + classBody(ranges) + u']';
        if (add.empty() && remove.empty())
            return base;
        QString out = QStringLiteral("(?:");
        if (!remove.empty())
            out += QStringLiteral("(?-i:(?![") + classBody(remove) + QStringLiteral("]))");
        out += base;
        if (!add.empty())
            out += QStringLiteral("|(?-i:[") + classBody(add) + QStringLiteral("])");
        return out + u')';
    }

    QString literal(uint code) const
    {
        if (_caseless) {
            if (const FoldExceptions::Groups* groups = FoldExceptions::instance().groupsOf(code)) {
                Ranges r;
                for (uint e : groups->es)
                    r.emplace_back(e, e);
                return QStringLiteral("(?-i:[") + classBody(r) + QStringLiteral("])");
            }
        }
        return hexEscape(code);
    }

    // \b and \B over ASCII word characters.
    QString wordBoundary(bool negated) const
    {
        if (!_caseless)
            return negated ? QStringLiteral("\\B") : QStringLiteral("\\b");
        const QString w = u'[' + classBody(kWord) + u']';
        const QString body = negated
            ? QStringLiteral("(?<=%1)(?=%1)|(?<!%1)(?!%1)").arg(w)
            : QStringLiteral("(?<=%1)(?!%1)|(?<!%1)(?=%1)").arg(w);
        return QStringLiteral("(?-i:") + body + u')';
    }

    // A class escape (d D s S w W) as ranges, or none.
    std::optional<Ranges> classEscape(QChar c) const
    {
        switch (c.unicode()) {
        case u'd': return kDigit;
        case u'D': return complement(kDigit, _max);
        case u's': return kSpace;
        case u'S': return complement(kSpace, _max);
        case u'w': return kWord;
        case u'W': return complement(kWord, _max);
        default: return std::nullopt;
        }
    }

    // The unit of a character escape at _p[_i] == '\\' (past it on return), or none
    // when it is not a single unit (class escapes, back-references, \b, \k, \p).
    std::optional<uint> characterEscape(bool inClass)
    {
        if (_i + 1 >= _p.size()) {
            ++_i;
            return uint('\\');
        }
        const QChar c = _p[_i + 1];
        const qsizetype at = _i;
        _i += 2;
        switch (c.unicode()) {
        case u'n': return 0x0A;
        case u'r': return 0x0D;
        case u't': return 0x09;
        case u'f': return 0x0C;
        case u'v': return 0x0B;
        case u'b':
            if (inClass)
                return 0x08;
            break;
        case u'B':
            if (inClass)
                return uint('B');
            break;
        case u'0':
            if (!(_i < _p.size() && _p[_i].isDigit()))
                return 0;
            break;
        case u'x':
            if (_i + 1 < _p.size() && isHex(_p[_i]) && isHex(_p[_i + 1])) {
                const uint v = _p.mid(_i, 2).toUInt(nullptr, 16);
                _i += 2;
                return v;
            }
            return uint('x');
        case u'u': return unicodeEscape();
        case u'c':
            if (_i < _p.size() && ((_p[_i] >= u'a' && _p[_i] <= u'z') || (_p[_i] >= u'A' && _p[_i] <= u'Z')))
                return _p[_i++].unicode() % 32;
            break;
        default:
            if (classEscape(c) || c == u'k' || ((c == u'p' || c == u'P') && _o.unicode))
                break;
            if (c.isDigit()) {
                if (!inClass)
                    break;
                // Legacy octal inside a class.
                qsizetype j = _i;
                while (j < _p.size() && _p[j] >= u'0' && _p[j] <= u'7' && j - _i < 2)
                    ++j;
                if (c > u'7')
                    return c.unicode();
                const uint v = _p.mid(_i - 1, j - _i + 1).toUInt(nullptr, 8);
                _i = j;
                return v;
            }
            return c.unicode(); // identity escape
        }
        _i = at;
        return std::nullopt;
    }

    uint unicodeEscape()
    {
        if (_o.unicode && _i < _p.size() && _p[_i] == u'{') {
            const qsizetype close = _p.indexOf(u'}', _i);
            if (close > _i) {
                const uint v = _p.mid(_i + 1, close - _i - 1).toUInt(nullptr, 16);
                _i = close + 1;
                return v;
            }
        }
        if (!(_i + 3 < _p.size() && isHex(_p[_i]) && isHex(_p[_i + 1]) && isHex(_p[_i + 2]) && isHex(_p[_i + 3])))
            return uint('u');
        uint v = _p.mid(_i, 4).toUInt(nullptr, 16);
        _i += 4;
        // With the unicode flag a surrogate pair written as two escapes is one code point.
        if (_o.unicode && QChar::isHighSurrogate(v) && _i + 5 < _p.size() && _p[_i] == u'\\' && _p[_i + 1] == u'u') {
            const uint low = _p.mid(_i + 2, 4).toUInt(nullptr, 16);
            if (QChar::isLowSurrogate(low)) {
                v = QChar::surrogateToUcs4(char16_t(v), char16_t(low));
                _i += 6;
            }
        }
        return v;
    }

    // An escape outside a class.
    void escape()
    {
        if (const std::optional<uint> code = characterEscape(false)) {
            _out += literal(*code);
            return;
        }
        const QChar c = _p[_i + 1];
        _i += 2;
        if (const std::optional<Ranges> r = classEscape(c)) {
            if (!_caseless && (c == u'd' || c == u'D' || c == u'w' || c == u'W'))
                _out += u'\\' + QString(c);
            else
                _out += setOf(*r, false);
        } else if (c == u'b' || c == u'B') {
            _out += wordBoundary(c == u'B');
        } else if (c == u'0') {
            _out += QStringLiteral("\\x{0}"); // legacy octal: approximate
        } else if (c == u'k') {
            _out += QStringLiteral("\\k");
        } else if (c == u'p' || c == u'P') {
            _out += u'\\' + QString(c);
        } else if (c == u'c') {
            _out += QStringLiteral("\\\\c");
        } else {
            // A back-reference: the whole run of digits.
            qsizetype j = _i;
            while (j < _p.size() && _p[j].isDigit())
                ++j;
            _out += QStringLiteral("\\g{") + _p.mid(_i - 1, j - _i + 1) + u'}';
            _i = j;
        }
    }

    // One class atom: a unit, or the ranges of a class escape.
    struct ClassAtom {
        std::optional<uint> code;
        Ranges set;
    };

    ClassAtom classAtom()
    {
        const QChar c = _p[_i];
        if (c != u'\\') {
            ++_i;
            uint code = c.unicode();
            if (_o.unicode && c.isHighSurrogate() && _i < _p.size() && _p[_i].isLowSurrogate())
                code = QChar::surrogateToUcs4(c, _p[_i++]);
            return {code, {}};
        }
        if (const std::optional<uint> code = characterEscape(true))
            return {code, {}};
        const QChar e = _p[_i + 1];
        _i += 2;
        if (std::optional<Ranges> r = classEscape(e))
            return {std::nullopt, std::move(*r)};
        if (e == u'c')
            return {std::nullopt, {{'\\', '\\'}, {'c', 'c'}}};
        if (e == u'k')
            return {uint('k'), {}};
        // \p and \P with the unicode flag: left to PCRE2, which reads them the same way.
        _pending += u'\\' + QString(e);
        if (_i < _p.size() && _p[_i] == u'{') {
            const qsizetype close = _p.indexOf(u'}', _i);
            if (close > 0) {
                _pending += _p.mid(_i, close - _i + 1);
                _i = close + 1;
            }
        }
        return {std::nullopt, {}};
    }

    static void add(Ranges& ranges, const ClassAtom& a)
    {
        if (a.code)
            ranges.emplace_back(*a.code, *a.code);
        else
            ranges.insert(ranges.end(), a.set.begin(), a.set.end());
    }

    // A class, from just after "[" to just after its "]".
    void characterClass()
    {
        bool negated = false;
        if (_i < _p.size() && _p[_i] == u'^') {
            negated = true;
            ++_i;
        }
        Ranges ranges;
        _pending.clear();
        while (_i < _p.size() && _p[_i] != u']') {
            ClassAtom a = classAtom();
            // A hyphen between two units is a range; beside a class escape it is literal.
            if (_i + 1 < _p.size() && _p[_i] == u'-' && _p[_i + 1] != u']') {
                ++_i; // -
                ClassAtom b = classAtom();
                if (a.code && b.code) {
                    if (*b.code < *a.code) {
                        _error = QStringLiteral("range out of order in character class");
                        return;
                    }
                    ranges.emplace_back(*a.code, *b.code);
                    continue;
                }
                add(ranges, a);
                ranges.emplace_back('-', '-');
                add(ranges, b);
                continue;
            }
            add(ranges, a);
        }
        if (_i >= _p.size()) {
            _error = QStringLiteral("missing terminating ] for character class");
            return;
        }
        ++_i; // ]
        if (!_pending.isEmpty()) {
            normalise(ranges);
            _out += u'[' + QString(negated ? QStringLiteral("^") : QString()) + classBody(ranges) + _pending + u']';
            return;
        }
        _out += setOf(std::move(ranges), negated);
    }

public:
    const QString& error() const { return _error; }

private:
    const QString& _p;
    const RegexOptions& _o;
    const bool _caseless;
    const uint _max;
    qsizetype _i = 0;
    QString _out;
    QString _pending;
    QString _error;
};

} // namespace

QString Regex::translate(const QString& pattern, const RegexOptions& options, QString* error)
{
    Translator t(pattern, options);
    QString out = t.run();
    if (error)
        *error = t.error();
    return out;
}

} // namespace support
