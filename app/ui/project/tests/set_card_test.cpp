// The painted set card takes the room its widgets took: a title of one or two lines, as
// the kit's two-line label wraps it at the card's width.
#include "app/ui/project/set_list.h"

#include "app/ui/common/elided_label.h"
#include "app/ui/common/widgets.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {

TEST(SetCard, TitlesTakeTheLinesTheLabelGivesThem)
{
    const QStringList titles = {
        "Launch",
        "A tour of the main screens of the product in two minutes",
        "Clipforge-launch-video-with-every-screen-of-the-product",
        "Averyveryverylongsinglewordthatcannotbreakanywhereatall",
        "  Leading spaces before a title that is rather long indeed",
        "Trailing spaces after a title that fits    ",
        "( opening bracket keeps its word togetherrrrrrrrrrrrrrrrr",
        "Обзор главных экранов продукта за две минуты",
        "製品の主な画面を二分で紹介するビデオです製品の主な画面を二分で紹介するビデオです",
        "",
    };
    ui::SetListView view;
    ui::SetListModel* model = view.cards();
    QList<ui::SetCardRow> rows;
    for (int i = 0; i < titles.size(); ++i) {
        ui::SetCardRow row;
        row.card.setId = QString::number(i);
        row.card.title = titles[i];
        row.card.info = "English · 15.12 · launch";
        rows << row;
    }
    model->setRows(rows);
    view.show();
    ui::ElidedLabel label(nullptr, 2);
    ui::setTextSize(&label, 13, QFont::DemiBold);
    const int line = QFontMetrics(label.font()).lineSpacing();
    for (const int width : {180, 240, 336, 600}) {
        view.resize(width, 400);
        QApplication::processEvents();
        ASSERT_EQ(view.viewport()->width(), width);
        const int column = width - 8 - 84 - 10 - 8;
        // The card of a one-line title: the height the others differ from by their lines.
        const int oneLine = view.sizeHintForIndex(model->index(0)).height() - line;
        for (int i = 1; i < titles.size() - 1; ++i) {
            label.setText(titles[i]);
            const int lines = label.heightForWidth(column) / line;
            const QModelIndex index = model->index(i);
            EXPECT_EQ(view.sizeHintForIndex(index).height() - oneLine, lines * line)
                << titles[i].toStdString() << " at " << width;
        }
    }
}

} // namespace
