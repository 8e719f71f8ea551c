// Boxes and display items: identity of a one-box hbox, maxima that keep NaN, lazily
// translated item trees flattened once, boxes crossing threads, decoration rules and
// deferred ids.
#include "orin_latex/src/layout/box.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using namespace orin;

namespace {

// A unit square whose position is all that varies, so its x and y show directly which shifts were
// applied. Without a colour it counts as uncoloured.
DisplayItem rectItemAt(double x, double y, std::optional<LatexColor> color = std::nullopt)
{
    return DisplayItem{RectItem{x, y, 1, 1}, color, {}};
}

const double kNan = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST(LayoutBox, HboxOfOneBoxIsThatObject)
{
    // The numbers are width, height and depth; after the items come the italic correction and the
    // accent shift.
    const Box b(2, 1, 0.5, {rectItemAt(0, 0)}, 0.25, 0.125);
    // A lone box passes through unchanged, so it keeps its accent shift, which a real row resets
    // to 0.
    const Box same = Box::hbox({b});
    EXPECT_TRUE(same.isSame(b));
    EXPECT_EQ(same.accentShift(), 0.125);

    // Widths add up (2 + 1 = 3), the height is the larger one (3), the italic correction comes
    // from the last box, and the accent shift is dropped.
    const Box pair = Box::hbox({b, Box(1, 3, 0, {}, 0.5, 0.3)});
    EXPECT_FALSE(pair.isSame(b));
    EXPECT_EQ(pair.width(), 3);
    EXPECT_EQ(pair.height(), 3);
    EXPECT_EQ(pair.italic(), 0.5);
    EXPECT_EQ(pair.accentShift(), 0);
    EXPECT_EQ((*pair.items())[0].as<RectItem>()->x, 0);
    EXPECT_EQ(Box::hbox({}).width(), 0);
}

TEST(LayoutBox, MaximaKeepNanAndNeverGoBelowZero)
{
    // Comparisons with NaN are false, so a plain maximum would keep or lose it depending on the
    // argument order. Both orders are tested, here and through the boxes, so that a bad size
    // cannot vanish.
    EXPECT_TRUE(std::isnan(maxKeepingNan(kNan, 1)));
    EXPECT_TRUE(std::isnan(maxKeepingNan(1, kNan)));
    EXPECT_TRUE(std::isnan(Box::hbox({Box(1, kNan, 0), Box(1, 2, 0)}).height()));
    EXPECT_TRUE(std::isnan(Box::hbox({Box(1, 2, 0), Box(1, kNan, 0)}).height()));
    EXPECT_TRUE(std::isnan(Box::vbox({{Box(1, 0, kNan), 0, 0}, {Box(1, 0, 1), 2, 0}}).depth()));

    // The maxima start from 0, so two boxes with negative heights give 0 and not the larger of
    // them, -2.
    const Box negative = Box::hbox({Box(1, -2, -1), Box(1, -3, -4)});
    EXPECT_EQ(negative.height(), 0);
    EXPECT_EQ(negative.depth(), 0);
    // An explicit width replaces the widest entry, even when it is smaller: 2 instead of 5.
    EXPECT_EQ(Box::vbox({{Box(5, 1, 0), 0, 0}}, 2.0).width(), 2);
}

TEST(LayoutBox, NestedBoxesFlattenWithOneTranslationEach)
{
    // Each round puts a new square at 0 and pushes the whole earlier row 1 to the right, so the
    // innermost square ends at x = 2000 and item i lies at x = i.
    const int n = 2000;
    Box b(1, 1, 0, {rectItemAt(0, 0)});
    for (int i = 0; i < n; ++i)
        b = Box::hbox({Box(1, 1, 0, {rectItemAt(0, 0)}), b});
    // The counter is a running total, so only the difference across this call counts.
    const qint64 before = detail::flattenTranslations();
    const ItemsPtr& items = b.items();
    // Shifts are summed on the way down and applied once per item. Moving every item again at each
    // level would take 2000 · 2001 / 2 = 2,001,000 translations instead of 2000.
    EXPECT_EQ(detail::flattenTranslations() - before, n);
    ASSERT_EQ(items->size(), size_t(n + 1));
    for (int i = 0; i <= n; ++i)
        EXPECT_EQ((*items)[size_t(i)].as<RectItem>()->x, i);
    // The second call returns the very same list: the flattened result is kept.
    EXPECT_EQ(b.items().get(), items.get());
    EXPECT_EQ(b.itemCount(), n + 1);
}

TEST(LayoutBox, DeepItemTreesFlattenAndFreeWithoutRecursion)
{
    Box b(1, 1, 0, {rectItemAt(0, 0)});
    // Three wrappers per round make a chain so deep that a function calling itself for each level
    // would exhaust the stack.
    for (int i = 0; i < 300000; ++i)
        b = b.raise(1e-6).island(i).decorate(std::nullopt, LatexColor(0xFF000000u + uint32_t(i)));
    ASSERT_EQ(b.items()->size(), 1u);
    // The outermost island wins (it is applied last), the innermost colour stays.
    EXPECT_EQ(b.items()->front().info.island, 299999);
    EXPECT_EQ(b.items()->front().color, LatexColor(0xFF000000u));
    // Drops the last owner of the whole chain, so the deep release happens here.
    b = Box();
    EXPECT_EQ(b.itemCount(), 0);
}

TEST(LayoutBox, BoxesMadeOnOneThreadAreReadAndFreedOnAnother)
{
    // Tree nodes freed on a thread join that thread's free list; a thread's list is emptied
    // when the thread ends, and nodes reused from it hold their new items.
    const auto make = [](int n) {
        // Each box is a small tree, not yet flattened here. For i = 5 the squares end at (5, -1)
        // and (1, 4): the second is moved right by the first box's width, and both go up by 1.
        std::vector<Box> boxes;
        for (int i = 0; i < n; ++i)
            boxes.push_back(Box::hbox({Box(1, 1, 0, {rectItemAt(i, 0)}), Box(1, 1, 0, {rectItemAt(0, i)})}).raise(1));
        return boxes;
    };
    const auto check = [](const std::vector<Box>& boxes) {
        for (size_t i = 0; i < boxes.size(); ++i) {
            const ItemsPtr& items = boxes[i].items();
            // ASSERT returns from this lambda only, which is why the lambda returns nothing.
            ASSERT_EQ(items->size(), 2u);
            EXPECT_EQ((*items)[0].as<RectItem>()->x, double(i));
            EXPECT_EQ((*items)[1].as<RectItem>()->x, 1);
            EXPECT_EQ((*items)[1].as<RectItem>()->y, double(i) - 1);
        }
    };
    std::vector<Box> fromWorker;
    // Joined at once, so the two threads never touch the boxes at the same time; what is tested is
    // handing them over.
    std::thread([&] { fromWorker = make(6000); }).join();
    check(fromWorker);
    fromWorker.clear();  // freed here, past this thread's cap of kept nodes

    std::vector<Box> fromHere = make(6000);
    check(fromHere);
    std::thread([&] {
        // The worker frees nodes made by the main thread and then builds new boxes, so leftovers
        // of the old items would show up in its check.
        fromHere.clear();
        check(make(3000));
    }).join();
    // The worker has ended by now; this thread must still be able to build correct boxes.
    check(make(3000));
}

TEST(LayoutBox, RaiseWithSizeAndItemsAt)
{
    const Box b(1, 1, 0.5, {rectItemAt(0, 0)});
    // Lowering by 0.25 takes that much from the height (1 to 0.75), adds it to the depth (0.5 to
    // 0.75) and moves the item down, to a larger y.
    const Box lowered = b.raise(-0.25);
    EXPECT_EQ(lowered.height(), 0.75);
    EXPECT_EQ(lowered.depth(), 0.75);
    EXPECT_EQ(lowered.items()->front().as<RectItem>()->y, 0.25);

    const Box sized = b.withSize(2, 3);
    // Only the measures change, so the new box shares the item list instead of copying it. A
    // height left out keeps the old one.
    EXPECT_EQ(sized.items().get(), b.items().get());
    EXPECT_EQ(sized.height(), 3);
    EXPECT_EQ(b.withSize(2).height(), 1);

    EXPECT_EQ(b.itemsAt(2, 1)[0].as<RectItem>()->x, 2);
    EXPECT_EQ(b.itemsAt(0, 0)[0].as<RectItem>()->x, 0);
    EXPECT_EQ(b.toString(), QStringLiteral("Box(w: 1.000, h: 1.000, d: 0.500, 1 items)"));
}

TEST(LayoutBox, DecorationColoursOnlyUncolouredItemsAndNeverImages)
{
    const LatexColor red(0xFFFF0000u), blue(0xFF0000FFu);
    const Box b(3, 1, 0,
                {rectItemAt(0, 0), rectItemAt(1, 0, blue), DisplayItem{ImageItem{false, QStringLiteral("a.png")}, blue, {}}});
    // The inner decoration is applied first. Its red fills the uncoloured square, and the later
    // blue finds nothing left to colour. Classes add up from the inside out.
    const Box decorated = b.decorate(QStringLiteral("a"), red).decorate(QStringLiteral("b"), blue,
                                                                       QStringLiteral("https://x"));
    const ItemVector& items = *decorated.items();
    EXPECT_EQ(items[0].color, red);
    EXPECT_EQ(items[1].color, blue);
    // The image was built with a colour, yet comes out with none.
    EXPECT_FALSE(items[2].color);
    EXPECT_EQ(items[0].info.classes, QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(items[0].info.link, QStringLiteral("https://x"));
    EXPECT_EQ(b.island(3).items()->front().info.island, 3);

    const ItemInfo info;
    // With nothing to add, the class list stays shared with the original and is not copied.
    EXPECT_TRUE(info.wrap(std::nullopt, std::nullopt).classes.isSharedWith(info.classes));
}

TEST(LayoutBox, TranslatedPathsMoveEveryPointAndKeepClosePaths)
{
    // The numbers after each command are x, y pairs, control points before the end point. A shift
    // by (1, -1) must move every pair: QuadTo 1, 1, 2, 2 becomes 2, 0, 3, 1.
    const DisplayItem path{PathItem{{MoveTo{0, 0}, QuadTo{1, 1, 2, 2}, CubicTo{1, 2, 3, 4, 5, 6}, ClosePath{}}, 0.1, false},
                           std::nullopt,
                           {}};
    const DisplayItem translated = path.translate(1, -1);
    const auto& moved = translated.as<PathItem>()->commands;
    EXPECT_EQ(moved[0], PathCommand(MoveTo{1, -1}));
    EXPECT_EQ(moved[1], PathCommand(QuadTo{2, 0, 3, 1}));
    EXPECT_EQ(moved[2], PathCommand(CubicTo{2, 1, 4, 3, 6, 5}));
    EXPECT_EQ(moved[3], PathCommand(ClosePath{}));
    const DisplayItem line{LineItem{0, 0, 1, 1, 0.1, true}, std::nullopt, {}};
    EXPECT_EQ(line.translate(1, 2).as<LineItem>()->y2, 3);
}

TEST(LayoutBox, DeferredIdIsComputedOnceForAllCopies)
{
    int calls = 0;
    ItemInfo info;
    // Returns no id on purpose: an empty answer has to be remembered too. If empty meant "not
    // computed yet", the three reads below would count 3 calls.
    info.id = std::make_shared<const DeferredId>([&calls]() -> std::optional<QString> {
        ++calls;
        return std::nullopt;
    });
    const ItemInfo copy = info.wrap(QStringLiteral("a"), std::nullopt);
    EXPECT_FALSE(info.nodeId());
    EXPECT_FALSE(copy.nodeId());
    EXPECT_FALSE(info.nodeId());
    EXPECT_EQ(calls, 1);
}

TEST(LayoutBox, ReflectedAndFlippedCopies)
{
    const DisplayItem text{TextItem{false, std::nullopt, QStringLiteral("a"), {}, 1, 0, 1, 0.5}, std::nullopt, {}};
    // Sets the flag together with a new x. Text takes a reflection and glyphs take a flip; a
    // reflected glyph keeps its old x of 1, as checked below.
    const DisplayItem reflected = text.withReflected(true, 3);
    EXPECT_TRUE(reflected.as<TextItem>()->reflected);
    EXPECT_EQ(reflected.as<TextItem>()->x, 3);
    const DisplayItem glyph{GlyphItem{nullptr, 5, 1, 0, 1}, std::nullopt, {}};
    EXPECT_TRUE(glyph.withFlip(true, 2).as<GlyphItem>()->flip);
    EXPECT_EQ(glyph.withFlip(true, 2).as<GlyphItem>()->x, 2);
    EXPECT_EQ(glyph.withReflected(true, 2).as<GlyphItem>()->x, 1);
    // A glyph without a font has an advance of 0 and does not dereference the null pointer.
    EXPECT_EQ(glyph.as<GlyphItem>()->advance(), 0);
}
