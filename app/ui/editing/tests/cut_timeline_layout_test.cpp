// The timeline's geometry: rows and lanes, time ⇄ x, and what a point hits.
#include "app/ui/editing/cut_timeline_layout.h"

#include "app/services/promo/recipe/recipe.h"

#include <gtest/gtest.h>
#include <ostream>

using namespace promo;

namespace editing_detail {
// Checks Lay, which turns a recipe and a pixel width into rows, lanes and a time scale, against
// exact numbers. Each test parses JSON into a Recipe, builds a Lay over it and compares what it
// reports, from row heights through time conversion to hits. The hit test builds on the geometry
// of the first two. This printer sits in TimelineHit's own namespace so that gtest finds it by
// argument-dependent lookup and a failed comparison shows id, kind and the part's number.
void PrintTo(const TimelineHit& h, std::ostream* os)
{
    *os << "(" << h.id.toStdString() << ", " << h.kind.toStdString() << ", " << int(h.part) << ")";
}
} // namespace editing_detail

using editing_detail::Lay;
using editing_detail::TimelineHit;
using editing_detail::TimelinePart;

namespace cut_layout_test {

Recipe recipeOf(const char* json) { return Recipe::parse(QByteArray(json)); }

TEST(CutTimelineLayout, RowsLanesAndHeight)
{
    struct Case {
        const char* json;
        int lanes;
        double textY, audioY, height;
    };
    // One transition, even without a time, opens a 30 px row and pushes textY from 30 to 60; each
    // lane then moves audioY by 30. Two audio objects add 52 px, and the entry that is not an
    // object adds none: 90 + 52 + 4 = 146. The first two recipes would come to less than 86, the
    // least height.
    const Case cases[] = {
        {"{}", 0, 30, 30, 86},
        {R"({"duration": 10, "transitions": [{"id": "t", "at": 1, "dur": 1}]})", 0, 60, 60, 86},
        {R"({"duration": 10, "texts": [{"id": "a", "start": 0, "end": 2}, {"id": "b", "start": 1, "end": 3},
             {"id": "c", "start": 2, "end": 4}, {"id": "untimed", "text": "x"}]})", 2, 30, 90, 94},
        {R"({"duration": 10, "transitions": [{"id": "t"}], "texts": [{"id": "a", "start": 0, "end": 2}],
             "audio": [{"id": "m"}, {"id": "v"}, "not an object"]})", 1, 60, 90, 146},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const Recipe r = recipeOf(c.json);
        const Lay lay(r, 820);
        EXPECT_EQ(lay.lanes(), c.lanes);
        EXPECT_EQ(lay.textY(), c.textY);
        EXPECT_EQ(lay.audioY(), c.audioY);
        EXPECT_EQ(lay.height(), c.height);
    }
    const Recipe r = recipeOf(cases[2].json);
    const Lay lay(r, 820);
    // Touching is not overlapping: "c" starts at 2, just when "a" ends, so it takes lane 0 again,
    // while "b" overlaps both and needs lane 1.
    EXPECT_EQ(lay.lane("a"), 0);
    EXPECT_EQ(lay.lane("b"), 1);
    EXPECT_EQ(lay.lane("c"), 0);
}

TEST(CutTimelineLayout, TimeAndXWithoutDurationOrWidth)
{
    const Recipe none = recipeOf("{}");
    const Lay empty(none, 820);
    EXPECT_EQ(empty.pps(), 1600); // 800 px over the least 0.5 s
    for (const double x : {-50.0, 0.0, 10.0, 500.0, 5000.0})
        EXPECT_EQ(empty.tAt(x), 0) << x;

    const Recipe shortOne = recipeOf(R"({"duration": 0.2, "fps": 0})");
    const Lay brief(shortOne, 820);
    EXPECT_EQ(brief.pps(), 1600);
    // (170 - 10) / 1600 = 0.1 s. At x 800 the scale alone gives about 0.49 s, so the result is
    // held to the real duration of 0.2 s, not to the 0.5 s used for the scale.
    EXPECT_DOUBLE_EQ(brief.tAt(170), 0.1);
    EXPECT_DOUBLE_EQ(brief.tAt(800), 0.2);

    const Recipe ten = recipeOf(R"({"duration": 10})");
    const Lay lay(ten, 820);
    EXPECT_EQ(lay.pps(), 80);
    EXPECT_EQ(lay.x(0), 10);
    EXPECT_EQ(lay.x(10), 810);
    EXPECT_EQ(lay.tAt(330), 4);
    EXPECT_EQ(lay.tAt(-100), 0);
    EXPECT_EQ(lay.tAt(2000), 10);

    // With 10 px kept free at each side, these widths leave no room: the scale is 0, every time
    // lands on x 10, and tAt must give 0 instead of dividing by the scale.
    for (const double width : {0.0, 5.0, 20.0}) {
        const Lay narrow(ten, width);
        EXPECT_EQ(narrow.pps(), 0) << width;
        EXPECT_EQ(narrow.tAt(400), 0) << width;
        EXPECT_EQ(narrow.x(7), 10) << width;
    }
}

// Duration 10 s over 820 px: x = 80 t + 10. A transition 8–8.5 s, texts 1–3 s and a
// narrow one 5–5.1 s in lane 0 (y 60–86), one audio track (y 90–112), cut 0 at 2–2.05 s
// (x 170–174) and cut 1 at 2.1–5 s (x 178–410).
TEST(CutTimelineLayout, HitTesting)
{
    const Recipe r = recipeOf(R"({"duration": 10,
        "transitions": [{"id": "t1", "at": 8, "dur": 0.5}],
        "texts": [{"id": "a", "start": 1, "end": 3}, {"id": "n", "start": 5, "end": 5.1}],
        "audio": [{"id": "m", "start": 0}],
        "cuts": [{"from": 2, "to": 2.05}, {"from": 2.1, "to": 5}]})");
    const Lay lay(r, 820);
    // A cut is identified by its place in the recipe's list, written as a string.
    const auto cut = [](const char* id, TimelinePart part) { return TimelineHit{id, "cut", part}; };
    struct Case {
        double x, y;
        TimelineHit hit;
    };
    // Edges reach 6 px inclusive: x 96 is 6 px from text a's start at 90, and 96.1 is already
    // body. The start is tried before the end, so x 176 takes cut 0's start 6 px away over its end
    // 2 px away. Texts come before cuts, even at a cut's edge (416, 70). Transition t1, x 650–690,
    // is widened by 6 px and reports only its body, hence the miss at 643.9.
    const Case cases[] = {
        {176, 10, cut("0", TimelinePart::start)}, // cut 1's start is nearer: the earlier cut wins
        {180, 10, cut("0", TimelinePart::end)},
        {404, 0, cut("1", TimelinePart::end)},
        {300, 25.9, {"", "", TimelinePart::ruler}},
        {300, 26, cut("1", TimelinePart::body)},
        {96, 70, {"a", "text", TimelinePart::start}},
        {96.1, 70, {"a", "text", TimelinePart::body}},
        {88, 58, {"a", "text", TimelinePart::start}}, // grown by 2 px
        {200, 70, {"a", "text", TimelinePart::body}}, // over cut 1's body
        {248, 70, {"a", "text", TimelinePart::end}},
        {251.9, 70, {"a", "text", TimelinePart::end}},
        {300, 70, cut("1", TimelinePart::body)}, // beside the text, over the cut
        {416, 70, {"n", "text", TimelinePart::start}}, // a narrow text: the start edge wins
        {416.1, 70, {"n", "text", TimelinePart::end}},
        {650, 40, {"t1", "tr", TimelinePart::body}},
        {643.9, 40, {"", "", TimelinePart::none}},
        {695.9, 55.9, {"t1", "tr", TimelinePart::body}},
        {500, 100, {"m", "audio", TimelinePart::body}},
        {700, 70, {"", "", TimelinePart::none}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lay.hit({c.x, c.y}), c.hit) << c.x << ", " << c.y;
}

} // namespace cut_layout_test
