#include "rill_markdown/custom_views/table.h"

#include "boxes/paint_clip.h"
#include "boxes/selection.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace rill {

namespace {

int gMeasureDepth = 0;

// Runs a measurement with the depth raised; the depth is restored even when it throws.
template <typename F>
auto withoutLayout(F&& query)
{
    struct Raise {
        Raise() { ++gMeasureDepth; }
        ~Raise() { --gMeasureDepth; }
    } raise;
    return query();
}

// The indices [first, end) of the slots (starting at `starts`, rising, with `sizes`) that meet
// [low, high]: halving finds the last one starting at or before `low`.
std::pair<int, int> slotsMeeting(const QList<double>& starts, const QList<double>& sizes, double low, double high)
{
    const int count = int(std::min(starts.size(), sizes.size()));
    int first = int(std::upper_bound(starts.cbegin(), starts.cbegin() + count, low) - starts.cbegin());
    if (first > 0 && starts[first - 1] + sizes[first - 1] >= low)
        --first;
    const int end = int(std::upper_bound(starts.cbegin() + first, starts.cbegin() + count, high) - starts.cbegin());
    return {first, std::max(first, end)};
}

QList<double> startsOf(const QList<double>& sizes)
{
    QList<double> starts;
    starts.reserve(sizes.size());
    double at = 0;
    for (const double size : sizes) {
        starts << at;
        at += size;
    }
    return starts;
}

} // namespace

int tableMeasureDepth() { return gMeasureDepth; }

double TableColumnWidth::maxIntrinsicWidth(const QList<Box*>& cells, double containerWidth, const LayoutContext& context,
                                           double padding) const
{
    double w = 50;
    for (Box* cell : cells) {
        double width;
        if (gMeasureDepth == 0) {
            cell->layout(BoxConstraints(), context);
            width = cell->size().width();
        } else {
            width = cell->maxIntrinsicWidth(kUnbounded, context);
        }
        w = std::max(w, width + padding);
        if (w >= containerWidth)
            return containerWidth;
    }
    return std::min(w, containerWidth);
}

double WrapTableColumnWidth::minIntrinsicWidth(const QList<Box*>& cells, double containerWidth,
                                               const LayoutContext& context, double padding) const
{
    const double cap = std::isinf(containerWidth) || std::isnan(containerWidth)
        ? kUnbounded
        : containerWidth / std::max(_columnCount, 1);
    double w = 0;
    for (Box* cell : cells) {
        w = std::max(w, cell->minIntrinsicWidth(kUnbounded, context) + padding);
        if (w >= cap)
            return cap;
    }
    return w;
}

TableBox::TableBox(QList<QList<BoxPtr>> rows, QList<std::optional<ThemeColor>> backgrounds, TableBorder border,
                   std::shared_ptr<const TableColumnWidth> defaultColumnWidth,
                   QHash<int, std::shared_ptr<const TableColumnWidth>> columnWidths, EdgeInsets cellPadding)
    : _rows(std::move(rows)), _backgrounds(std::move(backgrounds)), _border(std::move(border)),
      _default(std::move(defaultColumnWidth)), _rules(std::move(columnWidths)), _padding(cellPadding)
{
    for (const auto& row : _rows) {
        _columns = std::max(_columns, int(row.size()));
        for (const BoxPtr& cell : row)
            adopt(cell.get());
    }
}

QList<Box*> TableBox::column(int k) const
{
    QList<Box*> cells;
    for (const auto& row : _rows) {
        if (k < row.size() && row[k])
            cells << row[k].get();
    }
    return cells;
}

const TableColumnWidth& TableBox::rule(int k) const
{
    const auto it = _rules.constFind(k);
    return it != _rules.constEnd() ? **it : *_default;
}

QList<double> TableBox::widths(double container, const LayoutContext& context) const
{
    QList<double> max, min;
    double sum = 0, room = 0;
    for (int k = 0; k < _columns; ++k) {
        const QList<Box*> cells = column(k);
        max << rule(k).maxIntrinsicWidth(cells, container, context, _padding.horizontal());
        min << std::min(max.back(), rule(k).minIntrinsicWidth(cells, container, context, _padding.horizontal()));
        sum += max.back();
        room += max.back() - min.back();
    }
    // Over a finite container: shrink toward the minimums, in proportion to each column's room.
    if (!std::isinf(container) && sum > container && room > 0) {
        const double cut = std::min(sum - container, room);
        for (int k = 0; k < _columns; ++k)
            max[k] -= cut * (max[k] - min[k]) / room;
    }
    return max;
}

QSizeF TableBox::performLayout(const BoxConstraints& c, const LayoutContext& context)
{
    _widths = widths(c.maxWidth, context);
    _heights.clear();
    double height = 0;
    for (const auto& row : _rows) {
        double h = 0;
        for (int k = 0; k < row.size(); ++k) {
            if (!row[k])
                continue;
            const BoxConstraints slot{_widths[k], _widths[k], 0, kUnbounded};
            row[k]->layout(slot.deflate(_padding.horizontal(), _padding.vertical()), context);
            h = std::max(h, row[k]->size().height() + _padding.vertical());
        }
        _heights << h;
        height += h;
    }
    _tops = startsOf(_heights);
    double width = 0;
    for (double w : _widths)
        width += w;
    return {width, height};
}

QSizeF TableBox::dryLayout(const BoxConstraints& c, const LayoutContext& context) const
{
    const QList<double> w = widths(c.maxWidth, context);
    double width = 0, height = 0;
    for (double x : w)
        width += x;
    for (const auto& row : _rows) {
        double h = 0;
        for (int k = 0; k < row.size(); ++k) {
            if (row[k]) {
                const double inner = row[k]->maxIntrinsicHeight(std::max(0.0, w[k] - _padding.horizontal()), context);
                h = std::max(h, inner + _padding.vertical());
            }
        }
        height += h;
    }
    return c.constrain({width, height});
}

double TableBox::minIntrinsicWidth(double, const LayoutContext& context) const
{
    double w = 0;
    for (int k = 0; k < _columns; ++k)
        w += rule(k).minIntrinsicWidth(column(k), kUnbounded, context, _padding.horizontal());
    return w;
}

double TableBox::maxIntrinsicWidth(double, const LayoutContext& context) const
{
    double w = 0;
    for (int k = 0; k < _columns; ++k)
        w += rule(k).maxIntrinsicWidth(column(k), kUnbounded, context, _padding.horizontal());
    return w;
}

double TableBox::minIntrinsicHeight(double width, const LayoutContext& context) const
{
    return dryLayout(BoxConstraints::maxWidthOnly(width), context).height();
}

double TableBox::maxIntrinsicHeight(double width, const LayoutContext& context) const
{
    return minIntrinsicHeight(width, context);
}

std::optional<double> TableBox::baseline() const
{
    if (_rows.isEmpty())
        return std::nullopt;
    for (const BoxPtr& cell : _rows.front()) {
        if (cell) {
            if (const auto b = cell->baseline())
                return *b + _padding.top;
        }
    }
    return std::nullopt;
}

void TableBox::visitChildren(const ChildVisitor& visit) const
{
    double y = 0;
    for (int r = 0; r < _rows.size() && r < _heights.size(); ++r) {
        double x = 0;
        for (int k = 0; k < _rows[r].size() && k < _widths.size(); ++k) {
            if (_rows[r][k])
                visit(*_rows[r][k], QPointF(x, y) + inset());
            x += _widths[k];
        }
        y += _heights[r];
    }
}

std::optional<QString> TableBox::selectedText(const boxes::SelectionRegistrar& registrar) const
{
    std::optional<QString> text;
    qsizetype lastRow = -1, lastColumn = 0;
    for (qsizetype r = 0; r < _rows.size(); ++r) {
        for (qsizetype k = 0; k < _rows[r].size(); ++k) {
            const auto part = _rows[r][k] ? _rows[r][k]->selectedText(registrar) : std::nullopt;
            if (!part)
                continue;
            const qsizetype tabs = r == lastRow ? k - lastColumn : k;
            const QString separator = (r == lastRow ? QString() : QStringLiteral("\n")) + QString(tabs, u'\t');
            boxes::appendSelectedPart(text, separator, part);
            lastRow = r;
            lastColumn = k;
        }
    }
    return text;
}

void TableBox::paint(QPainter& painter, QPointF offset) const
{
    // Only the rows, cells and rules that meet the clip are painted.
    const std::optional<QRectF> clip = boxes::paintClip(painter);
    const QList<double> lefts = startsOf(_widths);
    const QRectF shown = clip ? clip->translated(-offset) : QRectF(QPointF(0, 0), size());
    const auto [firstRow, endRow] = slotsMeeting(_tops, _heights, shown.top(), shown.bottom());
    const auto [firstColumn, endColumn] = slotsMeeting(lefts, _widths, shown.left(), shown.right());
    for (int r = firstRow; r < endRow; ++r) {
        const double y = _tops[r];
        if (r < _backgrounds.size() && _backgrounds[r])
            painter.fillRect(QRectF(offset + QPointF(0, y), QSizeF(size().width(), _heights[r])), resolve(*_backgrounds[r]));
        for (int k = firstColumn; k < endColumn && k < _rows[r].size(); ++k) {
            if (_rows[r][k])
                _rows[r][k]->paint(painter, offset + QPointF(lefts[k], y) + inset());
        }
    }
    if (_border.width <= 0)
        return;
    painter.save();
    painter.setPen(QPen(resolve(_border.color), _border.width));
    painter.setBrush(Qt::NoBrush);
    const double half = _border.width / 2;
    painter.drawRect(QRectF(offset, size()).adjusted(half, half, -half, -half));
    // The rules between columns run over the rows shown; those between rows are drawn for them.
    const double top = std::max(0.0, shown.top()), bottom = std::min(size().height(), shown.bottom());
    for (int k = std::max(1, firstColumn); k < endColumn; ++k)
        painter.drawLine(offset + QPointF(lefts[k], top), offset + QPointF(lefts[k], bottom));
    for (int r = std::max(1, firstRow); r < endRow; ++r)
        painter.drawLine(offset + QPointF(0, _tops[r]), offset + QPointF(size().width(), _tops[r]));
    painter.restore();
}

Box* TableBox::cellAt(QPointF p, QPointF& local) const
{
    const auto [firstRow, endRow] = slotsMeeting(_tops, _heights, p.y(), p.y());
    for (int r = firstRow; r < endRow; ++r) {
        double x = 0;
        for (int k = 0; k < _rows[r].size(); ++k) {
            if (QRectF(x, _tops[r], _widths[k], _heights[r]).contains(p) && _rows[r][k]) {
                local = p - QPointF(x, _tops[r]) - inset();
                return _rows[r][k].get();
            }
            x += _widths[k];
        }
    }
    return nullptr;
}

void TableBox::hover(QPointF p)
{
    QPointF local;
    Box* cell = cellAt(p, local);
    if (_hovered && _hovered != cell)
        _hovered->hoverExit();
    _hovered = cell;
    if (cell)
        cell->hover(local);
}

void TableBox::hoverExit()
{
    if (_hovered)
        _hovered->hoverExit();
    _hovered = nullptr;
}

bool TableBox::readsViewWidth() const
{
    for (const auto& row : _rows) {
        for (const BoxPtr& cell : row) {
            if (cell && cell->readsViewWidth())
                return true;
        }
    }
    return false;
}

bool TableBox::press(QPointF p)
{
    QPointF local;
    Box* cell = cellAt(p, local);
    return cell && cell->press(local);
}

std::optional<Qt::CursorShape> TableBox::cursor(QPointF p) const
{
    QPointF local;
    Box* cell = cellAt(p, local);
    return cell ? cell->cursor(local) : std::nullopt;
}

TableIntrinsicsGuardBox::TableIntrinsicsGuardBox(BoxPtr child) : _child(std::move(child)) { adopt(_child.get()); }

double TableIntrinsicsGuardBox::minIntrinsicWidth(double h, const LayoutContext& context) const
{
    return withoutLayout([&] { return _child->minIntrinsicWidth(h, context); });
}
double TableIntrinsicsGuardBox::maxIntrinsicWidth(double h, const LayoutContext& context) const
{
    return withoutLayout([&] { return _child->maxIntrinsicWidth(h, context); });
}
double TableIntrinsicsGuardBox::minIntrinsicHeight(double w, const LayoutContext& context) const
{
    return withoutLayout([&] { return _child->minIntrinsicHeight(w, context); });
}
double TableIntrinsicsGuardBox::maxIntrinsicHeight(double w, const LayoutContext& context) const
{
    return withoutLayout([&] { return _child->maxIntrinsicHeight(w, context); });
}
QSizeF TableIntrinsicsGuardBox::dryLayout(const BoxConstraints& c, const LayoutContext& context) const
{
    return withoutLayout([&] { return _child->dryLayout(c, context); });
}

QSizeF TableIntrinsicsGuardBox::performLayout(const BoxConstraints& c, const LayoutContext& context)
{
    _child->layout(c, context);
    return _child->size();
}

TableViewportBox::TableViewportBox(BoxPtr table) : _content(std::make_shared<TableIntrinsicsGuardBox>(std::move(table)))
{
    adopt(_content.get());
}

double TableViewportBox::maxScrollOffset() const { return std::max(0.0, _content->size().width() - size().width()); }

void TableViewportBox::setScrollOffset(double offset)
{
    set(_offset, std::clamp(offset, 0.0, maxScrollOffset()), Dirty::paint);
}

QSizeF TableViewportBox::performLayout(const BoxConstraints& c, const LayoutContext& context)
{
    _content->layout({0, kUnbounded, 0, kUnbounded}, context);
    const QSizeF s = _content->size();
    const QSizeF out = c.constrain({s.width(), s.height() + (context.desktop ? kBar : 0)});
    _offset = std::clamp(_offset, 0.0, std::max(0.0, s.width() - out.width()));
    return out;
}

QSizeF TableViewportBox::dryLayout(const BoxConstraints& c, const LayoutContext& context) const
{
    const QSizeF s = _content->dryLayout({0, kUnbounded, 0, kUnbounded}, context);
    return c.constrain({s.width(), s.height() + (context.desktop ? kBar : 0)});
}

double TableViewportBox::minIntrinsicWidth(double h, const LayoutContext& context) const
{
    return _content->minIntrinsicWidth(h, context);
}
double TableViewportBox::maxIntrinsicWidth(double h, const LayoutContext& context) const
{
    return _content->maxIntrinsicWidth(h, context);
}

void TableViewportBox::paint(QPainter& painter, QPointF offset) const
{
    painter.save();
    painter.setClipRect(QRectF(offset, size()), Qt::IntersectClip);
    _content->paint(painter, offset - QPointF(_offset, 0));
    painter.restore();
    const double content = _content->size().width();
    if (!context().desktop || content <= size().width())
        return;
    const double track = size().width();
    const double thumb = std::max(24.0, track * track / content);
    const double at = (track - thumb) * _offset / std::max(1.0, content - track);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(paintContext().colors.onSurface, 0.35));
    painter.drawRoundedRect(QRectF(offset.x() + at, offset.y() + size().height() - kBar, thumb, kBar), kBar / 2, kBar / 2);
    painter.restore();
}

bool TableViewportBox::wheel(QPointF, QPointF delta)
{
    if (maxScrollOffset() <= 0)
        return false;
    const double step = delta.x() != 0 ? delta.x() : delta.y();
    const double before = _offset;
    setScrollOffset(_offset - step);
    return _offset != before;
}

} // namespace rill
