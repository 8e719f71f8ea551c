#pragma once
// Code-unit sets for the regex translation (internal to support::Regex): inclusive
// ranges, the sets of ECMAScript's class escapes and line terminators, their PCRE2 class
// syntax, and the units where ECMAScript's case folding (without the unicode flag) and
// PCRE2's disagree.
#include <QString>
#include <map>
#include <utility>
#include <vector>

namespace support::regex_units {

using Ranges = std::vector<std::pair<uint, uint>>; // inclusive, sorted after normalise()

extern const Ranges kSpace;
extern const Ranges kDigit;
extern const Ranges kWord;
extern const Ranges kLineTerminator;

// Sorts and merges overlapping or adjacent ranges.
void normalise(Ranges& r);
// The units from 0 to `max` outside `r`.
Ranges complement(Ranges r, uint max);
bool contains(const Ranges& r, uint c);
// "\x{..}" of one unit, the body of a PCRE2 class holding `r`, and whether `c` is a
// hexadecimal digit.
QString hexEscape(uint value);
QString classBody(const Ranges& r);
bool isHex(QChar c);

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
    FoldExceptions();
    // ECMAScript's Canonicalize without the unicode flag: the upper case when it is one
    // unit and does not take a non-ASCII unit to ASCII, else the unit itself.
    static uint canonicalize(uint c);
    std::map<uint, Groups> _groups;
};

} // namespace support::regex_units
