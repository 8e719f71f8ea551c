#include "orin_latex_view/src/math_view.h"
#include "orin_latex/src/parser/parse_result.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace orin;

namespace {

// What the error builder shows: a fixed-size box.
class SourceStandInBox final : public boxes::Box {
public:
    void paint(QPainter& painter, QPointF offset) const override { painter.fillRect(QRectF(offset, size()), Qt::black); }

protected:
    QSizeF performLayout(const boxes::BoxConstraints&, const boxes::LayoutContext&) override { return {30, 12}; }
};

} // namespace

TEST(Math, StandInShowsTheErrorBuilderAndKeepsItsParse)
{
    QList<const ParseResult*> built;
    Math math{.tex = QStringLiteral("x^1^2"), .errorBuilder = [&built](const ParseResult& r) {
                  built.append(&r);
                  return std::make_shared<SourceStandInBox>();
              }};
    const boxes::BoxPtr first = math.build();
    auto* box = dynamic_cast<MathBox*>(first.get());
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->result()->hasErrors());
    EXPECT_NE(dynamic_cast<SourceStandInBox*>(box->shown().get()), nullptr);
    first->layout(boxes::BoxConstraints::maxWidthOnly(200), {});
    EXPECT_EQ(first->size(), QSizeF(30, 12));

    Math plain = math;
    plain.tex = QStringLiteral("x");
    const boxes::BoxPtr other = plain.build();
    auto* plainBox = dynamic_cast<MathBox*>(other.get());
    ASSERT_NE(plainBox, nullptr);
    EXPECT_FALSE(plainBox->result()->hasErrors());
    EXPECT_NE(dynamic_cast<SourceStandInBox*>(plainBox->shown().get()), nullptr);

    // An unchanged rebuild keeps the box and its parse result; a new source parses anew.
    const auto result = box->result();
    math.textStyle.fontSize = 20;
    EXPECT_EQ(math.build(first), first);
    EXPECT_EQ(box->result(), result);
    EXPECT_EQ(box->textStyle().fontSize, 20);
    ASSERT_EQ(built.size(), 3);
    EXPECT_EQ(built.back(), result.get());
    EXPECT_NE(plain.build(first), first);
}
