#pragma once
// `Math`: the view element of one formula, and `MathBox`, the box that shows it and keeps
// its state.
//
//   orin::Math math{.tex = u"\\frac{a}{b}"_s, .textStyle = style, .options = options,
//                   .errorBuilder = [](const orin::ParseResult& r) { return sourceBox(r); }};
//   boxes::BoxPtr shown = math.build(previous);   // `previous`: what the last build gave
//
// `build` parses the source with `parseLatex` and keeps the result in the box; a rebuild
// with the previous box and an equal `tex` and `options` reuses that box and its parse
// result. For now every formula shows what `errorBuilder` makes of its parse result (the
// formula as its source); typesetting takes the place of that without a change of interface.
#include "boxes/box.h"
#include "boxes/text_style.h"
#include "orin_latex/src/options/parse_options.h"

#include <functional>
#include <memory>

namespace orin {

class ParseResult;

struct Math {
    QString tex;                  // the source, without math delimiters
    bool displayMode = true;      // display style
    boxes::TextStyle textStyle;   // merged over the ambient default text style
    ParseOptions options;
    // What shows instead of a formula whose parse has errors.
    std::function<boxes::BoxPtr(const ParseResult&)> errorBuilder;

    // The box to show: `previous` again when it is a `MathBox` of the same source and
    // options, else a new one.
    boxes::BoxPtr build(const boxes::BoxPtr& previous = nullptr) const;
};

// The box of a `Math`: its parse result, and the box it shows in its place.
class MathBox final : public boxes::Box {
public:
    MathBox(QString tex, ParseOptions options, std::shared_ptr<const ParseResult> result);

    const QString& tex() const { return _tex; }
    const ParseOptions& options() const { return _options; }
    const std::shared_ptr<const ParseResult>& result() const { return _result; }
    const boxes::BoxPtr& shown() const { return _shown; }
    void setShown(boxes::BoxPtr shown);
    bool displayMode() const { return _displayMode; }
    void setDisplayMode(bool displayMode);
    const boxes::TextStyle& textStyle() const { return _textStyle; }
    void setTextStyle(const boxes::TextStyle& style);

    QSizeF dryLayout(const boxes::BoxConstraints& c, const boxes::LayoutContext& context) const override;
    double minIntrinsicWidth(double height, const boxes::LayoutContext& context) const override;
    double maxIntrinsicWidth(double height, const boxes::LayoutContext& context) const override;
    double minIntrinsicHeight(double width, const boxes::LayoutContext& context) const override;
    double maxIntrinsicHeight(double width, const boxes::LayoutContext& context) const override;
    std::optional<double> baseline() const override;
    void paint(QPainter& painter, QPointF offset) const override;
    void visitChildren(const ChildVisitor& visit) const override;
    bool hitTest(QPointF position) const override;
    void hover(QPointF position) override;
    void hoverExit() override;
    bool press(QPointF position) override;
    std::optional<Qt::CursorShape> cursor(QPointF position) const override;
    QString toolTip(QPointF position) const override;
    bool wheel(QPointF position, QPointF delta) override;

protected:
    QSizeF performLayout(const boxes::BoxConstraints& c, const boxes::LayoutContext& context) override;

private:
    QString _tex;
    ParseOptions _options;
    std::shared_ptr<const ParseResult> _result;
    boxes::BoxPtr _shown;
    bool _displayMode = true;
    boxes::TextStyle _textStyle;
};

} // namespace orin
