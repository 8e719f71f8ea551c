#include "boxes/column_box.h"

#include "boxes/paint_clip.h"

#include <QDeadlineTimer>
#include <QPainter>

#include <algorithm>

namespace boxes {

ColumnBox::ColumnBox(QList<BoxPtr> children, double gap, bool stretch)
    : _children(std::move(children)), _gap(gap), _stretch(stretch)
{
    for (const BoxPtr& child : _children)
        adopt(child.get());
}

void ColumnBox::layOutOnDemand()
{
    for (const BoxPtr& child : _children)
        child->layOutOnDemand();
}

void ColumnBox::showRegion(const QRectF& region)
{
    for (qsizetype k = 0; k < _children.size() && k < _tops.size(); ++k) {
        const double top = _tops[k];
        if (top > region.bottom())
            break;
        if (top + _children[k]->size().height() >= region.top())
            _children[k]->showRegion(region.translated(0, -top));
    }
}

bool ColumnBox::layoutPending(const QDeadlineTimer& deadline)
{
    for (const BoxPtr& child : _children) {
        if (deadline.hasExpired())
            break;
        if (child->hasPendingLayout())
            child->layoutPending(deadline);
    }
    return hasPendingLayout();
}

bool ColumnBox::hasPendingLayout() const
{
    return std::any_of(_children.cbegin(), _children.cend(), [](const BoxPtr& child) { return child->hasPendingLayout(); });
}

BoxConstraints ColumnBox::childConstraints(const BoxConstraints& c) const
{
    if (_stretch && c.hasBoundedWidth())
        return {c.maxWidth, c.maxWidth, 0, kUnbounded};
    return BoxConstraints::maxWidthOnly(c.maxWidth);
}

QSizeF ColumnBox::performLayout(const BoxConstraints& c, const LayoutContext& context)
{
    _tops.clear();
    double y = 0, width = 0;
    for (int k = 0; k < _children.size(); ++k) {
        if (k > 0)
            y += _gap;
        _children[k]->layout(childConstraints(c), context);
        _tops << y;
        y += _children[k]->size().height();
        width = std::max(width, _children[k]->size().width());
    }
    return {_stretch && c.hasBoundedWidth() ? c.maxWidth : width, y};
}

QSizeF ColumnBox::dryLayout(const BoxConstraints& c, const LayoutContext& context) const
{
    double y = 0, width = 0;
    for (int k = 0; k < _children.size(); ++k) {
        const QSizeF s = _children[k]->dryLayout(childConstraints(c), context);
        y += s.height() + (k > 0 ? _gap : 0);
        width = std::max(width, s.width());
    }
    return c.constrain({_stretch && c.hasBoundedWidth() ? c.maxWidth : width, y});
}

double ColumnBox::minIntrinsicWidth(double h, const LayoutContext& context) const
{
    double w = 0;
    for (const BoxPtr& child : _children)
        w = std::max(w, child->minIntrinsicWidth(h, context));
    return w;
}

double ColumnBox::maxIntrinsicWidth(double h, const LayoutContext& context) const
{
    double w = 0;
    for (const BoxPtr& child : _children)
        w = std::max(w, child->maxIntrinsicWidth(h, context));
    return w;
}

double ColumnBox::minIntrinsicHeight(double width, const LayoutContext& context) const
{
    double h = _children.isEmpty() ? 0 : _gap * (_children.size() - 1);
    for (const BoxPtr& child : _children)
        h += child->minIntrinsicHeight(width, context);
    return h;
}

double ColumnBox::maxIntrinsicHeight(double width, const LayoutContext& context) const
{
    double h = _children.isEmpty() ? 0 : _gap * (_children.size() - 1);
    for (const BoxPtr& child : _children)
        h += child->maxIntrinsicHeight(width, context);
    return h;
}

std::optional<double> ColumnBox::baseline() const
{
    for (int k = 0; k < _children.size() && k < _tops.size(); ++k) {
        if (const auto b = _children[k]->baseline())
            return _tops[k] + *b;
    }
    return std::nullopt;
}

void ColumnBox::paint(QPainter& painter, QPointF offset) const
{
    // Children wholly outside the clip are skipped (a host paints only what is exposed); the
    // tops rise with the index (under a gap of at least 0), so the first child that shows is
    // found by halving.
    const std::optional<QRectF> clip = paintClip(painter);
    const int count = int(std::min(_children.size(), _tops.size()));
    const bool ordered = _gap >= 0;
    int k = 0;
    if (clip && ordered) // the last child starting above the clip may reach into it
        k = std::max(0, int(std::upper_bound(_tops.cbegin(), _tops.cbegin() + count, clip->top() - offset.y()) -
                            _tops.cbegin()) - 1);
    for (; k < count; ++k) {
        const double top = offset.y() + _tops[k];
        if (clip && ordered && top > clip->bottom())
            break;
        if (meetsVertically(clip, top, top + _children[k]->size().height()))
            _children[k]->paint(painter, offset + QPointF(0, _tops[k]));
    }
}

void ColumnBox::visitChildren(const ChildVisitor& visit) const
{
    for (int k = 0; k < _children.size() && k < _tops.size(); ++k)
        visit(*_children[k], QPointF(0, _tops[k]));
}

int ColumnBox::childAt(QPointF p) const
{
    for (int k = 0; k < _children.size() && k < _tops.size(); ++k) {
        if (_children[k]->hitTest(p - QPointF(0, _tops[k])))
            return k;
    }
    return -1;
}

void ColumnBox::hover(QPointF p)
{
    const int k = childAt(p);
    if (k != _hovered && _hovered >= 0)
        _children[_hovered]->hoverExit();
    _hovered = k;
    if (k >= 0)
        _children[k]->hover(p - QPointF(0, _tops[k]));
}

void ColumnBox::hoverExit()
{
    if (_hovered >= 0)
        _children[_hovered]->hoverExit();
    _hovered = -1;
}

bool ColumnBox::press(QPointF p)
{
    const int k = childAt(p);
    return k >= 0 && _children[k]->press(p - QPointF(0, _tops[k]));
}

std::optional<Qt::CursorShape> ColumnBox::cursor(QPointF p) const
{
    const int k = childAt(p);
    return k >= 0 ? _children[k]->cursor(p - QPointF(0, _tops[k])) : std::nullopt;
}

QString ColumnBox::toolTip(QPointF p) const
{
    const int k = childAt(p);
    return k >= 0 ? _children[k]->toolTip(p - QPointF(0, _tops[k])) : QString();
}

bool ColumnBox::wheel(QPointF p, QPointF delta)
{
    const int k = childAt(p);
    return k >= 0 && _children[k]->wheel(p - QPointF(0, _tops[k]), delta);
}

} // namespace boxes
