/*
 * Builds small math layouts by hand, in em units, and checks how RenderMath sizes them, paints
 * them and reuses its recorded pictures, mostly at font size 20. Most tests lay the box out, paint
 * it onto a device that logs draw calls, and compare call counts, colours and bounds; others
 * compare pixels on an image. The recording counter is static on RenderMath, so tests save its
 * value first and check the difference. Theme tests cover class styles from their merging to the
 * calls they lead to. The last group runs parsed LaTeX through preparation and painting, and
 * bounds the memory a long formula holds.
 */
#include "orin_latex_view/src/render_math.h"

#include "boxes/paint_budget.h"

#include "orin_latex/src/font/math_font.h"
#include "orin_latex/src/ast/inline_nodes.h"
#include "orin_latex/src/ast/structure_nodes.h"
#include "orin_latex/src/parser/parse_latex.h"
#include "orin_latex/src/parser/parse_result.h"
#include "orin_latex_view/tests/recording_device.h"
#include "testing/base/fuzz_properties.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace orin;
using orin::testing::DrawCall;
using orin::testing::RecordingDevice;

namespace {

// The static local is built on the first call and then handed to each box, so tests that use it
// share one painter and one text shaper.
std::shared_ptr<MathPainter> sharedPainter()
{
    static auto painter = std::make_shared<MathPainter>(std::make_shared<ParagraphTextShaper>());
    return painter;
}

// A number box whose one rectangle covers it: where it is drawn shows where the number is.
EquationNumber number(bool left, double width, double height, double depth, double shift)
{
    // Item coordinates grow downwards from the baseline at 0, so the rectangle starts at -height
    // and is height + depth tall. With height 0.5 and depth 0.3 it spans -0.5 to 0.3.
    return {left, Box(width, height, depth, {{RectItem{0, -height, width, height + depth}, std::nullopt, {}}}), shift};
}

// The default metrics are what the pixel values in the tests rest on: at size 20, width 3 gives
// 60, height 1.2 gives a baseline at 24, and depth 0.4 adds 8 for a total height of 32. The
// metrics are given, not derived from the items, so an item may reach outside the box.
std::shared_ptr<const MathLayout> layoutOf(ItemVector items, QList<EquationNumber> numbers = {}, double width = 3,
                                           double height = 1.2, double depth = 0.4)
{
    return std::make_shared<MathLayout>(Box(width, height, depth, std::move(items)), std::move(numbers));
}

DisplayItem glyphAt(double x, uint32_t c = 'x', QStringList classes = {}, SourceSpan span = {})
{
    // Bound by reference because the glyph item stores the font's address; the address of a local
    // copy would dangle once this function returns.
    const MathFont& font = MathFont::latinModern();
    // The empty second member means the item has no colour of its own, so it is painted in the
    // box's colour unless a class style recolours it.
    DisplayItem item{GlyphItem{&font, font.glyph(c), x, 0, 1}, std::nullopt, {}};
    item.info.classes = std::move(classes);
    item.info.span = span;
    return item;
}

DisplayItem classed(ItemShape shape, QStringList classes, SourceSpan span = {})
{
    DisplayItem item{std::move(shape), std::nullopt, {}};
    item.info.classes = std::move(classes);
    item.info.span = span;
    return item;
}

TextItem textRun(const QString& text)
{
    // The width is set by hand to 1 em instead of being measured by a shaper, so it need not match
    // the text's real advance.
    TextItem t;
    t.text = text;
    t.width = 1;
    return t;
}

// Lays the box out at exactly the given width and its natural height, then paints it at the
// origin. Only the width varies between callers, so call bounds can be read as box coordinates.
// The box must already know its ascent and descent, since they are read before layout.
std::vector<DrawCall> paintCalls(RenderMath& box, double width)
{
    box.layout(boxes::BoxConstraints::tight({width, box.ascent() + box.descent()}), {});
    RecordingDevice device;
    QPainter canvas(&device);
    box.paint(canvas, {});
    // Painting is ended before the log is read, so the calls are complete when they are copied
    // out.
    canvas.end();
    return device.calls();
}

// Renders the same box by two routes: through RenderMath::paint, which records and replays a
// picture, or straight through its painter, which bypasses the picture. The direct route has to
// add box.origin() itself to land in the same place.
QImage pixels(RenderMath& box, bool throughPicture)
{
    box.layout(boxes::BoxConstraints::loose({200, 100}), {});
    QImage image(120, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter canvas(&image);
    if (throughPicture)
        box.paint(canvas, {4, 4});
    else
        box.painter()->paint(canvas, QPointF(4, 4) + box.origin(), *box.mathLayout()->items(), box.ink(), 0,
                             box.fontSize());
    canvas.end();
    return image;
}

}  // namespace

TEST(RenderMathGeometry, SizesBaselineAndTheNumberColumn)
{
    // A number of width 2 is 40 pixels wide, and the total of 120 leaves a 20 pixel gap beside the
    // 60 pixel formula. On the right the number starts at 120 - 40 = 80; on the left it starts at
    // 0 and pushes the formula to 40 + 20 = 60. A number 2 high raises the baseline to 40, so the
    // height is 40 + 8 = 48. The shifted one reaches 0.5 + 0.3 = 0.8 below the baseline, which is
    // 16 pixels and more than the formula's own 8.
    const struct {
        const char* name;
        QList<EquationNumber> numbers;
        double width, height, baseline, originX, numberX;
    } cases[] = {
        {"no numbers", {}, 60, 32, 24, 0, -1},
        {"right number", {number(false, 2, 0.8, 0, 0)}, 120, 32, 24, 0, 80},
        {"left number", {number(true, 2, 0.8, 0, 0)}, 120, 32, 24, 60, 0},
        {"tall number", {number(false, 2, 2, 0, 0)}, 120, 48, 40, 0, 80},
        {"deep shifted number", {number(false, 2, 0.5, 0.3, 0.5)}, 120, 24 + 16, 24, 0, 80},
    };
    for (const auto& c : cases) {
        RenderMath box(layoutOf({}, c.numbers), sharedPainter(), 20, Qt::black);
        box.layout({}, {});
        EXPECT_EQ(box.size(), QSizeF(c.width, c.height)) << c.name;
        EXPECT_EQ(box.baseline(), c.baseline) << c.name;
        // The static function has to agree with the laid-out box, as it works out the baseline
        // from the layout and font size alone.
        EXPECT_EQ(RenderMath::baselineOf(*box.mathLayout(), 20), c.baseline) << c.name;
        EXPECT_EQ(box.origin(), QPointF(c.originX, c.baseline)) << c.name;
        EXPECT_EQ(box.minIntrinsicWidth(0, {}), c.width) << c.name;
        EXPECT_EQ(box.maxIntrinsicHeight(1000, {}), c.height) << c.name;
        // A negative position marks the case without a number, which has no rectangle to look for.
        if (c.numberX < 0)
            continue;
        const std::vector<DrawCall> calls = paintCalls(box, c.width);
        // The formula itself has no items here, so the single call is the number's rectangle.
        ASSERT_EQ(calls.size(), 1u) << c.name;
        EXPECT_DOUBLE_EQ(calls[0].bounds.left(), c.numberX) << c.name;
        // The number's baseline lies `shift` below the formula's.
        const EquationNumber& n = c.numbers[0];
        EXPECT_DOUBLE_EQ(calls[0].bounds.top(), c.baseline + 20 * (n.y - n.box.height())) << c.name;
    }
    // A right number stays flush with a wider box's right edge.
    RenderMath wide(layoutOf({}, {number(false, 2, 0.8, 0, 0)}), sharedPainter(), 20, Qt::black);
    // The number keeps its width of 40 and moves with the edge: 200 - 40 = 160.
    EXPECT_DOUBLE_EQ(paintCalls(wide, 200).at(0).bounds.left(), 160);
}

// The formula's natural width is 60. At 59.6 the shortfall of 0.4 is tolerated and the overhang is
// painted; at 59 the box clips.
TEST(RenderMathGeometry, ClipsOnlyWhenNarrowerByHalfAPixel)
{
    // A rectangle reaching past the formula's width shows whether painting is clipped.
    RenderMath box(layoutOf({{RectItem{0, -1, 10, 1}, std::nullopt, {}}}), sharedPainter(), 20, Qt::black);
    for (const auto& [less, clipped] : {std::pair{0.4, false}, std::pair{1.0, true}}) {
        box.layout(boxes::BoxConstraints::tight({60 - less, 32}), {});
        QImage image(300, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter canvas(&image);
        box.paint(canvas, {});
        canvas.end();
        // The rectangle runs to x = 200 and covers y from 4 to 24, so the probe at (100, 20) lies
        // inside it but beyond the box's 60 pixels. It stays white only if the paint was clipped.
        EXPECT_EQ(image.pixelColor(100, 20) == Qt::white, clipped) << less;
    }
}

// The layout has both a glyph and a number, so a zero or negative font size must suppress the two
// of them and the gap between them, not just shrink the formula.
TEST(RenderMathGeometry, ANonPositiveSizeIsEmptyAndPaintsNothing)
{
    for (double size : {0.0, -5.0}) {
        RenderMath box(layoutOf({glyphAt(0)}, {number(false, 2, 0.8, 0, 0)}), sharedPainter(), size, Qt::black);
        box.layout({}, {});
        EXPECT_EQ(box.size(), QSizeF(0, 0));
        EXPECT_TRUE(paintCalls(box, 0).empty());
    }
}

TEST(RenderMathPainting, BoldStrokesGlyphsAndTheFocusRingSurroundsItsPart)
{
    // Just the glyph carries a source span, so it is the part that the focus span {0, 1} finds.
    // The rectangle and text run are there to show that bold adds no stroke call for them.
    RenderMath box(layoutOf({glyphAt(0, 'x', {}, {0, 1}), {RectItem{1, -0.5, 1, 0.05}, std::nullopt, {}},
                             {textRun(QStringLiteral("ab")), std::nullopt, {}}}),
                   sharedPainter(), 20, Qt::black);
    box.setBold(true);
    box.setFocusSpan(SourceSpan{0, 1});
    std::vector<DrawCall> strokes;
    for (const DrawCall& call : paintCalls(box, 60))
        if (call.kind == DrawCall::stroke)
            strokes.push_back(call);
    // One stroke is the bold outline of the glyph and the other is the focus ring, drawn after it.
    // The bold width of 0.5 is 0.025 em at size 20.
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_DOUBLE_EQ(strokes[0].penWidth, 0.5);
    EXPECT_EQ(strokes[0].join, Qt::RoundJoin);
    // The ring: the glyph's bounds inflated by 0.1 em, 2 px wide, in the focus colour.
    EXPECT_DOUBLE_EQ(strokes[1].penWidth, 2.0);
    EXPECT_EQ(strokes[1].color, QColor::fromRgba(RenderMath::kFocusRingColor));
    const QRectF part = *box.partRect({0, 1});
    EXPECT_NEAR(strokes[1].bounds.left(), part.left() - 2, 1e-6);
    // No item has a span in this range, so there is no rectangle and the result is empty.
    EXPECT_FALSE(box.partRect({5, 9}));
}

TEST(RenderMathPicture, RecordsOnceAndReplaysWhileNothingChanges)
{
    RenderMath box(layoutOf({glyphAt(0), glyphAt(0.6, 'y'), {textRun(QStringLiteral("ab")), std::nullopt, {}}}),
                   sharedPainter(), 20, Qt::black);
    const qint64 before = RenderMath::pictureRecordings();
    paintCalls(box, 60);
    EXPECT_EQ(RenderMath::pictureRecordings(), before + 1);
    paintCalls(box, 60);
    EXPECT_EQ(RenderMath::pictureRecordings(), before + 1);
    // Colour and boldness are both part of what a picture is recorded for. Each change costs one
    // new recording at the next paint, and the second red paint adds none.
    box.setColor(Qt::red);
    paintCalls(box, 60);
    paintCalls(box, 60);
    EXPECT_EQ(RenderMath::pictureRecordings(), before + 2);
    box.setBold(true);
    paintCalls(box, 60);
    EXPECT_EQ(RenderMath::pictureRecordings(), before + 3);
}

// A paint records pictures until its budget is spent; a formula past it paints no ink, asks
// for another paint and records in that one. A recoloured picture costs no budget.
TEST(RenderMathPicture, APaintRecordsUntilItsBudgetIsSpent)
{
    RenderMath first(layoutOf({glyphAt(0), glyphAt(0.6, 'y')}), sharedPainter(), 20, Qt::black);
    RenderMath second(layoutOf({glyphAt(0), glyphAt(0.6, 'y')}), sharedPainter(), 20, Qt::black);
    int repaints = 0;
    // The listener's flag tells a layout request from a repaint request; only repaints are
    // counted.
    second.setListener([&repaints](bool layout) { repaints += layout ? 0 : 1; });
    const qint64 before = RenderMath::pictureRecordings();
    {
        // The budget is in force for the enclosing braces, so it must be a named local that
        // outlives both paints. With room for one picture, the first box takes it and the second
        // is left without ink.
        const boxes::PaintBudget budget(1);
        EXPECT_FALSE(paintCalls(first, 60).empty());
        EXPECT_TRUE(paintCalls(second, 60).empty());
    }
    EXPECT_EQ(RenderMath::pictureRecordings(), before + 1);
    EXPECT_EQ(repaints, 1);
    {
        const boxes::PaintBudget budget(1);
        EXPECT_FALSE(paintCalls(second, 60).empty());
        // The second box has just used up this budget, yet the recoloured first box still paints.
        // Its picture does count as a recording, hence 1 + 1 + 1 = 3 below.
        first.setColor(Qt::red);
        EXPECT_FALSE(paintCalls(first, 60).empty());
    }
    EXPECT_EQ(RenderMath::pictureRecordings(), before + 3);
    EXPECT_FALSE(paintCalls(second, 60).empty()); // outside every budget
}

// The numbers are recorded with the formula and replayed with it, where they were drawn.
TEST(RenderMathPicture, NumbersAreRecordedOnceForTheKey)
{
    RenderMath box(layoutOf({glyphAt(0)}, {number(false, 2, 0.8, 0, 0), number(false, 1, 0.5, 0, 0.5)}),
                   sharedPainter(), 20, Qt::black);
    const qint64 before = RenderMath::pictureRecordings();
    const std::vector<DrawCall> first = paintCalls(box, 120);
    // Three boxes are painted, the formula and two numbers, but the count rises by 2, so the
    // numbers do not get a recording each. Recolouring repeats both, giving 4.
    EXPECT_EQ(RenderMath::pictureRecordings(), before + 2);
    const std::vector<DrawCall> again = paintCalls(box, 120);
    EXPECT_EQ(RenderMath::pictureRecordings(), before + 2);
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again[1].bounds, first[1].bounds);
    EXPECT_EQ(again[1].bounds, QRectF(80, 24 - 16, 40, 16));
    // The narrower number is also flush right: 120 - 20 = 100. Its shift of 0.5 moves its baseline
    // down 10 to 34, and its height of 10 puts the top back at 24.
    EXPECT_EQ(again[2].bounds, QRectF(100, 24 + 10 - 10, 20, 10));
    box.setColor(Qt::red);
    paintCalls(box, 120);
    EXPECT_EQ(RenderMath::pictureRecordings(), before + 4);
}

TEST(RenderMathPicture, ReplayGivesThePixelsOfDirectPainting)
{
    TextItem text = textRun(QStringLiteral("Ab"));
    text.x = 2.05;
    text.font.slanted = true;
    // Mixes item kinds, a slanted run with its own colour and a fractional font size, so that
    // positions fall between pixels and a rounding difference between the two routes would show.
    RenderMath box(layoutOf({glyphAt(0), glyphAt(0.6, 'y'), {RectItem{1.2, -0.3, 0.8, 0.05}, std::nullopt, {}},
                             {text, LatexColor(0xFF2040C0u), {}}, {LineItem{0, 0.3, 3, 0.3, 0.05, true}, std::nullopt, {}}}),
                   sharedPainter(), 20.5, Qt::black);
    const QImage direct = pixels(box, false);
    const QImage replayed = pixels(box, true);
    EXPECT_EQ(direct, replayed);
    // Painted again with nothing changed, so this checks the kept picture as well as the freshly
    // recorded one.
    const QImage again = pixels(box, true);
    EXPECT_EQ(direct, again);
    int inked = 0;
    for (int y = 0; y < direct.height(); ++y)
        for (int x = 0; x < direct.width(); ++x)
            inked += direct.pixelColor(x, y) != Qt::white;
    // Guards against a hollow pass: two blank images would also be equal.
    EXPECT_GT(inked, 50);
}

TEST(MathThemeStyles, DefaultThemeRestylesNothing)
{
    const MathThemeData defaults = MathTheme::of(boxes::LayoutContext{});
    EXPECT_TRUE(defaults.resolvedClassStyles().isEmpty());
    EXPECT_EQ(defaults.apply(), LayoutOptions{});
    // The item has a class but the style map is empty, so nothing is restyled and the result
    // reports no change.
    const RestyledItems restyled = restyleItems({glyphAt(0, 'x', {QStringLiteral("a")})}, {});
    EXPECT_FALSE(restyled.changed);

    boxes::LayoutContext context;
    MathThemeData placed;
    placed.styles.insert(QStringLiteral("big"), MathClassStyle{std::nullopt, std::nullopt, false, 1.5});
    placed.styles.insert(QStringLiteral("same"), MathClassStyle{Qt::red});
    context.inherited.set(std::make_shared<const MathThemeData>(placed));
    EXPECT_EQ(MathTheme::of(context), placed);
    // Only styles that change the scale reach the layout options: "big" with 1.5 does, while
    // "same", which sets just a colour, is left out.
    EXPECT_EQ(placed.apply().classScales, (QHash<QString, double>{{QStringLiteral("big"), 1.5}}));
}

TEST(MathThemeStyles, ClassColoursAndTheOuterClassDecide)
{
    MathThemeData theme;
    theme.classColors.insert(QStringLiteral("hot"), Qt::red);
    theme.classColors.insert(QStringLiteral("outer"), Qt::blue);
    // This style sets bold but no colour, while the colour map has blue for the same class;
    // resolving has to merge the two rather than let one replace the other.
    theme.styles.insert(QStringLiteral("outer"), MathClassStyle{std::nullopt, std::nullopt, true});
    const MathClassStyles styles = theme.resolvedClassStyles();
    EXPECT_EQ(styles.value(QStringLiteral("hot")), MathClassStyle{Qt::red});
    // A colourless style takes the mapped colour.
    EXPECT_EQ(styles.value(QStringLiteral("outer")), (MathClassStyle{Qt::blue, std::nullopt, true}));

    const QStringList hot{QStringLiteral("hot")};
    // One item of each shape carries the class, to show which shapes take its colour. In the last
    // glyph's list the inner class comes first and the outer one last.
    RenderMath box(layoutOf({glyphAt(0, 'x', hot), classed(RectItem{1, -0.5, 1, 0.05}, hot),
                             classed(PathItem{{MoveTo{0, 0}, LineTo{1, 0}, LineTo{1, -1}}, std::nullopt, true}, hot),
                             classed(textRun(QStringLiteral("ab")), hot),
                             classed(ImageItem{false, QStringLiteral("x.png"), 0, -1, 1, 1}, hot),
                             glyphAt(2, 'y', {QStringLiteral("hot"), QStringLiteral("outer")})}),
                   sharedPainter(), 20, Qt::black);
    box.setClassStyles(styles);
    const qint64 before = RenderMath::pictureRecordings();
    const std::vector<DrawCall> calls = paintCalls(box, 60);
    EXPECT_EQ(RenderMath::pictureRecordings(), before + 1);  // restyled once for the styles
    EXPECT_EQ(paintCalls(box, 60).size(), calls.size());
    EXPECT_EQ(RenderMath::pictureRecordings(), before + 1);  // and kept for the next paint
    // Six items give seven calls, because the bold glyph at the end is both filled and stroked.
    ASSERT_EQ(calls.size(), 7u);
    for (int i : {0, 1, 2, 3})
        EXPECT_EQ(calls[i].color, QColor(Qt::red)) << i;
    EXPECT_EQ(calls[3].kind, DrawCall::text);
    EXPECT_EQ(calls[4].kind, DrawCall::rect);  // the image outline keeps its colour
    // Compared through rgb(), which leaves out alpha, so the outline may be translucent.
    EXPECT_EQ(calls[4].color.rgb(), QColor(Qt::black).rgb());
    // The glyph inside both classes is the outer one's: blue, emboldened, painted last.
    EXPECT_EQ(calls[5].kind, DrawCall::fill);
    EXPECT_EQ(calls[5].color, QColor(Qt::blue));
    EXPECT_EQ(calls[6].kind, DrawCall::stroke);
    // Boldness from a class style strokes at 0.03 em, here 0.6 pixels, a different width from the
    // 0.025 em of setBold.
    EXPECT_DOUBLE_EQ(calls[6].penWidth, 0.03 * 20);
}

// The two themes hold the same entries inserted in opposite orders. Hash table iteration order can
// depend on insertion, so a hash that mixed entries in sequence could differ for equal themes.
TEST(MathThemeStyles, EqualMapsInAnyOrderAreEqualAndHashAlike)
{
    MathThemeData a, b;
    a.classColors.insert(QStringLiteral("x"), Qt::red);
    a.classColors.insert(QStringLiteral("y"), Qt::green);
    a.styles.insert(QStringLiteral("z"), MathClassStyle{Qt::blue, Qt::yellow, true, 2});
    a.styles.insert(QStringLiteral("w"), MathClassStyle{});
    b.styles.insert(QStringLiteral("w"), MathClassStyle{});
    b.styles.insert(QStringLiteral("z"), MathClassStyle{Qt::blue, Qt::yellow, true, 2});
    b.classColors.insert(QStringLiteral("y"), Qt::green);
    b.classColors.insert(QStringLiteral("x"), Qt::red);
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    b.styles[QStringLiteral("w")].bold = true;
    EXPECT_NE(a, b);
    // Unequal values may in general share a hash; this checks that a field inside a nested style
    // takes part in it.
    EXPECT_NE(qHash(a), qHash(b));
}

TEST(MathThemeStyles, ClassBackgroundsFillUnderTheirPart)
{
    // \htmlClass{hl}{x}, built by hand (the parser does not trust it by default).
    const NodePtr html = makeNode<HtmlNode>(
        SourceSpan(0, 3), QStringLiteral("class"), QStringLiteral("hl"),
        makeNode<RowNode>(SourceSpan(0, 3),
                          NodeList{makeNode<SymbolNode>(SourceSpan(0, 1), QStringLiteral("x"), AtomType::ord)}, true));
    auto result = std::make_shared<ParseResult>(SourceText(QStringLiteral("x")),
                                                makeNode<RowNode>(SourceSpan(0, 3), NodeList{html}), QList<Diagnostic>{});
    // The style has a background but no text colour, so the glyph's fill is still expected as its
    // own call after the rectangle.
    MathClassStyles styles{{QStringLiteral("hl"), MathClassStyle{std::nullopt, Qt::yellow}}};
    // The glyph's span {0, 1} is the span of the symbol inside the hand-built node, which ties the
    // layout to the parse result set below.
    RenderMath box(layoutOf({glyphAt(0, 'x', {QStringLiteral("hl")}, {0, 1})}), sharedPainter(), 20, Qt::black);
    box.setResult(result);
    box.setClassStyles(styles);
    const std::vector<DrawCall> calls = paintCalls(box, 60);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, DrawCall::rect);
    EXPECT_EQ(calls[0].color, QColor(Qt::yellow));
    EXPECT_EQ(calls[0].bounds, *box.partRect({0, 1}));
    EXPECT_EQ(calls[1].kind, DrawCall::fill);
}

TEST(RenderMathLayouts, TextRunsOfARealLayoutAreAsWideAsMeasured)
{
    const auto shaper = std::make_shared<ParagraphTextShaper>();
    const auto painter = std::make_shared<MathPainter>(shaper);
    const TextFont roman;
    // The shaped width is per unit of font size, so at size 20 the run should be 20 / 100 = 0.2 of
    // this value. Measuring and preparing with the same shaper is what makes the tight tolerance
    // fair.
    const double w = 100 * shaper->shape(QStringLiteral("abc"), roman).width;  // pixels at size 100
    const ParseResult parsed = parseLatex(QStringLiteral("\\text{abc}"));
    PreparedFormula prepared = prepareFormula(parsed, {}, shaper);
    RenderMath box(prepared.layoutAt(), painter, 20, Qt::black);
    box.layout({}, {});
    EXPECT_NEAR(box.size().width(), 0.2 * w, 1e-6);

    // Text runs of every family, in numbers too, paint.
    for (const char* tex : {"\\text{abc} \\tag{1}", "\\text{для всех}", "\\textsf{\\textbf{a}}\\texttt{b}"}) {
        const ParseResult r = parseLatex(QString::fromUtf8(tex));
        PreparedFormula p = prepareFormula(r, {}, shaper);
        RenderMath any(p.layoutAt(), painter, 20, Qt::black);
        RecordingDevice device;
        any.layout({}, {});
        QPainter canvas(&device);
        any.paint(canvas, {});
        canvas.end();
        EXPECT_FALSE(device.of(DrawCall::text).empty()) << tex;
    }
}

// A formula of thousands of touching glyphs (one group) keeps their outline pointers and
// places, no path of them; a replay fills and strokes only the glyphs that reach into what
// the canvas shows, with the pixels the whole path gives there.
TEST(RenderMathLayouts, ALongFormulaOfTouchingGlyphsPaintsWhatShowsAndHoldsLittlePerGlyph)
{
    const auto shaper = std::make_shared<ParagraphTextShaper>();
    MathPainter painter(shaper);
    const auto itemsOf = [&](int glyphs) {
        const ParseResult parsed = parseLatex(QString(glyphs, u'x'));
        // The items are returned by value, since nothing here keeps the prepared formula alive
        // after the call.
        return *prepareFormula(parsed, {}, shaper).layoutAt()->items();
    };
    const auto replayed = [](const PaintRecording& recording, QSize size) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter canvas(&image);
        recording.replay(canvas, {10, 40});
        return image;
    };
    for (const double stroke : {0.0, 0.025}) {
        // A short run is recorded and replayed before anything is measured, so that one-time
        // allocations made on first use are not charged to the long runs.
        const std::vector<DisplayItem> warm = itemsOf(100);
        (void)replayed(painter.record(warm, Qt::black, stroke, 20), {120, 60});
        for (const int glyphs : {1000, 8000}) {
            const std::vector<DisplayItem> items = itemsOf(glyphs);
            // Taken after the items are built, so their own memory is left out of the difference.
            // The result is empty where heap use can't be measured, and the check on it is then
            // skipped.
            const std::optional<int64_t> before = testing_support::heapBytesHeld();
            const PaintRecording recording = painter.record(items, Qt::black, stroke, 20);
            const QImage image = replayed(recording, {120, 60});
            (void)replayed(recording, {120, 60});
            const std::optional<int64_t> after = testing_support::heapBytesHeld();
            // The limits grow linearly with a fixed allowance. For 1000 glyphs the recording may
            // report up to 104096 bytes and the heap may grow by up to 265536, not counting the
            // image, which is still held at that point.
            EXPECT_LT(recording.bytes(), 100u * size_t(glyphs) + 4096) << glyphs << " " << stroke;
            if (before && after)
                EXPECT_LT(*after - *before - image.sizeInBytes(), 200 * glyphs + 65536) << glyphs << " " << stroke;
            // At over 8 pixels a glyph, 1000 glyphs run past 8000 pixels, so nearly all of them
            // lie outside the image and the clip. Without this, the bounds check below would prove
            // little.
            ASSERT_GT(recording.bounds().width(), 8 * glyphs);

            // The fill (and the stroke) of a clip 100 pixels wide reach a glyph past it at most.
            RecordingDevice device;
            QPainter canvas(&device);
            canvas.setClipRect(QRectF(0, 0, 100, 60));
            recording.replay(canvas, {10, 40});
            canvas.end();
            // The touching glyphs form one group, so the visible ones go out as a single fill,
            // plus a single stroke when there is one. The width limit of 140 leaves 20 pixels, one
            // em, on each side of the clip.
            ASSERT_EQ(device.calls().size(), stroke > 0 ? 2u : 1u) << glyphs;
            for (const DrawCall& call : device.calls())
                EXPECT_LT(call.bounds.width(), 100 + 2 * 20) << glyphs << " " << stroke;

            // Run only for the shorter formula, as the reference below builds and paints the path
            // of the whole run.
            if (glyphs == 1000) {
                // The same pixels as the whole run's path filled (and stroked).
                const auto& run = *std::get<PaintRecording::Glyphs>(recording.commands()[0]).run;
                QImage whole(image.size(), image.format());
                whole.fill(Qt::white);
                QPainter one(&whole);
                // The reference must use the same smoothing, offset and pen as the replay, because
                // the images are compared pixel for pixel. QPainter doesn't antialias shapes
                // unless told to.
                one.setRenderHint(QPainter::Antialiasing);
                one.translate(10, 40);
                one.fillPath(run.path(), Qt::black);
                if (stroke > 0)
                    one.strokePath(run.path(), QPen(Qt::black, stroke * 20, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
                one.end();
                EXPECT_TRUE(image == whole) << stroke;
            }
        }
    }
}
