#include "rill_markdown/incremental_md_view.h"
#include "rill_markdown/tests/render_fixtures.h"

#include <QDeadlineTimer>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace rill;
using namespace rill::rendertest;

namespace {

// The box the plan view shows for `text` as a segment of its own.
BoxPtr segmentBox(const QString& text)
{
    const InlineSpans spans = render(text);
    if (BoxPtr block = detail::_unwrapBlock(spans))
        return block;
    if (const auto blocks = detail::_unwrapBlocks(spans))
        return std::make_shared<ColumnBox>(*blocks, 0);
    return baseConfig().getRich(std::make_shared<const TextSpan>(std::nullopt, baseConfig().style(), spans),
                                {.isRoot = true});
}

// The lines laid out in the paragraphs below `box` that it visits.
int linesLaidOut(Box& box)
{
    int lines = 0;
    for (ParagraphBox* paragraph : boxesOf<ParagraphBox>(box))
        lines += paragraph->lineCount();
    return lines;
}

// What a viewport of 400 × 300 at `top` shows of `box`.
QImage viewport(const Box& box, double top)
{
    QImage image(400, 300, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setClipRect(QRectF(0, 0, 400, 300));
    box.paint(painter, QPointF(0, -top));
    return image;
}

} // namespace

// A long block in a quote, an alert, a bulleted or numbered item or a heading, many blocks in a
// quote or a list, and long blocks nested in those (each an embedded box of the paragraph of
// the block around it), laid out on demand: a layout lays out what shows (at the first width
// and at a new one), and driven to the end the box is the one laid out whole.
TEST(WrappedBlocks, AWrappedLongBlockLaysOutWhatShowsAndEndsAsLaidOutWhole)
{
    const QString line = QStringLiteral("words of one long line ").repeated(14'000);
    QString deepItems;
    for (int depth = 0; depth < 8; ++depth)
        deepItems += QString(2 * depth, u' ') + QStringLiteral("- a\n");
    const std::vector<std::pair<const char*, QString>> shapes = {
        {"quote of a long line", QStringLiteral("> ") + line},
        {"alert of a long line", QStringLiteral("> [!NOTE]\n> ") + line},
        {"list item of a long line", QStringLiteral("- ") + line},
        {"numbered item of a long line", QStringLiteral("1. ") + line},
        {"ruled heading of a long line", QStringLiteral("# ") + line},
        {"quote of many paragraphs", QStringLiteral("> A paragraph of the quote.\n>\n").repeated(3000)},
        {"list of many items", QStringLiteral("- an item\n").repeated(3000)},
        {"item of a long line in an item", QStringLiteral("- a\n  - ") + line},
        {"item of a long line eight items deep", deepItems + QString(16, u' ') + QStringLiteral("- ") + line},
        {"item of a long line in a quote", QStringLiteral("> - ") + line},
        {"quote of a long line in an item", QStringLiteral("- a\n\n  > ") + line},
        {"item of a long line in an alert", QStringLiteral("> [!NOTE]\n> - a\n>   - ") + line},
        {"long code block in a quote", QStringLiteral("> ```\n") + QStringLiteral("> a line of code\n").repeated(20'000) + QStringLiteral("> ```\n")},
        {"long table in an item", QStringLiteral("- a\n\n  | a |\n  |---|\n") + QStringLiteral("  | a cell |\n").repeated(5000)},
    };
    const LayoutContext context = contextFor();
    for (const auto& [name, text] : shapes) {
        SCOPED_TRACE(name);
        const BoxPtr whole = segmentBox(text);
        whole->layout(BoxConstraints::maxWidthOnly(600), context);
        const int wholeLines = linesLaidOut(*whole);

        const BoxPtr shown = segmentBox(text);
        shown->layOutOnDemand();
        shown->layout(BoxConstraints::maxWidthOnly(600), context);
        EXPECT_TRUE(shown->hasPendingLayout());
        EXPECT_LT(4 * linesLaidOut(*shown), wholeLines);
        shown->layout(BoxConstraints::maxWidthOnly(400), context);
        EXPECT_TRUE(shown->hasPendingLayout());
        EXPECT_LT(4 * linesLaidOut(*shown), wholeLines);

        for (int slice = 0; slice < 10'000 && shown->hasPendingLayout(); ++slice) {
            shown->layoutPending(QDeadlineTimer(8));
            shown->layout(BoxConstraints::maxWidthOnly(400), context);
        }
        EXPECT_FALSE(shown->hasPendingLayout());
        whole->layout(BoxConstraints::maxWidthOnly(400), context);
        EXPECT_EQ(shown->size(), whole->size());
        EXPECT_EQ(linesLaidOut(*shown), linesLaidOut(*whole));
        const double height = whole->size().height();
        for (double top : {0.0, std::floor(height / 2), std::max(0.0, std::floor(height) - 300)})
            EXPECT_EQ(viewport(*shown, top), viewport(*whole, top)) << top;
    }
}
