#pragma once
// `PaddingBox`: its child inset by fixed distances on each side.
#include "boxes/box.h"
#include "boxes/edge_insets.h"

namespace boxes {

class PaddingBox final : public Box {
public:
    PaddingBox(BoxPtr child, EdgeInsets padding);
    const BoxPtr& child() const { return _child; }

    QSizeF dryLayout(const BoxConstraints& c, const LayoutContext& context) const override;
    double minIntrinsicWidth(double height, const LayoutContext& context) const override;
    double maxIntrinsicWidth(double height, const LayoutContext& context) const override;
    double minIntrinsicHeight(double width, const LayoutContext& context) const override;
    double maxIntrinsicHeight(double width, const LayoutContext& context) const override;
    std::optional<double> baseline() const override;
    void paint(QPainter& painter, QPointF offset) const override;
    void visitChildren(const ChildVisitor& visit) const override
    {
        if (_child)
            visit(*_child, QPointF(_padding.left, _padding.top));
    }
    void hover(QPointF position) override { if (_child) _child->hover(inner(position)); }
    void hoverExit() override { if (_child) _child->hoverExit(); }
    bool press(QPointF position) override { return _child && _child->press(inner(position)); }
    std::optional<Qt::CursorShape> cursor(QPointF position) const override
    {
        return _child ? _child->cursor(inner(position)) : std::nullopt;
    }
    QString toolTip(QPointF position) const override { return _child ? _child->toolTip(inner(position)) : QString(); }
    bool wheel(QPointF position, QPointF delta) override { return _child && _child->wheel(inner(position), delta); }

protected:
    QSizeF performLayout(const BoxConstraints& c, const LayoutContext& context) override;

private:
    QPointF inner(QPointF p) const { return p - QPointF(_padding.left, _padding.top); }
    BoxPtr _child;
    EdgeInsets _padding;
};

} // namespace boxes
