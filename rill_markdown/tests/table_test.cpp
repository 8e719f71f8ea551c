#include "rill_markdown/box_layer.h"
#include "rill_markdown/custom_views/decorations.h"
#include "rill_markdown/custom_views/table.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace rill;

namespace {

// A cell of a fixed natural width that counts its real layouts.
class CountingCell final : public Box {
public:
    explicit CountingCell(double width, double minWidth = 10) : _width(width), _min(minWidth) {}
    int layouts = 0;
    bool throwOnMeasure = false;
    double maxIntrinsicWidth(double, const LayoutContext&) const override
    {
        if (throwOnMeasure)
            throw std::runtime_error("measure");
        return _width;
    }
    double minIntrinsicWidth(double, const LayoutContext&) const override { return _min; }
    mutable int paints = 0;
    void paint(QPainter&, QPointF) const override { ++paints; }

protected:
    QSizeF performLayout(const BoxConstraints& c, const LayoutContext&) override
    {
        ++layouts;
        return c.constrain({_width, 20});
    }

private:
    double _width, _min;
};

// A cell that records where the pointer pressed it.
class PressedCell final : public Box {
public:
    QList<QPointF> presses;
    bool press(QPointF p) override
    {
        presses << p;
        return true;
    }
    void paint(QPainter&, QPointF) const override {}

protected:
    QSizeF performLayout(const BoxConstraints& c, const LayoutContext&) override { return c.constrain({30, 20}); }
};

// A counting cell whose layout does not read the view's width.
class WidthBlindCell final : public Box {
public:
    int layouts = 0;
    bool readsViewWidth() const override { return false; }
    void paint(QPainter&, QPointF) const override {}

protected:
    QSizeF performLayout(const BoxConstraints& c, const LayoutContext&) override
    {
        ++layouts;
        return c.constrain({60, 20});
    }
};

QList<Box*> raw(const QList<std::shared_ptr<CountingCell>>& cells)
{
    QList<Box*> out;
    for (const auto& c : cells)
        out << c.get();
    return out;
}

} // namespace

TEST(Table, DefaultColumnRule)
{
    const CustomTableColumnWidth rule;
    const LayoutContext context;
    EXPECT_EQ(rule.maxIntrinsicWidth({}, kUnbounded, context, 0), 50); // an empty column
    EXPECT_EQ(rule.minIntrinsicWidth({}, kUnbounded, context, 0), 50);
    const QList<std::shared_ptr<CountingCell>> cells{std::make_shared<CountingCell>(500), std::make_shared<CountingCell>(20)};
    EXPECT_EQ(rule.maxIntrinsicWidth(raw(cells), 300, context, 0), 300);
    EXPECT_EQ(cells[1]->layouts, 0); // not measured after the container was reached
    EXPECT_EQ(rule.maxIntrinsicWidth(raw(cells), kUnbounded, context, 0), 500);
}

TEST(Table, WrapRuleCapsTheMinimum)
{
    const LayoutContext context;
    const QList<std::shared_ptr<CountingCell>> cells{std::make_shared<CountingCell>(500, 300),
                                                     std::make_shared<CountingCell>(20, 400)};
    EXPECT_EQ(WrapTableColumnWidth(4).minIntrinsicWidth(raw(cells), 600, context, 0), 150);
    EXPECT_EQ(WrapTableColumnWidth(4).minIntrinsicWidth(raw(cells), kUnbounded, context, 0), 400);
    EXPECT_EQ(WrapTableColumnWidth(0).minIntrinsicWidth(raw(cells), 600, context, 0), 400); // 0 columns as 1
}

TEST(Table, MeasuringThroughTheGuardLaysOutNoCell)
{
    auto cell = std::make_shared<CountingCell>(120);
    auto table = std::make_shared<TableBox>(QList<QList<BoxPtr>>{{cell}}, QList<std::optional<ThemeColor>>{},
                                            TableBorder{Qt::black, 1}, std::make_shared<CustomTableColumnWidth>());
    auto viewport = std::make_shared<TableViewportBox>(table);
    ParagraphBox paragraph(std::make_shared<const TextSpan>(
        std::nullopt, std::nullopt, InlineSpans{std::make_shared<const PlaceholderSpan>(viewport)}));
    EXPECT_NEAR(paragraph.maxIntrinsicWidth(kUnbounded, {}), 120, 0.5);
    paragraph.dryLayout(BoxConstraints::maxWidthOnly(400), {});
    EXPECT_EQ(cell->layouts, 0);
    EXPECT_EQ(tableMeasureDepth(), 0);
    paragraph.layout(BoxConstraints::maxWidthOnly(400), {});
    EXPECT_GT(cell->layouts, 0); // a real layout lays the cells out again

    cell->throwOnMeasure = true;
    EXPECT_THROW(viewport->maxIntrinsicWidth(kUnbounded, {}), std::runtime_error);
    EXPECT_EQ(tableMeasureDepth(), 0);
}

TEST(Table, ViewportScrollsAWideTable)
{
    auto table = std::make_shared<TableBox>(
        QList<QList<BoxPtr>>{{std::make_shared<CountingCell>(400), std::make_shared<CountingCell>(300)},
                             {std::make_shared<CountingCell>(10)}},
        QList<std::optional<ThemeColor>>{QColor(Qt::gray)}, TableBorder{Qt::black, 1}, std::make_shared<CustomTableColumnWidth>());
    TableViewportBox viewport(table);
    viewport.layout(BoxConstraints::maxWidthOnly(300), {});
    EXPECT_EQ(table->size().width(), 700);
    EXPECT_EQ(table->columnWidthsLaidOut(), (QList<double>{400, 300}));
    EXPECT_EQ(viewport.size(), QSizeF(300, 40 + 8)); // 8 kept below for the bar
    EXPECT_TRUE(viewport.wheel({}, QPointF(-120, 0)));
    EXPECT_EQ(viewport.scrollOffset(), 120);
    viewport.setScrollOffset(1000);
    EXPECT_EQ(viewport.scrollOffset(), 400);

    // Without the viewport a finite container shrinks columns toward their minimums.
    TableBox direct({{std::make_shared<CountingCell>(400, 100), std::make_shared<CountingCell>(300, 100)}}, {},
                    TableBorder{Qt::black, 1}, std::make_shared<WrapTableColumnWidth>(2));
    direct.layout(BoxConstraints::maxWidthOnly(500), {});
    EXPECT_NEAR(direct.size().width(), 500, 1e-9);
}

TEST(Table, CellPaddingSurroundsEachCellThatIsThere)
{
    auto wide = std::make_shared<CountingCell>(100, 30);
    auto narrow = std::make_shared<CountingCell>(10);
    TableBox table({{wide, nullptr}, {narrow}}, {}, TableBorder{Qt::black, 1}, std::make_shared<CustomTableColumnWidth>(),
                   {}, EdgeInsets{8, 4, 6, 2});
    table.layout({}, {});
    // A column is its widest padded cell (at least 50); a row its tallest padded cell; the
    // empty cell adds nothing.
    EXPECT_EQ(table.columnWidthsLaidOut(), (QList<double>{114, 50}));
    EXPECT_EQ(table.size(), QSizeF(164, 2 * 26));
    EXPECT_EQ(wide->size().width(), 100); // laid out at the column width less the padding
    QList<QPointF> offsets;
    table.visitChildren([&](Box&, QPointF at) { offsets << at; });
    EXPECT_EQ(offsets, (QList<QPointF>{{8, 4}, {8, 30}}));
    EXPECT_EQ(table.minIntrinsicWidth(kUnbounded, {}), 100); // the default rule's 50 a column
    EXPECT_EQ(table.dryLayout({}, {}).width(), 164);

    TableBox wrapped({{wide}}, {}, TableBorder{Qt::black, 1}, std::make_shared<WrapTableColumnWidth>(1), {},
                     EdgeInsets{8, 4, 6, 2});
    EXPECT_EQ(wrapped.minIntrinsicWidth(kUnbounded, {}), 44); // the cell's minimum and its padding

    // The pointer reaches a cell in the cell's own coordinates.
    auto pressed = std::make_shared<PressedCell>();
    TableBox one({{pressed}}, {}, TableBorder{Qt::black, 1}, std::make_shared<CustomTableColumnWidth>(), {},
                 EdgeInsets{8, 4, 6, 2});
    one.layout({}, {});
    EXPECT_TRUE(one.press(QPointF(10, 5)));
    EXPECT_EQ(pressed->presses, QList<QPointF>{QPointF(2, 1)});

    // The table's baseline is its first cell's, below the padding.
    auto text = std::make_shared<ParagraphBox>(textSpan(QStringLiteral("x")));
    TableBox lettered({{text}}, {}, TableBorder{Qt::black, 1}, std::make_shared<CustomTableColumnWidth>(), {},
                      EdgeInsets{8, 4, 6, 2});
    lettered.layout({}, {});
    ASSERT_TRUE(text->baseline());
    EXPECT_EQ(lettered.baseline(), *text->baseline() + 4);
}

TEST(Table, PaintsTheRowsAndCellsThatMeetTheClip)
{
    // 2,000 rows of two cells 20 pixels high: a viewport paints the rows and columns it shows,
    // wherever in the table it stands.
    QList<QList<BoxPtr>> rows;
    QList<std::shared_ptr<CountingCell>> cells;
    for (int r = 0; r < 2000; ++r) {
        cells << std::make_shared<CountingCell>(100) << std::make_shared<CountingCell>(100);
        rows << QList<BoxPtr>{cells[cells.size() - 2], cells.back()};
    }
    TableBox table(rows, QList<std::optional<ThemeColor>>(2000, QColor(Qt::gray)), TableBorder{Qt::black, 1},
                   std::make_shared<CustomTableColumnWidth>());
    table.layout(BoxConstraints::maxWidthOnly(200), {});
    ASSERT_EQ(table.size().height(), 40000);
    const auto painted = [&](std::optional<QRectF> clip, double top) {
        for (const auto& cell : cells)
            cell->paints = 0;
        QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        if (clip)
            painter.setClipRect(*clip);
        table.paint(painter, QPointF(0, -top));
        QList<int> shown; // row · 2 + column
        for (int i = 0; i < cells.size(); ++i)
            if (cells[i]->paints > 0)
                shown << i;
        return shown;
    };
    EXPECT_EQ(painted(std::nullopt, 0).size(), 4000);
    for (const double top : {0.0, 10000.0, 39900.0}) {
        const QList<int> shown = painted(QRectF(0, 0, 200, 100), top);
        ASSERT_FALSE(shown.isEmpty()) << top;
        EXPECT_LE(shown.front(), 2 * int(top / 20)) << top;
        EXPECT_GE(shown.back(), 2 * int((top + 100) / 20) - 1 - (top == 39900 ? 1 : 0)) << top;
        EXPECT_LE(shown.size(), 2 * 7) << top;
    }
    // A clip over the first column paints that column's cells.
    for (const int i : painted(QRectF(0, 0, 50, 100), 10000))
        EXPECT_EQ(i % 2, 0) << i;
}

TEST(Table, ANewViewWidthLaysOutOnlyTheCellsThatReadIt)
{
    const auto at = [](double viewWidth) {
        LayoutContext context;
        context.viewWidth = viewWidth;
        return context;
    };
    const auto viewportOf = [](QList<QList<BoxPtr>> rows) {
        return std::make_shared<TableViewportBox>(std::make_shared<TableBox>(
            std::move(rows), QList<std::optional<ThemeColor>>{}, TableBorder{Qt::black, 1},
            std::make_shared<CustomTableColumnWidth>()));
    };

    // Cells blind to it are kept, the table's size with them; one that reads it is laid out again.
    auto blind = std::make_shared<WidthBlindCell>();
    auto text = std::make_shared<ParagraphBox>(std::make_shared<const TextSpan>(QStringLiteral("cell")));
    auto viewport = viewportOf({{blind, text}});
    viewport->layout(BoxConstraints::maxWidthOnly(700), at(800));
    EXPECT_FALSE(viewport->readsViewWidth()); // a paragraph of text alone
    const QSizeF wide = viewport->size();
    viewport->layout(BoxConstraints::maxWidthOnly(500), at(600));
    EXPECT_EQ(blind->layouts, 2); // measured and laid out once
    EXPECT_EQ(viewport->size(), wide);
    auto fresh = viewportOf({{std::make_shared<WidthBlindCell>(),
                              std::make_shared<ParagraphBox>(std::make_shared<const TextSpan>(QStringLiteral("cell")))}});
    fresh->layout(BoxConstraints::maxWidthOnly(500), at(600));
    EXPECT_EQ(fresh->size(), viewport->size());

    auto counting = std::make_shared<CountingCell>(40);
    auto reading = viewportOf({{std::make_shared<WidthBlindCell>(), counting}});
    reading->layout(BoxConstraints::maxWidthOnly(700), at(800));
    const int before = counting->layouts;
    reading->layout(BoxConstraints::maxWidthOnly(700), at(600));
    EXPECT_GT(counting->layouts, before);

    // A divider measured at unbounded width is as wide as the view: its column follows it.
    auto divider = viewportOf({{std::make_shared<DividerBox>(QColor(Qt::black), 1, EdgeInsets())}});
    EXPECT_TRUE(divider->readsViewWidth());
    divider->layout(BoxConstraints::maxWidthOnly(700), at(800));
    EXPECT_EQ(divider->size().width(), 700);
    divider->layout(BoxConstraints::maxWidthOnly(700), at(600));
    EXPECT_EQ(divider->maxScrollOffset(), 0); // 600 wide now, within the 700
    divider->layout(BoxConstraints::maxWidthOnly(500), at(600));
    EXPECT_EQ(divider->maxScrollOffset(), 100);
}
