#include "boxes/selected_text_walk.h"

#include "boxes/box_host.h"
#include "boxes/selection.h"

#include <algorithm>

namespace boxes {

SelectedTextWalk::SelectedTextWalk(BoxPtr root, const SelectionRegistrar& registrar)
    : _root(std::move(root)), _registrar(registrar)
{
    if (_root)
        _open.push_back({_root.get(), QPointF(0, 0), {0}});
}

bool SelectedTextWalk::step(const QDeadlineTimer& deadline)
{
    do {
        if (_open.empty())
            return true;
        const Open open = std::move(_open.back());
        _open.pop_back();
        visit(open);
    } while (!deadline.hasExpired());
    return _open.empty();
}

void SelectedTextWalk::visit(const Open& open)
{
    Box& box = *open.box;
    // A selectable box or one that joins its parts by its own rule gives its part whole
    // (`Box::selectedText` does not go below them); any other box the parts of its
    // children, a line feed between.
    if (dynamic_cast<const Selectable*>(&box) || box.joinsOwnSelectedText()) {
        QList<int> order = open.order;
        placeSelectablesIn(box, open.origin, order);
        appendSelectedPart(_text, u"\n", box.selectedText(_registrar));
        return;
    }
    box.placeSelectableParts(open.origin, open.order);
    std::vector<Open> children;
    int index = 0;
    box.visitChildren([&](Box& child, QPointF offset) {
        QList<int> order = open.order;
        order << box.childSelectionOrder(index++);
        children.push_back({&child, open.origin + offset, std::move(order)});
    });
    std::move(children.rbegin(), children.rend(), std::back_inserter(_open));
}

} // namespace boxes
