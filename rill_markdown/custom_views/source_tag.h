/*
 * Declares a fixed-size box whose intrinsic sizes are the side it was given, whatever its label,
 * and whose dry layout fits that side to the constraints. The label lives in a child paragraph
 * that is measured only in the real layout.
 */
#pragma once
// `SourceTagBox`: a source tag, a small round or square surface with its label centred,
// scaled down to fit and never enlarged.
#include "rill_markdown/box_layer.h"
#include "rill_markdown/styles/element_styles.h"

namespace rill {

class SourceTagBox final : public Box {
public:
    SourceTagBox(QString label, ThemeColor background, double size, BoxShape shape);
    const QString& label() const { return _label; }
    ThemeColor background() const { return _background; }
    BoxShape shape() const { return _shape; }
    QSizeF dryLayout(const BoxConstraints& c, const LayoutContext&) const override { return c.constrain({_side, _side}); }
    double minIntrinsicWidth(double, const LayoutContext&) const override { return _side; }
    double maxIntrinsicWidth(double, const LayoutContext&) const override { return _side; }
    double minIntrinsicHeight(double, const LayoutContext&) const override { return _side; }
    double maxIntrinsicHeight(double, const LayoutContext&) const override { return _side; }
    std::optional<double> baseline() const override;
    void paint(QPainter& painter, QPointF offset) const override;

protected:
    QSizeF performLayout(const BoxConstraints& c, const LayoutContext& context) override;

private:
    // Must stay declared before the paragraph: members are initialised in this order, and the
    // paragraph is built from the stored label.
    QString _label;
    ThemeColor _background;
    double _side;
    BoxShape _shape;
    std::shared_ptr<ParagraphBox> _text;
    // Scale of the label, at most 1, set by each layout.
    double _fit = 1;
};

} // namespace rill
