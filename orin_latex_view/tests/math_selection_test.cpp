/*
 * Drives the selection of a typeset formula with selection events and checks the copied text, the
 * boundaries, the geometry and the painted highlight. The formula is divided into units, and a
 * selection is a pair of optional boundaries from 0 to the unit count n, where boundary i lies
 * before unit i and n lies after the last. Events carry host coordinates, while unit rectangles
 * and selection geometry are local to the box, so the fixture sets a known origin and converts
 * between them. Layout comes first, because the boundaries index the units it produces.
 */
#include "orin_latex_view/src/math_view.h"

#include "boxes/box_host.h"
#include "boxes/padding_box.h"
#include "boxes/tests/recording_registrar.h"
#include "orin_latex/src/parser/parse_result.h"
#include "orin_latex_view/src/render_math.h"
#include "orin_latex_view/tests/recording_device.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace orin;
using boxes::SelectionEdge;
using boxes::SelectionEvent;
using boxes::SelectionResult;

namespace {

// One formula laid out at 20 px per em inside a recording registrar, its origin in the
// host at (100, 50).
struct Selection {
    // The order matters: the formula is laid out with the registrar in its context, then its
    // render box is fetched, and last the origin is set that host() adds to local points.
    explicit Selection(const QString& tex)
    {
        boxes::LayoutContext context;
        context.selectionRegistrar = &registrar;
        element = std::dynamic_pointer_cast<MathBox>(
            Math{.tex = tex, .textStyle = boxes::TextStyle{.fontSize = 20}}.build());
        element->layout({}, context);
        box = element->renderMath();
        box->setHostOrigin({100, 50});
    }
    int n() const { return int(box->units().size()); }
    // A local point as the host's.
    static QPointF host(QPointF local) { return local + QPointF(100, 50); }
    // Unit bounds are in the layout's own coordinates; localRect turns them into the box's local
    // ones, which host() can then shift for an event.
    QRectF unit(int i) const { return box->localRect(box->units()[size_t(i)].bounds); }
    SelectionResult send(const SelectionEvent& event) { return box->dispatchSelectionEvent(event); }
    // An empty optional means that boundary is not set, which is the state after a clear event.
    std::pair<std::optional<int>, std::optional<int>> boundaries() const
    {
        return {box->selectionStart(), box->selectionEnd()};
    }
    // Selects units [i, j) by keyboard steps.
    void select(int i, int j)
    {
        // The clear is needed because an edge event sets both boundaries when there are none, but
        // otherwise moves just its own. After it, the backward event puts both at 0, and the steps
        // count from there: select(1, 3) takes the end from 0 to 3, then the start from 0 to 1.
        send(SelectionEvent::clear());
        send(SelectionEvent::extendInDirection(SelectionEdge::start, boxes::SelectionExtendDirection::backward));
        for (int k = 0; k < j; ++k)
            send(SelectionEvent::extendByStep(SelectionEdge::end, true, {}));
        for (int k = 0; k < i; ++k)
            send(SelectionEvent::extendByStep(SelectionEdge::start, true, {}));
    }

    // Declared before the element, so it is destroyed after it and the pointer in the layout
    // context stays valid for the element's whole life.
    boxes::testing::RecordingRegistrar registrar;
    std::shared_ptr<MathBox> element;
    RenderMath* box = nullptr;
};

// Holds two things that normalisation could alter: a CR LF line break and an e followed by a
// combining acute accent. A copy has to return both as typed.
const QString kTyped = QStringLiteral("a+\r\n\\frac{e\u0301}{b}");

} // namespace

TEST(MathSelection, CopyingGivesTheUsersOwnInput)
{
    Selection s(kTyped);
    ASSERT_EQ(s.n(), 4);  // a, +, é, b
    EXPECT_EQ(s.box->getSelectedContent(), std::nullopt);
    // Selecting everything reports none, unlike the edge and word events below, which report
    // previous, next or end.
    EXPECT_EQ(s.send(SelectionEvent::selectAll()), SelectionResult::none);
    EXPECT_EQ(s.box->getSelectedContent(), kTyped);

    // Units are a 0, + 1, é 2 and b 3. A range inside one part of the fraction copies that part
    // alone, while a range that crosses the edge of a part, such as [1, 3) or [2, 4), widens to
    // the source of the whole fraction. For [3, 9) the end stops at 4 after four steps and the
    // other five change nothing.
    const struct {
        int i, j;
        const char16_t* copied;
    } cases[] = {
        {1, 2, u"+"},
        {2, 3, u"e\u0301"},                     // mapped back through normalisation
        {0, 2, u"a+"},
        {1, 3, u"+\r\n\\frac{e\u0301}{b}"},     // into the fraction: the whole construct
        {2, 4, u"\\frac{e\u0301}{b}"},          // numerator to denominator
        {3, 9, u"b"},                           // past the last unit: clamped
    };
    for (const auto& c : cases) {
        s.select(c.i, c.j);
        EXPECT_EQ(s.box->getSelectedContent(), QString::fromUtf16(c.copied)) << c.i << "," << c.j;
    }
    // Collapsed or cleared: nothing.
    s.select(2, 2);
    // Both boundaries are set, at 2, so the status is collapsed rather than none, although neither
    // state has anything to copy.
    EXPECT_EQ(s.box->value().status, boxes::SelectionStatus::collapsed);
    EXPECT_EQ(s.box->getSelectedContent(), std::nullopt);
    s.send(SelectionEvent::clear());
    EXPECT_EQ(s.box->value().status, boxes::SelectionStatus::none);
    EXPECT_EQ(s.box->getSelectedContent(), std::nullopt);
}

TEST(MathSelection, EventsMoveTheBoundariesAsTheTableSays)
{
    Selection s(QStringLiteral("x+y+z"));
    const int n = s.n();
    ASSERT_EQ(n, 5);
    // The outer units supply the drag points, so the cases do not depend on the font's exact
    // widths.
    const QRectF first = s.unit(0), last = s.unit(n - 1);
    using B = std::pair<std::optional<int>, std::optional<int>>;
    // Each event starts from a cleared selection, so an edge event leaves both boundaries at the
    // same place, whichever edge it names. An empty pair means the event set nothing: a word event
    // outside the box reports a direction and selects nothing. Inside the box, word and paragraph
    // both take the whole formula, 0 to n. A first step forward counts from 0 and gives 1; a first
    // step backward counts from n and gives n - 1.
    const struct {
        const char* name;
        SelectionEvent event;
        SelectionResult result;
        B after;
    } cases[] = {
        {"drag above", SelectionEvent::moveEdge(SelectionEdge::end, Selection::host({20, -30})), SelectionResult::previous, {0, 0}},
        {"drag below", SelectionEvent::moveEdge(SelectionEdge::end, Selection::host({20, 300})), SelectionResult::next, {n, n}},
        {"drag left of the first unit", SelectionEvent::moveEdge(SelectionEdge::start, Selection::host({first.left() - 5, first.center().y()})),
         SelectionResult::previous, {0, 0}},
        {"drag into the first unit's left half", SelectionEvent::moveEdge(SelectionEdge::end, Selection::host({first.left() + 1, first.center().y()})),
         SelectionResult::end, {0, 0}},
        {"drag past the last unit", SelectionEvent::moveEdge(SelectionEdge::end, Selection::host({last.right() + 5, last.center().y()})),
         SelectionResult::next, {n, n}},
        {"drag into the last unit's right half", SelectionEvent::moveEdge(SelectionEdge::end, Selection::host({last.right() - 1, last.center().y()})),
         SelectionResult::end, {n, n}},
        {"word inside", SelectionEvent::selectWord(Selection::host({1, 1})), SelectionResult::end, {0, n}},
        {"paragraph inside", SelectionEvent::selectParagraph(Selection::host({1, 1})), SelectionResult::end, {0, n}},
        {"word above", SelectionEvent::selectWord(Selection::host({10, -1})), SelectionResult::previous, {}},
        {"word left", SelectionEvent::selectWord(Selection::host({-1, 10})), SelectionResult::previous, {}},
        {"word right", SelectionEvent::selectWord(Selection::host({1000, 10})), SelectionResult::next, {}},
        {"word below", SelectionEvent::selectWord(Selection::host({10, 1000})), SelectionResult::next, {}},
        {"step forward", SelectionEvent::extendByStep(SelectionEdge::end, true, {}), SelectionResult::end, {1, 1}},
        {"step backward", SelectionEvent::extendByStep(SelectionEdge::start, false, boxes::TextGranularity::word),
         SelectionResult::end, {n - 1, n - 1}},
        {"forward", SelectionEvent::extendInDirection(SelectionEdge::end, boxes::SelectionExtendDirection::forward), SelectionResult::next, {n, n}},
        {"next line", SelectionEvent::extendInDirection(SelectionEdge::start, boxes::SelectionExtendDirection::nextLine), SelectionResult::next, {n, n}},
        {"backward", SelectionEvent::extendInDirection(SelectionEdge::end, boxes::SelectionExtendDirection::backward), SelectionResult::previous, {0, 0}},
        {"previous line", SelectionEvent::extendInDirection(SelectionEdge::start, boxes::SelectionExtendDirection::previousLine), SelectionResult::previous, {0, 0}},
    };
    for (const auto& c : cases) {
        // Without this the boundaries of the previous case would remain, and an edge event would
        // move one of them instead of setting both.
        s.send(SelectionEvent::clear());
        EXPECT_EQ(s.send(c.event), c.result) << c.name;
        EXPECT_EQ(s.boundaries(), c.after) << c.name;
    }

    // A drag to the middle of a unit's right half puts the boundary after it.
    s.send(SelectionEvent::clear());
    const QRectF second = s.unit(1);
    EXPECT_EQ(s.send(SelectionEvent::moveEdge(SelectionEdge::end, Selection::host({second.right() - 1, second.center().y()}))),
              SelectionResult::end);
    EXPECT_EQ(s.boundaries(), B(2, 2));
    // With a selection present, the start moves by itself: the left half of unit 0 gives boundary
    // 0 and the end stays at 2.
    EXPECT_EQ(s.send(SelectionEvent::moveEdge(SelectionEdge::start, Selection::host({first.left() + 1, first.center().y()}))),
              SelectionResult::end);
    EXPECT_EQ(s.boundaries(), B(0, 2));

    // Steps: beyond n gives next and stays at n; below 0 previous and stays at 0.
    s.select(0, n);
    EXPECT_EQ(s.send(SelectionEvent::extendByStep(SelectionEdge::end, true, {})), SelectionResult::next);
    EXPECT_EQ(s.boundaries(), B(0, n));
    EXPECT_EQ(s.send(SelectionEvent::extendByStep(SelectionEdge::start, false, {})), SelectionResult::previous);
    EXPECT_EQ(s.boundaries(), B(0, n));
}

TEST(MathSelection, APointPastEveryUnitOnTheBaseLineEndsTheFormula)
{
    // The superscript does not reach down to the base's centre: a drag there to the right of
    // everything still takes the whole formula.
    Selection s(QStringLiteral("x^2"));
    ASSERT_EQ(s.n(), 2);
    const QRectF base = s.unit(0), script = s.unit(1);
    // Guards the premise of the test. As y grows downwards, this says that the line through the
    // base's centre passes below the superscript and misses it.
    ASSERT_GT(base.center().y(), script.bottom());
    EXPECT_EQ(s.send(SelectionEvent::moveEdge(SelectionEdge::start, Selection::host({base.left() - 5, base.center().y()}))),
              SelectionResult::previous);
    // No unit lies at this height to the right of the base, yet the point is past the right edge
    // of both units, so the end goes to 2 and not to 1.
    EXPECT_EQ(s.send(SelectionEvent::moveEdge(SelectionEdge::end, Selection::host({script.right() + 5, base.center().y()}))),
              SelectionResult::next);
    EXPECT_EQ(s.boundaries(), (std::pair<std::optional<int>, std::optional<int>>(0, 2)));
    // Between the base and the script's right edge, the boundary stays after the base.
    s.send(SelectionEvent::clear());
    // Half a pixel past the base is still left of the script's right edge, so the drag counts as
    // inside the formula and the result is end, not next.
    EXPECT_EQ(s.send(SelectionEvent::moveEdge(SelectionEdge::end, Selection::host({base.right() + 0.5, base.center().y()}))),
              SelectionResult::end);
    EXPECT_EQ(s.box->selectionEnd(), 1);
}

TEST(MathSelection, GeometryHandlesAndListeners)
{
    Selection s(QStringLiteral("x+y"));
    int told = 0;
    // The listener counts its calls, and the id is kept because removal needs it.
    const int id = s.box->addGeometryListener([&told] { ++told; });
    EXPECT_EQ(s.box->value().status, boxes::SelectionStatus::none);
    // Having content means that the formula has units to select, not that something is selected
    // now.
    EXPECT_TRUE(s.box->value().hasContent);

    s.select(1, 2);  // the +
    const boxes::SelectionGeometry& g = s.box->value();
    EXPECT_EQ(g.status, boxes::SelectionStatus::uncollapsed);
    ASSERT_TRUE(g.startSelectionPoint && g.endSelectionPoint);
    const QRectF plus = s.unit(1), y = s.unit(2);
    EXPECT_EQ(g.startSelectionPoint->localPosition, plus.bottomLeft());
    EXPECT_EQ(g.startSelectionPoint->handleType, boxes::SelectionHandleType::left);
    // A boundary is placed at the left of the unit that follows it, so the end at 2 sits at the
    // left of y and not at the right of the plus.
    EXPECT_EQ(g.endSelectionPoint->localPosition, y.bottomLeft());
    EXPECT_EQ(g.endSelectionPoint->handleType, boxes::SelectionHandleType::right);
    // The line height comes from the box's whole height, not from the units selected.
    EXPECT_DOUBLE_EQ(g.startSelectionPoint->lineHeight, 0.9 * s.box->size().height());
    EXPECT_EQ(g.selectionRects.size(), 1);
    EXPECT_GT(told, 0);

    // Start after end: the handles swap. The end past the last unit sits at its right.
    s.send(SelectionEvent::extendInDirection(SelectionEdge::start, boxes::SelectionExtendDirection::forward));
    // Just the start moves, to 3, while the end stays at 2: the boundaries may be in reverse order
    // and are not swapped, only their handle types are.
    EXPECT_EQ(s.boundaries(), (std::pair<std::optional<int>, std::optional<int>>(3, 2)));
    EXPECT_EQ(s.box->value().startSelectionPoint->handleType, boxes::SelectionHandleType::right);
    EXPECT_EQ(s.box->value().startSelectionPoint->localPosition, y.bottomRight());
    EXPECT_EQ(s.box->value().endSelectionPoint->handleType, boxes::SelectionHandleType::left);

    // An unchanged geometry tells no one; a removed listener is not told.
    const int before = told;
    // The start is already at 3, so the event leads to the same geometry as before.
    s.send(SelectionEvent::extendInDirection(SelectionEdge::start, boxes::SelectionExtendDirection::forward));
    EXPECT_EQ(told, before);
    s.box->removeGeometryListener(id);
    // Clearing does change the geometry, so an unchanged count here shows that the removal took
    // effect.
    s.send(SelectionEvent::clear());
    EXPECT_EQ(told, before);
    // The bounding box is the whole box, even with nothing selected.
    EXPECT_EQ(s.box->boundingBoxes(), QList<QRectF>{QRectF(QPointF(0, 0), s.box->size())});
}

TEST(MathSelection, AFormulaOnTwoLinesHighlightsEachLinesBand)
{
    Selection s(QStringLiteral("a+b \\\\ c+d"));
    ASSERT_EQ(s.n(), 6);
    EXPECT_EQ(s.box->unitLines(), (std::vector<int>{0, 0, 0, 1, 1, 1}));
    s.send(SelectionEvent::selectAll());
    const QList<QRectF> rects = s.box->value().selectionRects;
    ASSERT_EQ(rects.size(), 2);
    for (int line = 0; line < 2; ++line) {
        // Starts as a null rectangle, which united() ignores, so the band is the union of just
        // three units: 0 to 2 for the first line and 3 to 5 for the second.
        QRectF band;
        for (int i = 3 * line; i < 3 * line + 3; ++i)
            band = band.united(s.unit(i));
        EXPECT_NEAR(rects[line].top(), band.top(), 1e-9) << line;
        EXPECT_NEAR(rects[line].bottom(), band.bottom(), 1e-9) << line;
        EXPECT_NEAR(rects[line].left(), band.left(), 1e-9) << line;
        EXPECT_NEAR(rects[line].right(), band.right(), 1e-9) << line;
    }
    // The bands may touch but not overlap; the tolerance allows for rounding.
    EXPECT_LT(rects[0].bottom(), rects[1].top() + 1e-9);

    // The highlight is painted under the formula, only while the ends differ.
    auto fills = [&s] {
        orin::testing::RecordingDevice device;
        QPainter canvas(&device);
        s.box->paint(canvas, {});
        canvas.end();
        int highlighted = 0;
        for (const auto& call : device.calls())
            highlighted += call.color == s.box->selectionColor();
        return highlighted;
    };
    // One fill for each of the two lines.
    EXPECT_EQ(fills(), 2);
    s.select(1, 1);
    // A collapsed selection at 1 has boundaries but no extent, so no fill is painted.
    EXPECT_EQ(fills(), 0);
    // A selection within the first line highlights one rectangle over that line's band.
    s.select(0, 2);
    ASSERT_EQ(s.box->value().selectionRects.size(), 1);
    // Units 0 and 1 are selected, so the rectangle stops at the right of the plus and does not run
    // on to b.
    EXPECT_NEAR(s.box->value().selectionRects[0].right(), s.unit(1).right(), 1e-9);
}

TEST(MathSelection, AFormulaWithoutUnitsHasGeometryWithoutContent)
{
    Selection s(QStringLiteral("\\phantom{x}"));
    // A phantom takes up space but gives no units, so the box has a height while n is 0.
    ASSERT_EQ(s.n(), 0);
    EXPECT_GT(s.box->size().height(), 0);
    // The point lies near the box's top left corner, but there is no unit to settle on, so the
    // event reports next.
    EXPECT_EQ(s.send(SelectionEvent::moveEdge(SelectionEdge::end, Selection::host({1, 1}))), SelectionResult::next);
    s.send(SelectionEvent::selectAll());
    const boxes::SelectionGeometry& g = s.box->value();
    EXPECT_FALSE(g.hasContent);
    // Both end points exist after selecting all even though there is no content. With no unit to
    // stand at, they fall back to the bottom left corner of the box.
    ASSERT_TRUE(g.startSelectionPoint);
    EXPECT_EQ(g.startSelectionPoint->localPosition, QPointF(0, s.box->size().height()));
    EXPECT_EQ(g.endSelectionPoint->localPosition, QPointF(0, s.box->size().height()));
    EXPECT_TRUE(g.selectionRects.isEmpty());
    EXPECT_EQ(s.box->getSelectedContent(), std::nullopt);
}

TEST(MathSelection, ANewLayoutClearsTheSelection)
{
    Selection s(QStringLiteral("x+y"));
    s.send(SelectionEvent::selectAll());
    ASSERT_EQ(s.box->value().status, boxes::SelectionStatus::uncollapsed);
    // Copying the element's own context keeps the registrar and the other settings, so the
    // direction is the one thing that differs in the second layout.
    boxes::LayoutContext rtl = s.element->context();
    rtl.textDirection = Qt::RightToLeft;  // a new direction: a new layout
    s.element->layout({}, rtl);
    // The boundaries are indices into the units of one layout, so both are dropped and not carried
    // over to the next.
    EXPECT_EQ(s.boundaries(), (std::pair<std::optional<int>, std::optional<int>>()));
    EXPECT_EQ(s.box->value().status, boxes::SelectionStatus::none);
}

TEST(MathSelection, InAHostEventsUseTheHostsCoordinates)
{
    // Declared before the host, so it outlives the formula that registers with it.
    boxes::testing::RecordingRegistrar registrar;
    boxes::LayoutContext context;
    context.selectionRegistrar = &registrar;
    const boxes::BoxPtr math = Math{.tex = QStringLiteral("x+y"), .textStyle = boxes::TextStyle{.fontSize = 20}}.build();
    boxes::BoxHost host(std::make_shared<boxes::PaddingBox>(math, boxes::EdgeInsets{30, 12, 0, 0}), context);
    host.resize(300, host.heightForWidth(300));
    // Laying out the host registers the formula once, and the padding around it adds no selectable
    // of its own.
    ASSERT_EQ(registrar.selectables.size(), 1);
    boxes::Selectable* formula = registrar.selectables.front();
    // The origin is the padding's left and top insets, 30 and 12, set by the host and not by hand
    // as in the fixture.
    EXPECT_EQ(formula->hostOrigin(), QPointF(30, 12));
    // Less the origin, x = 25 is -5 in the formula, to its left, and x = 35 is 5, inside it. Were
    // the points read as local, both would have a positive x and the first would not report
    // previous.
    EXPECT_EQ(formula->dispatchSelectionEvent(SelectionEvent::selectWord({25, 20})), SelectionResult::previous);
    EXPECT_EQ(formula->dispatchSelectionEvent(SelectionEvent::selectWord({35, 20})), SelectionResult::end);
    EXPECT_EQ(formula->getSelectedContent(), u"x+y");
}
