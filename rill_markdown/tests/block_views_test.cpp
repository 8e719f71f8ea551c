/*
 * Checks the boxes that place a marker beside a body, the cache of bullet metrics, and the
 * dividers, quote bars, placeholders and task rows. Boxes are laid out directly with a hand-made
 * context, or rendered to an image where pixels have to show the result. Marker positions are
 * compared with metrics taken for the same text size and scale as the context, so the expected
 * values follow the font in use.
 */
#include "rill_markdown/box_layer.h"
#include "rill_markdown/custom_views/decorations.h"
#include "rill_markdown/custom_views/hanging_item.h"

#include "boxes/tests/span_fixtures.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace rill;
using namespace boxes::testing;

namespace {

std::shared_ptr<ParagraphBox> para(const QString& text, double size = 14)
{
    return std::make_shared<ParagraphBox>(textSpan(text, sized(size)));
}

// Has its given size whatever the constraints and paints nothing, so the pixels come from the box
// under test.
class FixedBox final : public Box {
public:
    explicit FixedBox(QSizeF s) : _s(s) {}
    void paint(QPainter&, QPointF) const override {}

protected:
    QSizeF performLayout(const BoxConstraints&, const LayoutContext&) override { return _s; }

private:
    QSizeF _s;
};

LayoutContext ambient(double size, double scale = 1)
{
    LayoutContext c;
    c.defaultTextStyle = sized(size);
    c.textScale = scale;
    return c;
}

} // namespace

TEST(HangingItem, MarkerSharesTheBodyBaseline)
{
    auto big = para("Big body", 28);
    HangingItemBox item(7, 10, 4, std::nullopt, nullptr, big);
    item.layout(BoxConstraints::maxWidthOnly(400), ambient(14));
    const auto metrics = BulletMetrics::of(sized(14), 1);
    // The marker's top plus the baseline inside the marker is its baseline in the item, which must
    // match that of the larger body.
    EXPECT_NEAR(item.markerTop() + metrics->baseline, *big->baseline(), 0.01); // the marker moved down
    EXPECT_NEAR(item.size().height(), big->size().height(), 0.01);
    EXPECT_EQ(*item.baseline(), *big->baseline());

    // A body without a baseline lines the marker up with its bottom.
    HangingItemBox image(7, 10, 4, std::nullopt, nullptr, std::make_shared<FixedBox>(QSizeF(50, 40)));
    image.layout(BoxConstraints::maxWidthOnly(400), ambient(14));
    EXPECT_NEAR(image.markerTop() + metrics->baseline, 40, 0.01);
}

TEST(HangingItem, OrdinalsIndentByTheirWidth)
{
    // The two items differ only in the ordinal, so a larger indent can come only from the wider
    // text.
    auto nine = std::make_shared<HangingItemBox>(6, 6, 0, std::nullopt, std::make_shared<const TextSpan>(QString("9.")), para("a"));
    auto ten = std::make_shared<HangingItemBox>(6, 6, 0, std::nullopt, std::make_shared<const TextSpan>(QString("10.")), para("a"));
    nine->layout(BoxConstraints::maxWidthOnly(400), ambient(14));
    ten->layout(BoxConstraints::maxWidthOnly(400), ambient(14));
    EXPECT_GT(ten->indent(), nine->indent());
    HangingItemBox none(7, 10, 0, std::nullopt, nullptr, para("a"));
    none.layout(BoxConstraints::maxWidthOnly(400), ambient(14));
    EXPECT_EQ(none.indent(), 17); // inset + gap
}

TEST(HangingItem, DotScalesOnlyWithAmbientScaling)
{
    auto scaledItem = std::make_shared<HangingItemBox>(7, 10, 4.2, std::nullopt, nullptr, para("a"));
    scaledItem->layout(BoxConstraints::maxWidthOnly(400), ambient(14, 1.5));
    EXPECT_NEAR(scaledItem->scaledDot(), 6.3, 1e-9);
    const BoxPtr off = unorderedListView(false, 4.2, 10, 7, std::nullopt, para("a"));
    off->layout(BoxConstraints::maxWidthOnly(400), ambient(14, 1.5));
    // With scaling off the item sits inside a TextScalingBox. The static cast relies on that; the
    // child's type is checked before use.
    const auto* item = dynamic_cast<const HangingItemBox*>(std::static_pointer_cast<TextScalingBox>(off)->child().get());
    ASSERT_TRUE(item);
    EXPECT_NEAR(item->scaledDot(), 4.2, 1e-9);

    // No colour paints a black dot.
    HangingItemBox dot(7, 10, 8, std::nullopt, nullptr, para("a"));
    // Rendering also lays the box out, so `markerTop()` must be read after it. The sample is the
    // dot's centre: x is 7 plus half of 8, y is half the taller of line and dot.
    const QImage image = renderToImage(dot, 100, ambient(14), Qt::white);
    EXPECT_EQ(image.pixelColor(QPointF(7 + 4, dot.markerTop() + std::max(BulletMetrics::of(sized(14), 1)->height, 8.0) / 2).toPoint()),
              QColor(Qt::black));
}

TEST(HangingItem, MetricsCacheEmptiesWhenFull)
{
    // Fillers until the cache empties, then until it is full: it holds fillers alone, so the
    // pair after them is new, whatever an earlier test or round left.
    int k = 0;
    const auto fill = [&] { BulletMetrics::of(sized(100 + k++), 1); };
    // Fills once before testing, because an earlier test may have left exactly one entry, which
    // would pass for a freshly emptied cache.
    do
        fill();
    while (BulletMetrics::cacheSize() != 1);
    while (BulletMetrics::cacheSize() < 128)
        fill();
    BulletMetrics::of(sized(100 + k - 1), 1); // a pair already held is no new entry
    EXPECT_EQ(BulletMetrics::cacheSize(), 128);
    // 99 is below the filler sizes, so it is new; the full cache is emptied and then holds this
    // pair alone.
    BulletMetrics::of(sized(99), 1);
    EXPECT_EQ(BulletMetrics::cacheSize(), 1);
}

TEST(Decorations, Divider)
{
    LayoutContext context;
    context.viewWidth = 640;
    DividerBox rule(Qt::red, 1, {});
    // An unbounded width falls back to the context's view width.
    rule.layout(BoxConstraints(), context);
    EXPECT_EQ(rule.size(), QSizeF(640, 1));
    rule.layout(BoxConstraints::maxWidthOnly(300), context);
    EXPECT_EQ(rule.size().width(), 300);

    auto paintsRed = [&](DividerBox& d, double width) {
        const QImage image = renderToImage(d, width, context, Qt::white);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) == QColor(Qt::red))
                    return true;
        return false;
    };
    DividerBox padded(Qt::red, 1, {16, 0, 16, 0});
    // The side padding takes 32: nothing is left of 20, but 8 of 40.
    EXPECT_FALSE(paintsRed(padded, 20));
    EXPECT_TRUE(paintsRed(padded, 40));
    DividerBox thin(Qt::red, 0, {0, 6, 0, 4});
    EXPECT_FALSE(paintsRed(thin, 40));
    // Padding alone gives the height, 6 + 4, as the line is 0 thick.
    EXPECT_EQ(thin.size().height(), 10);
}

TEST(Decorations, QuoteBarAndPlaceholders)
{
    QuoteBarBox quote(std::make_shared<FixedBox>(QSizeF(100, 57)), Qt::red);
    const QImage image = renderToImage(quote, 200, {}, Qt::white);
    // The quote fills the offered 200 although its child is 100 wide. Row 56 below is the last of
    // 57, so the bar must reach the bottom.
    EXPECT_EQ(quote.size(), QSizeF(200, 57));
    EXPECT_EQ(image.pixelColor(1, 56), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(2, 0), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(3, 20), QColor(Qt::white)); // 3 wide

    ImagePlaceholderBox error(ImagePlaceholderBox::Kind::error);
    error.layout(BoxConstraints(), {});
    EXPECT_EQ(error.size(), QSizeF(80, 80));
    EXPECT_EQ(error.glyphSize(), 35);
    // The square shrinks to the smaller side, 20, and the glyph from 35 to fit it.
    error.layout(BoxConstraints::loose({200, 20}), {});
    EXPECT_EQ(error.size(), QSizeF(20, 20));
    EXPECT_EQ(error.glyphSize(), 20);
}

TEST(Decorations, TaskMarkersStayPut)
{
    auto body = para("Large body", 26);
    // The resolved default is not interactive, so the press below must leave the picture as it
    // was.
    const BoxPtr row = checkboxView(true, body, true, CheckboxStyle().resolve());
    row->layout(BoxConstraints::maxWidthOnly(400), ambient(14));
    EXPECT_NEAR(*row->baseline(), *body->baseline(), 0.01);
    const QImage before = renderToImage(*row, 400, ambient(14), Qt::white);
    row->press(QPointF(10, row->size().height() / 2));
    EXPECT_EQ(renderToImage(*row, 400, ambient(14), Qt::white), before);
}
