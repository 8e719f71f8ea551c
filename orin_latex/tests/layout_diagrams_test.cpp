// Diagram geometry (curves, borders, trimming, cutting, crossings, dashes, tips), tikz-cd
// diagrams and proof trees.
#include "orin_latex/src/font/math_font.h"
#include "orin_latex/src/layout/diagrams_geometry.h"
#include "orin_latex/tests/layout_fixture.h"

#include <gtest/gtest.h>

using namespace orin;
using namespace orin::diagram_geometry;
using namespace orin::layout_testing;

namespace {

// Collects the items of one kind in the layout's order, each with its info. Items of other kinds
// give a null pointer and are skipped. The items are copied, so the result can outlive a layout
// passed in as a temporary.
template <typename T>
std::vector<std::pair<T, ItemInfo>> itemsWithInfo(const MathLayout& layout)
{
    std::vector<std::pair<T, ItemInfo>> out;
    for (const DisplayItem& item : *layout.items()) {
        if (const auto* t = item.as<T>())
            out.emplace_back(*t, item.info);
    }
    return out;
}

// Drops the info for tests that need only the geometry. The order is kept, and tests rely on it:
// an arrow's line comes before its tip.
std::vector<PathItem> paths(const MathLayout& layout)
{
    std::vector<PathItem> out;
    for (const auto& [path, info] : itemsWithInfo<PathItem>(layout))
        out.push_back(path);
    return out;
}

std::vector<RectItem> rects(const MathLayout& layout)
{
    std::vector<RectItem> out;
    for (const auto& [rect, info] : itemsWithInfo<RectItem>(layout))
        out.push_back(rect);
    return out;
}

// The kinds of a path's commands: "MQQ", "ML".
std::string shape(const QList<PathCommand>& commands)
{
    // The letter is picked by the index of the variant's active alternative, so the string must
    // list the letters in the same order as the alternatives of PathCommand.
    std::string out;
    for (const PathCommand& c : commands)
        out += "MLQCZ"[c.index()];
    return out;
}

// Gives the point at which a command ends, leaving out control points. A command without
// coordinates of its own yields a default Point, so callers should ask only about those that have
// an end.
Point endOf(const PathCommand& c)
{
    return std::visit(
        [](const auto& k) -> Point {
            if constexpr (requires { k.x; })
                return {k.x, k.y};
            else
                return {};
        },
        c);
}

// The x-height at text size, in em; the diagram tests express padding and shifts in it.
double ex() { return MathFont::latinModern().xHeight(); }

}  // namespace

TEST(DiagramGeometry, VectorsCurvesAndBorders)
{
    // A zero vector has no direction, and the agreed answer is (1, 0) rather than a division by
    // zero.
    EXPECT_EQ(unit({0, 0}), (Point{1, 0}));
    EXPECT_EQ(unit({0, 3}), (Point{0, 1}));
    EXPECT_EQ(angleDirection(90), (Point{0, 1}));
    EXPECT_EQ(angleDirection(-180), (Point{-1, 0}));
    // y grows downwards, so the left of a rightward direction is negative y.
    EXPECT_EQ(left({1, 0}), (Point{0, -1}));
    // A curve whose derivative vanishes at its start takes the chord.
    const Curve degenerate{{0, 0}, {0, 0}, {1, 1}, {2, 0}};
    // The first control point lies on the start, so the derivative there is zero. The tangent
    // falls back to the line from start to end, (0, 0) to (2, 0).
    EXPECT_EQ(degenerate.tangent(0), unit({2, 0}));
    // Control points on the straight line add nothing, so two points are enough; the bent curve
    // below is sampled in 40 steps, which gives 41 points.
    EXPECT_EQ((Curve{{0, 0}, {1, 0}, {2, 0}, {3, 0}}).flatten().size(), 2u);
    EXPECT_EQ((Curve{{0, 0}, {1, 1}, {2, 1}, {3, 0}}).flatten().size(), 41u);

    const Rect r{-1, -1, 1, 1};
    // With no direction to travel in, the point itself comes back.
    EXPECT_EQ(border({0, 0}, {0, 0}, r), (Point{0, 0}));
    // From the centre along the diagonal both sides are reached together, at the corner.
    EXPECT_EQ(border({0, 0}, unit({1, 1}), r), (Point{1, 1}));
    EXPECT_EQ(border({0, 0}, {-1, 0}, r), (Point{-1, 0}));
    // Beyond the side it heads for: unchanged.
    EXPECT_EQ(border({2, 0}, {1, 0}, r), (Point{2, 0}));
}

TEST(DiagramGeometry, TrimOffsetAndThin)
{
    const Polyline line{{0, 0}, {1, 0}};
    // The trims add up to the whole length, 0.6 + 0.4 = 1, so nothing is left and the result is
    // empty, not a single point.
    EXPECT_TRUE(trimPolyline(line, 0.6, 0.4).empty());
    const Polyline trimmed = trimPolyline(line, 0.3, 0.3);
    ASSERT_EQ(trimmed.size(), 2u);
    EXPECT_NEAR(trimmed[0].x, 0.3, 1e-12);
    EXPECT_NEAR(trimmed[1].x, 0.7, 1e-12);
    // Interior points inside the kept length stay.
    EXPECT_EQ(trimPolyline({{0, 0}, {1, 0}, {2, 0}}, 0.5, 0.5).size(), 3u);
    // The trims leave the stretch from 1.2 to 1.5, which lies past the vertex at 1, so only the
    // two new ends remain.
    EXPECT_EQ(trimPolyline({{0, 0}, {1, 0}, {2, 0}}, 1.2, 0.5).size(), 2u);
    // Positive offsets move to the left of travel: up for a line going right.
    EXPECT_EQ(offsetPolyline(line, 0.5).front(), (Point{0, -0.5}));
    Polyline many;
    // 401 points thin out to 41, one in ten of the 400 steps plus the end. The last point must
    // survive, or the thinned line would stop short.
    for (int i = 0; i < 401; ++i)
        many.push_back({double(i), 0});
    const Polyline thinned = thin(many);
    EXPECT_EQ(thinned.size(), 41u);
    EXPECT_EQ(thinned.back(), many.back());
}

TEST(DiagramGeometry, CutsAndKnockouts)
{
    const Polyline line{{0, 0}, {2, 0}};
    // The gap is a circle of radius 0.25 about (1, 0), so the line should stop at 0.75 and resume
    // at 1.25. The tolerance is wide for these cut ends, while the line's own ends must come
    // through unchanged.
    const std::vector<Polyline> pieces = cutPolyline(line, {}, {{{1, 0}, 0.25}});
    ASSERT_EQ(pieces.size(), 2u);
    ASSERT_EQ(pieces[0].size(), 2u);
    ASSERT_EQ(pieces[1].size(), 2u);
    EXPECT_NEAR(pieces[0].back().x, 0.75, 0.01);
    EXPECT_NEAR(pieces[1].front().x, 1.25, 0.01);
    EXPECT_EQ(pieces[0].front(), line.front());
    EXPECT_EQ(pieces[1].back(), line.back());
    // A knockout cuts only strictly inside; nothing to cut keeps the line.
    EXPECT_EQ(cutPolyline(line, {{0.5, -0.1, 1.5, 0.1}}, {}).size(), 2u);
    // This rectangle starts at y = 0, so the line only runs along its edge and stays in one piece;
    // the one above reaches to both sides of the line and splits it.
    EXPECT_EQ(cutPolyline(line, {{0.5, 0, 1.5, 0.1}}, {}).size(), 1u);
    EXPECT_EQ(cutPolyline(line, {}, {}).front(), line);
}

TEST(DiagramGeometry, CrossingsOfSegments)
{
    EXPECT_TRUE(crossings({{0, 0}, {1, 0}}, {{0, 1}, {1, 1}}).empty());
    // Collinear segments share a stretch and not a single point, so they report no crossing, just
    // like the parallel ones above.
    EXPECT_TRUE(crossings({{0, 0}, {1, 0}}, {{0.5, 0}, {2, 0}}).empty());
    const auto square = crossings({{0, 0}, {2, 0}}, {{1, -1}, {1, 1}});
    ASSERT_EQ(square.size(), 1u);
    EXPECT_EQ(square[0].point, (Point{1, 0}));
    // The sine belongs to the angle between the segments, 1 for a right angle.
    EXPECT_NEAR(square[0].sine, 1, 1e-12);
    // Exactly at a segment's end counts.
    EXPECT_EQ(crossings({{0, 0}, {1, 0}}, {{1, -1}, {1, 1}}).size(), 1u);
    // Far apart: the bounding boxes part and no pair is charged.
    qint64 charged = 0;
    // The callback receives the amount of work to charge for, which lets the test see that the
    // pair was rejected before being counted.
    EXPECT_TRUE(crossings({{0, 0}, {1, 0}}, {{5, 5}, {6, 6}}, [&](qint64 n) { charged += n; }).empty());
    EXPECT_EQ(charged, 0);
}

TEST(DiagramGeometry, DashesRunOnAcrossJointsAndNeverEndInAMove)
{
    // Dash 0.3, gap 0.2 over exactly 1.0: the last toggle's move is dropped.
    const QList<PathCommand> even = dashed({{0, 0}, {1, 0}}, 0.3, 0.2);
    ASSERT_FALSE(even.isEmpty());
    EXPECT_FALSE(std::holds_alternative<MoveTo>(even.last()));
    EXPECT_EQ(shape(even), "MLML");
    // A joint inside a dash: one subpath turns the corner.
    const QList<PathCommand> corner = dashed({{0, 0}, {0.2, 0}, {0.2, 0.5}}, 0.3, 0.1);
    // Only the first dash is compared, because the pattern carries on down the second segment.
    EXPECT_EQ(shape(corner).substr(0, 3), "MLL");
    // The dash spends 0.2 before the corner, so 0.1 of its 0.3 is left to run downwards.
    EXPECT_NEAR(endOf(corner[2]).y, 0.1, 1e-12);
    // A single point has no length to dash.
    EXPECT_TRUE(dashed({{0, 0}}, 0.3, 0.1).isEmpty());
    EXPECT_EQ(shape(polyline({{0, 0}, {1, 0}, {1, 1}})), "MLL");
}

TEST(DiagramGeometry, TheNineTips)
{
    // l is how far a tip reaches back along the line and w how far it reaches to one side. The tip
    // sits at the origin and points right, so its barbs lie at negative x.
    const double l = 0.25, w = 0.2;
    const auto at = [&](DiagramTip t, bool tail = false, bool twoLines = false) {
        return tip(t, {0, 0}, {1, 0}, twoLines, l, w, tail);
    };
    EXPECT_TRUE(at(DiagramTip::none).empty());
    const auto arrow = at(DiagramTip::arrow);
    ASSERT_EQ(arrow.size(), 1u);
    EXPECT_EQ(shape(arrow[0]), "MQQ");
    // Upper barb first (left of travel: negative y), point at the end, then the lower barb.
    EXPECT_EQ(endOf(arrow[0][0]), (Point{-l, -w}));
    EXPECT_EQ(endOf(arrow[0][1]), (Point{0, 0}));
    EXPECT_EQ(endOf(arrow[0][2]), (Point{-l, w}));
    const auto two = at(DiagramTip::twoHeads);
    ASSERT_EQ(two.size(), 2u);
    // The second head is the same shape set back by 0.55 of the tip's length.
    EXPECT_NEAR(endOf(two[1][1]).x, -0.55 * l, 1e-12);
    // A harpoon has one barb, hence one curve instead of two. As a head it starts at the barb and
    // runs to the point; as a tail it starts at the point.
    EXPECT_EQ(shape(at(DiagramTip::harpoon)[0]), "MQ");
    EXPECT_EQ(endOf(at(DiagramTip::harpoon)[0][0]), (Point{-l, -w}));
    EXPECT_EQ(endOf(at(DiagramTip::harpoon, true)[0][0]), (Point{0, 0}));
    EXPECT_EQ(shape(at(DiagramTip::harpoonOpposite)[0]), "MQ");
    EXPECT_EQ(endOf(at(DiagramTip::harpoonOpposite)[0][1]), (Point{-l, w}));
    const auto tail = at(DiagramTip::tail, true);
    EXPECT_EQ(shape(tail[0]), "MQQ");
    // For a tail the vertex lies l behind the given point, not on it.
    EXPECT_EQ(endOf(tail[0][1]), (Point{-l, 0}));
    const auto bar = at(DiagramTip::bar);
    EXPECT_EQ(shape(bar[0]), "ML");
    // The bar reaches 0.8 * w to each side of a single line, here 0.16, and the full w when there
    // are two lines to cover.
    EXPECT_NEAR(endOf(bar[0][0]).y, -0.8 * w, 1e-12);
    EXPECT_NEAR(endOf(at(DiagramTip::bar, false, true)[0][0]).y, -w, 1e-12);
    const auto hook = at(DiagramTip::hook);
    const auto opposite = at(DiagramTip::hookOpposite);
    EXPECT_EQ(shape(hook[0]), "MCC");
    // A hook ends 2r to the left of a head, the opposite hook 2r to the right.
    EXPECT_NEAR(endOf(hook[0][2]).y, -w, 1e-12);
    EXPECT_NEAR(endOf(opposite[0][2]).y, w, 1e-12);
    // At the tail the hook turns to the other side, so the sign flips.
    EXPECT_NEAR(endOf(at(DiagramTip::hook, true)[0][2]).y, w, 1e-12);

    // A single line is shortened by 0.04 under an arrow head. With the second argument true, the
    // cut becomes 0.14 * 0.25 / (0.6 * 0.2), about 0.29, so that two lines apart from each other
    // end inside the head. A hook takes no cut.
    EXPECT_DOUBLE_EQ(tipCut(DiagramTip::arrow, false, l, w, 0.1, 0.04), 0.04);
    EXPECT_DOUBLE_EQ(tipCut(DiagramTip::arrow, true, l, w, 0.1, 0.04), 0.14 * l / (0.6 * w));
    EXPECT_DOUBLE_EQ(tipCut(DiagramTip::hook, true, l, w, 0.1, 0.04), 0);
}

TEST(Diagram, ALabelledArrowIsALineAndATipWithTheLabelAbove)
{
    const auto layout = layoutOf("\\begin{tikzcd}A\\arrow[r,\"f\"]&B\\end{tikzcd}");
    const auto ps = paths(*layout);
    ASSERT_EQ(ps.size(), 2u);
    EXPECT_EQ(shape(ps[0].commands), "ML");
    EXPECT_EQ(shape(ps[1].commands), "MQQ");
    EXPECT_FALSE(ps[0].fill);
    const double lineY = endOf(ps[0].commands[0]).y;
    bool found = false;
    for (const auto& [g, info] : itemsWithInfo<GlyphItem>(*layout)) {
        // The cell letters are set at size 1 and the label smaller, so the size is what picks out
        // the label.
        if (g.size == 1)
            continue;
        found = true;
        // The lowest edge of the label, baseline plus scaled depth, must lie above the line, which
        // means a smaller y.
        EXPECT_LT(g.y + g.font->metrics(g.glyph).depth * g.size, lineY);
    }
    // Without this the test would pass even if no label had been drawn, because the loop would
    // check nothing.
    EXPECT_TRUE(found);
    // One row: the baseline is the row's.
    const double depth = std::max(layoutOf("A")->box().depth(), layoutOf("B")->box().depth());
    EXPECT_NEAR(layout->box().depth(), depth + 0.85 * ex(), 1e-9);
}

TEST(Diagram, ACrossingArrowCutsTheEarlierLine)
{
    const QString source = "\\begin{tikzcd}A\\arrow[dr]&B\\arrow[dl, crossing over]\\\\C&D\\end{tikzcd}";
    const auto layout = layoutOf(source);
    const auto items = itemsWithInfo<PathItem>(*layout);
    // An item's span points back to the command that drew it, so the offset in the source tells
    // the pieces of one arrow from those of the other.
    const qsizetype first = source.indexOf("\\arrow[dr]");
    int firstLines = 0, secondLines = 0;
    for (const auto& [path, info] : items) {
        // Tips have another shape, so only the straight line pieces are counted.
        if (shape(path.commands) != "ML")
            continue;
        (info.span.start == first ? firstLines : secondLines) += 1;
    }
    // The later arrow crosses over, so the first line is interrupted and comes out as two pieces
    // while the second stays whole.
    EXPECT_EQ(firstLines, 2);
    EXPECT_EQ(secondLines, 1);
}

TEST(Diagram, BendsShiftsAndDescriptionLabels)
{
    // A left bend bulges up for an arrow going right, and its label sits outside.
    const auto bent = layoutOf("\\begin{tikzcd}A\\arrow[r, bend left, \"f\"]&B\\end{tikzcd}");
    const auto ps = paths(*bent);
    ASSERT_EQ(ps.size(), 2u);
    EXPECT_GT(ps[0].commands.size(), 2);
    // Starts above any real coordinate so that the first command sets it; the smallest y is the
    // highest point.
    double top = 1e9;
    for (const PathCommand& c : ps[0].commands)
        top = std::min(top, endOf(c).y);
    EXPECT_LT(top, endOf(ps[0].commands.front()).y - 0.1);

    // Shifted left and right: parallel on either side of the centre line.
    const auto shifted = layoutOf("\\begin{tikzcd}A\\arrow[r, shift left]\\arrow[r, shift right]&B\\end{tikzcd}");
    const auto sp = paths(*shifted);
    // Each arrow gives a line and a tip, so index 2 is the second arrow's line.
    ASSERT_EQ(sp.size(), 4u);
    const double y0 = endOf(sp[0].commands[0]).y, y1 = endOf(sp[2].commands[0]).y;
    // Each line moves 0.56 ex away from the centre, in opposite directions.
    EXPECT_NEAR(y1 - y0, 2 * 0.56 * ex(), 1e-9);
    EXPECT_NEAR(endOf(sp[0].commands[1]).y, y0, 1e-12);

    // A description label interrupts its own line.
    const auto described = layoutOf("\\begin{tikzcd}A\\arrow[r, \"f\" description]&B\\end{tikzcd}");
    // Two pieces of line on either side of the label, plus the tip.
    EXPECT_EQ(paths(*described).size(), 3u);
}

TEST(Diagram, ABendOrShiftThatIsNoFiniteNumberDrawsTheArrowStraightAndCentred)
{
    const SourceSpan at(0, 1);
    auto cell = [at](const char* text) {
        return makeNode<RowNode>(at, NodeList{makeNode<SymbolNode>(at, QString::fromUtf8(text), AtomType::ord)});
    };
    // Builds a one-row diagram A to B by hand, so that bend and shift can take values such as NaN
    // directly. The arrow's other fields keep their defaults, and only the target column is set.
    auto drawn = [&](double bend, std::optional<Dimension> shift) {
        DiagramFields f;
        f.rows = {{cell("A"), cell("B")}};
        DiagramArrow arrow;
        arrow.toColumn = 1;
        arrow.bend = bend;
        arrow.shift = shift;
        f.arrows = {arrow};
        const ParseResult result(SourceText(QStringLiteral("x")),
                                 makeNode<RowNode>(at, NodeList{makeNode<DiagramNode>(at, f)}), QList<Diagnostic>());
        return paths(*prepareFormula(result, {}, std::make_shared<FixedShaper>()).layoutAt());
    };
    // The arrow with no bend and no shift is the reference that the non-finite cases must match.
    const std::vector<PathItem> plain = drawn(0, std::nullopt);
    ASSERT_FALSE(plain.empty());
    for (const auto& [bend, shift] : std::vector<std::pair<double, std::optional<Dimension>>>{
             {std::nan(""), std::nullopt}, {INFINITY, std::nullopt}, {-INFINITY, std::nullopt},
             {0, Dimension(std::nan(""), LengthUnit::pt)}, {0, Dimension(INFINITY, LengthUnit::ex)}}) {
        const std::vector<PathItem> ps = drawn(bend, shift);
        ASSERT_EQ(ps.size(), plain.size());
        for (size_t i = 0; i < ps.size(); ++i) {
            // Stops on a different shape, so the inner loop cannot read past the end of the
            // shorter path.
            ASSERT_EQ(shape(ps[i].commands), shape(plain[i].commands));
            for (qsizetype k = 0; k < ps[i].commands.size(); ++k) {
                // Compared exactly: a discarded bend or shift must lead to the same coordinates,
                // not merely close ones.
                EXPECT_EQ(endOf(ps[i].commands[k]).x, endOf(plain[i].commands[k]).x);
                EXPECT_EQ(endOf(ps[i].commands[k]).y, endOf(plain[i].commands[k]).y);
            }
        }
    }
}

TEST(Diagram, EmptyDiagramsAndArrowsOutsideTheGrid)
{
    // The parser gives an empty diagram one empty cell; a diagram of empty cells and no
    // arrows is the zero box.
    for (const char* formula : {"\\begin{tikzcd}\\end{tikzcd}", "\\begin{tikzcd}&\\\\&\\end{tikzcd}"}) {
        const auto empty = layoutOf(formula);
        EXPECT_EQ(empty->box().width(), 0) << formula;
        EXPECT_EQ(empty->box().height(), 0) << formula;
        EXPECT_EQ(empty->box().depth(), 0) << formula;
        EXPECT_TRUE(empty->items()->empty()) << formula;
    }
    // An arrow between empty cells is drawn on their grid.
    EXPECT_FALSE(paths(*layoutOf("\\begin{tikzcd}\\arrow[r]&\\end{tikzcd}")).empty());
    // One cell: w + 2 ex wide, h + 0.85 ex high, d + 0.85 ex deep.
    const Box a = layoutOf("A")->box();
    const auto lone = layoutOf("\\begin{tikzcd}A\\arrow[r, \"f\"]\\arrow[loop]\\end{tikzcd}");
    EXPECT_NEAR(lone->box().width(), a.width() + 2 * ex(), 1e-9);
    EXPECT_NEAR(lone->box().height(), a.height() + 0.85 * ex(), 1e-9);
    EXPECT_NEAR(lone->box().depth(), a.depth() + 0.85 * ex(), 1e-9);
    // Only the letter is left: there is no column to the right for the first arrow, and neither it
    // nor the loop adds a path or a label.
    EXPECT_EQ(lone->items()->size(), 1u);
    // A phantom arrow keeps its label and draws nothing.
    const auto phantom = layoutOf("\\begin{tikzcd}A\\arrow[r, phantom, \"x\"]&B\\end{tikzcd}");
    EXPECT_TRUE(paths(*phantom).empty());
    // The letters A and B and the label x.
    EXPECT_EQ(phantom->items()->size(), 3u);
    // To a missing cell of a short row: ends on that grid point's rectangle.
    const auto shortRow = layoutOf("\\begin{tikzcd}A&B\\\\C\\arrow[r]\\end{tikzcd}");
    const auto ps = paths(*shortRow);
    ASSERT_EQ(ps.size(), 2u);
    const double thick = MathFont::latinModern().constant(QStringLiteral("fractionRuleThickness"));
    // ps[0] is the line and ps[1] its tip. The line stops one rule thickness short of the tip's
    // point, so that its blunt end does not show beyond it.
    EXPECT_NEAR(endOf(ps[1].commands[1]).x, endOf(ps[0].commands[1]).x + thick, 1e-9);
    // The arrow stops ex before column 1's centre, the half width of the missing cell's rectangle.
    const double w0 = std::max(a.width(), layoutOf("C")->box().width()) / 2 + ex();
    const double w1 = layoutOf("B")->box().width() / 2 + ex();
    const double centre1 = 2 * w0 + 2.4 + w1;
    EXPECT_NEAR(endOf(ps[1].commands[1]).x, centre1 - ex(), 1e-9);
}

TEST(ProofTree, OneInferenceIsOneRuleOverTheWiderConclusion)
{
    const auto layout = layoutOf("\\begin{prooftree}\\AxiomC{A}\\UnaryInfC{BB}\\end{prooftree}");
    const auto rs = rects(*layout);
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_NEAR(rs[0].height, 0.04, 1e-12);
    // The fixed glyphs are 0.5 em wide, so BB takes 1.0, and the rule extends over the 0.8 of
    // padding as well.
    EXPECT_NEAR(rs[0].width, 1.0 + 0.8, 1e-12);
    EXPECT_NEAR(layout->box().width(), 1.8, 1e-12);
    // The conclusion on the baseline; the premise above the band.
    const auto texts = textItems(layout->box());
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NEAR(texts[1].y, 0, 1e-12);
    // Upwards from the baseline: 0.7 of letter height, a gap of 0.2 and the rule's own 0.04 put
    // its top at -0.94.
    EXPECT_NEAR(rs[0].y, -(0.7 + 0.2 + 0.04), 1e-12);
    // Above the rule come another gap of 0.2 and the premise's depth of 0.2, so its baseline is at
    // -1.34.
    EXPECT_NEAR(texts[0].y, rs[0].y - 0.2 - 0.2, 1e-12);

    const auto axiom = layoutOf("\\begin{prooftree}\\AxiomC{A}\\end{prooftree}");
    // An axiom without an inference has no rule but keeps the same padding, 1.3 in all.
    EXPECT_NEAR(axiom->box().width(), 0.5 + 0.8, 1e-12);
    EXPECT_NEAR(axiom->box().height(), 0.7, 1e-12);
}

TEST(ProofTree, BinaryAndTrinaryStepsCoverTheirPremises)
{
    const auto binary = layoutOf("\\begin{prooftree}\\AxiomC{A}\\AxiomC{B}\\BinaryInfC{C}\\end{prooftree}");
    const auto rb = rects(*binary);
    ASSERT_EQ(rb.size(), 1u);
    // Each premise is 1.3 wide and the space between neighbours 1.4454, so two premises give
    // 4.0454 and the three below 6.7908.
    EXPECT_NEAR(rb[0].width, 2 * 1.3 + 1.4454, 1e-12);
    const auto texts = textItems(binary->box());
    ASSERT_EQ(texts.size(), 3u);
    // The conclusion's letter is 0.5 wide, so x + 0.25 is its middle, which must fall on the
    // middle of the rule.
    EXPECT_NEAR(texts[2].x + 0.25, rb[0].x + rb[0].width / 2, 1e-12);
    const auto trinary =
        layoutOf("\\begin{prooftree}\\AxiomC{A}\\AxiomC{B}\\AxiomC{C}\\TrinaryInfC{D}\\end{prooftree}");
    const auto rt = rects(*trinary);
    ASSERT_EQ(rt.size(), 1u);
    EXPECT_NEAR(rt[0].width, 3 * 1.3 + 2 * 1.4454, 1e-12);
}

TEST(ProofTree, LabelsAndLineStyles)
{
    const auto labelled =
        layoutOf("\\begin{prooftree}\\AxiomC{A}\\RightLabel{r}\\LeftLabel{ll}\\UnaryInfC{B}\\end{prooftree}");
    const auto rs = rects(*labelled);
    ASSERT_EQ(rs.size(), 1u);
    const auto texts = textItems(labelled->box());
    // The order of the texts is premise, conclusion, right label, left label; the indices below
    // depend on it.
    ASSERT_EQ(texts.size(), 4u);
    // Right label 0.3 after the line, left label 0.3 before it, centred on the band.
    EXPECT_NEAR(texts[2].x, rs[0].x + rs[0].width + 0.3, 1e-12);
    // The left label has two letters, so its right edge is at x + 1.0.
    EXPECT_NEAR(texts[3].x + 1.0, rs[0].x - 0.3, 1e-12);
    // 0.02 is half the rule's thickness. A letter 0.7 high and 0.2 deep has its middle 0.25 above
    // the baseline, so the baseline goes that far below the band's centre.
    EXPECT_NEAR(texts[2].y, rs[0].y + 0.02 + 0.25, 1e-12);
    EXPECT_NEAR(labelled->box().width(), 1.0 + 0.3 + 1.3 + 0.3 + 0.5, 1e-12);

    const auto twice = rects(*layoutOf("\\begin{prooftree}\\AxiomC{A}\\doubleLine\\UnaryInfC{B}\\end{prooftree}"));
    ASSERT_EQ(twice.size(), 2u);
    // Measured from top to top, so the clear space between the two rules is 0.2 less one
    // thickness.
    EXPECT_NEAR(twice[1].y - twice[0].y, 0.2, 1e-12);

    const auto dashes = paths(*layoutOf("\\begin{prooftree}\\AxiomC{A}\\dashedLine\\UnaryInfC{B}\\end{prooftree}"));
    // Dashes come out as a single path and not as a rectangle, so this style is looked up with
    // paths().
    ASSERT_EQ(dashes.size(), 1u);
    EXPECT_NEAR(endOf(dashes[0].commands[0]).x, 0.19915, 1e-12);
    const auto none = layoutOf("\\begin{prooftree}\\AxiomC{A}\\noLine\\UnaryInfC{B}\\end{prooftree}");
    EXPECT_TRUE(rects(*none).empty());
    const auto noneTexts = textItems(none->box());
    ASSERT_EQ(noneTexts.size(), 2u);
    // With no line the band is 0.1 high instead of 0.04, which lifts the premise to 1.4 above the
    // baseline.
    EXPECT_NEAR(noneTexts[0].y, -(0.7 + 0.2 + 0.1 + 0.2 + 0.2), 1e-12);
}

TEST(ProofTree, TheRootAtTheTopHangsItsPremisesBelow)
{
    const auto layout =
        layoutOf("\\begin{prooftree}\\rootAtTop\\AxiomC{A}\\UnaryInfC{B}\\end{prooftree}");
    const auto texts = textItems(layout->box());
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NEAR(texts[1].y, 0, 1e-12);
    // Downwards from the conclusion: its depth 0.2, a gap of 0.2, the rule's 0.04, another gap of
    // 0.2 and the premise's height 0.7, or 1.34.
    EXPECT_NEAR(texts[0].y, 0.2 + 0.2 + 0.04 + 0.2 + 0.7, 1e-12);
    // Nothing rises above the conclusion now, so the height is that of its letter alone.
    EXPECT_NEAR(layout->box().height(), 0.7, 1e-12);
}

TEST(Diagram, DashesAndCutSamplesStopInTheWorkBudget)
{
    const auto errorWithin = [](const QString& formula, qint64 steps) {
        LayoutEngine engine(parseLatex(formula), {}, std::make_shared<FixedShaper>(), MathFont::latinModern());
        // Items keep their usual limit, so in these cases only the number of steps can run out.
        engine.setBudget(LayoutEngine::kMaxItems, steps);
        return isErrorLayout(*engine.unbroken(), formula);
    };
    // A solid line costs about the same at any length and fits into 3000 steps. Dashing the same
    // line costs work for each dash, and cutting a long line at a crossing costs work for its
    // samples, so both must end in the error layout instead of running on.
    EXPECT_FALSE(errorWithin("\\begin{tikzcd}[column sep=1000em]A\\arrow[r]&B\\end{tikzcd}", 3000));
    EXPECT_TRUE(errorWithin("\\begin{tikzcd}[column sep=1000em]A\\arrow[r, dashed]&B\\end{tikzcd}", 3000));
    EXPECT_TRUE(errorWithin("\\begin{tikzcd}[sep=100em]A\\arrow[dr]&B\\arrow[dl, crossing over]\\\\C&D\\end{tikzcd}",
                            3000));
}
