// A long paragraph with embedded boxes laid out on demand, in pieces of lines: the boxes
// laid out with their pieces, placed and hit as in a layout at once, the selection painted
// where it shows.
#include "boxes/paragraph_box.h"
#include "boxes/text_stretch.h"

#include "boxes/tests/probe_box.h"
#include "boxes/tests/recording_registrar.h"
#include "boxes/tests/span_fixtures.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPainter>
#include <gtest/gtest.h>

using namespace boxes;
using namespace boxes::testing;

namespace {

// An embedded box that counts its layouts and keeps the points it is hovered at.
class CountingBox final : public Box {
public:
    explicit CountingBox(QSizeF size) : _want(size) {}
    int layouts = 0;
    QList<QPointF> hovers;
    void paint(QPainter& painter, QPointF offset) const override { painter.fillRect(QRectF(offset, size()), Qt::darkGreen); }
    void hover(QPointF position) override { hovers << position; }

protected:
    QSizeF performLayout(const BoxConstraints&, const LayoutContext&) override
    {
        ++layouts;
        return _want;
    }

private:
    QSizeF _want;
};

// Words with a box after each few of them (Hebrew among them), for a few pieces.
struct BoxedText {
    InlineSpanPtr text;
    std::vector<std::shared_ptr<CountingBox>> boxes;
};

BoxedText boxedText()
{
    const QString words = QStringLiteral("lorem ipsum dolor sit amet consectetur ");
    const QString hebrew = QString::fromUtf8("שלום עולם ");
    BoxedText out;
    InlineSpans children;
    qsizetype length = 0;
    for (int k = 0; length < 3 * ParagraphBox::kPieceCharacters; ++k) {
        const QString run = k % 3 == 0 ? words + hebrew + words : words;
        children << textSpan(run);
        out.boxes.push_back(std::make_shared<CountingBox>(k % 2 ? QSizeF(16, 30) : QSizeF(40, 12)));
        children << std::make_shared<const PlaceholderSpan>(out.boxes.back());
        length += run.size() + 1;
    }
    out.text = spans(std::move(children));
    return out;
}

void layOutAll(ParagraphBox& p, double width, const LayoutContext& context = {})
{
    p.layout(BoxConstraints::maxWidthOnly(width), context);
    while (p.layoutPending(QDeadlineTimer(QDeadlineTimer::Forever))) {
    }
    p.layout(BoxConstraints::maxWidthOnly(width), context);
}

// How many of `boxes` were laid out `times` times: they come first, the rest not yet as often.
int laidAtLeast(const std::vector<std::shared_ptr<CountingBox>>& boxes, int times)
{
    const auto firstShort = std::find_if(boxes.cbegin(), boxes.cend(), [times](const auto& b) { return b->layouts < times; });
    const bool prefix = std::all_of(firstShort, boxes.cend(), [times](const auto& b) { return b->layouts == times - 1; });
    EXPECT_TRUE(prefix);
    return int(firstShort - boxes.cbegin());
}

QImage band(const ParagraphBox& p, double top)
{
    QImage image(400, 300, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setClipRect(image.rect());
    p.paint(painter, {0, -top});
    return image;
}

} // namespace

// The boxes are laid out as the pieces holding them are, at each width: a piece costs its own.
TEST(ParagraphPieces, OnlyTheBoxesOfThePiecesLaidOutAreLaidOut)
{
    const BoxedText t = boxedText();
    const int all = int(t.boxes.size());
    ParagraphBox p(t.text);
    p.layOutOnDemand();
    for (const int pass : {1, 2}) {
        const double width = pass == 1 ? 400 : 300;
        p.layout(BoxConstraints::maxWidthOnly(width), {});
        ASSERT_TRUE(p.hasPendingLayout());
        const int laid = laidAtLeast(t.boxes, pass);
        EXPECT_GT(laid, 0) << width;
        EXPECT_LT(laid, all / 2) << width;
        layOutAll(p, width);
        EXPECT_EQ(laidAtLeast(t.boxes, pass), all) << width;
    }
}

// A box in the last piece stands where a layout at once puts it, and the pointer reaches it there.
TEST(ParagraphPieces, ABoxInALatePieceIsPlacedAndHitAsInALayoutAtOnce)
{
    const BoxedText pieces = boxedText(), once = boxedText();
    ParagraphBox p(pieces.text), whole(once.text);
    p.layOutOnDemand();
    layOutAll(p, 400);
    whole.layout(BoxConstraints::maxWidthOnly(400), {});
    ASSERT_GE(p.shapedPieces().first, 3);
    const QList<QRectF> rects = p.placeholderRects();
    EXPECT_EQ(rects, whole.placeholderRects());
    const int last = int(rects.size()) - 1;
    const QRectF rect = rects[last];
    EXPECT_GT(rect.top(), p.size().height() * 0.9);

    p.hover(rect.center());
    EXPECT_EQ(pieces.boxes[size_t(last)]->hovers, QList<QPointF>{rect.center() - rect.topLeft()});
    std::optional<QPointF> visited;
    p.visitChildren([&](Box& child, QPointF offset) {
        if (&child == pieces.boxes[size_t(last)].get())
            visited = offset;
    });
    EXPECT_EQ(visited, rect.topLeft());
}

// All of a long paragraph selected: a paint draws the selection of the lines it paints, from
// the selected range, without the whole selection's rectangles.
TEST(ParagraphPieces, ThePaintOfASelectionReadsOnlyTheLinesPainted)
{
    RecordingRegistrar registrar;
    LayoutContext selecting;
    selecting.selectionRegistrar = &registrar;
    ParagraphBox p(boxedText().text);
    p.layOutOnDemand();
    layOutAll(p, 400, selecting);
    ASSERT_GT(p.stretches().size(), 100u);
    registrar.dispatch(SelectionEvent::selectAll());
    int computed = 0;
    for (const auto& stretch : p.stretches())
        stretch->addGeometryListener([&computed] { ++computed; });

    const double top = std::floor(p.size().height() / 2);
    const QImage selected = band(p, top);
    EXPECT_EQ(computed, 0);

    registrar.dispatch(SelectionEvent::clear());
    QImage expected(400, 300, QImage::Format_ARGB32);
    expected.fill(Qt::white);
    {
        QPainter painter(&expected);
        painter.setClipRect(expected.rect());
        const QColor color = withAlpha(selecting.colors.primary, 0.3);
        for (const auto& stretch : p.stretches()) {
            for (const QRectF& r : p.boxesForRange(stretch->start(), stretch->end(), BoxHeightStyle::max))
                painter.fillRect(r.translated(0, -top), color);
        }
        p.paint(painter, {0, -top});
    }
    EXPECT_EQ(selected, expected);
    EXPECT_NE(selected, band(p, top));
}

// Text alone keeps its lines in a view of a new width: a long line of code whose view's
// scroll bar comes and goes as its height settles would else start over at every turn.
TEST(ParagraphPieces, TextAloneKeepsItsLinesInAViewOfANewWidth)
{
    QString words;
    while (words.size() < 3 * ParagraphBox::kPieceCharacters)
        words += QStringLiteral("lorem ipsum dolor sit amet ");
    ParagraphBox p(textSpan(words));
    p.layOutOnDemand();
    LayoutContext context;
    context.viewWidth = 800;
    layOutAll(p, 400, context);
    ASSERT_FALSE(p.hasPendingLayout());
    const int lines = p.lineCount();
    context.viewWidth = 780;
    p.markNeedsLayout();
    p.layout(BoxConstraints::maxWidthOnly(400), context);
    EXPECT_FALSE(p.hasPendingLayout());
    EXPECT_EQ(p.lineCount(), lines);
}

// A long text's embedded boxes leave the selection with it, name it their parent no more, and
// are freed after it in slices between events.
TEST(ParagraphPieces, TheBoxesOfALongTextLeaveTheSelectionWithItAndAreFreedInSlicesAfterIt)
{
    RecordingRegistrar registrar;
    LayoutContext selecting;
    selecting.selectionRegistrar = &registrar;
    std::vector<std::weak_ptr<ProbeBox>> probes;
    InlineSpans children;
    for (qsizetype length = 0; length < 2 * ParagraphBox::kPieceCharacters; length += 40) {
        children << textSpan(QStringLiteral("lorem ipsum dolor sit amet consectetur "));
        auto probe = std::make_shared<ProbeBox>(QSizeF(12, 10));
        probes.push_back(probe);
        children << std::make_shared<const PlaceholderSpan>(std::move(probe));
    }
    auto p = std::make_unique<ParagraphBox>(spans(std::move(children)));
    layOutAll(*p, 400, selecting);
    ASSERT_FALSE(registrar.selectables.isEmpty());

    p.reset();
    EXPECT_TRUE(registrar.selectables.isEmpty());
    std::shared_ptr<ProbeBox> last = probes.back().lock();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->parent(), nullptr);
    last->markNeedsPaint(); // reaches no freed box
    last.reset();
    const auto allFreed = [&probes] {
        return std::all_of(probes.cbegin(), probes.cend(), [](const auto& w) { return w.expired(); });
    };
    for (int pass = 0; pass < 10000 && !allFreed(); ++pass)
        QCoreApplication::processEvents();
    EXPECT_TRUE(allFreed());
}
