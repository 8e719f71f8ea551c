/*
 * Compares two accounts of where a container puts its children: the place where each child is
 * drawn and the offset that the container reports for it. Spy leaves note the point at which they
 * are painted, and a recursive walk over visitChildren sums the reported offsets from the root.
 * Each case wraps spies in one kind of container, which is rendered at width 150 before the walk,
 * so both accounts describe the same layout.
 */
#include "rill_markdown/box_layer.h"
#include "rill_markdown/custom_views/decorations.h"
#include "rill_markdown/custom_views/hanging_item.h"
#include "rill_markdown/custom_views/table.h"

#include <QHash>
#include <QPainter>
#include <functional>
#include <gtest/gtest.h>

using namespace rill;

namespace {

// A leaf that remembers where it was last painted, transforms included.
class PaintSpyBox final : public Box {
public:
    explicit PaintSpyBox(QSizeF size) : _want(size) {}
    // Stays empty until the first paint, so a spy that was not drawn can be told from one drawn at
    // the origin.
    mutable std::optional<QPointF> paintedAt;
    // A parent may move the painter instead of passing a larger offset, so the offset alone is not
    // comparable between containers; mapped through the world transform it is.
    void paint(QPainter& painter, QPointF offset) const override { paintedAt = painter.worldTransform().map(offset); }
    QSizeF dryLayout(const BoxConstraints& c, const LayoutContext&) const override { return c.constrain(_want); }
    double minIntrinsicWidth(double, const LayoutContext&) const override { return _want.width(); }
    double maxIntrinsicWidth(double, const LayoutContext&) const override { return _want.width(); }

protected:
    QSizeF performLayout(const BoxConstraints&, const LayoutContext&) override { return _want; }

private:
    QSizeF _want;
};

// Every descendant's offset from `root`, through `visitChildren`.
QHash<const Box*, QPointF> visitedOffsets(const Box& root)
{
    QHash<const Box*, QPointF> out;
    std::function<void(const Box&, QPointF)> walk = [&](const Box& box, QPointF at) {
        // Reported offsets are relative to the visited box, so the running position is added on
        // the way down: a child at (10, 5) in a parent at (20, 0) is recorded at (30, 5).
        box.visitChildren([&](Box& child, QPointF offset) {
            out.insert(&child, at + offset);
            walk(child, at + offset);
        });
    };
    walk(root, {});
    return out;
}

} // namespace

// The selection and accessibility walks find each box where it is painted.
TEST(ChildOffsets, ContainersListTheirChildrenWhereTheyPaintThem)
{
    struct Case {
        const char* name;
        std::function<BoxPtr(const QList<BoxPtr>& spies)> make;
    };
    const Case cases[] = {
        {"quote", [](const QList<BoxPtr>& s) { return std::make_shared<QuoteBarBox>(s[0], Qt::red); }},
        {"checkbox row", [](const QList<BoxPtr>& s) { return checkboxView(false, s[0], true, CheckboxStyle().resolve()); }},
        {"ordered item", [](const QList<BoxPtr>& s) { return orderedListView(QStringLiteral("12."), std::nullopt, false, s[0]); }},
        {"bullet item", [](const QList<BoxPtr>& s) { return unorderedListView(false, 4, 10, 7, std::nullopt, s[0]); }},
        {"table",
         [](const QList<BoxPtr>& s) {
             // The second row is one cell short, so the table also has to place rows of unequal
             // length.
             return std::make_shared<TableBox>(QList<QList<BoxPtr>>{{s[0], s[1]}, {s[2]}}, QList<std::optional<ThemeColor>>{},
                                               TableBorder{Qt::black, 1}, std::make_shared<CustomTableColumnWidth>());
         }},
        {"scrolled table",
         [](const QList<BoxPtr>& s) {
             auto viewport = std::make_shared<TableViewportBox>(std::make_shared<TableBox>(
                 QList<QList<BoxPtr>>{{s[0], s[1]}, {s[2]}}, QList<std::optional<ThemeColor>>{}, TableBorder{Qt::black, 1},
                 std::make_shared<CustomTableColumnWidth>()));
             // The first row's spies ask for 80 + 90 = 170, more than the 150 given here. This is
             // the width used for rendering later, and the scroll offset is set on a viewport that
             // is already laid out.
             viewport->layout(BoxConstraints::maxWidthOnly(150), {});
             viewport->setScrollOffset(60);
             return viewport;
         }},
        {"paragraph",
         [](const QList<BoxPtr>& s) {
             return std::make_shared<ParagraphBox>(std::make_shared<const TextSpan>(
                 QStringLiteral("text "), std::nullopt,
                 InlineSpans{std::make_shared<const PlaceholderSpan>(s[0]), textSpan(QStringLiteral(" more"))}));
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        QList<std::shared_ptr<PaintSpyBox>> spies;
        QList<BoxPtr> boxes;
        for (int n = 0; n < 3; ++n) {
            // The spies measure 80×18, 90×22 and 100×26, so mixed-up children tend to show as
            // wrong offsets.
            spies.append(std::make_shared<PaintSpyBox>(QSizeF(80 + 10 * n, 18 + 4 * n)));
            boxes.append(spies.back());
        }
        const BoxPtr root = k.make(boxes);
        renderToImage(*root, 150, {}, Qt::white);
        const QHash<const Box*, QPointF> visited = visitedOffsets(*root);
        for (const auto& spy : spies) {
            // Several containers take just the first spy, which leaves the others without a
            // painted position to compare.
            if (!spy->paintedAt)
                continue;
            // Checked before the lookup because QHash::value gives (0, 0) for a missing key, which
            // would match a spy painted at the origin.
            ASSERT_TRUE(visited.contains(spy.get()));
            EXPECT_EQ(visited.value(spy.get()), *spy->paintedAt);
        }
        // Without this, a container that paints nothing would skip all its spies above and pass.
        EXPECT_TRUE(spies[0]->paintedAt.has_value());
    }
}
