#include "app/ui/common/row_list_view.h"

#include <QApplication>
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
