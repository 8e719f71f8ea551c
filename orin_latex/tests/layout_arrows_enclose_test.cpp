// Extensible arrows (font forms, drawn arrows with their heads at the pointing ends) and
// enclosures (frames, strikes, the cancel label).
#include "orin_latex/src/font/math_font.h"
#include "orin_latex/tests/layout_fixture.h"

#include <QtCore/QHash>
#include <gtest/gtest.h>

using namespace orin;
using namespace orin::layout_testing;

namespace {

struct ArrowItems {
    std::shared_ptr<const MathLayout> layout;
    std::vector<GlyphItem> glyphs;
    std::vector<RectItem> rects;
    std::vector<LineItem> lines;
    std::vector<PathItem> paths;
};

// Sorts copies of the items by kind. Order within one kind stays the paint order, which lets the
// tests pick glyphs by index, but the order between kinds is lost. Text and image items land in no
// list, so the body of a `\colorbox` does not show up here.
ArrowItems arrowItemsOf(const QString& formula)
{
    ArrowItems out{layoutOf(formula), {}, {}, {}, {}};
    for (const DisplayItem& item : *out.layout->box().items()) {
        if (const auto* g = item.as<GlyphItem>())
            out.glyphs.push_back(*g);
        if (const auto* r = item.as<RectItem>())
            out.rects.push_back(*r);
        if (const auto* l = item.as<LineItem>())
            out.lines.push_back(*l);
        if (const auto* p = item.as<PathItem>())
            out.paths.push_back(*p);
    }
    return out;
}

// The font's metrics are for size 1, so the advance has to be scaled by the item's own size; a
// label in script size would otherwise come out too wide.
double glyphAdvance(const GlyphItem& g) { return g.font->metrics(g.glyph).advance * g.size; }
double lmConstant(const char* name) { return MathFont::latinModern().constant(QString::fromLatin1(name)); }

}  // namespace

TEST(ExtArrow, WidthsAndCentredLabels)
{
    // An empty label gives the least arrow width, 1.5 em; the label rule alone would give only 0 +
    // 0.7.
    EXPECT_NEAR(layoutOf("\\xrightarrow{}")->box().width(), 1.5, 1e-9);
    const ArrowItems labelled = arrowItemsOf("\\xrightarrow[g]{f}");
    const Box& box = labelled.layout->box();
    // The arrow's glyphs come first, then the upper label, then the lower one. Three glyphs
    // therefore mean at least one for the arrow, and the two labels can be read from the back
    // however many parts the arrow has.
    ASSERT_GE(labelled.glyphs.size(), 3u);
    const GlyphItem& f = labelled.glyphs[labelled.glyphs.size() - 2];
    const GlyphItem& g = labelled.glyphs.back();
    // Each label is measured alone in script style, the size it has on the arrow, so that half the
    // remaining width gives its expected x.
    const double fWidth = layoutOf("\\scriptstyle f")->box().width();
    const double gWidth = layoutOf("\\scriptstyle g")->box().width();
    EXPECT_NEAR(f.x, (box.width() - fWidth) / 2, 1e-9);
    EXPECT_NEAR(g.x, (box.width() - gWidth) / 2, 1e-9);
    // y grows downwards, so the upper label has a negative y. Half the font's shift is only a
    // bound here: the label may sit farther from the arrow, not nearer.
    EXPECT_LE(f.y, -0.5 * lmConstant("stretchStackTopShiftUp") + 1e-9);
    EXPECT_GE(g.y, 0.5 * lmConstant("stretchStackBottomShiftDown") - 1e-9);
    // A wide label: its width plus 0.7 em.
    const Box wide = layoutOf("\\xrightarrow{\\hspace{50pt}}")->box();
    // The fixture sets 10pt to the em, so 50pt is 5 em and 5 + 0.7 = 5.7, well above the least
    // width.
    EXPECT_NEAR(wide.width(), 5.7, 1e-9);
}

// Past the longest assembly the arrow is drawn: the head stays at the end it points to.
TEST(ExtArrow, DrawnArrowsKeepTheirHeadsAtTheirEnds)
{
    // 2000pt is 200 em, plus 0.7. The label is a bare space that draws nothing, so every glyph and
    // rectangle found belongs to the arrow.
    const ArrowItems left = arrowItemsOf("\\xleftarrow{\\hspace{2000pt}}");
    EXPECT_NEAR(left.layout->box().width(), 200.7, 1e-9);
    ASSERT_EQ(left.glyphs.size(), 1u);
    ASSERT_EQ(left.rects.size(), 1u);
    EXPECT_DOUBLE_EQ(left.glyphs[0].x, 0.0);
    // A single-headed arrow uses the whole arrow character as its head, not a part of its
    // assembly.
    EXPECT_EQ(left.glyphs[0].glyph, MathFont::latinModern().glyph(0x2190));
    // The shaft begins right of the glyph's left edge, so it does not cover the tip, and it runs
    // on to the far edge of the box.
    EXPECT_GT(left.rects[0].x, 0.0);
    EXPECT_NEAR(left.rects[0].x + left.rects[0].width, 200.7, 1e-9);

    const ArrowItems both = arrowItemsOf("\\xleftrightarrow{\\hspace{2000pt}}");
    EXPECT_NEAR(both.layout->box().width(), 200.7, 1e-9);
    ASSERT_EQ(both.glyphs.size(), 2u);
    ASSERT_EQ(both.rects.size(), 1u);
    // The double arrow cannot take the whole character as a head, since that would put two tips at
    // one end. It uses the first and last parts of the font's assembly instead.
    const std::optional<StretchInfo> stretch =
        MathFont::latinModern().horizontalStretch(MathFont::latinModern().glyph(0x2194));
    // With fewer than two parts both heads would be the same glyph; the check also guards the
    // dereferences below.
    ASSERT_TRUE(stretch && stretch->parts.size() >= 2);
    EXPECT_EQ(both.glyphs[0].glyph, stretch->parts.first().glyph);
    EXPECT_EQ(both.glyphs[1].glyph, stretch->parts.last().glyph);
    EXPECT_DOUBLE_EQ(both.glyphs[0].x, 0.0);
    EXPECT_NEAR(both.glyphs[1].x + glyphAdvance(both.glyphs[1]), 200.7, 1e-9);
    // The shaft starts before the left head's advance ends and stops after the right head begins,
    // so it overlaps both and leaves no gap.
    EXPECT_LT(both.rects[0].x, glyphAdvance(both.glyphs[0]));
    EXPECT_GT(both.rects[0].x + both.rects[0].width, both.glyphs[1].x);

    const ArrowItems right = arrowItemsOf("\\xrightarrow{\\hspace{2000pt}}");
    ASSERT_EQ(right.glyphs.size(), 1u);
    ASSERT_EQ(right.rects.size(), 1u);
    // The mirror image of the left arrow: the shaft starts at 0 and the head's advance ends at the
    // right edge.
    EXPECT_DOUBLE_EQ(right.rects[0].x, 0.0);
    EXPECT_NEAR(right.glyphs[0].x + glyphAdvance(right.glyphs[0]), 200.7, 1e-9);
}

// Within the longest assembly the font's parts join: each overlaps the next by at least the
// font's least connector overlap and at most their shorter connector, so no gap opens.
TEST(ExtArrow, AssemblyPartsJoinWithoutGaps)
{
    const MathFont& lm = MathFont::latinModern();
    // The labels are short enough for the assembly to suffice; the check for no rectangles below
    // confirms that no shaft was drawn.
    const struct {
        const char* formula;
        char32_t arrow;
    } cases[] = {{"\\xrightarrow{f}", 0x2192}, {"\\xleftarrow{abc}", 0x2190}, {"\\xleftrightarrow{abcdefgh}", 0x2194}};
    for (const auto& [formula, arrow] : cases) {
        const std::optional<StretchInfo> stretch = lm.horizontalStretch(lm.glyph(arrow));
        ASSERT_TRUE(stretch) << formula;
        // Keyed by glyph, so a part that is repeated to fill the length finds its connectors each
        // time. The same table tells arrow parts from label glyphs.
        QHash<int, StretchPart> partOf;
        for (const StretchPart& p : stretch->parts)
            partOf.insert(p.glyph, p);
        const ArrowItems drawn = arrowItemsOf(QString::fromLatin1(formula));
        std::vector<GlyphItem> parts;
        for (const GlyphItem& g : drawn.glyphs) {
            if (partOf.contains(g.glyph))
                parts.push_back(g);
        }
        // Three parts give at least two joints; with a single part the loop over the joints would
        // pass without checking anything.
        ASSERT_GE(parts.size(), 3u) << formula;
        EXPECT_TRUE(drawn.rects.empty()) << formula;
        // The ink, not the advance box, must touch the edges: a first part whose ink starts at
        // 0.05 has to be placed at x = -0.05.
        EXPECT_NEAR(parts.front().x + lm.metrics(parts.front().glyph).inkLeft, 0, 1e-9) << formula;
        const GlyphItem& last = parts.back();
        EXPECT_NEAR(last.x + lm.metrics(last.glyph).inkRight, drawn.layout->box().width(), 1e-9) << formula;
        // Written as j + 1 < size because size - 1 would wrap around for an empty unsigned size.
        for (size_t j = 0; j + 1 < parts.size(); ++j) {
            // Where the ink of this part ends and that of the next begins; a positive difference
            // is the overlap. An end at 0.6 and a start at 0.5 overlap by 0.1.
            const double end = parts[j].x + lm.metrics(parts[j].glyph).inkRight;
            const double start = parts[j + 1].x + lm.metrics(parts[j + 1].glyph).inkLeft;
            // Beyond the shorter of the two facing connectors the overlap would reach into the
            // shaped part of a glyph. Both lookups find their key, since the parts were filtered
            // by this table.
            const double connector =
                std::min(partOf[parts[j].glyph].endConnector, partOf[parts[j + 1].glyph].startConnector);
            EXPECT_GE(end - start, lm.minConnectorOverlap() - 1e-9) << formula << " joint " << j;
            EXPECT_LE(end - start, connector + 1e-9) << formula << " joint " << j;
            // All parts share one baseline, or the shaft would show a step at the joint.
            EXPECT_NEAR(parts[j].y, parts[j + 1].y, 1e-12);
        }
    }
}

TEST(Enclose, FramesStrikesAndTheCancelLabel)
{
    const Box x = layoutOf("x")->box();
    const ArrowItems boxed = arrowItemsOf("\\boxed{x}");
    ASSERT_EQ(boxed.rects.size(), 4u);
    // A side may lie flat or stand upright, so the smaller dimension is the rule's thickness in
    // either case.
    for (const RectItem& r : boxed.rects)
        EXPECT_NEAR(std::min(r.width, r.height), 0.04, 1e-9);
    const Box& frame = boxed.layout->box();
    // The padding is 0.3 em on each side: the width gets it twice, height and depth once each.
    EXPECT_NEAR(frame.width(), x.width() + 0.6, 1e-9);
    EXPECT_NEAR(frame.height(), x.height() + 0.3, 1e-9);
    EXPECT_NEAR(frame.depth(), x.depth() + 0.3, 1e-9);
    EXPECT_NEAR(boxed.glyphs[0].x, 0.3, 1e-9);

    // Strikes add no space and run corner to corner.
    const ArrowItems cancel = arrowItemsOf("\\cancel{x}");
    EXPECT_NEAR(cancel.layout->box().width(), x.width(), 1e-9);
    ASSERT_EQ(cancel.lines.size(), 1u);
    // The stroke ends at the top of the body, which is -height because y grows downwards.
    EXPECT_NEAR(cancel.lines[0].y2, -x.height(), 1e-9);

    // The label starts 0.05 em right of the frame.
    const ArrowItems to = arrowItemsOf("\\cancelto{0}{x}");
    // The body's glyph comes first and the label's second.
    ASSERT_EQ(to.glyphs.size(), 2u);
    EXPECT_NEAR(to.glyphs[1].x, x.width() + 0.05, 1e-9);

    const ArrowItems coloured = arrowItemsOf("\\colorbox{yellow}{x}");
    ASSERT_EQ(coloured.rects.size(), 1u);
    // The content of a `\colorbox` is set as text, so it is measured against `\text{x}` and not
    // against the math letter. The single rectangle is the background; there is no frame.
    EXPECT_NEAR(coloured.rects[0].width, layoutOf("\\text{x}")->box().width() + 0.6, 1e-9);
}

// A background lies under the body and every notation over it.
TEST(Enclose, NotationsArePaintedOverTheBody)
{
    // Spells the items in paint order, one letter each. Anything that is not a glyph, text,
    // rectangle or line reads as p, so an image would look like a path.
    const auto kinds = [](const QString& formula) {
        QString out;
        const auto layout = layoutOf(formula);
        for (const DisplayItem& item : *layout->items())
            out += item.as<GlyphItem>()  ? u'g'
                   : item.as<TextItem>() ? u't'
                   : item.as<RectItem>() ? u'r'
                   : item.as<LineItem>() ? u'l'
                                         : u'p';
        return out;
    };
    EXPECT_EQ(kinds("\\cancel{x}"), "gl");
    EXPECT_EQ(kinds("\\xcancel{x}"), "gll");
    EXPECT_EQ(kinds("\\boxed{x}"), "grrrr");
    // The background comes first, then the body as text, then the four sides of the frame.
    EXPECT_EQ(kinds("\\fcolorbox{red}{yellow}{x}"), "rtrrrr");
    EXPECT_EQ(kinds("\\cancelto{0}{x}"), "glpg");  // the arrow, its head, then the value
    // The slash is drawn over the body, centred on it.
    const ArrowItems slashed = arrowItemsOf("\\slashed{D}");
    ASSERT_EQ(slashed.glyphs.size(), 2u);
    EXPECT_EQ(slashed.glyphs[1].glyph, MathFont::latinModern().glyph('/'));
    // The slash's own centre, its x plus half its advance, is compared with the centre of a bare
    // D.
    EXPECT_NEAR(slashed.glyphs[1].x + glyphAdvance(slashed.glyphs[1]) / 2, layoutOf("D")->box().width() / 2, 1e-9);
}

// The long-division bracket: the body 0.4 em in, 0.1 em more at the top, a rule over the whole
// and a curve from the top left to the bottom left bulging 0.15 em right at its middle.
TEST(Enclose, LongDivisionAndCircleGeometry)
{
    const Box x = layoutOf("x")->box();
    const ArrowItems div = arrowItemsOf("\\longdiv{x}");
    const Box& frame = div.layout->box();
    const double top = x.height() + 0.1;
    // Besides the 0.4 em inset the frame has 0.1 em to the right of the body.
    EXPECT_NEAR(frame.width(), 0.4 + x.width() + 0.1, 1e-9);
    EXPECT_NEAR(frame.height(), top, 1e-9);
    EXPECT_NEAR(frame.depth(), x.depth(), 1e-9);
    ASSERT_EQ(div.glyphs.size(), 1u);
    EXPECT_NEAR(div.glyphs[0].x, 0.4, 1e-9);
    ASSERT_EQ(div.rects.size(), 1u);
    // A rectangle's y is its upper edge, so the rule hangs down from the top of the frame.
    EXPECT_NEAR(div.rects[0].y, -top, 1e-9);
    EXPECT_NEAR(div.rects[0].width, frame.width(), 1e-9);
    ASSERT_EQ(div.paths.size(), 1u);
    const PathItem& curve = div.paths[0];
    EXPECT_FALSE(curve.fill);
    EXPECT_EQ(curve.strokeWidth, 0.04);
    ASSERT_EQ(curve.commands.size(), 2);
    // `std::get` throws if the command is of another kind, so these reads also check the kind. The
    // curve starts at the left end of the rule.
    EXPECT_EQ(std::get<MoveTo>(curve.commands[0]), (MoveTo{0, -top}));
    const QuadTo& q = std::get<QuadTo>(curve.commands[1]);
    // With both ends at x = 0, the middle is a quarter of each end plus half the control point, so
    // the control point must lie at 0.3.
    EXPECT_NEAR(q.x1 / 2, 0.15, 1e-9);  // a quadratic's middle lies halfway to its control point
    EXPECT_NEAR(q.y1, (x.depth() - top) / 2, 1e-9);
    EXPECT_NEAR(q.x, 0, 1e-9);
    EXPECT_NEAR(q.y, x.depth(), 1e-9);

    // The circle is the ellipse inscribed in the padded frame.
    const ArrowItems circled = arrowItemsOf("\\enclose{circle}{x}");
    const Box& ring = circled.layout->box();
    EXPECT_NEAR(ring.width(), x.width() + 0.6, 1e-9);
    EXPECT_NEAR(ring.height(), x.height() + 0.3, 1e-9);
    EXPECT_NEAR(ring.depth(), x.depth() + 0.3, 1e-9);
    ASSERT_EQ(circled.paths.size(), 1u);
    // Start values outside any real extent, replaced by the first point. High takes the minimum
    // and low the maximum, because y grows downwards.
    double left = 1e9, right = -1e9, high = 1e9, low = -1e9;
    for (const PathCommand& command : circled.paths[0].commands) {
        std::visit(
            [&](const auto& c) {
                // Picks commands with an end point at compile time; ClosePath has none. Control
                // points are left out because they can lie outside the curve, so the extremes are
                // found only if the segments end at the ellipse's four outermost points.
                if constexpr (requires { c.x; }) {
                    left = std::min(left, c.x);
                    right = std::max(right, c.x);
                    high = std::min(high, c.y);
                    low = std::max(low, c.y);
                }
            },
            command);
    }
    EXPECT_NEAR(left, 0, 1e-9);
    EXPECT_NEAR(right, ring.width(), 1e-9);
    EXPECT_NEAR(high, -ring.height(), 1e-9);
    EXPECT_NEAR(low, ring.depth(), 1e-9);
    // The path starts at the rightmost point, halfway between -height and depth: for a height of
    // 0.7 and a depth of 0.3 that is y = -0.2.
    EXPECT_EQ(std::get<MoveTo>(circled.paths[0].commands[0]), (MoveTo{ring.width(), (ring.depth() - ring.height()) / 2}));
}
