#pragma once
// Hanging list items: a marker (a bullet dot or an ordinal such as "3.") in a column of its
// own, on the baseline of the body's first line; the body wraps under itself. And
// `MarkdownTextScaling`, which switches text scaling off for a subtree.
#include "rill_markdown/box_layer.h"

namespace rill {

namespace MarkdownTextScaling {
// The child itself when `ambientScaling`, else the child with text scaling switched off.
BoxPtr wrap(BoxPtr child, bool ambientScaling);
// `size` scaled by the context's text scale.
double fontSize(const LayoutContext& context, double size);
} // namespace MarkdownTextScaling

// The narrowest a nested list item's or quote's body is indented to: eight ems of the
// context's text, or half the view on a narrow one. Where one more indentation would leave
// less, a deep list or quote stops indenting, so its text keeps a readable width and its
// height stays about that of the text.
double minIndentedBodyWidth(const LayoutContext& context);

// Baseline and height of a one-line "x" in a style at a scale, cached by (style, scale).
struct BulletMetrics {
    double baseline = 0;
    double height = 0;
    static std::shared_ptr<const BulletMetrics> of(const TextStyle& style, double scale);
    static int cacheSize(); // at most 128; emptied when a 129th pair comes
};

// The body is the wrapped child: pointer questions and layout on demand go to it.
class HangingItemBox final : public boxes::WrapperBox {
public:
    HangingItemBox(double inset, double gap, double dotSize, std::optional<ThemeColor> dotColor,
                   std::shared_ptr<const TextSpan> markerSpan, BoxPtr body);

    const BoxPtr& body() const { return _child; }
    // The ordinal's paragraph; none for a bullet.
    const std::shared_ptr<ParagraphBox>& marker() const { return _marker; }
    double indent() const;
    // After layout: the shared baseline and the marker's top.
    double markerTop() const { return _markerTop; }
    // The dot's diameter as laid out (scaled by the context).
    double scaledDot() const { return _scaledDot; }

    std::optional<double> baseline() const override { return _baseline; }
    void paint(QPainter& painter, QPointF offset) const override;
    void visitChildren(const ChildVisitor& visit) const override;
    // The marker, a space, then the body.
    std::optional<QString> selectedText(const boxes::SelectionRegistrar& registrar) const override;
    bool joinsOwnSelectedText() const override { return true; }
    // Whether to indent reads the view's width (minIndentedBodyWidth).
    bool readsViewWidth() const override { return true; }

protected:
    QSizeF performLayout(const BoxConstraints& c, const LayoutContext& context) override;

private:
    double _inset, _gap, _dotSize;
    std::optional<ThemeColor> _dotColor;
    std::shared_ptr<ParagraphBox> _marker;
    std::shared_ptr<const BulletMetrics> _metrics;
    double _scaledDot = 0, _baseline = 0, _markerTop = 0, _markerHeight = 0;
};

// A bullet item: inset 7, gap 10, the given dot.
BoxPtr unorderedListView(bool ambientScaling, double dotSize, double gap, double inset,
                         std::optional<ThemeColor> dotColor, BoxPtr body);
// An ordinal item: inset 6, gap 6, the marker text in the default style merged with `markerStyle`.
BoxPtr orderedListView(const QString& marker, std::optional<TextStyle> markerStyle, bool ambientScaling, BoxPtr body);

} // namespace rill
