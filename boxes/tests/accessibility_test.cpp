/*
 * Checks what a `BoxHost` exposes through Qt's accessibility interfaces, with a probe box in a
 * padding whose nodes the test supplies. The node tree is built afresh for each step, altered, and
 * handed to the probe, after which the interfaces fetched at the start are asked again. The steps
 * share one host and those held pointers, so each relies on the state the one before it left.
 */
#include "boxes/box_host.h"
#include "boxes/padding_box.h"

#include "boxes/tests/probe_box.h"

#include <QAccessibleInterface>
#include <gtest/gtest.h>

using namespace boxes;
using namespace boxes::testing;

namespace {

std::vector<AccessibleNode> fractionNodes()
{
    AccessibleNode formula{.key = QStringLiteral("f"), .role = QAccessible::Equation, .label = QStringLiteral("a over b"),
                           .rect = QRectF(0, 0, 100, 40)};
    formula.children = {
        {.key = QStringLiteral("a"), .role = QAccessible::StaticText, .label = QStringLiteral("a"), .rect = QRectF(10, 0, 20, 15)},
        {.key = QStringLiteral("b"), .role = QAccessible::StaticText, .label = QStringLiteral("b"), .rect = QRectF(10, 20, 20, 15)},
    };
    return {formula};
}

} // namespace

TEST(Accessibility, HostExposesTheNodesOfItsBoxes)
{
    auto probe = std::make_shared<ProbeBox>(QSizeF(100, 40));
    probe->nodes = fractionNodes();
    BoxHost host(std::make_shared<PaddingBox>(probe, EdgeInsets{5, 8, 0, 0}));
    host.move(30, 40);
    host.resize(200, host.heightForWidth(200));
    // Interfaces answer in screen coordinates, so every expected rectangle is counted from here;
    // taken after the move, which changes it.
    const QPoint origin = host.mapToGlobal(QPoint(0, 0));

    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&host);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->childCount(), 1);
    QAccessibleInterface* formula = root->child(0);
    ASSERT_NE(formula, nullptr);
    EXPECT_EQ(formula->role(), QAccessible::Equation);
    EXPECT_EQ(formula->text(QAccessible::Name), u"a over b");
    EXPECT_EQ(formula->rect(), QRect(origin + QPoint(5, 8), QSize(100, 40)));
    EXPECT_EQ(formula->parent(), root);
    ASSERT_EQ(formula->childCount(), 2);
    QAccessibleInterface* a = formula->child(0);
    QAccessibleInterface* b = formula->child(1);
    EXPECT_EQ(a->text(QAccessible::Name), u"a");
    EXPECT_EQ(b->text(QAccessible::Name), u"b");
    // The padding adds to the node's own offset: 5 + 10 = 15 across and 8 + 0 = 8 down; for `b`, 8
    // + 20 = 28 down.
    EXPECT_EQ(a->rect(), QRect(origin + QPoint(15, 8), QSize(20, 15)));
    EXPECT_EQ(b->rect(), QRect(origin + QPoint(15, 28), QSize(20, 15)));
    EXPECT_EQ(b->parent(), formula);
    EXPECT_EQ(formula->indexOfChild(b), 1);
    // The point (20, 10) lies within `a` as well, yet the root answers with its direct child.
    EXPECT_EQ(root->childAt(origin.x() + 20, origin.y() + 10), formula);

    // An update with the same keys keeps the interfaces and shows the new labels.
    auto renamed = fractionNodes();
    renamed[0].children[0].label = QStringLiteral("alpha");
    probe->setNodes(renamed);
    EXPECT_EQ(root->child(0), formula);
    EXPECT_EQ(formula->child(0), a);
    EXPECT_EQ(a->text(QAccessible::Name), u"alpha");

    // A host that scrolls itself puts the nodes where they stand on the screen.
    host.setScrollsItself(true);
    // Lower than the 48 of the content (40 and the padding's 8), which leaves room to scroll by
    // 10.
    host.resize(200, 30);
    host.setScrollTop(10);
    ASSERT_EQ(host.scrollTop(), 10);
    // The top comes out at -2, above the host's edge: the rectangle is moved whole, not clipped.
    EXPECT_EQ(formula->rect(), QRect(origin + QPoint(5, 8 - 10), QSize(100, 40)));
    host.setScrollsItself(false);

    // A container hiding its descendants exposes none; the hidden node's interface is invalid.
    auto hiding = fractionNodes();
    hiding[0].hidesDescendants = true;
    probe->setNodes(hiding);
    EXPECT_EQ(formula->childCount(), 0);
    EXPECT_EQ(root->child(0), formula);
    EXPECT_FALSE(a->isValid());
    EXPECT_TRUE(a->text(QAccessible::Name).isEmpty());

    // The box gone: the interface held from before answers as invalid.
    host.setRoot(std::make_shared<ProbeBox>());
    // The test's own pointer would otherwise keep the box alive after the host changed its root.
    probe.reset();
    EXPECT_EQ(root->childCount(), 0);
    EXPECT_FALSE(formula->isValid());
    EXPECT_EQ(formula->child(0), nullptr);
    EXPECT_TRUE(formula->rect().isNull());
}
