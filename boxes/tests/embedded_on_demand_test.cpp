// A paragraph laid out on demand lays its embedded boxes out on demand: a long block in a
// list item or a quote is told the part of it shown and laid out further in the slices.
#include "boxes/paragraph_box.h"

#include "boxes/tests/span_fixtures.h"

#include <QDeadlineTimer>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace boxes;
using namespace boxes::testing;

namespace {

// A block that, laid out on demand, takes its height a step per slice and keeps the region
// it was told shows; laid out otherwise it takes all of it at once.
class SlicedBox final : public Box {
public:
    SlicedBox(double width, double whole, double step) : _width(width), _whole(whole), _step(step) {}
    bool onDemand = false;
    std::optional<QRectF> shown;

    void paint(QPainter& painter, QPointF offset) const override { painter.fillRect(QRectF(offset, size()), Qt::darkGreen); }
    void layOutOnDemand() override
    {
        onDemand = true;
        markNeedsLayout();
    }
    void showRegion(const QRectF& region) override { shown = region; }
    bool layoutPending(const QDeadlineTimer&) override
    {
        if (hasPendingLayout() && !needsLayout()) {
            _height = std::min(_whole, _height + _step);
            markNeedsLayout();
        }
        return hasPendingLayout();
    }
    bool hasPendingLayout() const override { return onDemand && _height < _whole; }

protected:
    QSizeF performLayout(const BoxConstraints&, const LayoutContext&) override
    {
        _height = onDemand ? std::max(_height, _step) : _whole;
        return {_width, _height};
    }

private:
    double _width, _whole, _step, _height = 0;
};

// A line of text over `block` and one under it, magnified twice.
std::unique_ptr<ParagraphBox> textAround(const BoxPtr& block)
{
    const InlineSpans parts{textSpan(QStringLiteral("A line of text above the block.\n")),
                            std::make_shared<const PlaceholderSpan>(block, PlaceholderAlignment::bottom),
                            textSpan(QStringLiteral("\nA line of text below it."))};
    return std::make_unique<ParagraphBox>(spans(parts, sized(14)), 2.0);
}

QImage painted(const Box& box)
{
    QImage image(box.size().toSize(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    box.paint(painter, QPointF());
    return image;
}

} // namespace

TEST(EmbeddedOnDemand, ABlockInAParagraphIsToldWhatShowsAndSettlesAsLaidOutWhole)
{
    const LayoutContext context;
    const auto sliced = std::make_shared<SlicedBox>(200, 1000, 100);
    const std::unique_ptr<ParagraphBox> shown = textAround(sliced);
    shown->layOutOnDemand();
    shown->layout(BoxConstraints::maxWidthOnly(600), context);
    EXPECT_TRUE(sliced->onDemand);
    EXPECT_TRUE(shown->hasPendingLayout());

    const auto block = std::make_shared<SlicedBox>(200, 1000, 100);
    const std::unique_ptr<ParagraphBox> whole = textAround(block);
    whole->layout(BoxConstraints::maxWidthOnly(600), context);
    EXPECT_LT(shown->size().height(), whole->size().height() / 4);

    // The region in the block's own coordinates: from its place on its line, unmagnified.
    const QPointF origin = shown->placeholderRects().front().topLeft();
    ASSERT_GT(origin.y(), 0);
    shown->showRegion(QRectF(10, 300, 600, 400));
    ASSERT_TRUE(sliced->shown);
    EXPECT_EQ(*sliced->shown, QRectF((QPointF(10, 300) - origin) / 2, QSizeF(300, 200)));

    // Painted between the slices as a host paints them: the lines are laid out again in the
    // document that shows them.
    for (int slice = 0; slice < 100 && shown->hasPendingLayout(); ++slice) {
        shown->layoutPending(QDeadlineTimer(8));
        shown->layout(BoxConstraints::maxWidthOnly(600), context);
        painted(*shown);
    }
    EXPECT_FALSE(shown->hasPendingLayout());
    EXPECT_EQ(sliced->size(), block->size());
    EXPECT_EQ(shown->size(), whole->size());
    EXPECT_EQ(shown->placeholderRects(), whole->placeholderRects());
    EXPECT_EQ(shown->lineCount(), whole->lineCount());
    EXPECT_EQ(painted(*shown), painted(*whole));
}

namespace {

// A paragraph of `before`, a box and `after`, in 14 px text of line height `lineHeight`
// (none: the font's own), magnified by one and a half.
struct AroundCase {
    const char* name;
    QString before, after;
    PlaceholderAlignment alignment;
    std::optional<double> lineHeight;
};

std::unique_ptr<ParagraphBox> paragraphAround(const AroundCase& c, const BoxPtr& block)
{
    TextStyle style = sized(14);
    style.height = c.lineHeight;
    const InlineSpans parts{textSpan(c.before), std::make_shared<const PlaceholderSpan>(block, c.alignment),
                            textSpan(c.after)};
    return std::make_unique<ParagraphBox>(spans(parts, style), 1.5);
}

} // namespace

TEST(EmbeddedOnDemand, LinesAroundAGrowingBoxStandAsInAFreshLayout)
{
    const QString words = QStringLiteral("words that wrap over a few lines of the paragraph ").repeated(6);
    const std::vector<AroundCase> cases{
        {"on a line of its own", words + u'\n', u'\n' + words, PlaceholderAlignment::bottom, std::nullopt},
        {"inside a wrapped line", words, words, PlaceholderAlignment::baseline, 1.6},
        {"on the first line", QString(), u' ' + words, PlaceholderAlignment::middle, std::nullopt},
        {"on the last line", words, QString(), PlaceholderAlignment::top, 1.2},
        {"alone on the last line", QStringLiteral("a\n"), QString(), PlaceholderAlignment::top, std::nullopt},
        {"alone on the last line at the bottom", words + u'\n', QString(), PlaceholderAlignment::bottom, 1.4},
    };
    const LayoutContext context;
    const auto width = BoxConstraints::maxWidthOnly(700);
    for (const AroundCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto grown = std::make_shared<SlicedBox>(120, 400, 37);
        const std::unique_ptr<ParagraphBox> paragraph = paragraphAround(c, grown);
        paragraph->layOutOnDemand();
        paragraph->layout(width, context);
        for (int slice = 0; slice < 20 && paragraph->hasPendingLayout(); ++slice) {
            paragraph->layoutPending(QDeadlineTimer(8));
            paragraph->layout(width, context);
            const double height = grown->size().height();
            const std::unique_ptr<ParagraphBox> fresh = paragraphAround(c, std::make_shared<SlicedBox>(120, height, height));
            fresh->layout(width, context);
            SCOPED_TRACE(height);
            EXPECT_EQ(paragraph->size(), fresh->size());
            EXPECT_EQ(paragraph->baseline(), fresh->baseline());
            EXPECT_EQ(paragraph->lineCount(), fresh->lineCount());
            EXPECT_EQ(paragraph->placeholderRects(), fresh->placeholderRects());
            const int end = int(fresh->plain().size());
            EXPECT_EQ(paragraph->boxesForRange(0, end, BoxHeightStyle::max), fresh->boxesForRange(0, end, BoxHeightStyle::max));
            EXPECT_EQ(paragraph->caretRect(end), fresh->caretRect(end));
            EXPECT_EQ(painted(*paragraph), painted(*fresh));
        }
        EXPECT_FALSE(paragraph->hasPendingLayout());
    }
}
