#include "boxes/column_box.h"
#include "boxes/padding_box.h"

#include <QDeadlineTimer>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace boxes;

namespace {

// A child as high as 10,000 / its width, counting its layouts.
class WidthProbe final : public Box {
public:
    int layouts = 0;
    void paint(QPainter& painter, QPointF offset) const override
    {
        painter.fillRect(QRectF(offset, size()), Qt::gray);
    }

protected:
    QSizeF performLayout(const BoxConstraints& c, const LayoutContext&) override
    {
        ++layouts;
        return {c.maxWidth, 10'000 / c.maxWidth};
    }
};

// `count` probes in a column with a gap of 5, in a padding, laid out on demand or whole.
struct ProbeColumn {
    explicit ProbeColumn(int count, bool onDemand = true)
    {
        QList<BoxPtr> children;
        for (int i = 0; i < count; ++i) {
            probes << std::make_shared<WidthProbe>();
            children << probes.back();
        }
        column = std::make_shared<ColumnBox>(children, 5);
        root = std::make_shared<PaddingBox>(column, EdgeInsets{0, 50, 0, 0});
        if (onDemand)
            root->layOutOnDemand();
    }
    void layOut(double width) { root->layout(BoxConstraints::maxWidthOnly(width), context); }
    // The slices until nothing is pending, each followed by a layout as a host does.
    void settle(double width)
    {
        for (int slice = 0; slice < 10'000 && root->hasPendingLayout(); ++slice) {
            root->layoutPending(QDeadlineTimer(1));
            layOut(width);
        }
    }
    int layouts() const
    {
        int n = 0;
        for (const auto& probe : probes)
            n += probe->layouts;
        return n;
    }

    LayoutContext context;
    QList<std::shared_ptr<WidthProbe>> probes;
    std::shared_ptr<ColumnBox> column;
    std::shared_ptr<PaddingBox> root;
};

} // namespace

TEST(ColumnBox, OnDemandItLaysOutWhatShowsThenTheRestInSlicesAndKeepsWhatShowsInPlace)
{
    ProbeColumn f(200);
    f.layOut(100); // children 100 high
    // The first screen (1000 px) and nothing else; the rest as high as the mean.
    EXPECT_EQ(f.layouts(), 10);
    EXPECT_TRUE(f.root->hasPendingLayout());
    EXPECT_DOUBLE_EQ(f.root->size().height(), 50 + 200 * 100 + 199 * 5);
    f.settle(100);
    EXPECT_FALSE(f.root->hasPendingLayout());
    EXPECT_EQ(f.layouts(), 200);
    EXPECT_EQ(f.probes[0]->layouts, 1);

    // A new width lays out what shows (in the root's coordinates: the padding is passed)...
    f.root->showRegion(QRectF(0, 50 + 100 * 105, 100, 300));
    f.layOut(200); // children 50 high
    EXPECT_EQ(f.layouts(), 200 + 6);
    int visited = 0;
    f.column->visitChildren([&](Box&, QPointF) { ++visited; });
    EXPECT_EQ(visited, 6);
    // ...and the slices the rest: what lies above the shown part shrank by 100 × 50, and what
    // shows moved up by as much.
    double shift = 0;
    for (int slice = 0; slice < 10'000 && f.root->hasPendingLayout(); ++slice) {
        f.root->layoutPending(QDeadlineTimer(1));
        shift += f.root->takeShownShift();
        f.layOut(200);
    }
    EXPECT_EQ(f.layouts(), 400);
    EXPECT_DOUBLE_EQ(shift, -100 * 50);
    EXPECT_DOUBLE_EQ(f.root->size().height(), 50 + 200 * 50 + 199 * 5);
    EXPECT_DOUBLE_EQ(*f.root->estimatedHeight(200), f.root->size().height());

    // Laid out whole, the same column has the same size and paints the same.
    ProbeColumn whole(200, false);
    whole.layOut(200);
    EXPECT_FALSE(whole.root->hasPendingLayout());
    EXPECT_EQ(whole.root->size(), f.root->size());
    const auto painted = [](const Box& box) {
        QImage image(box.size().toSize(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        box.paint(painter, QPointF());
        return image;
    };
    EXPECT_EQ(painted(*f.root), painted(*whole.root));
}

TEST(ColumnBox, AFewChildrenAreLaidOutWholeAndAWholeColumnAnswersNoEstimate)
{
    ProbeColumn f(ColumnBox::kWholeChildren);
    f.layOut(10); // 1000 high each: more than a screen
    EXPECT_EQ(f.layouts(), ColumnBox::kWholeChildren);
    EXPECT_FALSE(f.root->hasPendingLayout());

    ColumnBox plain({std::make_shared<WidthProbe>(), std::make_shared<WidthProbe>()});
    plain.layout(BoxConstraints::maxWidthOnly(100), LayoutContext());
    EXPECT_FALSE(plain.estimatedHeight(50));
    EXPECT_DOUBLE_EQ(plain.size().height(), 200);
}
