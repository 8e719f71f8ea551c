#include "app/ui/common/row_list_view.h"

#include <QApplication>
#include <QScrollBar>
#include <QSet>
#include <QStringListModel>
#include <gtest/gtest.h>

namespace {

// Rows 20 px high, 40 px when their text is longer than five characters.
class TwoHeights final : public ui::RowDelegate {
public:
    using RowDelegate::RowDelegate;

protected:
    QSize rowSize(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        return {100, index.data().toString().size() > 5 ? 40 : 20};
    }
};

class CountedView final : public ui::RowListView {
public:
    int layouts = 0;
    void doItemsLayout() override
    {
        ++layouts;
        RowListView::doItemsLayout();
    }
};

} // namespace

// A change of a row's data that keeps its height repaints it and lays no row out again; a
// row that grew lays the rows out anew, so the rows below it move down.
TEST(RowListView, OnlyARowThatChangedItsHeightLaysTheRowsOut)
{
    QStringListModel model;
    QStringList rows;
    for (int i = 0; i < 200; ++i)
        rows << QStringLiteral("r%1").arg(i);
    model.setStringList(rows);
    CountedView view;
    view.setItemDelegate(new TwoHeights(&view));
    view.setModel(&model);
    view.resize(200, 300);
    view.show();
    QApplication::processEvents();
    ASSERT_GT(view.layouts, 0);
    const QRect below = view.visualRect(model.index(4));
    ASSERT_EQ(below.height(), 20);

    const int before = view.layouts;
    model.setData(model.index(3), QStringLiteral("s3"));
    model.setData(model.index(150), QStringLiteral("s150"));
    QApplication::processEvents();
    EXPECT_EQ(view.layouts, before);
    EXPECT_EQ(view.visualRect(model.index(4)), below);

    model.setData(model.index(3), QStringLiteral("a longer row"));
    QApplication::processEvents();
    EXPECT_GT(view.layouts, before);
    EXPECT_EQ(view.visualRect(model.index(3)).height(), 40);
    EXPECT_EQ(view.visualRect(model.index(4)).top(), below.top() + 20);

    // Rows inserted are laid out anew; a change of one of them after that costs it alone.
    model.insertRows(0, 2);
    model.setData(model.index(0), QStringLiteral("n0"));
    QApplication::processEvents();
    const int laidOut = view.layouts;
    model.setData(model.index(1), QStringLiteral("n1"));
    QApplication::processEvents();
    EXPECT_EQ(view.layouts, laidOut);
    EXPECT_EQ(view.visualRect(model.index(5)).height(), 40);
}

namespace {

// Rows of TwoHeights that out of view take 20 px without being measured.
class RoughRows final : public ui::RowDelegate {
public:
    using RowDelegate::RowDelegate;
    mutable QSet<int> measured; // the rows

protected:
    QSize rowSize(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        measured.insert(index.row());
        return {100, index.data().toString().size() > 5 ? 40 : 20};
    }
    QSize roughSize(const QStyleOptionViewItem&, const QModelIndex&) const override { return {100, 20}; }
};

// Every row that reaches into the viewport stands at its measured height.
void expectShownMeasured(const QListView& view, const QStringListModel& model)
{
    const QRect port = view.viewport()->rect();
    for (int row = 0; row < model.rowCount(); ++row) {
        const QRect r = view.visualRect(model.index(row));
        if (r.intersects(port))
            EXPECT_EQ(r.height(), model.index(row).data().toString().size() > 5 ? 40 : 20) << "row " << row;
    }
}

} // namespace

// Rows out of view take their rough size and are measured as they come into view: the
// shown rows always stand at their measure, whether the view opens, jumps to its end or
// is scrolled up through rows whose measure differs from the rough one.
TEST(RowListView, RowsOutOfViewAreMeasuredAsTheyComeIntoView)
{
    QStringListModel model;
    QStringList rows;
    for (int i = 0; i < 5000; ++i)
        rows << (i % 7 ? QStringLiteral("r%1").arg(i) : QStringLiteral("a longer row %1").arg(i));
    model.setStringList(rows);
    ui::RowListView view;
    auto* delegate = new RoughRows(&view);
    view.setItemDelegate(delegate);
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.setModel(&model);
    view.resize(200, 300);
    view.show();
    QApplication::processEvents();
    view.viewport()->repaint();
    expectShownMeasured(view, model);
    EXPECT_LT(delegate->measured.size(), 100);

    for (const int at : {view.verticalScrollBar()->maximum(), view.verticalScrollBar()->maximum() / 2}) {
        view.verticalScrollBar()->setValue(at);
        view.viewport()->repaint();
        QApplication::processEvents();
        view.viewport()->repaint();
        expectShownMeasured(view, model);
    }
    for (int step = 0; step < 40; ++step) {
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->value() - 100);
        view.viewport()->repaint();
        expectShownMeasured(view, model);
    }
    EXPECT_LT(delegate->measured.size(), 500);
}
