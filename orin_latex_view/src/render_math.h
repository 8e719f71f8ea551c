#pragma once
// `RenderMath`: the box of one typeset formula. It turns a `MathLayout` (em) into pixels at
// its font size, sets the equation numbers in a column beside the formula, reports size,
// intrinsic sizes and baseline, and paints the selection highlight, the class backgrounds,
// the formula's items (replayed from a recorded picture while nothing changes), the
// equation numbers and the focus ring.
//
//   auto box = std::make_shared<orin::RenderMath>(layout, painter, 20, Qt::black);
//   box->setBold(true);            // setters compare, then lay out again or repaint
//   boxes::renderToImage(*box, box->naturalWidth(), context, Qt::white);
#include "boxes/box.h"
#include "boxes/selection.h"
#include "orin_latex/src/layout/math_layout.h"
#include "orin_latex_view/src/painter.h"
#include "orin_latex_view/src/theme.h"

#include <memory>
#include <optional>

namespace orin {

class ParseResult;

// An em rectangle of a layout (y downward).
struct EmBounds {
    double left = 0, top = 0, right = 0, bottom = 0;
};
// The item's bounds: a glyph's ink within its advance, a text run from 0.75 size above its
// baseline to 0.25 below, a path's end points, a line widened by half its thickness, a
// rectangle or image itself.
EmBounds displayItemBounds(const DisplayItem& item);

class RenderMath final : public boxes::Box {
public:
    static constexpr QRgb kFocusRingColor = 0xFF1E88E5;

    RenderMath(std::shared_ptr<const MathLayout> layout, std::shared_ptr<MathPainter> painter, double fontSize,
               QColor color);

    const std::shared_ptr<const MathLayout>& mathLayout() const { return _layout; }
    void setMathLayout(std::shared_ptr<const MathLayout> layout);
    double fontSize() const { return _fontSize; }
    void setFontSize(double fontSize) { set(_fontSize, fontSize, Dirty::layout); }
    const QColor& color() const { return _color; }
    void setColor(const QColor& color) { set(_color, color, Dirty::paint); }
    const std::shared_ptr<MathPainter>& painter() const { return _painter; }
    void setPainter(std::shared_ptr<MathPainter> painter) { set(_painter, painter, Dirty::paint); }
    const std::shared_ptr<const ParseResult>& result() const { return _result; }
    void setResult(std::shared_ptr<const ParseResult> result);
    const std::optional<SourceSpan>& focusSpan() const { return _focusSpan; }
    void setFocusSpan(std::optional<SourceSpan> span) { set(_focusSpan, span, Dirty::paint); }
    const MathClassStyles& classStyles() const { return _classStyles; }
    void setClassStyles(const MathClassStyles& styles) { set(_classStyles, styles, Dirty::paint); }
    bool bold() const { return _bold; }
    void setBold(bool bold) { set(_bold, bold, Dirty::paint); }
    const QColor& selectionColor() const { return _selectionColor; }
    void setSelectionColor(const QColor& color) { set(_selectionColor, color, Dirty::paint); }
    // The selection's highlight and end points, own coordinates (the selection fills it).
    const boxes::SelectionGeometry& selectionGeometry() const { return _selection; }
    void setSelectionGeometry(const boxes::SelectionGeometry& geometry) { set(_selection, geometry, Dirty::paint); }

    // Geometry in pixels at the font size.
    static double baselineOf(const MathLayout& layout, double fontSize);
    double numbersWidth() const;
    double ascent() const;
    double descent() const;
    double naturalWidth() const;
    bool numbersLeft() const;
    QPointF origin() const;
    // Local rectangle of the items inside `span` (non-empty item spans only), or none.
    std::optional<QRectF> partRect(SourceSpan span) const;
    // Pictures recorded so far by all formulas (a statistic for tests).
    static qint64 pictureRecordings();

    QSizeF dryLayout(const boxes::BoxConstraints& c, const boxes::LayoutContext& context) const override;
    double minIntrinsicWidth(double height, const boxes::LayoutContext& context) const override;
    double maxIntrinsicWidth(double height, const boxes::LayoutContext& context) const override;
    double minIntrinsicHeight(double width, const boxes::LayoutContext& context) const override;
    double maxIntrinsicHeight(double width, const boxes::LayoutContext& context) const override;
    std::optional<double> baseline() const override;
    void paint(QPainter& painter, QPointF offset) const override;

protected:
    QSizeF performLayout(const boxes::BoxConstraints& c, const boxes::LayoutContext& context) override;

private:
    struct PictureKey {
        ItemsPtr items;  // by identity, kept alive so that its address is not reused
        double fontSize = 0;
        QColor color;
        double stroke = 0;
        std::shared_ptr<MathPainter> painter;
        bool operator==(const PictureKey&) const = default;
    };

    bool paints() const { return _fontSize > 0 && _layout && _painter; }
    double scale() const { return _fontSize > 0 ? _fontSize : 0; }
    QRectF toLocal(const EmBounds& r) const;
    void paintClassBackgrounds(QPainter& canvas, QPointF offset) const;
    void paintInk(QPainter& canvas, QPointF origin, double stroke) const;
    void paintNumbers(QPainter& canvas, QPointF offset, double stroke) const;

    std::shared_ptr<const MathLayout> _layout;
    std::shared_ptr<MathPainter> _painter;
    double _fontSize = 0;
    QColor _color;
    std::shared_ptr<const ParseResult> _result;
    std::optional<SourceSpan> _focusSpan;
    MathClassStyles _classStyles;
    bool _bold = false;
    QColor _selectionColor = QColor(0x80, 0xB4, 0xFF, 0x66);
    boxes::SelectionGeometry _selection;
    mutable std::optional<PictureKey> _pictureKey;
    mutable PaintRecording _picture;
};

}  // namespace orin
