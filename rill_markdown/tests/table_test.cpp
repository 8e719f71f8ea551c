#include "rill_markdown/box_layer.h"
#include "rill_markdown/custom_views/decorations.h"
#include "rill_markdown/custom_views/table.h"
#include "rill_markdown/rill_markdown.h"
#include "rill_markdown/segment_stack_box.h"
#include "rill_markdown/shared_render.h"
#include "rill_markdown/tests/render_fixtures.h"

#include "boxes/selection_area.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace rill;
using namespace rill::rendertest;

namespace {

// A cell of a fixed natural width (and height) that counts its real layouts.
class CountingCell final : public Box {
public:
    explicit CountingCell(double width, double minWidth = 10, double height = 20)
        : _width(width), _min(minWidth), _height(height)
    {
    }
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
        return c.constrain({_width, _height});
    }

private:
    double _width, _min, _height;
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

namespace {

// Rows of two counting cells, 100 wide and `height(row)` high (20 by default), each row's
// first cell `wide(row)` wide.
struct CountingTable {
    explicit CountingTable(int rowCount, std::function<double(int)> wide = {}, std::function<double(int)> height = {})
    {
        QList<QList<BoxPtr>> rows;
        for (int r = 0; r < rowCount; ++r) {
            const double h = height ? height(r) : 20;
            cells << std::make_shared<CountingCell>(wide ? wide(r) : 100, 10, h) << std::make_shared<CountingCell>(100, 10, h);
            rows << QList<BoxPtr>{cells[cells.size() - 2], cells.back()};
        }
        table = std::make_shared<TableBox>(rows, QList<std::optional<ThemeColor>>{}, TableBorder{Qt::black, 1},
                                           std::make_shared<CustomTableColumnWidth>());
        table->layOutOnDemand();
    }
    void layOut() { table->layout({}, context); }
    // The slices as a host runs them: the layout the table asks for after each.
    void slice(int milliseconds)
    {
        table->layoutPending(QDeadlineTimer(milliseconds));
        if (table->needsLayout())
            layOut();
    }
    // The rows (cell index / 2) visited.
    QList<int> visitedRows() const
    {
        QList<int> rows;
        table->visitChildren([&](Box& child, QPointF) {
            for (qsizetype i = 0; i < cells.size(); i += 2)
                if (cells[i].get() == &child)
                    rows << int(i / 2);
        });
        return rows;
    }
    int painted(const QRectF& clip)
    {
        for (const auto& cell : cells)
            cell->paints = 0;
        QImage image(int(clip.right()) + 1, int(clip.bottom()) + 1, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        painter.setClipRect(clip);
        table->paint(painter, {});
        return int(std::count_if(cells.cbegin(), cells.cend(), [](const auto& c) { return c->paints > 0; }));
    }

    LayoutContext context;
    QList<std::shared_ptr<CountingCell>> cells;
    std::shared_ptr<TableBox> table;
};

} // namespace

TEST(Table, OnDemandAViewportLaysOutAndPaintsOnlyTheRowsItShows)
{
    CountingTable f(2000);
    f.layOut();
    // A screen (1000 px) and the margin below it, of rows 20 px high; the rest estimated.
    EXPECT_LE(f.table->rowLayoutCount(), 66);
    EXPECT_LE(f.table->rowMeasureCount(), 66);
    EXPECT_EQ(f.table->size().height(), 40000);
    EXPECT_EQ(f.table->estimatedHeight(200), 40000);
    EXPECT_TRUE(f.table->hasPendingLayout());
    EXPECT_EQ(f.visitedRows().size(), f.table->rowLayoutCount());
    EXPECT_EQ(f.cells[2 * 1500]->layouts, 0);
    // Unpainted and unvisited until laid out; shown, a region lays out its rows alone.
    EXPECT_EQ(f.painted(QRectF(0, 30000, 200, 100)), 0);
    const int before = f.table->rowLayoutCount();
    f.table->showRegion(QRectF(0, 30000, 200, 100));
    EXPECT_TRUE(f.table->needsLayout());
    f.layOut();
    EXPECT_LE(f.table->rowLayoutCount() - before, 20);
    EXPECT_TRUE(f.visitedRows().contains(1500));
    EXPECT_LE(f.painted(QRectF(0, 30000, 200, 100)), 2 * 7);
    EXPECT_GE(f.painted(QRectF(0, 30000, 200, 100)), 2 * 5);
    // The slices lay out the rest, and lay out nothing more once done.
    for (int i = 0; i < 10000 && f.table->hasPendingLayout(); ++i)
        f.slice(1);
    EXPECT_FALSE(f.table->hasPendingLayout());
    EXPECT_EQ(f.visitedRows().size(), 2000);
    const int done = f.table->rowLayoutCount();
    f.table->showRegion(QRectF(0, 100, 200, 100));
    f.layOut();
    EXPECT_EQ(f.table->rowLayoutCount(), done);
}

TEST(Table, OnDemandAColumnALateRowWidensLaysOutTheShownRowsAgain)
{
    // Row 1500's first cell is 400 wide: the first screen is laid out 100 wide.
    CountingTable f(2000, [](int r) { return r == 1500 ? 400.0 : 100.0; });
    f.layOut();
    EXPECT_EQ(f.table->columnWidthsLaidOut(), (QList<double>{100, 100}));
    EXPECT_EQ(f.table->size().width(), 200);
    // After every slice the rows shown are laid out, and every row laid out is at the widths.
    bool widened = false;
    for (int i = 0; i < 10000 && f.table->hasPendingLayout(); ++i) {
        f.slice(1);
        const double width = f.table->columnWidthsLaidOut().front();
        widened = widened || width == 400;
        const QList<int> rows = f.visitedRows();
        for (int r = 0; r < 40; ++r)
            ASSERT_TRUE(rows.contains(r)) << r << " after slice " << i;
        for (const int r : rows)
            ASSERT_EQ(f.cells[2 * r]->size().width(), width) << r;
    }
    EXPECT_TRUE(widened);
    EXPECT_EQ(f.table->size().width(), 500);
    // Measured once, laid out once at the end's widths; the first screen once more before.
    EXPECT_EQ(f.cells[2 * 1800]->layouts, 2);
    EXPECT_EQ(f.cells[2 * 10]->layouts, 3);
}

TEST(Table, OnDemandWhatTheSlicesChangeAboveTheRegionMovesIt)
{
    // The first screen's rows are 60 px high, the others 20: in a plan view's stack, the
    // region shown further down moves with the row at its top as the slices find the heights
    // above it.
    CountingTable f(1000, {}, [](int r) { return r < 30 ? 60.0 : 20.0; });
    const BoxPtr viewport = std::make_shared<TableViewportBox>(f.table);
    SegmentStackBox stack(0, {[&](int) { return viewport; }, [](int, double) { return 100.0; }});
    stack.setSegments({1});
    stack.layOutOnDemand();
    const auto layOut = [&] { stack.layout(BoxConstraints::maxWidthOnly(600), f.context); };
    layOut();
    const auto topOf = [&](int row) {
        double top = -1;
        f.table->visitChildren([&](Box& child, QPointF at) {
            if (&child == f.cells[2 * row].get())
                top = at.y();
        });
        return top;
    };
    stack.showRegion(QRectF(0, 30000, 200, 100));
    layOut();
    // The row at the region's top, at the heights estimated now.
    int shown = -1;
    for (const int r : f.visitedRows()) {
        if (shown < 0 && topOf(r) + 20 > 30000)
            shown = r;
    }
    ASSERT_GE(shown, 30);
    const double shownAt = topOf(shown);
    double shift = 0;
    for (int i = 0; i < 10000 && stack.hasPendingLayout(); ++i) {
        stack.layoutPending(QDeadlineTimer(1));
        layOut();
        shift += stack.takeShownShift();
    }
    EXPECT_EQ(topOf(shown), 30 * 60 + (shown - 30) * 20);
    EXPECT_LT(shift, -1000);
    EXPECT_NEAR(shownAt + shift, topOf(shown), 1e-6);
    EXPECT_EQ(f.table->size().height(), 30 * 60 + 970 * 20);
    EXPECT_EQ(stack.size().height(), f.table->size().height() + 8); // the viewport's bar below
}

namespace {

// The box the renderer shows for a markdown table (its viewport in a text scaling box).
BoxPtr renderedTable(const QString& text)
{
    const QList<std::shared_ptr<const BlockViewSpan>> blocks = spansOf<BlockViewSpan>(render(text));
    return blocks.isEmpty() ? nullptr : blocks.front()->box;
}

QImage painted(Box& box, double top, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setClipRect(QRect(QPoint(0, 0), size));
    box.paint(painter, QPointF(0, -top));
    return image;
}

// Where each cell of `box` stands, and its size.
QList<QRectF> cellsOf(Box& box)
{
    QList<QRectF> out;
    box.visitChildren([&](Box& cell, QPointF at) { out << QRectF(at, cell.size()); });
    return out;
}

// Lays `demand` out in short slices until nothing is pending (the region `shown` shown before
// each slice, when there is one).
void driveToTheEnd(Box& demand, const BoxConstraints& c, const LayoutContext& context,
                   const std::optional<QRectF>& shown = std::nullopt)
{
    for (int i = 0; i < 100000 && demand.hasPendingLayout(); ++i) {
        if (shown)
            demand.showRegion(*shown);
        demand.layoutPending(QDeadlineTimer(1));
        demand.layout(c, context);
    }
}

} // namespace

// A rendered table (aligned columns, a header, a late row that widens a column) laid out on
// demand and driven to the end in short slices is the table laid out whole: widths, every
// cell's place and size, the pixels of viewports.
TEST(Table, OnDemandDrivenToTheEndIsTheTableLaidOutWhole)
{
    QString text = QStringLiteral("| name | count | note |\n|:-:|--:|---|\n");
    for (int r = 0; r < 1500; ++r) {
        const QString note = r == 1200 ? QStringLiteral("a much longer note, far below the first screen, that widens its column")
                           : r == 1300 ? QStringLiteral("**bold** and `code`\\\non two lines")
                                       : QStringLiteral("word");
        text += QStringLiteral("| r%1 | %2 | %3 |\n").arg(r).arg(r * 7).arg(note);
    }
    const LayoutContext context = contextFor();
    const BoxConstraints c = BoxConstraints::maxWidthOnly(600);
    BoxPtr whole = renderedTable(text), demand = renderedTable(text);
    ASSERT_TRUE(whole && demand);
    demand->layOutOnDemand();
    whole->layout(c, context);
    demand->layout(c, context);
    auto* wholeTable = boxesOf<TableBox>(*whole).value(0);
    auto* table = boxesOf<TableBox>(*demand).value(0);
    ASSERT_TRUE(wholeTable && table);
    EXPECT_FALSE(whole->hasPendingLayout());
    EXPECT_TRUE(demand->hasPendingLayout());
    EXPECT_LT(table->rowLayoutCount(), 60);
    EXPECT_LT(table->columnWidthsLaidOut().back(), wholeTable->columnWidthsLaidOut().back());
    demand->showRegion(QRectF(0, 20000, 600, 400));
    driveToTheEnd(*demand, c, context);
    ASSERT_FALSE(demand->hasPendingLayout());
    EXPECT_EQ(table->columnWidthsLaidOut(), wholeTable->columnWidthsLaidOut());
    EXPECT_EQ(demand->size(), whole->size());
    EXPECT_EQ(cellsOf(*table), cellsOf(*wholeTable));
    for (const double top : {0.0, 20000.0 + 7, whole->size().height() - 300})
        EXPECT_EQ(painted(*demand, top, QSize(600, 300)), painted(*whole, top, QSize(600, 300))) << top;

    // Done, a new view width and new colours lay out no row again.
    const int laid = table->rowLayoutCount();
    LayoutContext narrower = context;
    narrower.viewWidth = 500;
    demand->layout(BoxConstraints::maxWidthOnly(500), narrower);
    demand->layout(BoxConstraints::maxWidthOnly(500), contextFor(Brightness::dark));
    EXPECT_EQ(table->rowLayoutCount(), laid);
}

// A table whose centred cell holds a paragraph of one long unbounded line, beside short cells: laid
// out on demand its long cell lays out a part at a time, measured where it is shown; driven to
// the end, it is the table laid out whole (widths, places, sizes, pixels), and its long cell's
// lines are those of the paragraph laid out at once at its column's width.
TEST(Table, OnDemandAHugeCellLaysOutAPartAtATimeAndDrivenToTheEndIsTheWholeTable)
{
    // Longer than a piece of lines, on one line narrower than the widest a layout wraps at (a
    // longer line laid out whole wraps there, on demand it goes on in pieces across): of narrow
    // glyphs, as many as that width holds, more than one share of a frame lays out.
    const QString huge = QStringLiteral("i l ").repeated(250'000 / 4);
    const QString text = QStringLiteral("| a | b |\n|:-:|---|\n| ") + huge + QStringLiteral(" | x |\n| short | y |\n");
    const LayoutContext context = contextFor();
    const BoxConstraints c = BoxConstraints::maxWidthOnly(600);
    BoxPtr whole = renderedTable(text), demand = renderedTable(text), alone = renderedTable(text);
    ASSERT_TRUE(whole && demand && alone);
    auto* wholeTable = boxesOf<TableBox>(*whole).value(0);
    auto* table = boxesOf<TableBox>(*demand).value(0);
    ASSERT_TRUE(wholeTable && table);
    const auto longCell = [](TableBox& t) { return boxesOf<ParagraphBox>(*t.rows()[1][0]).value(0); };
    demand->layOutOnDemand();
    whole->layout(c, context);
    demand->layout(c, context);
    ASSERT_TRUE(longCell(*wholeTable) && longCell(*table));
    EXPECT_LE(demand->size().width(), whole->size().width());
    // Shown as laid out so far: the short rows laid out, the long cell with its lines.
    int visited = 0;
    table->visitChildren([&](Box&, QPointF) { ++visited; });
    EXPECT_EQ(visited, 6);
    driveToTheEnd(*demand, c, context, QRectF(0, 0, 600, 400));
    ASSERT_FALSE(demand->hasPendingLayout());
    EXPECT_EQ(table->columnWidthsLaidOut(), wholeTable->columnWidthsLaidOut());
    EXPECT_EQ(demand->size(), whole->size());
    EXPECT_EQ(cellsOf(*table), cellsOf(*wholeTable));
    EXPECT_EQ(longCell(*table)->lineCount(), longCell(*wholeTable)->lineCount());
    // The pixels where a line starts and where the widest ends (a later piece's glyphs, shaped
    // from the piece's start, may stand a fraction of a pixel apart from the whole text's far along).
    const double far = table->size().width() - 600;
    for (const QPointF at : {QPointF(0, 0), QPointF(far, 20)}) {
        const auto shot = [&](Box& t) {
            QImage image(600, 200, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setClipRect(QRect(0, 0, 600, 200));
            t.paint(painter, -at);
            return image;
        };
        EXPECT_EQ(shot(*table), shot(*wholeTable)) << at.x();
    }
    // The lines kept from the unbounded width are those of the width itself.
    ParagraphBox* direct = longCell(*boxesOf<TableBox>(*alone).value(0));
    direct->layout(longCell(*table)->constraints(), context);
    EXPECT_EQ(direct->size(), longCell(*table)->size());
    EXPECT_EQ(direct->lineCount(), longCell(*table)->lineCount());
}

// A row of three cells of one long unbounded line each (and a short row): laid out on demand,
// the cells lay out a part at a time side by side; driven to the end, the table is the one
// laid out whole (widths, every cell's place and size, each long cell's lines). The first is
// just longer than a piece: its slices end its lines, and its column takes its whole width.
TEST(Table, OnDemandARowOfSeveralHugeCellsDrivenToTheEndIsTheWholeTable)
{
    // Words whose glyphs do not kern: Qt shapes a long text in items of its own, and a pair cut
    // apart there would stand a fraction of a pixel apart from the pieces' cut.
    const auto huge = [](int characters) { return QStringLiteral("plain words of one long line ").repeated(characters / 29); };
    const QString text = QStringLiteral("| a | b | c |\n|---|:-:|--:|\n| ") + huge(133'000) + QStringLiteral(" | ")
        + huge(140'000) + QStringLiteral(" | ") + huge(150'000) + QStringLiteral(" |\n| x | y | z |\n");
    const LayoutContext context = contextFor();
    const BoxConstraints c = BoxConstraints::maxWidthOnly(600);
    BoxPtr whole = renderedTable(text), demand = renderedTable(text);
    ASSERT_TRUE(whole && demand);
    auto* wholeTable = boxesOf<TableBox>(*whole).value(0);
    auto* table = boxesOf<TableBox>(*demand).value(0);
    ASSERT_TRUE(wholeTable && table);
    demand->layOutOnDemand();
    whole->layout(c, context);
    demand->layout(c, context);
    EXPECT_TRUE(demand->hasPendingLayout());
    driveToTheEnd(*demand, c, context, QRectF(0, 0, 600, 400));
    ASSERT_FALSE(demand->hasPendingLayout());
    EXPECT_EQ(table->columnWidthsLaidOut(), wholeTable->columnWidthsLaidOut());
    EXPECT_EQ(demand->size(), whole->size());
    EXPECT_EQ(cellsOf(*table), cellsOf(*wholeTable));
    for (int k = 0; k < 3; ++k) {
        ParagraphBox* cell = boxesOf<ParagraphBox>(*table->rows()[1][k]).value(0);
        ParagraphBox* wholeCell = boxesOf<ParagraphBox>(*wholeTable->rows()[1][k]).value(0);
        ASSERT_TRUE(cell && wholeCell);
        EXPECT_EQ(cell->lineCount(), wholeCell->lineCount()) << k;
    }
}

// A cell of one long line of words, inline code and links, laid out on demand in pieces along
// its line: in new colours, a viewport's paint shapes again the pieces it reaches alone.
TEST(Table, OnDemandNewColoursShapeAgainOnlyThePiecesOfAHugeCellThatArePainted)
{
    const QString words = QStringLiteral("words with `inline code` and a [link](https://example.com/a) between them ").repeated(4000);
    const QString text = QStringLiteral("| a | b |\n|---|---|\n| ") + words + QStringLiteral(" | x |\n");
    const BoxConstraints c = BoxConstraints::maxWidthOnly(600);
    BoxPtr demand = renderedTable(text);
    ASSERT_TRUE(demand);
    auto* table = boxesOf<TableBox>(*demand).value(0);
    ASSERT_TRUE(table);
    ParagraphBox* cell = boxesOf<ParagraphBox>(*table->rows()[1][0]).value(0);
    ASSERT_TRUE(cell);
    demand->layOutOnDemand();
    demand->layout(c, contextFor());
    driveToTheEnd(*demand, c, contextFor());
    ASSERT_FALSE(demand->hasPendingLayout());
    EXPECT_EQ(cell->lineCount(), 1);
    const int pieces = cell->shapedPieces().first;
    EXPECT_GE(pieces, 5);
    painted(*demand, 0, QSize(600, 300));
    // As the host paints in new colours: a layout in them (which lays out nothing), a paint in their scope.
    const LayoutContext dark = contextFor(Brightness::dark);
    demand->layout(c, dark);
    boxes::PaintScope scope(dark);
    painted(*demand, 0, QSize(600, 300));
    EXPECT_EQ(cell->shapedPieces().first, pieces);
    EXPECT_LE(cell->shapedPieces().second, 2);
}

// Select all and copy in the plan view while the slices lay out a long table: the copy waits
// for them and takes the whole table, as a copy once all is laid out does.
TEST(Table, OnDemandSelectAllAndCopyWhileTheSlicesGoOnTakeTheWholeTable)
{
    QString text = QStringLiteral("Before the table.\n\n| a | b |\n|---|---|\n");
    for (int r = 0; r < 3000; ++r)
        text += QStringLiteral("| %1 | x |\n").arg(r);
    text += QStringLiteral("\nAfter the table.");
    const auto copied = [&](bool settleFirst) {
        QScrollArea area;
        area.setWidgetResizable(true);
        area.resize(600, 400);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        auto* view = new RillMarkdown(text, contextFor());
        auto* selection = new boxes::SelectionArea(view);
        column->addWidget(selection);
        area.setWidget(content);
        area.show();
        QCoreApplication::sendPostedEvents();
        view->repaint();
        const auto* table = boxesOf<TableBox>(*view->root()).value(0);
        EXPECT_TRUE(table && table->hasPendingLayout());
        QElapsedTimer clock;
        clock.start();
        while (settleFirst && view->root()->hasPendingLayout() && clock.elapsed() < 60'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        selection->selectAll();
        EXPECT_TRUE(selection->copy());
        while (selection->copyPending() && clock.elapsed() < 60'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return QGuiApplication::clipboard()->text();
    };
    const QString whole = copied(true);
    EXPECT_TRUE(whole.startsWith(QStringLiteral("Before the table.\na\tb\n0\tx\n1\tx"))) << whole.left(80).toStdString();
    EXPECT_TRUE(whole.endsWith(QStringLiteral("2999\tx\nAfter the table."))) << whole.right(80).toStdString();
    EXPECT_EQ(copied(false), whole);
}

