#include "app/ui/common/row_list_view.h"

#include <QPaintEvent>
#include <QScopedValueRollback>
#include <algorithm>

namespace ui {

QSize RowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* view = qobject_cast<const RowListView*>(option.widget);
    if (view && view->takesRough(index.row())) {
        const QSize rough = roughSize(option, index);
        if (rough.isValid())
            return view->noteRough(index.row(), rough);
    }
    const QSize size = rowSize(option, index);
    if (view)
        view->noteLaidOut(index.row(), size, false);
    return size;
}

RowListView::RowListView(QWidget* parent) : QListView(parent) {}

void RowListView::setModel(QAbstractItemModel* model)
{
    for (const QMetaObject::Connection& c : std::as_const(_watch))
        disconnect(c);
    _watch.clear();
    forget();
    QListView::setModel(model);
    if (!model)
        return;
    // Rows that come, go or move are laid out anew (Qt's view asks for it): until then no
    // row counts as laid out.
    const auto forgetAll = [this] { forget(); };
    _watch << connect(model, &QAbstractItemModel::rowsInserted, this, forgetAll)
           << connect(model, &QAbstractItemModel::rowsRemoved, this, forgetAll)
           << connect(model, &QAbstractItemModel::rowsMoved, this, forgetAll)
           << connect(model, &QAbstractItemModel::layoutChanged, this, forgetAll)
           << connect(model, &QAbstractItemModel::modelReset, this, forgetAll);
}

void RowListView::forget()
{
    _laidOut.clear();
    _rough.clear();
    _roughRows = 0;
}

void RowListView::doItemsLayout()
{
    if (_laying) {
        QListView::doItemsLayout();
        return;
    }
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    _laidOut.fill(-1, rows);
    _rough.fill(false, rows);
    _roughRows = 0;
    _nextRow = 0;
    _nextTop = 0;
    // The rows shown, and as much again above and below them.
    const QRect shown = shownRows();
    _band = shown.adjusted(0, -shown.height(), 0, shown.height());
    const QScopedValueRollback<bool> laying(_laying, true);
    QListView::doItemsLayout();
}

QRect RowListView::shownRows() const
{
    return viewport()->rect().translated(horizontalOffset(), verticalOffset());
}

bool RowListView::takesRough(int row) const
{
    if (!_laying) // Qt's view asks a row's size again for its rectangle: as laid out
        return !_measuring && row >= 0 && row < _rough.size() && _rough[row];
    if (row != _nextRow || flow() != TopToBottom || viewMode() == IconMode || isWrapping())
        return false;
    return _nextTop > _band.bottom() || _nextTop < _band.top();
}

QSize RowListView::noteRough(int row, QSize rough) const
{
    if (_laying) {
        noteLaidOut(row, rough, true);
        return rough;
    }
    return QSize(rough.width(), _laidOut[row]); // the rows flow top to bottom
}

void RowListView::noteLaidOut(int row, QSize size, bool rough) const
{
    if (!_laying || row < 0 || row >= _laidOut.size())
        return;
    _laidOut[row] = extent(size);
    if (rough != _rough[row]) {
        _rough[row] = rough;
        _roughRows += rough ? 1 : -1;
    }
    if (row == _nextRow) {
        ++_nextRow;
        _nextTop += extent(size) + spacing();
    }
}

void RowListView::paintEvent(QPaintEvent* event)
{
    // Rows laid out at their rough size are measured before they are painted; those that
    // differ lay the rows out again, now measured where they are shown.
    for (int pass = 0; pass < 3 && _roughRows > 0 && measureRough(event->rect()); ++pass) {
        const QScopedValueRollback<bool> relaying{_measuringShown, true};
        doItemsLayout();
    }
    QListView::paintEvent(event);
}

bool RowListView::measureRough(const QRect& rect)
{
    const int rows = int(_rough.size());
    if (!model() || rows != model()->rowCount(rootIndex()))
        return false;
    const auto bottom = [&](int row) { return visualRect(model()->index(row, modelColumn(), rootIndex())).bottom(); };
    // The first row that reaches into `rect` (the rows stand in order, top to bottom).
    int first = 0;
    for (int count = rows; count > 0;) {
        const int half = count / 2;
        if (bottom(first + half) < rect.top()) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    bool differs = false;
    for (int row = first; row < rows; ++row) {
        const QModelIndex index = model()->index(row, modelColumn(), rootIndex());
        if (visualRect(index).top() > rect.bottom())
            break;
        if (!_rough[row])
            continue;
        _rough[row] = false;
        --_roughRows;
        const QScopedValueRollback<bool> exact{_measuring, true};
        differs |= extent(sizeHintForIndex(index)) != _laidOut[row];
    }
    return differs;
}

int RowListView::extent(QSize size) const
{
    return flow() == TopToBottom ? size.height() : size.width();
}

void RowListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    if (viewMode() == IconMode || uniformItemSizes()) {
        QListView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    // Past QListView's own, which lays every row out anew.
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    const bool looksOnly = !roles.isEmpty() && std::all_of(roles.begin(), roles.end(), [](int role) {
        return role == Qt::DecorationRole || role == Qt::AccessibleTextRole;
    });
    if (looksOnly || !topLeft.isValid() || !bottomRight.isValid())
        return;
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        const int laidOut = row < _laidOut.size() ? _laidOut[row] : -1;
        if (laidOut < 0 || extent(sizeHintForIndex(model()->index(row, modelColumn(), rootIndex()))) != laidOut) {
            scheduleDelayedItemsLayout();
            return;
        }
    }
}

} // namespace ui
