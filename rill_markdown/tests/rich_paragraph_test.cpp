/*
 * Checks the paragraph that draws inline code backgrounds and links over its text. Spans are built
 * by hand or rendered from markdown, their code and link runs are collected as half-open character
 * ranges, and the paragraph is laid out before those ranges are turned into rectangles. These
 * rectangles are then compared with the glyph boxes, with painted pixels, or with the run found
 * under a point. Layout has to come first, since boxes, fragments and hit tests all depend on
 * where the lines break.
 */
#include "rill_markdown/autolink_spans.h"
#include "rill_markdown/box_layer.h"
#include "rill_markdown/config.h"
#include "rill_markdown/custom_views/bidi_text.h"
#include "rill_markdown/shared_render.h"
#include "rill_markdown/theme.h"
#include "rill_markdown/tests/render_fixtures.h"

#include "boxes/tests/span_fixtures.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace rill;
using namespace boxes::testing;

namespace {

std::shared_ptr<const CodeTextSpan> code(const QString& text)
{
    // One resolved style serves twice: it is applied to the 13 px text style and also carried by
    // the span, from where the background is drawn.
    const InlineCodeStyle style = InlineCodeStyle().resolve();
    return std::make_shared<const CodeTextSpan>(text, style.applyTo(sized(13)), style);
}

} // namespace

TEST(RichParagraph, GetRichPicksTheParagraphAndItsScale)
{
    const RillMarkdownConfig config(sized(13));
    const auto plain = spans({textSpan("just words")});
    // The cast to TextScalingBox is unchecked, so it relies on a paragraph that is not a root
    // being wrapped in one. Plain words must not get the paragraph made for code and links.
    EXPECT_FALSE(dynamic_cast<BidiParagraphBox*>(std::static_pointer_cast<TextScalingBox>(config.getRich(plain))->child().get()));
    // As a root the paragraph comes back without the scaling wrapper, so it can be cast directly.
    // Other tests here pass isRoot for that reason.
    EXPECT_TRUE(dynamic_cast<BidiParagraphBox*>(config.getRich(spans({code("x")}), {.isRoot = true}).get()));

    LayoutContext twice;
    twice.textScale = 2;
    auto width = [&](const BoxPtr& box, const LayoutContext& context) {
        // Unbounded constraints let the text take its natural width, so the widths compare scale
        // and not wrapping.
        box->layout(BoxConstraints(), context);
        return box->size().width();
    };
    const double atOne = width(config.getRich(plain), LayoutContext());
    // A nested paragraph leaves the scale to what surrounds it and keeps its width at a text scale
    // of 2. A root, or one told to use the ambient scale, doubles. The tolerance of a tenth is
    // there because glyph advances need not double exactly with the font size.
    EXPECT_NEAR(width(config.getRich(plain), twice), atOne, 0.5);
    EXPECT_NEAR(width(config.getRich(plain, {.isRoot = true}), twice), 2 * atOne, atOne * 0.1);
    EXPECT_NEAR(width(config.getRich(plain, {.ambientScaling = true}), twice), 2 * atOne, atOne * 0.1);
}

TEST(RichParagraph, RunsAreCollectedAfterTheirChildren)
{
    const LayoutContext context;
    const RillMarkdownConfig config(sized(13));
    const auto link = buildLinkSpan(context, config, "ab", "http://e.com");
    // A span's own text comes before its children, so this run covers x and then the link.
    const auto outer = std::make_shared<const TappableTextSpan>(QString("x"), std::nullopt, InlineSpans{link}, TextStyle());
    // The offsets are 12 at 0 to 2, x at 2 to 3, ab at 3 to 5, the empty code at 5 and cd at 5 to
    // 7. The outer run therefore spans 2 to 5 and the inner link 3 to 5.
    const auto root = spans({textSpan("12"), outer, code(""), code("cd")});
    const QList<InlineTapRun> taps = collectInlineTapRuns(*root);
    ASSERT_EQ(taps.size(), 2);
    EXPECT_EQ((std::pair{taps[0].start, taps[0].end}), (std::pair{3, 5})); // the inner link first
    EXPECT_EQ((std::pair{taps[1].start, taps[1].end}), (std::pair{2, 5}));
    const QList<InlineCodeRun> codes = collectInlineCodeRuns(*root);
    ASSERT_EQ(codes.size(), 1); // empty code has no run
    EXPECT_EQ((std::pair{codes[0].start, codes[0].end}), (std::pair{5, 7}));

    // The handler takes no part in equality, nor in the hash.
    InlineTapRun a{1, 2, [] {}, TextStyle()}, b{1, 2, {}, TextStyle()};
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
}

TEST(RichParagraph, InlineCodeFragmentsAcrossLines)
{
    InlineCodeStyle style = InlineCodeStyle().resolve();
    // Left and right padding differ, so a swap of the two would show in the fragment edges below.
    style.padding = EdgeInsets{3, 1, 5, 1};
    const auto span = std::make_shared<const CodeTextSpan>(QString("aaaa bbbb cccc"), style.applyTo(sized(13)), style);
    const auto root = spans({span});
    BidiParagraphBox p(root, false, collectInlineCodeRuns(*root), {}, std::nullopt);
    const double word = p.minIntrinsicWidth(kUnbounded, {});
    // The minimum intrinsic width is that of the widest word. Two pixels more still leave no room
    // for a second word, so the three words take three lines.
    p.layout(BoxConstraints::maxWidthOnly(word + 2), {});
    ASSERT_EQ(p.lineCount(), 3);
    const QList<CodeFragment> f = codeFragments(p, p.inlineCodeRuns()[0]);
    ASSERT_EQ(f.size(), 3);
    // Only the fragments at the two ends of the run get their outer side padded and rounded. The
    // flags tell painting which side that is.
    EXPECT_TRUE(f[0].first && !f[0].last);
    EXPECT_TRUE(!f[1].first && !f[1].last);
    EXPECT_TRUE(!f[2].first && f[2].last);
    // The range 0 to 14 is the whole text: three words of four letters and two spaces. Merged by
    // line, it gives the unpadded rectangles to compare with.
    const QList<QRectF> boxes = mergeByLine(p.boxesForRange(0, 14, BoxHeightStyle::tight));
    EXPECT_NEAR(f[0].rect.left(), boxes[0].left() - 3, 1e-9); // padded on the left only
    EXPECT_NEAR(f[0].rect.right(), boxes[0].right(), 1e-9);
    EXPECT_NEAR(f[1].rect.left(), boxes[1].left(), 1e-9);
    EXPECT_NEAR(f[2].rect.right(), boxes[2].right() + 5, 1e-9);
    EXPECT_NEAR(f[2].rect.top(), boxes[2].top() - 1, 1e-9);

    // The middle fragment is square: its top left corner pixel carries the fill.
    QImage image(int(p.size().width()) + 20, int(p.size().height()) + 20, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    p.paint(painter, QPointF(10, 10));
    painter.end();
    // Fragments are in paragraph coordinates, so the paint offset of 10 is added to reach the
    // image pixel.
    const QPoint corner = f[1].rect.topLeft().toPoint() + QPoint(10, 10);
    EXPECT_LT(image.pixelColor(corner).lightness(), 200);
    // Rounding down picks the outermost pixel at the corner, which the rounding leaves nearly
    // white.
    const QPoint rounded(int(std::floor(f[0].rect.left())) + 10, int(std::floor(f[0].rect.top())) + 10);
    EXPECT_GT(image.pixelColor(rounded).lightness(), 240); // the first one's corner is cut
}

// Along a line far wider than the clip, the code backgrounds painted are those of the line
// painted whole, at its start, in its middle and at its end.
TEST(RichParagraph, CodeAlongALineFarWiderThanTheClipPaintsAsTheWholeLine)
{
    InlineSpans parts;
    for (int k = 0; k < 400; ++k)
        parts << textSpan("words and ") << code(QStringLiteral("code %1").arg(k)) << textSpan(" between ");
    const auto root = spans(parts);
    BidiParagraphBox p(root, false, collectInlineCodeRuns(*root), {}, std::nullopt);
    // Without a maximum width the 400 pieces of code stay on a single line.
    p.layout(BoxConstraints(), {});
    ASSERT_EQ(p.lineCount(), 1);
    const int wide = int(std::ceil(p.size().width())) + 20;
    // The line must be at least fifty times as wide as the 400 px clip, so that nearly all of it
    // lies outside in each pass.
    ASSERT_GT(wide, 20000);
    QImage whole(wide, int(p.size().height()) + 20, QImage::Format_ARGB32);
    whole.fill(Qt::white);
    {
        QPainter painter(&whole);
        p.paint(painter, QPointF(10, 10));
    }
    // The last position is 400 px before the end, so the slice still lies fully inside the whole
    // image.
    for (const int x : {0, wide / 2 + 3, wide - 400}) {
        QImage part(400, whole.height(), QImage::Format_ARGB32);
        part.fill(Qt::white);
        QPainter painter(&part);
        painter.setClipRect(part.rect());
        // Moving the text left by x puts pixel x of the whole line at the left edge of the slice.
        // The offset is a whole number, so the glyphs fall on the pixel grid in the same way and
        // the images can be compared exactly.
        p.paint(painter, QPointF(10 - x, 10));
        painter.end();
        EXPECT_EQ(part, whole.copy(x, 0, 400, whole.height())) << x;
    }
}

TEST(RichParagraph, MergingBoxesAndBorderOutline)
{
    struct Case {
        QList<QRectF> boxes;
        QList<QRectF> fragments;
    };
    // Boxes on one line unite into a single rectangle and boxes on different lines stay apart. In
    // the last case the flat box still counts for the width: 0 to 8 across from it and 0 to 10
    // down from the other give an 8 by 10 rectangle.
    const Case cases[] = {
        {{QRectF(0, 0, 10, 10), QRectF(20, 0, 5, 10)}, {QRectF(0, 0, 25, 10)}},     // one line, gap included
        {{QRectF(0, 0, 10, 10), QRectF(0, 12, 5, 10)}, {QRectF(0, 0, 10, 10), QRectF(0, 12, 5, 10)}},
        {{QRectF(0, 0, 0, 10), QRectF(3, 0, 4, 10)}, {QRectF(3, 0, 4, 10)}},        // zero width dropped
        {{QRectF(0, 5, 8, 0), QRectF(2, 0, 4, 10)}, {QRectF(0, 0, 8, 10)}},         // zero height merges
    };
    for (const Case& c : cases)
        EXPECT_EQ(mergeByLine(c.boxes), c.fragments);
    // A border of width 2 is stroked along its centre line, so the outline moves in by 1 on each
    // side: 20 by 10 becomes 18 by 8 at (1, 1), and the radius of 4 becomes 3.
    const BorderOutline outline = borderOutline(QRectF(0, 0, 20, 10), 4, 2);
    EXPECT_EQ(outline.rect, QRectF(1, 1, 18, 8));
    EXPECT_EQ(outline.radius, 3);
    // Here 0.5 less 1 would be negative, so the radius stops at 0.
    EXPECT_EQ(borderOutline(QRectF(0, 0, 20, 10), 0.5, 2).radius, 0);
}

TEST(RichParagraph, LinksTurnOnHoverAndStayInert)
{
    LayoutContext context;
    const RillMarkdownConfig config(sized(13));
    // The label comes as two spans with styles of their own, so a hover colour set only on the
    // link's outer style would not reach them.
    const auto label = [](const RillMarkdownConfig& c) {
        TextStyle bold = c.style();
        bold.fontWeight = 700;
        return InlineSpans{textSpan("he", c.style()), textSpan("re", bold)};
    };
    // The URL is empty: the link still looks and hovers like one, but a press on it is not taken.
    const auto link = buildLinkSpan(context, config, "here", "", {.buildLabelSpans = label});
    EXPECT_EQ(link->url, u"");
    EXPECT_EQ(link->style->color->resolve(context.colors).rgba(), 0xFF2196F3);
    EXPECT_EQ(link->style->decorationColor->resolve(context.colors).rgba(), 0xFF2196F3);
    EXPECT_EQ(link->style->decoration, TextDecoration::underline);
    EXPECT_EQ(buildLinkSpan(context, config, "*a*", "u", {.parseLabel = false})->children.size(), 1);

    const BoxPtr box = config.getRich(spans({textSpan("see "), link}), {.isRoot = true});
    auto* p = dynamic_cast<BidiParagraphBox*>(box.get());
    ASSERT_TRUE(p);
    p->layout(BoxConstraints::maxWidthOnly(300), context);
    // The text before the link has four characters, so the label occupies 4 to 8.
    const QRectF r = p->boxesForRange(4, 8, BoxHeightStyle::max).value(0);
    // Whether the label shows pixels of the link colour, and of the hover colour.
    const auto inks = [&] {
        QImage image(300, int(p->size().height()) + 1, QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            const boxes::PaintScope scope(context);
            p->paint(painter, {});
        }
        bool link = false, hover = false;
        for (int y = int(r.top()); y < int(r.bottom()); ++y) {
            for (int x = int(r.left()); x < int(r.right()); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The link colour has red 33 and blue 243, which passes. Black text fails on blue
                // and white paper on red, and pixels blended far towards white are not counted.
                link = link || (c.blue() > 200 && c.red() < 100);
                hover = hover || (c.red() > 200 && c.green() < 100 && c.blue() < 100);
            }
        }
        return std::pair(link, hover);
    };
    EXPECT_EQ(inks(), std::pair(true, false));
    // Hover is state kept by the paragraph: it has to be set after layout, which places the runs,
    // and before the next paint, which shows it.
    p->hover(r.center());
    ASSERT_TRUE(p->hoveredRun());
    EXPECT_EQ(*p->cursor(r.center()), Qt::PointingHandCursor);
    // Every styled piece of the label (its bold part too) paints in the hover colour, over
    // the spans as they are.
    EXPECT_EQ(inks(), std::pair(false, true));
    EXPECT_EQ(p->text(), p->sourceText());
    EXPECT_FALSE(p->press(r.center())); // nothing opens
    // At x = 1 the pointer is over the plain text before the link, so the run must be let go and
    // the colour must return.
    p->hover(QPointF(1, r.center().y()));
    EXPECT_FALSE(p->hoveredRun());
    EXPECT_FALSE(p->cursor(QPointF(1, r.center().y())));
    EXPECT_EQ(inks(), std::pair(true, false));
}

TEST(RichParagraph, ShortestRunUnderThePointWins)
{
    const LayoutContext context;
    const RillMarkdownConfig config(sized(13));
    const auto inner = buildLinkSpan(context, config, "in", "u");
    const auto outer = std::make_shared<const TappableTextSpan>(QString("out "), std::nullopt, InlineSpans{inner}, TextStyle());
    const auto root = spans({outer});
    // The outer run is 0 to 6 and the inner one 4 to 6. A point over the inner label is in both,
    // and the shorter must win.
    BidiParagraphBox p(root, false, {}, collectInlineTapRuns(*root), std::nullopt);
    p.layout(BoxConstraints::maxWidthOnly(300), context);
    const QRectF in = p.boxesForRange(4, 6, BoxHeightStyle::max)[0];
    const QRectF out = p.boxesForRange(0, 3, BoxHeightStyle::max)[0];
    EXPECT_EQ(runAt(p, p.inlineTapRuns(), in.center())->start, 4);
    EXPECT_EQ(runAt(p, p.inlineTapRuns(), out.center())->start, 0);
    // The inner and the outer run end at the same place, so no run remains for a point on that
    // edge.
    EXPECT_FALSE(runAt(p, p.inlineTapRuns(), QPointF(in.right(), in.center().y()))); // right edge is outside
    EXPECT_FALSE(runAt(p, p.inlineTapRuns(), in.center(), true)); // no handler
}

TEST(RichParagraph, BidiFixIsAskedOnlyWithElementsAndRtl)
{
    // The placeholder holds an empty box, which is enough because these spans are only examined
    // and never laid out.
    auto placeholder = [] { return std::make_shared<const PlaceholderSpan>(std::make_shared<TextScalingBox>(nullptr, 1.0)); };
    // One element beside right-to-left text does not ask for the fix; right-to-left text between
    // two does, and Latin text between two does not.
    EXPECT_FALSE(needsBidiPlaceholderFix(*spans({placeholder(), textSpan(QString::fromUtf8("שלום"))})));
    EXPECT_TRUE(needsBidiPlaceholderFix(*spans({placeholder(), textSpan(QString::fromUtf8("שלום")), placeholder()})));
    EXPECT_FALSE(needsBidiPlaceholderFix(*spans({placeholder(), textSpan("abc"), placeholder()})));
    EXPECT_TRUE(containsRtl(QString::fromUtf8("a م")));
}

TEST(RichParagraph, AutolinkSpansSplitTheText)
{
    const LayoutContext context;
    const RillMarkdownConfig config(sized(13));
    const InlineSpans five = autolinkSpans(context, "a www.b.com c d@e.org f", config);
    // The parts are a, the web link, c, the mail link and f, with the spaces staying in the plain
    // parts.
    ASSERT_EQ(five.size(), 5);
    const auto* link = dynamic_cast<const LinkTextSpan*>(five[1].get());
    ASSERT_TRUE(link);
    EXPECT_EQ(link->url, u"http://www.b.com");
    EXPECT_EQ(std::dynamic_pointer_cast<const TextSpan>(link->children[0])->text, u"www.b.com"); // label not parsed
    EXPECT_EQ(dynamic_cast<const LinkTextSpan*>(five[3].get())->url, u"mailto:d@e.org");
    EXPECT_EQ(autolinkSpans(context, "plain", config).size(), 1);
}

TEST(RichParagraph, CodeAndLinksCoverTheirOwnCharactersOnly)
{
    // Rendered from markdown: the code chip ends where the next character begins, before a
    // letter and before a space alike, and the character after a link is not the link.
    const LayoutContext context = rendertest::contextFor();
    const RillMarkdownConfig config = rendertest::baseConfig();
    for (const QString& source : {QStringLiteral("`abc`y"), QStringLiteral("`abc` x")}) {
        const BoxPtr box = config.getRich(spans(rendertest::render(source)), {.isRoot = true});
        auto* p = dynamic_cast<BidiParagraphBox*>(box.get());
        ASSERT_TRUE(p) << source.toStdString();
        p->layout(BoxConstraints::maxWidthOnly(300), context);
        ASSERT_EQ(p->inlineCodeRuns().size(), 1);
        const InlineCodeRun& run = p->inlineCodeRuns()[0];
        // The backquotes are not part of the laid out text, so abc sits at 0 to 3 and the
        // following character at 3 to 4.
        EXPECT_EQ((std::pair{run.start, run.end}), (std::pair{0, 3}));
        const QRectF chip = p->boxesForRange(run.start, run.end, BoxHeightStyle::tight).value(0);
        const QRectF next = p->boxesForRange(3, 4, BoxHeightStyle::tight).value(0);
        EXPECT_NEAR(chip.right(), next.left(), 0.01) << source.toStdString();
        // A missing box would come back from value(0) as an empty rectangle, so the width shows
        // that the next character, even a space, really has one.
        EXPECT_GT(next.width(), 0);
    }
    const BoxPtr box = config.getRich(spans(rendertest::render(QStringLiteral("[ab](http://e.com)cd"))), {.isRoot = true});
    auto* p = dynamic_cast<BidiParagraphBox*>(box.get());
    ASSERT_TRUE(p);
    p->layout(BoxConstraints::maxWidthOnly(300), context);
    // In abcd the link covers 0 to 2, so b is its last character and c the first one after it.
    const QRectF b = p->boxesForRange(1, 2, BoxHeightStyle::max).value(0);
    const QRectF c = p->boxesForRange(2, 3, BoxHeightStyle::max).value(0);
    EXPECT_TRUE(runAt(*p, p->inlineTapRuns(), b.center()));
    EXPECT_FALSE(runAt(*p, p->inlineTapRuns(), c.center()));
    EXPECT_FALSE(p->cursor(c.center()));
}

TEST(RichParagraph, RunsOfTheOtherDirectionCoverTheirGlyphs)
{
    // A right-to-left word inside a left-to-right paragraph and the other way round: the code
    // background, the link's hover target and the selection rectangles of the word cover every
    // one of its characters' boxes (each where its glyph is drawn).
    const LayoutContext context = rendertest::contextFor();
    const RillMarkdownConfig config = rendertest::baseConfig();
    const QString hebrew = QString::fromUtf8("שלום");
    struct Case {
        QString source;
        QString word;
    };
    const Case cases[] = {
        {"Also `" + hebrew + "` alone", hebrew},
        {"Also [" + hebrew + "](http://e.com) alone", hebrew},
        {hebrew + " `abcd` " + hebrew, "abcd"},
        {hebrew + " [abcd](http://e.com) " + hebrew, "abcd"},
    };
    for (const Case& c : cases) {
        const std::string name = c.source.toStdString();
        const BoxPtr box = config.getRich(spans(rendertest::render(c.source)), {.isRoot = true});
        auto* p = dynamic_cast<BidiParagraphBox*>(box.get());
        ASSERT_TRUE(p) << name;
        p->layout(BoxConstraints::maxWidthOnly(400), context);
        // The index follows the order of the text, not the order on screen, where a right-to-left
        // word starts at its right end. The word occurs once in each case, so the first match is
        // the right one.
        const int start = int(p->plain().indexOf(c.word)), end = start + int(c.word.size());
        ASSERT_GE(start, 0) << name;
        QRectF glyphs;
        for (int i = start; i < end; ++i)
            glyphs |= p->boxesForRange(i, i + 1, BoxHeightStyle::tight).value(0);
        // A zero extent would make the coverage checks below pass too easily.
        ASSERT_GT(glyphs.width(), 10) << name;
        const auto covers = [&](const QList<QRectF>& rects) {
            QRectF united;
            for (const QRectF& r : rects)
                united |= r;
            // Only the horizontal extent is compared, with half a pixel allowed at each end.
            return united.left() <= glyphs.left() + 0.5 && united.right() >= glyphs.right() - 0.5;
        };
        EXPECT_TRUE(covers(p->boxesForRange(start, end, BoxHeightStyle::max))) << name; // what selection paints
        if (!p->inlineCodeRuns().isEmpty()) {
            QList<QRectF> fragments;
            for (const CodeFragment& f : codeFragments(*p, p->inlineCodeRuns()[0]))
                fragments << f.rect;
            EXPECT_TRUE(covers(fragments)) << name;
        } else {
            ASSERT_EQ(p->inlineTapRuns().size(), 1) << name;
            // Points near both ends and in the middle show a hover target that is shifted or
            // mirrored, which the middle alone could miss.
            for (const double at : {0.1, 0.5, 0.9}) {
                const QPointF point(glyphs.left() + at * glyphs.width(), glyphs.center().y());
                p->hover(point);
                EXPECT_TRUE(p->hoveredRun()) << name << " at " << at;
            }
            // This point is left of the word, so the hover left by the loop above must be cleared.
            p->hover(QPointF(1, glyphs.center().y()));
            EXPECT_FALSE(p->hoveredRun()) << name;
        }
    }
}
