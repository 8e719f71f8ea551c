#pragma once
// `PartRects`: the united box (em) of the laid-out items inside a span, for the parts of a
// formula that selection, painting and accessibility ask about. The items with a span and
// ink are kept by the start of their spans in a segment tree whose every range holds its
// items' united box and their latest end, so a part is answered in logarithmic time however
// many parts overlap (the spans of an unclosed group run to the end of the formula).
//
//   PartRects rects(*layout.items());
//   std::optional<EmRect> r = rects.inside(node.span());  // none: no item with ink inside
#include "orin_latex/src/layout/hit_test.h"
#include "orin_latex/src/layout/items.h"

#include <optional>
#include <vector>

namespace orin {

class PartRects {
public:
    explicit PartRects(const std::vector<DisplayItem>& items);

    // The united box of the items whose non-empty spans lie inside `span`.
    std::optional<EmRect> inside(const SourceSpan& span) const;

private:
    struct Range {
        EmRect box;
        int64_t latestEnd = INT64_MIN;
    };
    std::vector<int64_t> _starts;  // the kept items' span starts, in order
    std::vector<Range> _tree;      // node 1 covers all; node k's children are 2k and 2k + 1
    size_t _leaves = 0;
};

}  // namespace orin
