#pragma once
// Line-break opportunities of a text by the Unicode line breaking algorithm with the
// Line_Break classes of Unicode 13.0. Departures: SA is AL (no dictionary breaking, so Thai and
// similar runs never break inside), LB30 ignores East Asian Width, LB30b does not count
// unassigned pictographs as EB, LB25 is a list of pairs, and nothing is reported at the end.
#include <QtCore/QList>
#include <QtCore/QString>

#include <cstdint>

namespace orin {

// In the order of the generated class table.
enum class LineBreakClass : uint8_t {
    cm, ba, lf, bk, cr, sp, ex, qu, al, pr, po, op, cp, is, hy, sy, nu, cl, nl, gl, ai, bb,
    xx, hl, sa, jl, jv, jt, ns, zw, zwj, b2, in, wj, id, eb, cj, h2, h3, sg, cb, ri, em,
};

struct LineBreakOpportunity {
    int offset = 0;          // UTF-16 offset of the character after the break
    bool mandatory = false;  // after a hard line end
    bool operator==(const LineBreakOpportunity&) const = default;
    // The offset, then "!" when mandatory: "5", "2!".
    QString toString() const;
};

// The class of a code point in the table, unresolved (AI, SA, XX… as they stand).
LineBreakClass lineBreakClassOf(char32_t codePoint);

// The opportunities in increasing offset order; never one at 0 or at the end of the text.
QList<LineBreakOpportunity> lineBreaks(QStringView text);

}  // namespace orin
