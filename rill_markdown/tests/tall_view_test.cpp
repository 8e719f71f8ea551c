// A view that scrolls itself: a plan taller than a widget can be reaches its last line by End
// and by the scroll bar, a drag past the bottom scrolls on, and the bar maps a height past
// its range to a share of it.
#include "rill_markdown/incremental_md_view.h"
#include "rill_markdown/rill_markdown.h"
#include "rill_markdown/segment_stack_box.h"
#include "rill_markdown/tests/render_fixtures.h"

#include "boxes/box_host.h"
#include "boxes/selection_area.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

using namespace rill;
using namespace rill::rendertest;

namespace {

// The events until `done` holds (at most 30 s); whether it held.
bool spinTill(const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(30'000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A window of 600 × 400 px showing `text` in a view that scrolls itself, in a selection area.
struct ScrollingPlan {
    explicit ScrollingPlan(const QString& text)
    {
        window.resize(600, 400);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        view = new RillMarkdown(text, contextFor());
        view->setScrollsItself(true);
        area = new boxes::SelectionArea(view);
        column->addWidget(area);
        window.show();
        area->setFocus();
        QCoreApplication::processEvents();
    }
    void key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(area, &press);
    }
    // The events until the view is painted where it scrolled to.
    void paint()
    {
        view->repaint();
        QCoreApplication::processEvents();
    }
    // The paragraph a triple click selects at the widget's `y`, found from there upward.
    QString paragraphAbove(double y)
    {
        for (; y > 0; y -= 3) {
            area->selectParagraph(view->toContent(QPointF(40, y)));
            const QString text = area->selectedText();
            if (!text.isEmpty())
                return text;
        }
        return {};
    }

    QWidget window;
    RillMarkdown* view;
    boxes::SelectionArea* area;
};

QString numberedLines(int count)
{
    QStringList out;
    out.reserve(count);
    for (int i = 0; i < count; ++i)
        out << QStringLiteral("Line %1").arg(i);
    return out.join(QStringLiteral("\n\n"));
}

// A box of a fixed height that paints nothing.
class TallBox final : public Box {
public:
    explicit TallBox(double height) : _height(height) {}
    void paint(QPainter&, QPointF) const override {}

protected:
    QSizeF performLayout(const BoxConstraints& c, const LayoutContext&) override { return {c.maxWidth, _height}; }

private:
    double _height;
};

} // namespace

// Six hundred thousand short paragraphs, taller than a widget can be at their estimates and
// their heights: End, and the bar dragged to its end, show the last one at the bottom; Home
// the first one at the top.
TEST(TallView, APlanTallerThanAWidgetReachesItsLastLineByEndAndByTheBar)
{
    constexpr int kLines = 600'000;
    ScrollingPlan w(numberedLines(kLines));
    ASSERT_TRUE(spinTill([&] { return w.view->scrolls(); }));
    EXPECT_GT(w.view->maxScrollTop(), double(QWIDGETSIZE_MAX));
    EXPECT_LE(w.view->height(), 400);
    const QString last = QStringLiteral("Line %1").arg(kLines - 1);

    w.key(Qt::Key_End);
    ASSERT_TRUE(spinTill([&] {
        w.paint();
        return w.view->scrollTop() == w.view->maxScrollTop();
    }));
    w.paint();
    EXPECT_EQ(w.paragraphAbove(w.view->height() - 1), last);

    w.key(Qt::Key_Home, Qt::ControlModifier);
    w.paint();
    EXPECT_EQ(w.view->scrollTop(), 0);
    EXPECT_EQ(w.paragraphAbove(30), QStringLiteral("Line 0"));

    QScrollBar* bar = w.view->verticalScrollBar();
    EXPECT_TRUE(bar->isVisible());
    ASSERT_TRUE(spinTill([&] {
        bar->setValue(bar->maximum());
        w.paint();
        return bar->value() == bar->maximum() && w.view->scrollTop() == w.view->maxScrollTop();
    }));
    EXPECT_EQ(w.paragraphAbove(w.view->height() - 1), last);

    // Page Up moves a screen up; Page Down at the end passes the key on.
    const double end = w.view->scrollTop();
    w.key(Qt::Key_PageUp);
    EXPECT_DOUBLE_EQ(w.view->scrollTop(), end - w.view->height());
    w.key(Qt::Key_PageDown);
    w.paint();
    QKeyEvent down(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
    EXPECT_FALSE(w.view->scrollByKey(down));
}

// A drag from the top past the bottom of the view scrolls it on, the selection with it.
TEST(TallView, ADragPastTheBottomScrollsOnAndSelectsWhatPasses)
{
    ScrollingPlan w(numberedLines(2000));
    ASSERT_TRUE(spinTill([&] { return w.view->scrolls(); }));
    const QPointF from(2, 8), below(200, w.view->height() + 300);
    QMouseEvent press(QEvent::MouseButtonPress, from, w.view->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w.view, &press);
    QMouseEvent move(QEvent::MouseMove, below, w.view->mapToGlobal(below), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(w.view, &move);
    ASSERT_TRUE(spinTill([&] { return w.view->scrollTop() > 3 * w.view->height(); }));
    QMouseEvent release(QEvent::MouseButtonRelease, below, w.view->mapToGlobal(below), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w.view, &release);
    const double stopped = w.view->scrollTop();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.view->scrollTop(), stopped);
    const QString selected = w.area->selectedText();
    EXPECT_TRUE(selected.startsWith(QStringLiteral("Line 0\nLine 1\n"))) << selected.left(40).toStdString();
    EXPECT_GT(selected.count(QLatin1Char('\n')), 30);
}

// Scrolled to the end, the pointer finds a link where it shows: hit tests take the offset.
TEST(TallView, ALinkWhereItShowsAtTheEndIsUnderThePointer)
{
    ScrollingPlan w(numberedLines(2000) + QStringLiteral("\n\n[the end](https://example.com/end)"));
    w.key(Qt::Key_End);
    ASSERT_TRUE(spinTill([&] {
        w.paint();
        return w.view->scrolls() && w.view->scrollTop() == w.view->maxScrollTop();
    }));
    const auto handAt = [&](QPointF at) {
        QMouseEvent move(QEvent::MouseMove, at, w.view->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w.view, &move);
        return w.view->cursor().shape() == Qt::PointingHandCursor;
    };
    bool found = false;
    for (double y = w.view->height() - 1; y > w.view->height() - 60 && !found; y -= 2)
        found = handAt(QPointF(12, y));
    EXPECT_TRUE(found);
    EXPECT_FALSE(handAt(QPointF(12, 5))); // a line of text above
}

// A root past the bar's range: the bar's steps are a share of the height, its end the end.
TEST(TallView, TheBarMapsAHeightPastItsRangeToAShare)
{
    boxes::BoxHost host(std::make_shared<TallBox>(3e9), contextFor());
    host.setScrollsItself(true);
    host.resize(300, 200);
    host.show();
    QCoreApplication::processEvents();
    host.repaint();
    QScrollBar* bar = host.verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_LE(bar->maximum(), boxes::BoxHost::kBarRange);
    bar->setValue(bar->maximum());
    EXPECT_DOUBLE_EQ(host.scrollTop(), 3e9 - 200);
    bar->setValue(bar->maximum() / 2);
    EXPECT_NEAR(host.scrollTop(), (3e9 - 200) / 2, 3);
    host.setScrollTop(1e9);
    EXPECT_NEAR(bar->value() * (3e9 - 200) / bar->maximum(), 1e9, 3);
    EXPECT_EQ(host.toContent(QPointF(5, 10)), QPointF(5, 1e9 + 10));
}
