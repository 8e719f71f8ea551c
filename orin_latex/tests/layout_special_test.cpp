// Nodes that make their own boxes (rules, phantoms, laps, mirrors, graphics areas,
// references, errors, unfinished input) and the engine's drawing operations.
#include "orin_latex/src/font/math_font.h"
#include "orin_latex/src/layout/synthetic.h"
#include "orin_latex/tests/layout_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orin::layout_testing {

// The drawing operations, reached through the engine of a formula.
struct EngineAccess {
    // Static in the engine, so it takes just the box; the two wrappers below need a live engine
    // for its context and root node.
    static Box reflect(const Box& box) { return LayoutEngine::_reflect(box); }
    // The formula's initial context and root node are passed in place of a command's own. An empty
    // result means that no box could be made, as for a code point the font lacks.
    static std::optional<Box> turned(LayoutEngine& e, char32_t cp, bool turn)
    {
        return e._turned(cp, e.initialContext(), *e.result().root(), turn);
    }
    static std::optional<Box> reflected(LayoutEngine& e, char32_t cp)
    {
        return e._reflected(cp, e.initialContext(), *e.result().root());
    }
    // The fixed 1 matches the x at which both test paths end. Commands are given with y upward and
    // come back with y downward.
    static Box strokedBox(LayoutEngine& e, const QList<PathCommand>& commands, double stroke)
    {
        return e._strokedBox(commands, e.initialContext(), *e.result().root(), 1, stroke);
    }
    // The size is the wanted height plus depth, not the height alone: 2.1 gives a box of height
    // 1.2 and depth 0.9 in the test below.
    static Box stretchPaths(const Box& box, double size) { return LayoutEngine::_stretchPaths(box, size); }
};

}  // namespace orin::layout_testing

using namespace orin;
using namespace orin::layout_testing;

namespace {

// Height is measured up and depth down from the baseline, in em. Depth may be negative, when the
// whole box lies above the baseline, and so may width.
struct Extent {
    double w, h, d;
};

// The layout is held in a local pointer while its box is read, and plain numbers are returned, so
// callers need not keep the layout alive.
Extent extentOf(const QString& formula)
{
    const auto layout = layoutOf(formula);
    return {layout->box().width(), layout->box().height(), layout->box().depth()};
}

// A formula of one hand-built node.
std::shared_ptr<const MathLayout> layoutOfNode(const NodePtr& node, const QString& source = QStringLiteral("x"))
{
    // The node becomes the sole child of the root row and shares its span. The source is only
    // carried along and not parsed, so a test can lay out nodes with exact fields or spans without
    // finding a formula that yields them.
    const ParseResult result(SourceText(source), makeNode<RowNode>(node->span(), NodeList{node}), {});
    return prepareFormula(result, {}, std::make_shared<FixedShaper>()).layoutAt();
}

// Gives the drawing operations a context and a root node. The formula itself does not matter to
// the drawing tests, which pass "x" and then name their own glyph or path.
LayoutEngine engineFor(const QString& formula)
{
    return LayoutEngine(parseLatex(formula), {}, std::make_shared<FixedShaper>(), MathFont::latinModern());
}

// Every point of a path (control points included).
std::vector<std::pair<double, double>> pointsOf(const QList<PathCommand>& commands)
{
    std::vector<std::pair<double, double>> points;
    // Points keep the order of the commands, so two paths of the same shape can be compared index
    // by index. A quadratic adds two points and a cubic three; ClosePath matches no branch and
    // adds none.
    for (const PathCommand& command : commands) {
        if (const auto* m = std::get_if<MoveTo>(&command))
            points.push_back({m->x, m->y});
        else if (const auto* l = std::get_if<LineTo>(&command))
            points.push_back({l->x, l->y});
        else if (const auto* q = std::get_if<QuadTo>(&command))
            points.insert(points.end(), {{q->x1, q->y1}, {q->x, q->y}});
        else if (const auto* c = std::get_if<CubicTo>(&command))
            points.insert(points.end(), {{c->x1, c->y1}, {c->x2, c->y2}, {c->x, c->y}});
    }
    return points;
}

// The vertical reach of the path's points at its smallest x.
double leftEdgeReach(const QList<PathCommand>& commands)
{
    // Tells on which side the stem of a letter such as F lies: with the stem at the left the reach
    // is the full ink height, with the arms at the left it is much less. A path without points
    // gives minus infinity, so the glyph must have ink.
    const auto points = pointsOf(commands);
    double minX = INFINITY;
    for (const auto& [x, y] : points)
        minX = std::min(minX, x);
    double top = INFINITY, bottom = -INFINITY;
    for (const auto& [x, y] : points) {
        // The tolerance of 0.02 takes in points that are almost at the edge, so a slightly uneven
        // stem still counts as one edge.
        if (std::abs(x - minX) < 0.02) {
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return bottom - top;
}

}  // namespace

TEST(SpecialRule, SizesFollowWidthHeightAndShift)
{
    // The expected sizes take 10pt to the em, so 1pt is 0.1. A shift of 2pt under a 1pt rule gives
    // height 0.2 + 0.1 = 0.3 and depth −0.2. A negative height leaves no extent, while a negative
    // width is kept and moves what follows back.
    struct Case {
        const char* formula;
        Extent extent;
    } cases[] = {
        {"\\rule{1pt}{1pt}", {0.1, 0.1, 0}},
        {"\\rule[2pt]{1pt}{1pt}", {0.1, 0.3, -0.2}},
        {"\\rule{1pt}{-1pt}", {0.1, 0, 0}},
        {"\\rule{-1pt}{1pt}", {-0.1, 0.1, 0}},
    };
    for (const Case& c : cases) {
        const Extent e = extentOf(QString::fromUtf8(c.formula));
        EXPECT_NEAR(e.w, c.extent.w, 1e-9) << c.formula;
        EXPECT_NEAR(e.h, c.extent.h, 1e-9) << c.formula;
        EXPECT_NEAR(e.d, c.extent.d, 1e-9) << c.formula;
    }
    const auto raised = layoutOf(QStringLiteral("\\rule[2pt]{1pt}{1pt}"));
    ASSERT_EQ(raised->items()->size(), 1u);
    const auto* rect = raised->items()->front().as<RectItem>();
    ASSERT_TRUE(rect);
    // Display items have y downward and a rectangle is placed by its top: it runs from −0.3 to
    // −0.2, which leaves the 0.2 of the shift clear above the baseline.
    EXPECT_NEAR(rect->y, -0.3, 1e-9);
    EXPECT_NEAR(rect->height, 0.1, 1e-9);
}

TEST(SpecialPhantom, PhantomsKeepTheirSidesAndDrawNothing)
{
    // The visible letter is measured first, so the cases hold whatever size the letter has; each
    // phantom then keeps or zeroes its sides.
    const Extent x = extentOf(QStringLiteral("x"));
    struct Case {
        const char* formula;
        Extent extent;
    } cases[] = {
        {"\\phantom{x}", x},
        {"\\hphantom{x}", {x.w, 0, 0}},
        {"\\vphantom{x}", {0, x.h, x.d}},
    };
    for (const Case& c : cases) {
        const auto layout = layoutOf(QString::fromUtf8(c.formula));
        EXPECT_TRUE(layout->items()->empty()) << c.formula;
        EXPECT_NEAR(layout->box().width(), c.extent.w, 1e-9) << c.formula;
        EXPECT_NEAR(layout->box().height(), c.extent.h, 1e-9) << c.formula;
        EXPECT_NEAR(layout->box().depth(), c.extent.d, 1e-9) << c.formula;
    }
}

TEST(SpecialLap, LapsHaveNoWidthAndStickOut)
{
    // The shaped letter is 0.5 wide, and x is where it starts relative to a box of no width: −0.5
    // makes it end at the reference point, −0.25 centres it there, and 0 lets it run out to the
    // right.
    struct Case {
        const char* formula;
        double x;
    } cases[] = {{"\\llap{x}", -0.5}, {"\\clap{x}", -0.25}, {"\\rlap{x}", 0}};
    for (const Case& c : cases) {
        const auto layout = layoutOf(QString::fromUtf8(c.formula));
        EXPECT_EQ(layout->box().width(), 0) << c.formula;
        EXPECT_NEAR(layout->box().height(), 0.7, 1e-9) << c.formula;
        // The content of a lap is set as text here, so the letter is looked for among the text
        // items and not among the glyphs.
        const std::vector<TextItem> texts = textItems(layout->box());
        ASSERT_EQ(texts.size(), 1u) << c.formula;
        EXPECT_NEAR(texts[0].x, c.x, 1e-9) << c.formula;
    }
}

TEST(SpecialReflect, AReflectedBoxMirrorsItsItems)
{
    const auto plain = layoutOf(QStringLiteral("ab"));
    const auto layout = layoutOf(QStringLiteral("\\mathreflectbox{ab}"));
    const double w = layout->box().width();
    ASSERT_NEAR(w, plain->box().width(), 1e-9);
    ASSERT_EQ(layout->items()->size(), 2u);
    // Items keep their order in the list and only their places are swapped, so index i is the same
    // letter in both layouts.
    for (size_t i = 0; i < 2; ++i) {
        const auto* before = plain->items()->at(i).as<GlyphItem>();
        const auto* after = layout->items()->at(i).as<GlyphItem>();
        ASSERT_TRUE(before && after);
        EXPECT_TRUE(after->flip);
        // A letter's old right edge becomes its new left edge. In a box 1 wide, a letter at 0 with
        // advance 0.4 moves to 1 − 0 − 0.4 = 0.6.
        EXPECT_NEAR(after->x, w - before->x - before->advance(), 1e-9);
    }
    // The flip flag must be toggled, not just set: the second reflection has to clear it and bring
    // each letter back to its first place.
    const auto twice = layoutOf(QStringLiteral("\\mathreflectbox{\\mathreflectbox{ab}}"));
    ASSERT_EQ(twice->items()->size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_FALSE(twice->items()->at(i).as<GlyphItem>()->flip);
        EXPECT_NEAR(twice->items()->at(i).as<GlyphItem>()->x, plain->items()->at(i).as<GlyphItem>()->x, 1e-9);
    }
}

TEST(SpecialGraphics, TheAreaFollowsTheGivenSizes)
{
    using D = Dimension;
    const auto em = [](double v) { return std::optional<D>(D(v, LengthUnit::em)); };
    // A missing width follows the height, and a missing height the width; with neither given both
    // are 1. The total covers height plus depth, so height 1 and total 3 leave depth 2. A total
    // without a height becomes the height itself, with no depth.
    struct Case {
        std::optional<D> width, height, total;
        Extent extent;
    } cases[] = {
        {em(2), std::nullopt, std::nullopt, {2, 2, 0}},
        {std::nullopt, em(1), em(3), {1, 1, 2}},
        {std::nullopt, std::nullopt, std::nullopt, {1, 1, 0}},
        {std::nullopt, std::nullopt, em(1.5), {1, 1.5, 0}},
    };
    for (const Case& c : cases) {
        const auto node = makeNode<GraphicsNode>(SourceSpan(0, 1), QStringLiteral("pic.png"), c.width, c.height, c.total,
                                                 QStringLiteral("a picture"));
        const auto layout = layoutOfNode(node);
        EXPECT_NEAR(layout->box().width(), c.extent.w, 1e-9);
        EXPECT_NEAR(layout->box().height(), c.extent.h, 1e-9);
        EXPECT_NEAR(layout->box().depth(), c.extent.d, 1e-9);
        ASSERT_EQ(layout->items()->size(), 1u);
        const DisplayItem& item = layout->items()->front();
        const auto* image = item.as<ImageItem>();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->src, QStringLiteral("pic.png"));
        EXPECT_EQ(image->alt, QStringLiteral("a picture"));
        // The image is placed by its top edge and covers the depth as well: with height 1 and
        // depth 2 it starts at −1 and is 3 tall.
        EXPECT_NEAR(image->y, -c.extent.h, 1e-9);
        EXPECT_NEAR(image->height, c.extent.h + c.extent.d, 1e-9);
        EXPECT_FALSE(item.color);
    }
}

TEST(SpecialText, ReferencesErrorsAndUnfinishedInput)
{
    struct Case {
        const char* formula;
        std::vector<QString> texts;
        std::optional<quint32> color;
    } cases[] = {
        {"\\ref{a}\\eqref{b}", {QStringLiteral("??"), QStringLiteral("(?" "?)")}, std::nullopt},
        {"\\foo{}", {QStringLiteral("\\foo")}, 0xFFCC0000u},
        {"{\\color{blue}\\foo}", {QStringLiteral("\\foo")}, 0xFF0000FFu},
        // An unfinished command at the end of the formula shows nothing.
        {"\\foo", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto layout = layoutOf(QString::fromUtf8(c.formula));
        std::vector<QString> texts;
        for (const DisplayItem& item : *layout->items()) {
            ASSERT_TRUE(item.as<TextItem>()) << c.formula;
            texts.push_back(item.as<TextItem>()->text);
            // Both sides are optionals, so an item without a colour matches a case without one,
            // and a colour on just one side fails.
            EXPECT_EQ(item.color ? std::optional(item.color->argb) : std::nullopt, c.color) << c.formula;
        }
        EXPECT_EQ(texts, c.texts) << c.formula;
    }
    // The error's span is empty, so there is no source text to show and a question mark takes its
    // place.
    const auto empty = layoutOfNode(makeNode<ErrorNode>(SourceSpan(0, 0), DiagnosticCode::undefinedControlSequence));
    const std::vector<TextItem> question = textItems(empty->box());
    ASSERT_EQ(question.size(), 1u);
    EXPECT_EQ(question[0].text, QStringLiteral("?"));
    const auto unfinished = layoutOfNode(makeNode<IncompleteNode>(SourceSpan(0, 3), QStringLiteral("\\fr")));
    // Unfinished input keeps its place in the tree but gives no items and no width, even though
    // the node holds the text typed so far.
    EXPECT_TRUE(unfinished->items()->empty());
    EXPECT_EQ(unfinished->box().width(), 0);
}

TEST(DrawingCircle, StartsAndEndsAtItsRightmostPointRunningDownward)
{
    const QList<PathCommand> circle = _circle(1, 2, 0.5);
    // One move, four quarter curves and the closing command.
    ASSERT_EQ(circle.size(), 6);
    EXPECT_EQ(std::get<MoveTo>(circle[0]), (MoveTo{1.5, 2}));
    const auto& first = std::get<CubicTo>(circle[1]);
    EXPECT_DOUBLE_EQ(first.y, 2.5);  // the first quarter ends below the centre (y downward)
    EXPECT_DOUBLE_EQ(first.x1, 1.5);
    // The first handle lies straight below the start point (1.5, 2), so the curve leaves
    // vertically; its length is the arc constant times the radius of 0.5.
    EXPECT_DOUBLE_EQ(first.y1, 2 + kArcConstant * 0.5);
    const auto& last = std::get<CubicTo>(circle[4]);
    EXPECT_DOUBLE_EQ(last.x, 1.5);
    EXPECT_DOUBLE_EQ(last.y, 2);
    EXPECT_TRUE(std::holds_alternative<ClosePath>(circle[5]));
    // The flag chooses the direction in which the quarter leaves its start: true goes horizontally
    // first and arrives vertically, false the other way round. Swapping them would bend the curve
    // to the other side of its chord.
    EXPECT_EQ(_quarter(true, 0, 0, 1, 1), (CubicTo{kArcConstant, 0, 1, 1 - kArcConstant, 1, 1}));
    EXPECT_EQ(_quarter(false, 0, 0, 1, 1), (CubicTo{0, kArcConstant, 1 - kArcConstant, 1, 1, 1}));
}

TEST(DrawingTurned, TurningKeepsOrMovesTheStem)
{
    LayoutEngine engine = engineFor(QStringLiteral("x"));
    const MathFont& font = MathFont::latinModern();
    // F suits this test because its stem is at one side and its arms at the other, and it differs
    // top from bottom, so each kind of mirroring shows in the outline.
    const GlyphMetrics& m = font.metrics(font.glyph('F'));
    const std::optional<Box> flipped = EngineAccess::turned(engine, 'F', false);
    const std::optional<Box> turned = EngineAccess::turned(engine, 'F', true);
    ASSERT_TRUE(flipped && turned);
    const auto pathOf = [](const Box& box) { return box.items()->front().as<PathItem>()->commands; };
    // Flipped top to bottom only: the stem stays on the left and spans the ink height.
    EXPECT_NEAR(leftEdgeReach(pathOf(*flipped)), m.height + m.depth, 0.05);
    // With the turn the stem moves to the right, so the leftmost points belong to the ends of the
    // arms and span less than half of the ink height.
    EXPECT_LT(leftEdgeReach(pathOf(*turned)), (m.height + m.depth) / 2);
    // Flipping changes the outline inside the box but not the box: advance and height are still
    // those of the upright glyph.
    EXPECT_NEAR(flipped->width(), m.advance, 1e-9);
    EXPECT_NEAR(flipped->height(), m.height, 1e-9);
    // A glyph the font lacks gives none.
    EXPECT_FALSE(EngineAccess::turned(engine, 0x4E00, true));
    EXPECT_FALSE(EngineAccess::reflected(engine, 0x4E00));
    const std::optional<Box> mirrored = EngineAccess::reflected(engine, 'F');
    ASSERT_TRUE(mirrored);
    EXPECT_LT(leftEdgeReach(pathOf(*mirrored)), (m.height + m.depth) / 2);
}

TEST(DrawingReflect, ReflectingTwiceRestoresEveryItem)
{
    const MathFont& font = MathFont::latinModern();
    // One item of each shape, each off the centre of the box, so a shape left out of the mirroring
    // would show up in a wrong position or flag.
    ItemVector items{
        DisplayItem{GlyphItem{&font, font.glyph('F'), 0.1, 0, 1, false, false}, std::nullopt, {}},
        DisplayItem{TextItem{false, std::nullopt, QStringLiteral("t"), TextFont(), 0.2, 0.1, 1, 0.5}, std::nullopt, {}},
        DisplayItem{PathItem{{MoveTo{0, 0}, QuadTo{0.1, 0.2, 0.3, 0.4}, CubicTo{0.1, 0, 0.2, 0, 0.7, 0}, ClosePath{}},
                             0.05, false},
                    std::nullopt, {}},
        DisplayItem{RectItem{0.1, -0.5, 0.2, 0.5}, std::nullopt, {}},
        DisplayItem{LineItem{0, 0, 0.9, 0.1, 0.04, true}, std::nullopt, {}},
        DisplayItem{ImageItem{false, QStringLiteral("p"), 0.3, -1, 0.4, 1, std::nullopt}, std::nullopt, {}},
    };
    // The box is 1 wide, so mirroring takes a point at x to 1 − x, and an item with a width to 1 −
    // x − width.
    const Box box(1, 1, 0.2, items);
    const Box once = EngineAccess::reflect(box);
    const auto* glyph = once.items()->at(0).as<GlyphItem>();
    ASSERT_TRUE(glyph);
    EXPECT_TRUE(glyph->flip);
    EXPECT_NEAR(glyph->x, 1 - 0.1 - glyph->advance(), 1e-9);
    const Box twice = EngineAccess::reflect(once);
    ASSERT_EQ(twice.items()->size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const ItemShape& a = items[i].shape;
        const ItemShape& b = twice.items()->at(i).shape;
        // The shapes must be of the same kind before the visit, since std::get below throws on any
        // other. An ASSERT inside the visitor leaves just the visitor, and the loop goes on to the
        // next item.
        ASSERT_EQ(a.index(), b.index()) << i;
        std::visit(
            [&b, i](const auto& shape) {
                using T = std::decay_t<decltype(shape)>;
                const T& other = std::get<T>(b);
                if constexpr (std::is_same_v<T, PathItem>) {
                    const auto p = pointsOf(shape.commands), q = pointsOf(other.commands);
                    ASSERT_EQ(p.size(), q.size());
                    for (size_t k = 0; k < p.size(); ++k) {
                        // x passes through two subtractions and may be off by rounding: 0.7 goes
                        // to 0.3 and back. y takes no part in mirroring and must come back bit for
                        // bit.
                        EXPECT_NEAR(p[k].first, q[k].first, 1e-12) << i;
                        EXPECT_EQ(p[k].second, q[k].second) << i;
                    }
                } else if constexpr (std::is_same_v<T, LineItem>) {
                    // A line has two end points and no single x, so it needs its own branch; its
                    // ends must also return in their first order.
                    EXPECT_NEAR(shape.x1, other.x1, 1e-12);
                    EXPECT_NEAR(shape.x2, other.x2, 1e-12);
                } else {
                    EXPECT_NEAR(shape.x, other.x, 1e-12) << i;
                    if constexpr (std::is_same_v<T, GlyphItem>) {
                        EXPECT_EQ(shape.flip, other.flip);
                    } else if constexpr (!std::is_same_v<T, RectItem>) {
                        // Text and images record mirroring in this flag, as glyphs do in flip. A
                        // rectangle looks the same mirrored and has no flag to compare.
                        EXPECT_EQ(shape.reflected, other.reflected);
                    }
                }
            },
            a);
    }
}

TEST(DrawingStroke, TheBoxAlwaysHoldsTheBaseline)
{
    LayoutEngine engine = engineFor(QStringLiteral("x"));
    const double w = 0.1;
    const Box above = EngineAccess::strokedBox(engine, {MoveTo{0, 0.2}, LineTo{1, 0.5}}, w);
    // The path runs from 0.2 to 0.5 above the baseline. Half the stroke, 0.05, is added on top for
    // 0.55, and the bottom is taken from the baseline instead of 0.2, which gives depth 0.05.
    EXPECT_NEAR(above.height(), 0.5 + w / 2, 1e-12);
    EXPECT_NEAR(above.depth(), w / 2, 1e-12);
    const Box below = EngineAccess::strokedBox(engine, {MoveTo{0, -0.2}, CubicTo{0.2, -0.9, 0.5, -0.3, 1, -0.4}}, w);
    EXPECT_NEAR(below.height(), w / 2, 1e-12);
    // The control point at −0.9 sets the depth of 0.95, although the curve itself does not reach
    // that far down; the box may be larger than the ink.
    EXPECT_NEAR(below.depth(), w / 2 + 0.9, 1e-12);  // control points count
    const auto* path = below.items()->front().as<PathItem>();
    ASSERT_TRUE(path);
    EXPECT_FALSE(path->fill);
    EXPECT_EQ(path->strokeWidth, w);
    EXPECT_EQ(std::get<MoveTo>(path->commands[0]), (MoveTo{0, 0.2}));  // turned into the layout frame
}

// A drawing of strokes stretched vertically about its middle: every y (control points too)
// scales, x and the stroke width stay, other items are dropped.
TEST(DrawingStretchPaths, StrokesStretchAboutTheMiddle)
{
    PathItem stroke;
    // The y values run from −0.5 to 0.2, which matches the height 0.5 and depth 0.2 of the box
    // below, and 2.1 / 0.7 gives the factor 3.
    stroke.commands = {MoveTo{0, -0.5}, QuadTo{0.1, -0.3, 0.3, 0}, CubicTo{0.2, 0.1, 0.1, 0.1, 0, 0.2}, ClosePath{}};
    stroke.fill = false;
    stroke.strokeWidth = 0.04;
    const LatexColor red(0xFFFF0000u);
    const Box drawn(0.3, 0.5, 0.2, ItemVector{DisplayItem{stroke, red, {}}, DisplayItem{RectItem{0, 0, 0.3, 0.1}, std::nullopt, {}}});
    // Middle y −0.15, factor 3: y becomes (y + 0.15) × 3 − 0.15.
    const Box tall = EngineAccess::stretchPaths(drawn, 2.1);
    EXPECT_NEAR(tall.width(), 0.3, 1e-12);
    EXPECT_NEAR(tall.height(), 1.2, 1e-12);
    EXPECT_NEAR(tall.depth(), 0.9, 1e-12);
    ASSERT_EQ(tall.items()->size(), 1u);
    const DisplayItem& item = tall.items()->front();
    // The colour belongs to the display item and not to the path, so it has to be carried over
    // when the stretched path is built.
    EXPECT_EQ(item.color, red);
    const auto* path = item.as<PathItem>();
    ASSERT_TRUE(path);
    EXPECT_EQ(path->strokeWidth, 0.04);
    EXPECT_FALSE(path->fill);
    ASSERT_EQ(path->commands.size(), 4);
    const auto* m = std::get_if<MoveTo>(&path->commands[0]);
    const auto* q = std::get_if<QuadTo>(&path->commands[1]);
    const auto* c = std::get_if<CubicTo>(&path->commands[2]);
    ASSERT_TRUE(m && q && c);
    // The top point −0.5 becomes −0.35 × 3 − 0.15 = −1.2, and the control point −0.3 becomes −0.15
    // × 3 − 0.15 = −0.6, by the same rule.
    EXPECT_NEAR(m->y, -1.2, 1e-12);
    EXPECT_NEAR(q->y1, -0.6, 1e-12);
    EXPECT_NEAR(q->x1, 0.1, 1e-12);
    EXPECT_NEAR(q->y, 0.3, 1e-12);
    EXPECT_NEAR(c->y1, 0.6, 1e-12);
    EXPECT_NEAR(c->y2, 0.6, 1e-12);
    EXPECT_NEAR(c->y, 0.9, 1e-12);
    EXPECT_TRUE(std::holds_alternative<ClosePath>(path->commands[3]));

    // A flat drawing has nothing to scale: its points stay, the box takes the size.
    PathItem flat;
    flat.commands = {MoveTo{0, 0}, LineTo{0.3, 0}};
    flat.fill = false;
    flat.strokeWidth = 0.04;
    const Box line = EngineAccess::stretchPaths(Box(0.3, 0, 0, ItemVector{DisplayItem{flat, std::nullopt, {}}}), 1);
    // With height and depth both 0 there is no factor to divide out, so the size of 1 is shared
    // equally above and below the middle, which lies on the baseline.
    EXPECT_NEAR(line.height(), 0.5, 1e-12);
    EXPECT_NEAR(line.depth(), 0.5, 1e-12);
    EXPECT_EQ(std::get<LineTo>(line.items()->front().as<PathItem>()->commands[1]), (LineTo{0.3, 0}));
}
