#pragma once
// A list view whose rows stay laid out when one of them changes. Qt's own list view lays
// every row out anew at any change of a row's data, so a list of thousands pays for all of
// them at each change of one. Here each changed row is measured by its delegate and its
// extent along the flow (its height in a column) compared with the one it was laid out at:
// only a row that grew or shrank lays the rows out again, any other change repaints the
// rows that changed. A change naming only a row's picture or name (Qt::DecorationRole,
// Qt::AccessibleTextRole) is repainted without measuring. Rows that come, go or move are
// laid out anew as in Qt's view. In icon mode (where Qt's view costs the changed rows only)
// and with uniform item sizes (where the rows are not measured one by one) Qt's own
// handling stays.
//
// The extents are noted while the rows are laid out, by delegates that derive from
// RowDelegate; a row of any other delegate counts as not laid out, so its change lays the
// rows out anew.
#include <QListView>
#include <QStyledItemDelegate>

namespace ui {

class RowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // rowSize(), which the RowListView laying the rows out notes.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const final;

protected:
    virtual QSize rowSize(const QStyleOptionViewItem& option, const QModelIndex& index) const = 0;
};

class RowListView : public QListView {
    Q_OBJECT
public:
    explicit RowListView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    void doItemsLayout() override;

protected:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles = {}) override;

private:
    friend class RowDelegate;
    // While the rows are laid out: the row's size as its delegate gave it.
    void noteLaidOut(int row, QSize size) const;
    int extent(QSize size) const;

    mutable QList<int> _laidOut; // each row's extent as laid out; -1 or none: not laid out
    bool _laying = false;
    QList<QMetaObject::Connection> _watch;
};

} // namespace ui
