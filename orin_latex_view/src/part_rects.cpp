#include "orin_latex_view/src/part_rects.h"

#include <algorithm>

namespace orin {

PartRects::PartRects(const std::vector<DisplayItem>& items)
{
    struct Kept {
        SourceSpan span;
        EmRect box;
    };
    std::vector<Kept> kept;
    for (const DisplayItem& item : items) {
        const EmRect box = itemBounds(item);
        // A path without points has no place.
        if (!item.info.span.isEmpty() && box.left <= box.right && box.top <= box.bottom)
            kept.push_back({item.info.span, box});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.span.start < b.span.start; });
    _leaves = 1;
    while (_leaves < kept.size())
        _leaves *= 2;
    _tree.assign(2 * _leaves, Range());
    for (size_t i = 0; i < kept.size(); ++i) {
        _starts.push_back(kept[i].span.start);
        _tree[_leaves + i] = {kept[i].box, kept[i].span.end};
    }
    for (size_t k = _leaves - 1; k >= 1; --k)
        _tree[k] = {_tree[2 * k].box.united(_tree[2 * k + 1].box),
                    std::max(_tree[2 * k].latestEnd, _tree[2 * k + 1].latestEnd)};
}

std::optional<EmRect> PartRects::inside(const SourceSpan& span) const
{
    // Only the items starting inside the span can lie inside it.
    const size_t lo = size_t(std::lower_bound(_starts.begin(), _starts.end(), span.start) - _starts.begin());
    const size_t hi = size_t(std::lower_bound(_starts.begin(), _starts.end(), span.end) - _starts.begin());
    if (lo >= hi)
        return std::nullopt;
    EmRect united;
    bool any = false;
    // A range within [lo, hi) whose items all end inside the span is taken whole; a range
    // holding an item that ends past it is split down to that item.
    struct Pending {
        size_t node, first, last;  // the node covers leaves [first, last)
    };
    std::vector<Pending> pending{{1, 0, _leaves}};
    while (!pending.empty()) {
        const Pending p = pending.back();
        pending.pop_back();
        if (p.last <= lo || p.first >= hi || p.first >= _starts.size())
            continue;
        const Range& range = _tree[p.node];
        if (p.first >= lo && p.last <= hi && range.latestEnd <= span.end) {
            united = united.united(range.box);
            any = true;
            continue;
        }
        if (p.last - p.first == 1)
            continue;  // one item, ending past the span
        const size_t middle = (p.first + p.last) / 2;
        pending.push_back({2 * p.node + 1, middle, p.last});
        pending.push_back({2 * p.node, p.first, middle});
    }
    if (!any)
        return std::nullopt;
    return united;
}

}  // namespace orin
