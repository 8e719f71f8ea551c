#pragma once
// Hit testing and selection over a laid-out formula: the bounds of display items, the
// selectable units of a layout (top-level nodes, or the atoms inside rows with their
// ancestors), the source span a run of selected units stands for, and the tree of the
// formula's parts. Items belong to nodes through the source spans of their ItemInfo: an item
// spanning [a, b) belongs to a node spanning [c, d) when c <= a and b <= d; a node with an
// empty span only takes empty items at its offset. Nothing is cached; every call walks the
// tree (without recursion) and the items again.
//
//   auto units = deepSelectionUnits(result, *layout);
//   SourceSpan copied = selectedSpan(units, first, last + 1);
#include "orin_latex/src/layout/math_layout.h"
#include "orin_latex/src/parser/parse_result.h"

#include <cmath>
#include <optional>
#include <vector>

namespace orin {

// A rectangle in em of the layout, y downward. The default one is empty (infinite extents
// the wrong way round) and adds nothing to a union.
struct EmRect {
    double left = INFINITY;
    double top = INFINITY;
    double right = -INFINITY;
    double bottom = -INFINITY;

    EmRect united(const EmRect& other) const;
    friend bool operator==(const EmRect&, const EmRect&) = default;
    // "EmRect(0.000, -0.700, 0.500, 0.200)"
    QString toString() const;
};

struct SelectionUnit {
    NodePtr node;
    EmRect bounds;      // the union of the bounds of the unit's items
    NodeList path;      // ancestors from the outermost down to `node`; empty at the top level
};

struct MathPart {
    NodePtr node;
    std::vector<MathPart> children;

    MathPart() = default;
    MathPart(NodePtr node, std::vector<MathPart> children) : node(std::move(node)), children(std::move(children)) {}
    MathPart(MathPart&&) noexcept = default;
    MathPart& operator=(MathPart&&) noexcept = default;
    // Parts nest as deep as the layout's depth cap: a copy would recurse once per level.
    MathPart(const MathPart&) = delete;
    MathPart& operator=(const MathPart&) = delete;
    // Frees the parts below in a loop, not one destructor inside another.
    ~MathPart();
};

EmRect itemBounds(const DisplayItem& item);
// The rectangle of the path's points; curves count by their end points only.
EmRect pathBounds(const QList<PathCommand>& commands);

// The root row's children (unbraced rows flattened) that received items, in order.
std::vector<SelectionUnit> selectionUnits(const ParseResult& result, const MathLayout& layout);
// The atoms inside rows, fractions, roots, scripts and delimiters that received items, by
// the start of their spans (atoms starting at one offset in tree order).
std::vector<SelectionUnit> deepSelectionUnits(const ParseResult& result, const MathLayout& layout);
// The span of units i to j - 1 (0 <= i < j <= units.size()): the atoms themselves within one
// row, the whole construct when the ends lie in different parts of it.
SourceSpan selectedSpan(const std::vector<SelectionUnit>& units, size_t i, size_t j);
// The parts of the root row. Parts nest at most as deep as the layout's depth cap: a part
// at the cap has no children.
std::vector<MathPart> mathParts(const ParseResult& result);

}  // namespace orin
