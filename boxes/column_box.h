#pragma once
// `ColumnBox`: children stacked top to bottom with a gap, each as wide as it wants up to
// the column's width (or stretched to it); pointer questions go to the child under them.
// Laid out on demand, it passes that on to its children (`Box::layOutOnDemand`).
#include "boxes/box.h"

#include <QList>

namespace boxes {

class ColumnBox final : public Box {
public:
    explicit ColumnBox(QList<BoxPtr> children, double gap = 0, bool stretch = false);
    const QList<BoxPtr>& children() const { return _children; }

    QSizeF dryLayout(const BoxConstraints& c, const LayoutContext& context) const override;
    double minIntrinsicWidth(double height, const LayoutContext& context) const override;
    double maxIntrinsicWidth(double height, const LayoutContext& context) const override;
    double minIntrinsicHeight(double width, const LayoutContext& context) const override;
    double maxIntrinsicHeight(double width, const LayoutContext& context) const override;
    std::optional<double> baseline() const override;
    void paint(QPainter& painter, QPointF offset) const override;
    void visitChildren(const ChildVisitor& visit) const override;
    void hover(QPointF position) override;
    void hoverExit() override;
    bool press(QPointF position) override;
    std::optional<Qt::CursorShape> cursor(QPointF position) const override;
    QString toolTip(QPointF position) const override;
    bool wheel(QPointF position, QPointF delta) override;
    void layOutOnDemand() override;
    void showRegion(const QRectF& region) override;
    bool layoutPending(const QDeadlineTimer& deadline) override;
    bool hasPendingLayout() const override;

protected:
    QSizeF performLayout(const BoxConstraints& c, const LayoutContext& context) override;

private:
    BoxConstraints childConstraints(const BoxConstraints& c) const;
    int childAt(QPointF position) const;

    QList<BoxPtr> _children;
    QList<double> _tops;
    double _gap;
    bool _stretch;
    int _hovered = -1;
};

} // namespace boxes
