#pragma once
// Boxes that place or frame one child (pointer questions and layout on demand go to it):
// `AlignBox` (start, centre or end of the width it is given), `FilledBox` (a fill with
// rounded corners behind the child, which it clips) and `SizedBox` (a fixed width or height,
// or both).
#include "rill_markdown/box_layer.h"

namespace rill {

class AlignBox final : public boxes::WrapperBox {
public:
    enum class Horizontal { start, center, end };
    AlignBox(BoxPtr child, Horizontal horizontal) : WrapperBox(std::move(child)), _horizontal(horizontal) {}
    Horizontal horizontal() const { return _horizontal; }

protected:
    QSizeF performLayout(const BoxConstraints& c, const LayoutContext& context) override;

private:
    Horizontal _horizontal;
};

class FilledBox final : public boxes::WrapperBox {
public:
    FilledBox(BoxPtr child, std::optional<ThemeColor> fill, double radius)
        : WrapperBox(std::move(child)), _fill(fill), _radius(radius) {}
    std::optional<ThemeColor> fill() const { return _fill; }
    void paint(QPainter& painter, QPointF offset) const override;

protected:
    QSizeF performLayout(const BoxConstraints& c, const LayoutContext& context) override;

private:
    std::optional<ThemeColor> _fill;
    double _radius;
};

// The child laid out tightly at the given sides; an absent side follows the child.
class SizedBox final : public boxes::WrapperBox {
public:
    SizedBox(BoxPtr child, std::optional<double> width, std::optional<double> height)
        : WrapperBox(std::move(child)), _width(width), _height(height) {}
    double minIntrinsicWidth(double h, const LayoutContext& context) const override;
    double maxIntrinsicWidth(double h, const LayoutContext& context) const override;

protected:
    QSizeF performLayout(const BoxConstraints& c, const LayoutContext& context) override;

private:
    std::optional<double> _width, _height;
};

} // namespace rill
