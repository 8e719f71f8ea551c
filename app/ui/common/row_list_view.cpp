#include "app/ui/common/row_list_view.h"

#include <QScopedValueRollback>
#include <algorithm>

namespace ui {

QSize RowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QSize size = rowSize(option, index);
    if (const auto* view = qobject_cast<const RowListView*>(option.widget))
        view->noteLaidOut(index.row(), size);
    return size;
}

RowListView::RowListView(QWidget* parent) : QListView(parent) {}

void RowListView::setModel(QAbstractItemModel* model)
{
    for (const QMetaObject::Connection& c : std::as_const(_watch))
        disconnect(c);
    _watch.clear();
    _laidOut.clear();
    QListView::setModel(model);
    if (!model)
        return;
    // Rows that come, go or move are laid out anew (Qt's view asks for it): until then no
    // row counts as laid out.
    const auto forget = [this] { _laidOut.clear(); };
    _watch << connect(model, &QAbstractItemModel::rowsInserted, this, forget)
           << connect(model, &QAbstractItemModel::rowsRemoved, this, forget)
           << connect(model, &QAbstractItemModel::rowsMoved, this, forget)
           << connect(model, &QAbstractItemModel::layoutChanged, this, forget)
           << connect(model, &QAbstractItemModel::modelReset, this, forget);
}

void RowListView::doItemsLayout()
{
    if (_laying) {
        QListView::doItemsLayout();
        return;
    }
    _laidOut.fill(-1, model() ? model()->rowCount(rootIndex()) : 0);
    const QScopedValueRollback<bool> laying(_laying, true);
    QListView::doItemsLayout();
}

void RowListView::noteLaidOut(int row, QSize size) const
{
    if (_laying && row >= 0 && row < _laidOut.size())
        _laidOut[row] = extent(size);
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
