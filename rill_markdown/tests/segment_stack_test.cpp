#include "rill_markdown/incremental_md_view.h"
#include "rill_markdown/rill_markdown.h"
#include "rill_markdown/segment_stack_box.h"
#include "rill_markdown/tests/render_fixtures.h"

#include "orin_latex_view/src/math_cache.h"

#include "boxes/box_host.h"
#include "boxes/selection_area.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <functional>
#include <tuple>
#include <gtest/gtest.h>

using namespace rill;
using namespace rill::rendertest;

namespace {

// A segment of a fixed height that counts its layouts.
class SegmentProbe final : public Box {
public:
    // `microseconds`: how long a layout takes.
    explicit SegmentProbe(double height, int microseconds = 0) : _height(height), _microseconds(microseconds) {}
    int layouts = 0;
    void paint(QPainter&, QPointF) const override {}

protected:
    QSizeF performLayout(const BoxConstraints& c, const LayoutContext&) override
    {
        ++layouts;
        QElapsedTimer spent;
        spent.start();
        while (spent.nsecsElapsed() < _microseconds * 1000ll) {
        }
        return {c.maxWidth, _height};
    }

private:
    double _height;
    int _microseconds;
};

// `count` segments of 100 px (none for the indexes in `empty`), estimated at 10 px.
struct ProbeStack {
    // Each segment costs `cost` characters.
    ProbeStack(int count, QList<int> empty = {}, int microseconds = 0, qsizetype cost = 0)
    {
        for (int i = 0; i < count; ++i)
            boxes << (empty.contains(i) ? nullptr : std::make_shared<SegmentProbe>(100, microseconds));
        stack = std::make_shared<SegmentStackBox>(
            5, SegmentStackBox::Source{[this](int i) { return boxes[i]; }, [](int, double) { return 10.0; },
                                       [cost](int) { return cost; }});
        QList<quint64> keys;
        for (int i = 0; i < count; ++i)
            keys << quint64(i + 1);
        stack->setSegments(keys);
        stack->layOutOnDemand();
    }
    void layOut(double width) { stack->layout(BoxConstraints::maxWidthOnly(width), context); }
    int visited() const
    {
        int n = 0;
        stack->visitChildren([&n](Box&, QPointF) { ++n; });
        return n;
    }

    LayoutContext context = contextFor();
    QList<std::shared_ptr<SegmentProbe>> boxes;
    std::shared_ptr<SegmentStackBox> stack;
};

} // namespace

TEST(SegmentStack, LaysOutWhatShowsAndEstimatesTheRestUntilTheSlices)
{
    ProbeStack f(100, {50});
    f.layOut(300);
    // The first screen (1000 px) is laid out; the rest is estimated.
    EXPECT_EQ(f.stack->layoutCount(), 10);
    EXPECT_EQ(f.visited(), 10);
    EXPECT_DOUBLE_EQ(f.stack->size().height(), 10 * 100 + 90 * 10 + 99 * 5);
    EXPECT_TRUE(f.stack->hasPendingLayout());

    // The slices lay out the rest; the empty segment takes no place and no gap.
    while (f.stack->layoutPending(QDeadlineTimer(QDeadlineTimer::Forever)))
        f.layOut(300);
    f.layOut(300);
    EXPECT_FALSE(f.stack->hasPendingLayout());
    EXPECT_EQ(f.stack->layoutCount(), 99);
    EXPECT_EQ(f.visited(), 99);
    EXPECT_DOUBLE_EQ(f.stack->size().height(), 99 * 100 + 98 * 5);
    EXPECT_EQ(f.stack->estimatedHeight(300), f.stack->size().height());

    // A new width lays out again only the region shown, the others keep their heights.
    f.stack->showRegion(QRectF(0, 5000, 300, 400));
    f.layOut(200);
    EXPECT_EQ(f.stack->layoutCount(), 99 + 5);
    EXPECT_DOUBLE_EQ(f.stack->size().height(), 99 * 100 + 98 * 5);
    EXPECT_EQ(f.visited(), 5);
    // A segment with a new key is built again when it is needed; its old height stands in.
    QList<quint64> keys;
    for (int i = 0; i < 100; ++i)
        keys << quint64(i == 0 ? 1000 : i + 1);
    const int builds = f.stack->buildCount();
    const std::weak_ptr<SegmentProbe> old = f.boxes[0];
    f.boxes[0] = std::make_shared<SegmentProbe>(100);
    f.stack->setSegments(keys);
    f.layOut(200);
    EXPECT_EQ(f.stack->buildCount(), builds);
    EXPECT_DOUBLE_EQ(f.stack->size().height(), 99 * 100 + 98 * 5);
    // The old box is freed by the next slice (first thing, before it lays anything out).
    EXPECT_FALSE(old.expired());
    EXPECT_TRUE(f.stack->hasPendingLayout());
    f.stack->layoutPending(QDeadlineTimer(1000));
    EXPECT_TRUE(old.expired());
}

// A screen of costly segments (long formulas) is laid out part by part: a pass stops once
// it has spent its cost, and the slices go on with the rest of the screen first.
TEST(SegmentStack, AScreenOfCostlySegmentsShowsPartByPart)
{
    for (const int count : {8, 100}) { // a short document and a long one
        ProbeStack f(count, {}, 2000, 40 * 1024); // each layout takes 2 ms
        f.layOut(300);
        EXPECT_EQ(f.stack->layoutCount(), 2) << count;
        EXPECT_EQ(f.visited(), 2) << count;
        f.stack->showRegion(QRectF(0, 0, 0, 1000)); // the region laid out: nothing new shows
        EXPECT_EQ(f.stack->layoutCount(), 2) << count;
        f.stack->showRegion(QRectF(0, 0, 300, 1000));
        f.layOut(300);
        EXPECT_EQ(f.stack->layoutCount(), 4) << count;
        f.stack->layoutPending(QDeadlineTimer(1)); // one segment
        f.layOut(300);
        EXPECT_EQ(f.stack->layoutCount(), 5) << count;
        EXPECT_EQ(f.boxes[4]->layouts, 1) << count; // the screen's next segment first
        while (f.stack->layoutPending(QDeadlineTimer(QDeadlineTimer::Forever)))
            f.layOut(300);
        f.layOut(300);
        EXPECT_EQ(f.visited(), count);
        EXPECT_DOUBLE_EQ(f.stack->size().height(), count * 100 + (count - 1) * 5);
    }
    ProbeStack cheap(8, {}, 0, 100);
    cheap.layOut(300);
    EXPECT_EQ(cheap.visited(), 8); // a short document of cheap segments at once
}

namespace {

// The plan view as the files tab shows it: in a selection area in a scroll area, shown.
struct ShownPlan {
    explicit ShownPlan(const QString& text, Brightness brightness = Brightness::light)
    {
        area.setWidgetResizable(true);
        area.resize(600, 400);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        view = new RillMarkdown(text, contextFor(brightness));
        column->addWidget(new boxes::SelectionArea(view));
        area.setWidget(content);
        area.show();
        sendEvents();
    }
    // The posted events (layout requests, then paints): no timer, so no slice.
    void sendEvents()
    {
        QCoreApplication::sendPostedEvents();
        view->repaint();
        QCoreApplication::sendPostedEvents();
    }
    // The event loop until no layout is pending (at most 60 s).
    void settle()
    {
        QElapsedTimer clock;
        clock.start();
        while (stack().hasPendingLayout() && clock.elapsed() < 60'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        sendEvents();
    }
    SegmentStackBox& stack() const { return *view->view().stack(); }

    QScrollArea area;
    RillMarkdown* view;
};

QString paragraphs(int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QStringLiteral("Paragraph %1 of the plan, with *some* words and `code`.").arg(i);
    return out.join(QStringLiteral("\n\n"));
}

} // namespace

TEST(SegmentStack, ThePlanViewLaysOutOnlyWhatShowsAtOpenResizeAndThemeChange)
{
    constexpr int kSegments = 3000;
    ShownPlan w(paragraphs(kSegments));
    ASSERT_EQ(w.stack().count(), kSegments);
    // Open: a screen or two, not the document.
    EXPECT_LT(w.stack().layoutCount(), 100);
    EXPECT_LT(w.stack().buildCount(), 100);
    w.settle();
    EXPECT_EQ(w.stack().buildCount(), kSegments);
    const int parses = w.view->view().parseCount();

    // Scrolled to the middle, a theme change renders, lays out and parses nothing and
    // leaves nothing for the slices: what shows paints in the new colours as it is.
    w.area.verticalScrollBar()->setValue(w.area.verticalScrollBar()->maximum() / 2);
    w.sendEvents();
    w.settle();
    const int height = w.view->height();
    const auto inkPixels = [&](const QColor& ink) {
        const QImage image = w.view->grab(w.view->visibleRegion().boundingRect()).toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixelColor(x, y).rgb() == ink.rgb();
        return count;
    };
    const ColorScheme light = ColorScheme::baseline(Brightness::light), darkColors = ColorScheme::baseline(Brightness::dark);
    EXPECT_GT(inkPixels(light.onSurface), 0);
    const int laid = w.stack().layoutCount(), built = w.stack().buildCount();
    w.view->setLayoutContext(contextFor(Brightness::dark));
    w.sendEvents();
    EXPECT_FALSE(w.stack().hasPendingLayout());
    w.settle();
    EXPECT_EQ(w.stack().layoutCount(), laid);
    EXPECT_EQ(w.stack().buildCount(), built);
    EXPECT_EQ(w.view->view().parseCount(), parses);
    EXPECT_EQ(w.view->height(), height);
    EXPECT_EQ(inkPixels(light.onSurface), 0);
    EXPECT_GT(inkPixels(darkColors.onSurface), 0);

    // A resize lays out again what shows; the slices the rest.
    const int beforeResize = w.stack().layoutCount();
    w.area.resize(300, 400); // the paragraphs wrap
    w.sendEvents();
    EXPECT_LT(w.stack().layoutCount() - beforeResize, 50);
    EXPECT_GT(w.stack().layoutCount() - beforeResize, 0);
    w.settle();
    EXPECT_GE(w.stack().layoutCount() - beforeResize, kSegments);
    EXPECT_GT(w.view->height(), height);
}

namespace {

// The innermost paragraph at the top of the scroll area's viewport and how far above it its
// top is, found down through the boxes that hold it.
std::pair<Box*, double> paragraphAtTop(const ShownPlan& w)
{
    std::pair<Box*, double> out{nullptr, 0};
    std::function<void(Box&, double)> down = [&](Box& box, double y) {
        box.visitChildren([&](Box& child, QPointF offset) {
            if (offset.y() > y || y >= offset.y() + child.size().height())
                return;
            if (dynamic_cast<boxes::ParagraphBox*>(&child))
                out = {&child, y - offset.y()};
            else
                down(child, y - offset.y());
        });
    };
    down(w.stack(), w.view->mapFrom(w.area.viewport(), QPoint(0, 0)).y());
    return out;
}

} // namespace

// Scrolled to the middle and made narrower, a plan of many paragraphs, or of one quote of
// many paragraphs, keeps the paragraph at the top of the window in place while the slices
// lay out (and grow) the paragraphs above it.
TEST(SegmentStack, WhatShowsStaysInPlaceWhileTheSlicesLayOutWhatIsAbove)
{
    const QString quote = QStringLiteral("> A paragraph of the quote with a few more words.\n>\n").repeated(3000);
    for (const QString& text : {paragraphs(3000), quote}) {
        ShownPlan w(text);
        w.settle();
        w.area.verticalScrollBar()->setValue(w.area.verticalScrollBar()->maximum() / 2);
        w.sendEvents();
        w.area.resize(300, 400);
        w.sendEvents();
        EXPECT_TRUE(w.stack().hasPendingLayout());
        const auto [box, into] = paragraphAtTop(w);
        ASSERT_NE(box, nullptr);
        w.settle();
        QCoreApplication::processEvents(); // the scroll that follows the last slice
        const auto [after, intoAfter] = paragraphAtTop(w);
        EXPECT_EQ(after, box) << text.left(20).toStdString();
        EXPECT_NEAR(intoAfter, into, 2);
    }
}

// Select all and copy while the slices lay out a long plan: the copy waits for them and puts
// the whole text on the clipboard, the text a copy takes once all is laid out; what the
// slices lay out meanwhile joins the selection.
TEST(SegmentStack, SelectAllAndCopyBeforeTheSlicesEndTakeTheWholePlan)
{
    QString text = paragraphs(3000);
    text += QStringLiteral("\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n```\ncode at the end\n```\n\nThe last paragraph.");
    ShownPlan settled(text);
    settled.settle();
    auto* settledArea = dynamic_cast<boxes::SelectionArea*>(settled.view->parentWidget());
    ASSERT_TRUE(settledArea);
    settledArea->selectAll();
    const QString whole = settledArea->selectedText();
    ASSERT_TRUE(whole.startsWith(QStringLiteral("Paragraph 0 of the plan")));
    ASSERT_TRUE(whole.endsWith(QStringLiteral("code at the end\nThe last paragraph."))) << whole.right(80).toStdString();

    ShownPlan w(text);
    auto* area = dynamic_cast<boxes::SelectionArea*>(w.view->parentWidget());
    ASSERT_TRUE(area);
    ASSERT_TRUE(w.stack().hasPendingLayout());
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    area->selectAll();
    EXPECT_TRUE(area->copy());
    EXPECT_TRUE(area->copyPending());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    QElapsedTimer clock;
    clock.start();
    while (area->copyPending() && clock.elapsed() < 60'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), whole);
    EXPECT_EQ(area->selectedText(), whole);

    // A new selection before the slices end drops the copy that waits.
    ShownPlan again(text);
    auto* againArea = dynamic_cast<boxes::SelectionArea*>(again.view->parentWidget());
    againArea->selectAll();
    againArea->copy();
    againArea->clearSelection();
    EXPECT_FALSE(againArea->copyPending());
    again.settle();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), whole);
}

// The host's slices leave the root at the height they gave: after each one (the last one
// too) its size is the height of what is laid out, before any other event lays it out.
TEST(SegmentStack, AfterEachSliceTheRootHasTheHeightItGave)
{
    ProbeStack f(400, {}, 50); // a few slices
    boxes::BoxHost host(f.stack, f.context); // never shown: no paint lays it out between slices
    host.resize(300, 200);
    EXPECT_LT(host.heightForWidth(300), 400 * 100);
    QElapsedTimer clock;
    clock.start();
    while (f.stack->hasPendingLayout() && clock.elapsed() < 30'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_FALSE(f.stack->needsLayout());
        EXPECT_DOUBLE_EQ(f.stack->size().height(), *f.stack->estimatedHeight(300));
    }
    ASSERT_FALSE(f.stack->hasPendingLayout());
    EXPECT_EQ(f.stack->layoutCount(), 400);
    EXPECT_DOUBLE_EQ(f.stack->size().height(), 400 * 100 + 399 * 5);
}

namespace {

// The plan of one paragraph `w` shows: the first layout lays out some of its lines, the slices
// the rest, and in the end its lines are those of the paragraph laid out at once. The paragraph,
// and how many lines it had at first and in the end.
std::tuple<boxes::ParagraphBox*, int, int> laysOutWhatShowsFirst(ShownPlan& w)
{
    w.view->view().finishBuilds(); // the paragraph is made on a worker
    w.sendEvents();
    EXPECT_EQ(w.stack().count(), 1);
    boxes::ParagraphBox* paragraph = nullptr;
    w.stack().visitChildren([&](Box& child, QPointF) { paragraph = dynamic_cast<boxes::ParagraphBox*>(&child); });
    if (!paragraph) {
        ADD_FAILURE() << "no paragraph";
        return {nullptr, 0, 0};
    }
    EXPECT_TRUE(w.stack().hasPendingLayout());
    const int first = paragraph->lineCount();
    EXPECT_GT(first, 0);
    w.settle();
    EXPECT_FALSE(w.stack().hasPendingLayout());
    const int all = paragraph->lineCount();
    EXPECT_GT(all, 4 * first);
    boxes::ParagraphBox whole(paragraph->text());
    whole.layout(BoxConstraints::maxWidthOnly(paragraph->constraints().maxWidth), paragraph->context());
    EXPECT_EQ(all, whole.lineCount());
    EXPECT_EQ(paragraph->size(), whole.size());
    return {paragraph, first, all};
}

} // namespace

// A plan of one paragraph of a megabyte on one line: opening and resizing lay out the lines
// that show and a few more before the first paint, the slices the rest.
TEST(SegmentStack, AParagraphOfAMegabyteLaysOutWhatShowsFirst)
{
    ShownPlan w(QStringLiteral("plain words of one long line ").repeated((1 << 20) / 29));
    const auto [paragraph, first, all] = laysOutWhatShowsFirst(w);
    ASSERT_TRUE(paragraph);
    EXPECT_LT(first, 2000);

    w.area.resize(400, 400);
    w.sendEvents();
    EXPECT_TRUE(w.stack().hasPendingLayout());
    EXPECT_LT(paragraph->lineCount(), 2000);
    w.area.verticalScrollBar()->setValue(w.area.verticalScrollBar()->maximum());
    w.settle();
    EXPECT_GT(paragraph->lineCount(), all);
}

// A paragraph of twenty thousand distinct formulas, short in characters but dear in boxes,
// lays out what shows first too (and the formulas there).
TEST(SegmentStack, AParagraphOfManyFormulasLaysOutWhatShowsFirst)
{
    // The formula caches left as they were found: empty of these.
    struct EmptiedCaches {
        ~EmptiedCaches() { orin::MathCache::clear(); }
    } emptied;
    orin::MathCache::clear();
    QString text;
    for (int i = 0; i < 20000; ++i)
        text += QStringLiteral("\\(x_{%1}\\) ").arg(i);
    ShownPlan w(text);
    const boxes::ParagraphBox* paragraph = std::get<0>(laysOutWhatShowsFirst(w));
    ASSERT_TRUE(paragraph);
    EXPECT_LT(paragraph->plain().size(), boxes::ParagraphBox::kPieceCharacters);
}

// A paragraph of thousands of lines lays out the pieces of lines that show first, the rest
// in the slices, and copies whole.
TEST(SegmentStack, AParagraphOfThousandsOfLinesLaysOutWhatShowsFirst)
{
    QStringList lines;
    for (int i = 0; i < 4000; ++i)
        lines << QStringLiteral("line %1 with *a few* words").arg(i);
    ShownPlan w(lines.join(u'\n'));
    ASSERT_EQ(w.stack().count(), 1);
    Box* paragraph = nullptr;
    w.stack().visitChildren([&](Box& child, QPointF) { paragraph = &child; });
    ASSERT_TRUE(paragraph);
    EXPECT_TRUE(paragraph->hasPendingLayout());
    int shown = 0;
    paragraph->visitChildren([&](Box&, QPointF) { ++shown; });
    EXPECT_LT(shown, 10); // pieces of 64 lines
    w.settle();
    EXPECT_FALSE(paragraph->hasPendingLayout());
    auto* area = dynamic_cast<boxes::SelectionArea*>(w.view->parentWidget());
    area->selectAll();
    EXPECT_EQ(area->selectedText(), lines.join(u'\n').remove(u'*'));
}

// A plan of one long paragraph of inline code and links, laid out in pieces: switched to the
// dark theme live, it lays out nothing, shapes again only the pieces that show, and each
// screen paints as in a plan opened dark.
TEST(SegmentStack, ALongParagraphOfSeveralColoursSwitchedLiveShapesOnlyWhatShows)
{
    const QString text = QStringLiteral("words with `inline code` and a [link](https://example.com/a) between them ")
                             .repeated((700 << 10) / 75);
    ShownPlan live(text), fresh(text, Brightness::dark);
    live.settle();
    fresh.settle();
    boxes::ParagraphBox* paragraph = nullptr;
    live.stack().visitChildren([&](Box& child, QPointF) { paragraph = dynamic_cast<boxes::ParagraphBox*>(&child); });
    ASSERT_TRUE(paragraph);
    const auto [pieces, shaped] = paragraph->shapedPieces();
    EXPECT_GE(pieces, 4);
    const int laid = live.stack().layoutCount(), height = live.view->height(), lines = paragraph->lineCount();
    live.view->setLayoutContext(contextFor(Brightness::dark));
    live.sendEvents();
    EXPECT_FALSE(live.stack().hasPendingLayout());
    const auto screen = [](ShownPlan& w) { return w.view->grab(w.view->visibleRegion().boundingRect()).toImage(); };
    int painted = 0;
    for (const double at : {0.0, 0.5, 1.0}) {
        for (ShownPlan* w : {&live, &fresh}) {
            w->area.verticalScrollBar()->setValue(int(w->area.verticalScrollBar()->maximum() * at));
            w->sendEvents();
        }
        EXPECT_EQ(screen(live), screen(fresh)) << at;
        EXPECT_EQ(paragraph->shapedPieces().first, pieces);
        EXPECT_GT(paragraph->shapedPieces().second, painted);
        EXPECT_LE(paragraph->shapedPieces().second, painted + 2); // a screen meets one piece or two
        painted = paragraph->shapedPieces().second;
    }
    EXPECT_LT(painted, pieces);
    EXPECT_EQ(live.stack().layoutCount(), laid);
    EXPECT_EQ(live.view->height(), height);
    EXPECT_EQ(paragraph->lineCount(), lines);
}
