/*
 * Finds where a text may or must be broken into lines. Each code point's class is looked up in the
 * range table and resolved to one the rules know, then combining marks take over the class of
 * their base. After that each boundary between two code points is put to an ordered list of pair
 * rules, and the ones that permit or demand a break are returned. The rules work on code point
 * indexes; only the result is converted to text offsets.
 */
#include "orin_latex/src/layout/linebreak.h"

#include "orin_latex/src/layout/line_break_table.h"
#include "support/es_text.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <vector>

namespace orin {

namespace {

using C = LineBreakClass;

enum class BreakRule { mandatory, allowed, noBreak };

bool oneOf(C c, std::initializer_list<C> set) { return std::find(set.begin(), set.end(), c) != set.end(); }

// Combining marks and joiners do not attach to these classes; after one of them they stand as a
// character of their own.
bool isHardOrSpace(C c) { return oneOf(c, {C::bk, C::cr, C::lf, C::nl, C::sp, C::zw}); }

// Turning CJ into NS means that no break is allowed directly before such a character.
C resolved(C c) {
    switch (c) {
    case C::ai:
    case C::sg:
    case C::xx:
    case C::sa: return C::al;
    case C::cj: return C::ns;
    default: return c;
    }
}

// The effective class of the nearest code point before j that is not SP.
std::optional<C> beforeSpaces(const std::vector<C>& effective, size_t j) {
    // Without spaces in between this is simply the class at j - 1. If there are only spaces before
    // j the result is absent, and then no lastIs test in pairRule matches.
    for (size_t i = j; i-- > 0;) {
        if (effective[i] != C::sp)
            return effective[i];
    }
    return std::nullopt;
}

// The decision for the boundary before code point j; the first rule that matches decides.
BreakRule pairRule(const std::vector<C>& effective, const std::vector<C>& resolvedClasses, size_t j,
                   C before, C after, int regionalIndicators) {
    using R = BreakRule;
    const std::optional<C> last = beforeSpaces(effective, j);
    auto lastIs = [&](std::initializer_list<C> set) { return last && oneOf(*last, set); };
    auto alOrHl = [](C c) { return c == C::al || c == C::hl; };
    auto hangul = [](C c) { return oneOf(c, {C::jl, C::jv, C::jt, C::h2, C::h3}); };
    // Order matters here: CR followed by LF must be caught before the general line-end rule, or
    // the pair would count as two line ends. For "a\r\nb" only offset 3 is reported, as mandatory.
    if (before == C::bk) return R::mandatory;
    if (before == C::cr && after == C::lf) return R::noBreak;
    if (oneOf(before, {C::cr, C::lf, C::nl})) return R::mandatory;
    if (oneOf(after, {C::bk, C::cr, C::lf, C::nl})) return R::noBreak;
    // No break comes before a space, so a run of spaces stays at the end of the line and the
    // opportunity falls after it: "ab cd" gives offset 3.
    if (after == C::sp || after == C::zw) return R::noBreak;
    if (lastIs({C::zw})) return R::allowed;
    // This reads the resolved class, because in the effective list a joiner has already been
    // replaced by its base's class or by AL.
    if (resolvedClasses[j - 1] == C::zwj) return R::noBreak;
    if (before == C::wj || after == C::wj) return R::noBreak;
    if (before == C::gl) return R::noBreak;
    if (after == C::gl && !oneOf(before, {C::sp, C::ba, C::hy})) return R::noBreak;
    if (oneOf(after, {C::cl, C::cp, C::ex, C::is, C::sy})) return R::noBreak;
    // The lastIs tests look back across spaces, so "( a" is kept together even though a space
    // precedes the "a". They must stay above the rule that allows a break after a space.
    if (lastIs({C::op})) return R::noBreak;
    if (lastIs({C::qu}) && after == C::op) return R::noBreak;
    if (lastIs({C::cl, C::cp}) && after == C::ns) return R::noBreak;
    if (lastIs({C::b2}) && after == C::b2) return R::noBreak;
    // From here on no space lies directly before the boundary, and the remaining rules concern
    // neighbours that touch.
    if (before == C::sp) return R::allowed;
    if (before == C::qu || after == C::qu) return R::noBreak;
    if (before == C::cb || after == C::cb) return R::allowed;
    if (oneOf(after, {C::ba, C::hy, C::ns})) return R::noBreak;
    if (before == C::bb) return R::noBreak;
    if (j >= 2 && effective[j - 2] == C::hl && (before == C::hy || before == C::ba)) return R::noBreak;
    if (before == C::sy && after == C::hl) return R::noBreak;
    if (after == C::in) return R::noBreak;
    if ((alOrHl(before) && after == C::nu) || (before == C::nu && alOrHl(after))) return R::noBreak;
    if ((before == C::pr && oneOf(after, {C::id, C::eb, C::em})) ||
        (oneOf(before, {C::id, C::eb, C::em}) && after == C::po))
        return R::noBreak;
    if ((oneOf(before, {C::pr, C::po}) && alOrHl(after)) || (alOrHl(before) && oneOf(after, {C::pr, C::po})))
        return R::noBreak;
    // Together with the earlier ban on breaking before IS, these pairs hold a number such as
    // "3.14" together: the first ban covers the boundary before the point, {is, nu} the one after
    // it.
    static constexpr std::pair<C, C> kNumberPairs[] = {
        {C::cl, C::po}, {C::cp, C::po}, {C::cl, C::pr}, {C::cp, C::pr}, {C::nu, C::po},
        {C::nu, C::pr}, {C::po, C::op}, {C::po, C::nu}, {C::pr, C::op}, {C::pr, C::nu},
        {C::hy, C::nu}, {C::is, C::nu}, {C::nu, C::nu}, {C::sy, C::nu}};
    for (const auto& [b, a] : kNumberPairs) {
        if (before == b && after == a)
            return R::noBreak;
    }
    if ((before == C::jl && oneOf(after, {C::jl, C::jv, C::h2, C::h3})) ||
        (oneOf(before, {C::jv, C::h2}) && oneOf(after, {C::jv, C::jt})) ||
        (oneOf(before, {C::jt, C::h3}) && after == C::jt))
        return R::noBreak;
    if ((hangul(before) && after == C::po) || (before == C::pr && hangul(after))) return R::noBreak;
    if (alOrHl(before) && alOrHl(after)) return R::noBreak;
    if (before == C::is && alOrHl(after)) return R::noBreak;
    if ((oneOf(before, {C::al, C::hl, C::nu}) && after == C::op) ||
        (before == C::cp && oneOf(after, {C::al, C::hl, C::nu})))
        return R::noBreak;
    // Indicators pair up from the start of their run. With four in a row the counts at the three
    // inner boundaries are 1, 2 and 3, so only the middle one can be broken.
    if (before == C::ri && after == C::ri && regionalIndicators % 2 == 1) return R::noBreak;
    if (before == C::eb && after == C::em) return R::noBreak;
    return R::allowed;
}

}  // namespace

QString LineBreakOpportunity::toString() const {
    return QString::number(offset) + (mandatory ? QStringLiteral("!") : QString());
}

// upper_bound finds the first range starting beyond the code point, and the one before it holds
// the code point. With ranges starting at 0, 10 and 20, the value 15 finds 20 and steps back to
// 10. The table must start at 0, or the step back could leave it.
LineBreakClass lineBreakClassOf(char32_t codePoint) {
    const LineBreakRange* end = kLineBreakRanges + kLineBreakRangeCount;
    const LineBreakRange* after = std::upper_bound(
        kLineBreakRanges, end, codePoint, [](char32_t cp, const LineBreakRange& r) { return cp < r.first; });
    return LineBreakClass((after - 1)->lineBreakClass);
}

QList<LineBreakOpportunity> lineBreaks(QStringView text) {
    const std::vector<support::CodePoint> points = support::codePoints(text);
    const size_t n = points.size();
    std::vector<C> resolvedClasses(n), effective(n);
    std::vector<bool> attached(n, false);  // a mark that took its base's class
    for (size_t i = 0; i < n; ++i)
        resolvedClasses[i] = resolved(lineBreakClassOf(points[i].value));
    for (size_t i = 0; i < n; ++i) {
        const C c = resolvedClasses[i];
        if (c != C::cm && c != C::zwj) {
            effective[i] = c;
        } else if (i == 0 || isHardOrSpace(effective[i - 1])) {
            // A mark with no base to attach to acts as a letter, and further marks after it attach
            // to that.
            effective[i] = C::al;
        } else {
            // Copying from the previous entry carries the base's class through a whole chain of
            // marks.
            effective[i] = effective[i - 1];
            attached[i] = true;
        }
    }
    QList<LineBreakOpportunity> out;
    // Consecutive regional indicators ending at j - 1; a mark on one is part of it, not another.
    int regionalIndicators = 0;
    // Starting at 1 and stopping before n leaves out both ends of the text; an empty text or a
    // single code point yields an empty list.
    for (size_t j = 1; j < n; ++j) {
        const C before = effective[j - 1];
        if (!attached[j - 1])
            regionalIndicators = before == C::ri ? regionalIndicators + 1 : 0;
        const C c = resolvedClasses[j];
        // A mark never separates from its base, so this boundary needs no rule. The indicator
        // count is updated before the skip, or a marked indicator would be missed.
        if ((c == C::cm || c == C::zwj) && !isHardOrSpace(before))
            continue;
        const BreakRule rule = pairRule(effective, resolvedClasses, j, before, effective[j], regionalIndicators);
        if (rule != BreakRule::noBreak)
            out.append({int(points[j].offset), rule == BreakRule::mandatory});
    }
    return out;
}

}  // namespace orin
