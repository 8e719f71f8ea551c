#pragma once
// A fixed-size leaf box for the box layer's tests: it counts its layouts, keeps the context
// it was laid out in, counts its paintings, describes itself with the nodes it is given and, as a `Selectable`,
// records the events it gets and joins the registrar of its context.
#include "boxes/accessible_node.h"
#include "boxes/box.h"
#include "boxes/selection.h"

#include <QPainter>

namespace boxes::testing {

class ProbeBox final : public Box, public Selectable {
public:
    explicit ProbeBox(QSizeF size = {40, 20}) : _want(size) {}
    ~ProbeBox() override { setRegistrar(nullptr); }

    int layouts = 0;
    mutable int paints = 0;
    std::vector<AccessibleNode> nodes;
    QList<SelectionEvent> events;

    void paint(QPainter& painter, QPointF offset) const override
    {
        ++paints;
        painter.fillRect(QRectF(offset, size()), Qt::gray);
    }
    std::vector<AccessibleNode> accessibilityNodes() const override { return nodes; }
    void setNodes(std::vector<AccessibleNode> n)
    {
        nodes = std::move(n);
        markNeedsLayout();
    }

    SelectionResult dispatchSelectionEvent(const SelectionEvent& event) override
    {
        events.append(event);
        return SelectionResult::end;
    }
    std::optional<QString> getSelectedContent() const override { return std::nullopt; }
    QList<QRectF> boundingBoxes() const override { return {QRectF(QPointF(), size())}; }
    // Stores a geometry as a selectable box does after an event.
    void showGeometry(const SelectionGeometry& geometry) { setGeometry(geometry); }

protected:
    QSizeF performLayout(const BoxConstraints&, const LayoutContext& context) override
    {
        ++layouts;
        setRegistrar(context.selectionRegistrar);
        return _want;
    }

private:
    QSizeF _want;
};

} // namespace boxes::testing
