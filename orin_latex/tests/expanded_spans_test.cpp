// Nodes read from tokens that macros produced out of source order still have spans inside
// the text that do not end before they start.
#include "orin_latex/orin_latex.h"

#include <gtest/gtest.h>

using namespace orin;

TEST(ExpandedSpans, GroupsOfProducedTokensStayOrdered)
{
    // \makebox puts its width between braces carrying the command's span, so a "{" of the
    // width (offset 10) is closed by a produced "}" that ends at offset 8.
    for (const QString& formula : {QStringLiteral("\\makebox[}{]}"), QStringLiteral("\\makebox[}\\left(]{x}"),
                                  QStringLiteral("\\def\\a{}}\\a{\\a x")}) {
        const ParseResult result = parseLatex(formula);
        const int64_t length = result.source().text().size();
        walkNodes(*result.root(), [&](const MathNode& node, int) {
            EXPECT_LE(0, node.span().start) << formula.toStdString() << " " << node.dump().toStdString();
            EXPECT_LE(node.span().start, node.span().end) << formula.toStdString() << " " << node.dump().toStdString();
            EXPECT_LE(node.span().end, length) << formula.toStdString();
            return true;
        });
    }
}
