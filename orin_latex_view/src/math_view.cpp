#include "orin_latex_view/src/math_view.h"

#include "orin_latex/src/parser/parse_latex.h"

namespace orin {

boxes::BoxPtr Math::build(const boxes::BoxPtr& previous) const
{
    auto box = std::dynamic_pointer_cast<MathBox>(previous);
    if (!box || box->tex() != tex || !(box->options() == options))
        box = std::make_shared<MathBox>(tex, options, std::make_shared<const ParseResult>(parseLatex(tex, options)));
    box->setDisplayMode(displayMode);
    box->setTextStyle(textStyle);
    box->setShown(errorBuilder ? errorBuilder(*box->result()) : nullptr);
    return box;
}

MathBox::MathBox(QString tex, ParseOptions options, std::shared_ptr<const ParseResult> result)
    : _tex(std::move(tex)), _options(std::move(options)), _result(std::move(result))
{
}

void MathBox::setShown(boxes::BoxPtr shown)
{
    if (shown == _shown)
        return;
    _shown = std::move(shown);
    adopt(_shown.get());
    markNeedsLayout();
}

void MathBox::setDisplayMode(bool displayMode) { set(_displayMode, displayMode, Dirty::layout); }
void MathBox::setTextStyle(const boxes::TextStyle& style) { set(_textStyle, style, Dirty::layout); }

QSizeF MathBox::performLayout(const boxes::BoxConstraints& c, const boxes::LayoutContext& context)
{
    if (!_shown)
        return c.constrain({0, 0});
    _shown->layout(c, context);
    return _shown->size();
}

QSizeF MathBox::dryLayout(const boxes::BoxConstraints& c, const boxes::LayoutContext& context) const
{
    return _shown ? _shown->dryLayout(c, context) : c.constrain({0, 0});
}
double MathBox::minIntrinsicWidth(double h, const boxes::LayoutContext& context) const
{
    return _shown ? _shown->minIntrinsicWidth(h, context) : 0;
}
double MathBox::maxIntrinsicWidth(double h, const boxes::LayoutContext& context) const
{
    return _shown ? _shown->maxIntrinsicWidth(h, context) : 0;
}
double MathBox::minIntrinsicHeight(double w, const boxes::LayoutContext& context) const
{
    return _shown ? _shown->minIntrinsicHeight(w, context) : 0;
}
double MathBox::maxIntrinsicHeight(double w, const boxes::LayoutContext& context) const
{
    return _shown ? _shown->maxIntrinsicHeight(w, context) : 0;
}
std::optional<double> MathBox::baseline() const { return _shown ? _shown->baseline() : std::nullopt; }

void MathBox::paint(QPainter& painter, QPointF offset) const
{
    if (_shown)
        _shown->paint(painter, offset);
}

void MathBox::visitChildren(const ChildVisitor& visit) const
{
    if (_shown)
        visit(*_shown, {});
}

bool MathBox::hitTest(QPointF p) const { return _shown && _shown->hitTest(p); }
void MathBox::hover(QPointF p)
{
    if (_shown)
        _shown->hover(p);
}
void MathBox::hoverExit()
{
    if (_shown)
        _shown->hoverExit();
}
bool MathBox::press(QPointF p) { return _shown && _shown->press(p); }
std::optional<Qt::CursorShape> MathBox::cursor(QPointF p) const { return _shown ? _shown->cursor(p) : std::nullopt; }
QString MathBox::toolTip(QPointF p) const { return _shown ? _shown->toolTip(p) : QString(); }
bool MathBox::wheel(QPointF p, QPointF delta) { return _shown && _shown->wheel(p, delta); }

} // namespace orin
