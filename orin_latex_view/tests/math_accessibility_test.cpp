/*
 * Checks what a formula exposes to assistive technology, both through Qt's accessibility
 * interfaces in a host widget and through the nodes the box itself returns. The formula is one
 * equation named by its spoken text, with its parts as children that carry the speech of their own
 * source. Layout comes before the nodes or rectangles are read, by resizing the host or by a
 * direct layout call.
 */
#include "orin_latex_view/src/math_view.h"

#include "boxes/accessible_node.h"
#include "boxes/box_host.h"
#include "orin_latex/src/output/speech.h"
#include "orin_latex/src/parser/parse_latex.h"
#include "orin_latex/src/parser/parse_result.h"
#include "orin_latex_view/src/render_math.h"

#include <QAccessibleInterface>
#include <gtest/gtest.h>

using namespace orin;

namespace {

boxes::BoxPtr formula(const QString& tex, double size = 20)
{
    return Math{.tex = tex, .textStyle = boxes::TextStyle{.fontSize = size}}.build();
}

} // namespace

TEST(MathAccessibility, AFractionIsOneEquationWithItsPartsAsChildren)
{
    boxes::BoxHost host(formula(QStringLiteral("\\frac{a}{b}")));
    // The height is asked for at the same width, so the host gets the room the formula needs.
    host.resize(200, host.heightForWidth(200));
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&host);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->childCount(), 1);
    QAccessibleInterface* equation = root->child(0);
    EXPECT_EQ(equation->role(), QAccessible::Equation);
    // The expected name comes from the speech function itself, so the test does not depend on its
    // wording; the next check rules out two empty strings agreeing.
    EXPECT_EQ(equation->text(QAccessible::Name), toSpeech(parseLatex(QStringLiteral("\\frac{a}{b}"))));
    EXPECT_FALSE(equation->text(QAccessible::Name).isEmpty());
    // Numerator and denominator are the two parts; the fraction bar gets no child of its own.
    ASSERT_EQ(equation->childCount(), 2);
    QAccessibleInterface* a = equation->child(0);
    QAccessibleInterface* b = equation->child(1);
    EXPECT_EQ(a->text(QAccessible::Name), u"a");
    EXPECT_EQ(b->text(QAccessible::Name), u"b");
    EXPECT_LT(a->rect().bottom(), b->rect().top());  // numerator above denominator
    EXPECT_TRUE(equation->rect().contains(a->rect()));

    // A new size lays the formula out again; its parts keep their interfaces.
    host.setRoot(Math{.tex = QStringLiteral("\\frac{a}{b}"), .textStyle = boxes::TextStyle{.fontSize = 30}}.build(host.root()));
    host.resize(300, host.heightForWidth(300));
    // The pointers taken before the new root are compared, so a client that holds an interface can
    // go on using it when the size goes from 20 to 30.
    EXPECT_EQ(root->child(0), equation);
    EXPECT_EQ(equation->child(0), a);
    EXPECT_EQ(equation->child(1), b);
    EXPECT_TRUE(a->isValid());
}

TEST(MathAccessibility, PartsNestAndSpeakTheirOwnSource)
{
    // No host here: the nodes are read straight from the laid-out box.
    const boxes::BoxPtr box = formula(QStringLiteral("x+\\sqrt{y^2}"));
    box->layout({}, {});
    const std::vector<boxes::AccessibleNode> nodes = box->accessibilityNodes();
    ASSERT_EQ(nodes.size(), 1u);
    const boxes::AccessibleNode& equation = nodes.front();
    EXPECT_EQ(equation.textDirection, Qt::LeftToRight);
    ASSERT_EQ(equation.children.size(), 3u);  // x, +, the root
    EXPECT_EQ(equation.children[0].label, u"x");
    EXPECT_EQ(equation.children[2].label, toSpeech(parseLatex(QStringLiteral("\\sqrt{y^2}"))));
    // Every key is distinct and tells the part's span and depth.
    EXPECT_EQ(equation.children[0].key, u"0:1:0:0");
    EXPECT_NE(equation.children[1].key, equation.children[2].key);

    // A part whose source does not parse on its own still gets spoken.
    const boxes::BoxPtr broken = formula(QStringLiteral("\\left( a \\right)+b"));
    broken->layout({}, {});
    auto* render = dynamic_cast<MathBox&>(*broken).renderMath();
    ASSERT_TRUE(render);
    // Offsets 0 to 5 cover just the five characters of \left, without its delimiter, so the slice
    // is an incomplete construct. It must give the same speech as parsing those characters alone.
    EXPECT_EQ(render->speak(SourceSpan(0, 5)), toSpeech(parseLatex(QStringLiteral("\\left"))));
}

TEST(MathAccessibility, AnEmptyLabelAddsNothing)
{
    const boxes::BoxPtr box = formula(QString());
    box->layout({}, {});
    // There is no node at all, rather than an equation with an empty name.
    EXPECT_TRUE(box->accessibilityNodes().empty());
}
