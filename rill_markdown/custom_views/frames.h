#pragma once
// Boxes that place or frame one child: `AlignBox` (start, centre or end of the width it is
// given), `FilledBox` (a fill with rounded corners behind the child, which it clips) and
// `SizedBox` (a fixed width or height, or both).
#include "rill_markdown/box_layer.h"

namespace rill {

// One child at an offset; pointer questions go to it.
class FrameBox : public Box {
public:
    explicit FrameBox(BoxPtr child);
    const BoxPtr& child() const { return _child; }
    double minIntrinsicWidth(double h, const LayoutContext& context) const override;
    double maxIntrinsicWidth(double h, const LayoutContext& context) const override;
    double minIntrinsicHeight(double w, const LayoutContext& context) const override;
    double maxIntrinsicHeight(double w, const LayoutContext& context) const override;
    std::optional<double> baseline() const override;
    void paint(QPainter& painter, QPointF offset) const override;
    void visitChildren(const ChildVisitor& visit) const override { visit(*_child, _at); }
    void hover(QPointF p) override { _child->hover(p - _at); }
    void hoverExit() override { _child->hoverExit(); }
    bool press(QPointF p) override { return _child->press(p - _at); }
    std::optional<Qt::CursorShape> cursor(QPointF p) const override { return _child->cursor(p - _at); }
    QString toolTip(QPointF p) const override { return _child->toolTip(p - _at); }
    bool wheel(QPointF p, QPointF d) override { return _child->wheel(p - _at, d); }

protected:
    BoxPtr _child;
    QPointF _at;
};

class AlignBox final : public FrameBox {
public:
    enum class Horizontal { start, center, end };
    AlignBox(BoxPtr child, Horizontal horizontal) : FrameBox(std::move(child)), _horizontal(horizontal) {}
    Horizontal horizontal() const { return _horizontal; }
    bool readsViewWidth() const override { return _child->readsViewWidth(); }

protected:
    QSizeF performLayout(const BoxConstraints& c, const LayoutContext& context) override;

private:
    Horizontal _horizontal;
};

class FilledBox final : public FrameBox {
public:
    FilledBox(BoxPtr child, std::optional<ThemeColor> fill, double radius)
        : FrameBox(std::move(child)), _fill(fill), _radius(radius) {}
    std::optional<ThemeColor> fill() const { return _fill; }
    void paint(QPainter& painter, QPointF offset) const override;

protected:
    QSizeF performLayout(const BoxConstraints& c, const LayoutContext& context) override;

private:
    std::optional<ThemeColor> _fill;
    double _radius;
};

// The child laid out tightly at the given sides; an absent side follows the child.
class SizedBox final : public FrameBox {
public:
    SizedBox(BoxPtr child, std::optional<double> width, std::optional<double> height)
        : FrameBox(std::move(child)), _width(width), _height(height) {}
    double minIntrinsicWidth(double h, const LayoutContext& context) const override;
    double maxIntrinsicWidth(double h, const LayoutContext& context) const override;

protected:
    QSizeF performLayout(const BoxConstraints& c, const LayoutContext& context) override;

private:
    std::optional<double> _width, _height;
};

} // namespace rill
