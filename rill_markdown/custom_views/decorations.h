#pragma once
// Small boxes of rendered markdown: the divider (rules and the level-1 heading line), the
// bar beside a quote or alert, the check and radio markers of task items, and the image
// placeholders shown while an image loads or after it failed.
#include "rill_markdown/box_layer.h"
#include "rill_markdown/styles/element_styles.h"

namespace rill {

class DividerBox final : public Box {
public:
    DividerBox(ThemeColor color, double thickness, EdgeInsets padding);
    void setColor(ThemeColor c) { set(_color, c, Dirty::paint); }

    // Bounded: the maximum width; unbounded: the view's width.
    QSizeF dryLayout(const BoxConstraints& c, const LayoutContext& context) const override;
    double minIntrinsicHeight(double, const LayoutContext&) const override { return _padding.vertical() + _thickness; }
    double maxIntrinsicHeight(double, const LayoutContext&) const override { return _padding.vertical() + _thickness; }
    void paint(QPainter& painter, QPointF offset) const override;

protected:
    QSizeF performLayout(const BoxConstraints& c, const LayoutContext& context) override { return dryLayout(c, context); }

private:
    ThemeColor _color;
    double _thickness;
    EdgeInsets _padding;
};

// The body in a row filling the width, inset by `padding`, with a bar 3 wide over the row's
// left edge, as tall as it. Where the padding would leave the body narrower than
// minIndentedBodyWidth, the quote stops indenting: the body fills the row and no bar is drawn
// (the bars of the quotes around it still show it quoted).
class QuoteBarBox final : public boxes::WrapperBox {
public:
    QuoteBarBox(BoxPtr body, ThemeColor barColor, double barWidth = 3, EdgeInsets padding = {});
    const BoxPtr& body() const { return _child; }

    double minIntrinsicWidth(double h, const LayoutContext& context) const override;
    double maxIntrinsicWidth(double h, const LayoutContext& context) const override;
    double minIntrinsicHeight(double w, const LayoutContext& context) const override;
    double maxIntrinsicHeight(double w, const LayoutContext& context) const override;
    void paint(QPainter& painter, QPointF offset) const override;
    // Whether to indent reads the view's width, when there is padding to indent by.
    bool readsViewWidth() const override { return _padding.horizontal() > 0 || WrapperBox::readsViewWidth(); }

protected:
    QSizeF performLayout(const BoxConstraints& c, const LayoutContext& context) override;

private:
    EdgeInsets inset() const { return _flat ? EdgeInsets{} : _padding; }

    ThemeColor _barColor;
    double _barWidth;
    EdgeInsets _padding;
    bool _flat = false;
};

// A check box or radio button drawn by the platform style; it shows `value` and never changes.
class MarkerBox final : public Box {
public:
    enum class Kind { checkbox, radio };
    MarkerBox(Kind kind, bool value) : _kind(kind), _value(value) {}
    Kind kind() const { return _kind; }
    bool value() const { return _value; }

    QSizeF dryLayout(const BoxConstraints& c, const LayoutContext& context) const override;
    double minIntrinsicWidth(double, const LayoutContext& context) const override { return dryLayout({}, context).width(); }
    double maxIntrinsicWidth(double, const LayoutContext& context) const override { return dryLayout({}, context).width(); }
    void paint(QPainter& painter, QPointF offset) const override;
    bool press(QPointF) override { return true; } // taken, and nothing changes

protected:
    QSizeF performLayout(const BoxConstraints& c, const LayoutContext& context) override { return dryLayout(c, context); }

private:
    Kind _kind;
    bool _value;
};

// A task item: the marker centred on a one-line paragraph of the default style, with
// `style.spacing` on each side, then the body; both on the body's first baseline.
BoxPtr checkboxView(bool ambientScaling, BoxPtr body, bool value, const CheckboxStyle& style);
BoxPtr radioView(bool ambientScaling, BoxPtr body, bool value, const CheckboxStyle& style);

// Children side by side on their first baselines; the last one (the body, to which pointer
// questions and layout on demand go) takes the rest of the width.
class BaselineRowBox final : public boxes::WrapperBox {
public:
    BaselineRowBox(BoxPtr lead, BoxPtr body);
    double minIntrinsicWidth(double h, const LayoutContext& context) const override;
    double maxIntrinsicWidth(double h, const LayoutContext& context) const override;
    std::optional<double> baseline() const override { return _baseline; }
    void paint(QPainter& painter, QPointF offset) const override;
    void visitChildren(const ChildVisitor& visit) const override
    {
        visit(*_lead, _leadAt);
        WrapperBox::visitChildren(visit);
    }
    bool press(QPointF p) override;
    bool readsViewWidth() const override { return _lead->readsViewWidth() || WrapperBox::readsViewWidth(); }

protected:
    QSizeF performLayout(const BoxConstraints& c, const LayoutContext& context) override;

private:
    BoxPtr _lead;
    QPointF _leadAt;
    double _baseline = 0;
};

class ImagePlaceholderBox final : public Box {
public:
    enum class Kind { loading, error };
    explicit ImagePlaceholderBox(Kind kind, double progress = 0) : _kind(kind), _progress(progress) {}
    void setProgress(double p) { set(_progress, p, Dirty::paint); }
    // The glyph's size after layout: the smallest of width, height and 35.
    double glyphSize() const;

    // Unbounded both ways: 80 × 80; else a square of the smaller finite maximum.
    QSizeF dryLayout(const BoxConstraints& c, const LayoutContext& context) const override;
    void paint(QPainter& painter, QPointF offset) const override;

protected:
    QSizeF performLayout(const BoxConstraints& c, const LayoutContext& context) override { return dryLayout(c, context); }

private:
    Kind _kind;
    double _progress;
};

inline const MaterialIcon kBrokenImageIcon{QStringLiteral("broken_image"), 0xE3AD};
inline const MaterialIcon kImageIcon{QStringLiteral("image"), 0xE3F4};

} // namespace rill
