// ECMAScript pattern syntax to PCRE2 syntax (see regex.h for the semantics kept, and
// regex_translate.h for quantified groups).
//
// Without the unicode flag the engine runs on UTF-16 code units (no PCRE2_UTF), as
// ECMAScript does; case-insensitive patterns then need PCRE2_UCP for folding beyond
// ASCII, which turns \d, \w and \b into Unicode classes, so those are written out in
// ASCII here. The units where ECMAScript's and PCRE2's folding disagree
// (regex_unit_sets.h) are matched case-sensitively.
#include "support/regex_translate.h"
#include "support/regex_unit_sets.h"

#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <utility>
#include <optional>
#include <vector>

namespace support {
namespace {

using namespace regex_units;

class Translator {
public:
    Translator(const QString& p, const RegexOptions& o)
        : _p(p), _o(o), _caseless(o.ignoreCase && !o.unicode), _max(o.unicode ? 0x10FFFF : 0xFFFF)
    {
    }

    // Pass one translates the pattern as it stands; when a quantified group must be
    // copied, pass two numbers every group anew and writes the copies.
    RegexTranslation run()
    {
        pass();
        RegexTranslation t;
        if (_needsCopies && _error.isEmpty()) {
            t.plainPattern = std::exchange(_out, QString());
            scanGroups();
            _renumber = true;
            _i = 0;
            pass();
            if (_error.isEmpty())
                t.groups = groupMap();
        }
        t.pattern = _out;
        t.error = _error;
        return t;
    }

private:
    // What a fragment of the pattern can do, as far as copying a quantified group needs.
    struct Fragment {
        bool canBeEmpty = false;
        int captures = 0;       // capturing groups inside
        bool skippable = false; // a successful match may leave some of them unset
        bool copyable = false;  // a group (not a look-behind) that a quantifier can copy
        bool refers = false;    // holds a back-reference
    };
    struct Quantifier {
        int min = 0;
        int max = -1; // -1: unbounded
        bool lazy = false;
        qsizetype end = 0;
    };
    // One enclosing copy: which quantifier written out (`instance`), which iteration, and
    // the hidden capture that tells whether it ran (-1: within the minimum count).
    struct Step {
        int instance = 0;
        int copy = 0;
        int guard = -1;
    };
    // A PCRE2 group that holds a span of pattern group `group`, inside the copies `path`.
    struct Record {
        int group = 0;
        int pcre = 0;
        std::vector<Step> path;
    };
    // Output length up to which counts are written out copy by copy; beyond it a count
    // stays a PCRE2 count (with the empty-iteration callout), whose iterations share
    // their captures.
    static constexpr qsizetype kUnrollBudget = 1 << 15;
    void pass()
    {
        _out.reserve(_p.size() + 16);
        alternation();
        if (_error.isEmpty() && _i < _p.size())
            _error = QStringLiteral("unmatched ) at offset %1").arg(_i);
    }

    Fragment alternation()
    {
        Fragment f = sequence();
        bool several = false;
        while (_error.isEmpty() && _i < _p.size() && _p[_i] == u'|') {
            ++_i;
            _out += u'|';
            const Fragment b = sequence();
            f.canBeEmpty = f.canBeEmpty || b.canBeEmpty;
            f.captures += b.captures;
            f.skippable = f.skippable || b.skippable;
            f.refers = f.refers || b.refers;
            several = true;
        }
        f.skippable = f.skippable || (several && f.captures > 0);
        return f;
    }

    Fragment sequence()
    {
        Fragment f{.canBeEmpty = true};
        while (_error.isEmpty() && _i < _p.size() && _p[_i] != u'|' && _p[_i] != u')') {
            const Fragment t = term();
            f.canBeEmpty = f.canBeEmpty && t.canBeEmpty;
            f.captures += t.captures;
            f.skippable = f.skippable || t.skippable;
            f.refers = f.refers || t.refers;
        }
        return f;
    }

    // An atom and its quantifier.
    Fragment term()
    {
        const qsizetype atomAt = _i, outAt = _out.size();
        const int pcreAt = _pcre;
        const size_t recordsAt = _records.size();
        const Fragment a = _p[_i] == u'(' ? group() : atom();
        const std::optional<Quantifier> q = quantifier();
        if (!_error.isEmpty() || !q)
            return a;
        Fragment f = a;
        f.copyable = false;
        f.canBeEmpty = a.canBeEmpty || q->min == 0;
        f.skippable = a.skippable || (q->min == 0 && a.captures > 0);
        if (a.copyable && _lookbehind == 0 && mustCopy(a, *q)) {
            if (q->max >= 0 && q->min > q->max) {
                _error = QStringLiteral("numbers out of order in {} quantifier");
                return f;
            }
            if (_renumber) {
                const qsizetype copyLength = _out.size() - outAt;
                _out.truncate(outAt);
                _pcre = pcreAt;
                _records.resize(recordsAt);
                copies(atomAt, a, *q, copyLength);
                _i = q->end;
                return f;
            }
            _needsCopies = true;
        }
        _out += _p.mid(_i, q->end - _i);
        _i = q->end;
        return f;
    }

    // Whether PCRE2's own repetition of the group would answer otherwise than ECMAScript:
    // an iteration beyond the minimum can match empty, iterations differ in the captures
    // they set, or a back-reference may see a capture of an earlier iteration (which
    // ECMAScript has unset). A count of zero is written as no copy at all: PCRE2 10.42 fails
    // a look-ahead such as (?=(?:a|b){0}) on a text starting with neither.
    static bool mustCopy(const Fragment& a, const Quantifier& q)
    {
        const bool beyondMinimum = q.max < 0 || q.max > q.min;
        const bool several = q.max < 0 || q.max >= 2;
        return (a.canBeEmpty && beyondMinimum) || ((a.skippable || (a.refers && a.captures > 0)) && several)
            || q.max == 0;
    }

    // "*", "+", "?" or a count in braces at _i (not consumed), with a lazy "?".
    std::optional<Quantifier> quantifier() const
    {
        if (_i >= _p.size())
            return std::nullopt;
        Quantifier q{.end = _i + 1};
        switch (_p[_i].unicode()) {
        case u'*': break;
        case u'+': q.min = 1; break;
        case u'?': q.max = 1; break;
        case u'{': {
            qsizetype j = _i + 1;
            const auto number = [&](int& value) {
                const qsizetype from = j;
                qint64 n = 0;
                for (; j < _p.size() && _p[j] >= u'0' && _p[j] <= u'9'; ++j)
                    n = std::min<qint64>(n * 10 + (_p[j].unicode() - u'0'), INT_MAX);
                value = int(n);
                return j > from;
            };
            if (!number(q.min))
                return std::nullopt;
            q.max = q.min;
            if (j < _p.size() && _p[j] == u',') {
                ++j;
                if (!number(q.max))
                    q.max = -1;
            }
            if (j >= _p.size() || _p[j] != u'}')
                return std::nullopt; // a literal brace
            q.end = j + 1;
            break;
        }
        default: return std::nullopt;
        }
        if (q.end < _p.size() && _p[q.end] == u'?') {
            q.lazy = true;
            ++q.end;
        }
        return q;
    }

    // A group from its "(" to just after its ")".
    Fragment group()
    {
        enum class Kind { Capture, Plain, Ahead, NotAhead, Behind, NotBehind, Other };
        Kind kind = Kind::Capture;
        qsizetype prefix = 1;
        if (_i + 1 < _p.size() && _p[_i + 1] == u'?') {
            const QChar k = _i + 2 < _p.size() ? _p[_i + 2] : QChar();
            const QChar l = _i + 3 < _p.size() ? _p[_i + 3] : QChar();
            prefix = 3;
            if (k == u':')
                kind = Kind::Plain;
            else if (k == u'=')
                kind = Kind::Ahead;
            else if (k == u'!')
                kind = Kind::NotAhead;
            else if (k == u'<' && (l == u'=' || l == u'!')) {
                kind = l == u'=' ? Kind::Behind : Kind::NotBehind;
                prefix = 4;
            } else if (k == u'<') {
                const qsizetype close = _p.indexOf(u'>', _i + 3);
                if (close < 0) {
                    _error = QStringLiteral("missing > after a group name");
                    return {};
                }
                prefix = close + 1 - _i;
            } else {
                kind = Kind::Other;
                prefix = 2;
            }
        }
        if (kind == Kind::Capture && _renumber) {
            _out += u'(';
            _records.push_back({groupAt(_i), ++_pcre, _path});
        } else {
            _out += _p.mid(_i, prefix);
        }
        _i += prefix;
        const bool behind = kind == Kind::Behind || kind == Kind::NotBehind;
        _lookbehind += behind;
        Fragment f = alternation();
        _lookbehind -= behind;
        if (!_error.isEmpty())
            return f;
        if (_i >= _p.size()) {
            _error = QStringLiteral("missing ) at the end of the pattern");
            return f;
        }
        ++_i;
        _out += u')';
        f.copyable = kind == Kind::Capture || kind == Kind::Plain || kind == Kind::Ahead || kind == Kind::NotAhead;
        if (kind == Kind::Capture)
            ++f.captures;
        if (kind != Kind::Capture && kind != Kind::Plain)
            f.canBeEmpty = true;
        if (kind == Kind::NotAhead || kind == Kind::NotBehind)
            f.skippable = false; // their captures are always unset afterwards
        return f;
    }

    // The quantified group at `atomAt` written out as copies (see regex_translate.h).
    void copies(qsizetype atomAt, const Fragment& a, const Quantifier& q, qsizetype copyLength)
    {
        const int instance = ++_instances;
        const auto fits = [&](qint64 n) { return _out.size() + n * (copyLength + 16) < kUnrollBudget; };
        const QString lazy = q.lazy ? QStringLiteral("?") : QString();
        _out += QStringLiteral("(?:");
        int copy = 0;
        if (q.min > 0 && fits(q.min)) {
            for (; copy < q.min; ++copy)
                copyOf(atomAt, {instance, copy, -1});
        } else if (q.min > 0) {
            _out += QStringLiteral("(?:");
            copyOf(atomAt, {instance, copy++, -1});
            _out += QStringLiteral("){%1}").arg(q.min);
        }
        const int optional = q.max < 0 ? -1 : q.max - q.min;
        if (optional > 0 && fits(qint64(q.min) + optional)) {
            for (int k = 0; k < optional; ++k)
                optionalCopy(atomAt, a, {instance, copy++});
            for (int k = 0; k < optional; ++k)
                _out += QStringLiteral(")?") + lazy;
        } else if (optional != 0) {
            optionalCopy(atomAt, a, {instance, copy});
            _out += (optional < 0 ? QStringLiteral(")*") : QStringLiteral("){0,%1}").arg(optional)) + lazy;
        }
        _out += u')';
    }

    // An iteration beyond the minimum, left open: a hidden capture marks its start, and
    // a callout fails it when it ends there.
    void optionalCopy(qsizetype atomAt, const Fragment& a, Step step)
    {
        step.guard = ++_pcre;
        _out += QStringLiteral("(?:()");
        copyOf(atomAt, step);
        if (a.canBeEmpty) {
            _out += QStringLiteral("(?C\"%1\")").arg(step.guard);
            _callouts = true;
        }
    }

    void copyOf(qsizetype atomAt, const Step& step)
    {
        const qsizetype resume = _i;
        _path.push_back(step);
        _i = atomAt;
        group();
        _path.pop_back();
        _i = resume;
    }

    // Where the capturing groups open and what they are called, for pass two.
    void scanGroups()
    {
        for (qsizetype i = 0; i < _p.size(); ++i) {
            const QChar c = _p[i];
            if (c == u'\\') {
                ++i;
            } else if (c == u'[') {
                for (++i; i < _p.size() && _p[i] != u']'; ++i)
                    i += _p[i] == u'\\';
            } else if (c == u'(' && (i + 1 >= _p.size() || _p[i + 1] != u'?')) {
                _opens.push_back(i);
            } else if (c == u'(' && i + 3 < _p.size() && _p[i + 2] == u'<' && _p[i + 3] != u'=' && _p[i + 3] != u'!') {
                _opens.push_back(i);
                const qsizetype close = _p.indexOf(u'>', i + 3);
                _names.emplace_back(_p.mid(i + 3, close - i - 3), int(_opens.size()));
            }
        }
    }

    int groupAt(qsizetype open) const
    {
        return int(std::lower_bound(_opens.begin(), _opens.end(), open) - _opens.begin()) + 1;
    }

    // A back-reference to pattern group g at the current place among the copies: to the
    // group's copy in the same iteration, else to its copy in the last iteration that ran.
    QString backReference(int g) const
    {
        std::vector<const Record*> visible;
        size_t level = 0;
        for (const Record& r : _records) {
            if (r.group != g)
                continue;
            size_t shared = 0;
            bool sameCopy = true;
            for (; shared < r.path.size() && shared < _path.size() && r.path[shared].instance == _path[shared].instance; ++shared)
                sameCopy = sameCopy && r.path[shared].copy == _path[shared].copy;
            if (sameCopy) {
                visible.push_back(&r);
                level = shared;
            }
        }
        return QStringLiteral("(?:") + lastRan(visible, level) + u')';
    }

    // Matches what the last copy that ran captured, through conditionals on the guards.
    static QString lastRan(const std::vector<const Record*>& records, size_t level)
    {
        if (records.empty())
            return {};
        if (level == records.front()->path.size())
            return QStringLiteral("\\g{%1}").arg(records.front()->pcre);
        std::map<int, std::vector<const Record*>> byCopy;
        for (const Record* r : records)
            byCopy[r->path[level].copy].push_back(r);
        QString out, closing;
        for (auto it = byCopy.rbegin(); it != byCopy.rend(); ++it) {
            const int guard = it->second.front()->path[level].guard;
            const QString inner = lastRan(it->second, level + 1);
            if (guard < 0)
                return out + inner + closing;
            out += QStringLiteral("(?(%1)").arg(guard) + inner + u'|';
            closing += u')';
        }
        return out + closing;
    }

    std::shared_ptr<const RegexGroupMap> groupMap() const
    {
        auto map = std::make_shared<RegexGroupMap>();
        map->names = _names;
        std::sort(map->names.begin(), map->names.end()); // in name order, as PCRE2's name table
        map->pcreGroups = _pcre;
        map->callouts = _callouts;
        for (size_t g = 0; g < _opens.size(); ++g) {
            map->roots.push_back(int(map->nodes.size()));
            map->nodes.emplace_back();
        }
        std::map<std::pair<int, int>, int> child; // (node, copy) -> node
        for (const Record& r : _records) {
            int node = map->roots[r.group - 1];
            for (const Step& s : r.path) {
                auto [it, added] = child.try_emplace({node, s.copy}, int(map->nodes.size()));
                if (added) {
                    map->nodes.push_back({.guard = s.guard});
                    map->nodes[node].copies.push_back(it->second);
                }
                node = it->second;
            }
            map->nodes[node].group = r.pcre;
        }
        return map;
    }

    // One atom other than a group.
    Fragment atom()
    {
        const QChar c = _p[_i];
        if (c == u'\\')
            return escape();
        ++_i;
        if (c == u'[') {
            characterClass();
        } else if (c == u'.') {
            _out += _o.dotAll ? QStringLiteral("(?s:.)") : setOf(kLineTerminator, true);
        } else if (c == u'^' && _o.multiline) {
            _out += QStringLiteral("(?<!") + setOf(kLineTerminator, true) + u')';
        } else if (c == u'$' && _o.multiline) {
            _out += QStringLiteral("(?!") + setOf(kLineTerminator, true) + u')';
        } else {
            const uint code = c.unicode();
            if (_caseless && FoldExceptions::instance().groupsOf(code))
                _out += literal(code);
            else
                _out += c;
        }
        return {.canBeEmpty = c == u'^' || c == u'$'};
    }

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
    Fragment escape()
    {
        if (const std::optional<uint> code = characterEscape(false)) {
            _out += literal(*code);
            return {};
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
            return {.canBeEmpty = true};
        } else if (c == u'0') {
            _out += QStringLiteral("\\x{0}"); // legacy octal: approximate
        } else if (c == u'k') {
            namedReference();
            return {.canBeEmpty = true, .refers = true};
        } else if (c == u'p' || c == u'P') {
            _out += u'\\' + QString(c);
        } else if (c == u'c') {
            _out += QStringLiteral("\\\\c");
        } else {
            // A back-reference: the whole run of digits.
            qsizetype j = _i;
            while (j < _p.size() && _p[j].isDigit())
                ++j;
            const QString digits = _p.mid(_i - 1, j - _i + 1);
            _i = j;
            if (!_renumber)
                _out += QStringLiteral("\\g{") + digits + u'}';
            else if (const int g = digits.toInt(); g >= 1 && g <= int(_opens.size()))
                _out += backReference(g);
            else
                _error = QStringLiteral("reference to a group that does not exist");
            return {.canBeEmpty = true, .refers = true};
        }
        return {};
    }

    // "\k<name>", with _i just after the "k".
    void namedReference()
    {
        const qsizetype close = _i < _p.size() && _p[_i] == u'<' ? _p.indexOf(u'>', _i) : -1;
        if (close < 0) {
            _out += QStringLiteral("\\k");
            return;
        }
        const QString name = _p.mid(_i + 1, close - _i - 1);
        if (!_renumber) {
            _out += QStringLiteral("\\k") + _p.mid(_i, close + 1 - _i);
        } else {
            const auto it = std::find_if(_names.begin(), _names.end(), [&](const auto& n) { return n.first == name; });
            if (it == _names.end())
                _error = QStringLiteral("reference to a group name that does not exist");
            else
                _out += backReference(it->second);
        }
        _i = close + 1;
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

    const QString& _p;
    const RegexOptions& _o;
    const bool _caseless;
    const uint _max;
    qsizetype _i = 0;
    QString _out;
    QString _pending;
    QString _error;
    bool _renumber = false;    // pass two
    bool _needsCopies = false; // pass one met a quantified group to be copied
    bool _callouts = false;    // pass two wrote a callout
    int _lookbehind = 0;       // open look-behinds, where groups are never copied
    int _pcre = 0;             // PCRE2 groups written so far (pass two)
    int _instances = 0;        // quantified groups written out as copies so far
    std::vector<Step> _path;   // the copies being written
    std::vector<Record> _records;
    std::vector<qsizetype> _opens; // where the pattern's capturing groups open
    std::vector<std::pair<QString, int>> _names;
};

} // namespace

RegexTranslation translateRegex(const QString& pattern, const RegexOptions& options)
{
    return Translator(pattern, options).run();
}

QString Regex::translate(const QString& pattern, const RegexOptions& options, QString* error)
{
    RegexTranslation t = translateRegex(pattern, options);
    if (error)
        *error = t.error;
    return t.pattern;
}

} // namespace support
