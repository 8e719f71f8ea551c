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
//
// A delegate that knows a rough size for a row (roughSize: the size rows of its kind were
// measured at) has only the rows the view shows (and a band of their height above and
// below) measured when the rows are laid out; the others take their rough size. A row
// laid out at its rough size is measured when it is painted: when it differs, the rows
// are laid out again before they are painted, so a row is always painted at its measure.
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
    // The row's size without measuring it, for a row out of view; invalid: measure it.
    virtual QSize roughSize(const QStyleOptionViewItem&, const QModelIndex&) const { return {}; }
};

class RowListView : public QListView {
    Q_OBJECT
public:
    explicit RowListView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    void doItemsLayout() override;

protected:
    // The rows the view shows, in its contents' coordinates (those measured as they are laid out).
    virtual QRect shownRows() const;
    void paintEvent(QPaintEvent* event) override;
    // While the rows laid out at their rough size are measured as they are painted.
    bool measuringShown() const { return _measuringShown; }
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles = {}) override;

private:
    friend class RowDelegate;
    // While the rows are laid out: the row's size as its delegate gave it (`rough`: not measured).
    void noteLaidOut(int row, QSize size, bool rough) const;
    // The row takes its rough size: while the rows are laid out, one out of the shown rows'
    // band; after that, one laid out at its rough size (at its extent as laid out).
    bool takesRough(int row) const;
    QSize noteRough(int row, QSize rough) const;
    int extent(QSize size) const;
    void forget();
    // The rows in `rect` (of the viewport) laid out at their rough size, measured; true when one differs.
    bool measureRough(const QRect& rect);

    mutable QList<int> _laidOut; // each row's extent as laid out; -1 or none: not laid out
    mutable QList<bool> _rough;  // each row laid out at its rough size
    mutable int _roughRows = 0;
    mutable int _nextRow = 0; // while laying out: the row laid out next, and its top
    mutable int _nextTop = 0;
    QRect _band; // while laying out: the rows measured
    bool _laying = false;
    bool _measuringShown = false;
    bool _measuring = false; // a rough row is measured
    QList<QMetaObject::Connection> _watch;
};

} // namespace ui
