#pragma once
// A list view that stands in a scrolling column among other widgets (a project's sets
// under the brief composer, a set's screenshots among the Files tab's sections). It is as
// tall as its rows and has no scroll bars of its own: the column scrolls it with the rest,
// and only the rows the column shows are painted and hit-tested, so a frame costs what
// those rows cost. The wheel scrolls the column; showing a row (the keyboard's current
// row, a row the screen selects) scrolls the column to it; Page Up and Page Down move by
// the column's height.
//
// A click on a row, or Enter, Return or Space on the current row, chooses it (`chosen`);
// the arrows move the current row, which a delegate rings while the list has the focus
// from the keyboard (paintRowFocus), and the column follows them (not a current row that
// a removal or the screen moved). A screen reader's press on a row chooses it too
// (accessible_actions.h). The view itself is one Tab stop. A change of one row
// costs that row (row_list_view.h).
#include "app/ui/common/row_list_view.h"

#include <QPersistentModelIndex>

class QAbstractScrollArea;
class QPainter;

namespace ui {

class ColumnListView : public RowListView {
    Q_OBJECT
public:
    explicit ColumnListView(QWidget* parent = nullptr);

    // The list's name for assistive technology, in the interface language (at each switch).
    void setName(const QString& ru, const QString& en);

    // The part of the row of `index` that a click hits and the ring goes round, in the
    // viewport (the whole row unless a subclass keeps a gap in it).
    virtual QRect hitRect(const QModelIndex& index) const;
    // Lays the rows out now when a change left them to be laid out, so that the view has
    // its height and the rows their places.
    void layoutNow() { executeDelayedItemsLayout(); }
    // The rows' rectangle the column shows now, in the viewport (empty while hidden).
    QRect shownRect() const;
    // The scroll area of the column the view stands in, or null.
    QAbstractScrollArea* column() const;

    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

Q_SIGNALS:
    void chosen(const QModelIndex& index);

protected:
    // The rows the column shows; while hidden, the column's height of rows from the top.
    QRect shownRows() const override;
    // The view's height follows its rows' (after the paint when they were laid out while painted).
    void updateGeometries() override;
    // The height the view takes for its rows' layout (the contents' height).
    virtual int fittedHeight() const;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    // Without a current row, the focus comes to the first row the column shows.
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    // A new width lays the rows out again at once (their heights or places follow it).
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fitHeight();
    // The row whose hit rectangle holds `pos` (in the viewport), or none.
    QModelIndex hitAt(const QPoint& pos) const;

    QPersistentModelIndex _pressed;
    QString _nameRu, _nameEn;
};

// The focus ring round `rect` when `option` paints the current row of a list that has
// the focus from the keyboard.
void paintRowFocus(QPainter& p, const QStyleOptionViewItem& option, const QRectF& rect, qreal radius);

} // namespace ui
