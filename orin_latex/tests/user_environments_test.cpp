/*
 * Exercises environments that a formula defines for itself with \newcases and \newgathered. Some
 * tests compare the expanded source with the array or gathered text that should take the
 * environment's place; others run the whole parse and look for pieces of the tree dump. The shared
 * constants hold one cases definition and the opening and closing text it turns into, so an
 * expected result built on them is kArray, the rows and, once the environment is finished, kClose.
 * The last test covers the helper that strips spaces from the ends of a token list.
 */
#include "orin_latex/orin_latex.h"
#include "orin_latex/src/macros/extensions/extensions.h"
#include "orin_latex/tests/package_expansion.h"
#include "orin_latex/tests/parse_cases.h"

#include "testing/base/qt_printers.h"

#include <gtest/gtest.h>

using namespace orin;
using namespace orin::package_expansion;

namespace {

// The groups are the name, the text between the columns, a template for each of the two columns,
// and the left and right delimiters. The first template puts its cell between dollar signs, so
// that cell stays math; the second has none, so its cells come out inside \text.
const QString kCases = QStringLiteral("\\newcases{mycases}{\\quad}{$\\m@th{##}$\\hfil}{{##}\\hfil}{\\lbrace}{.}");
// The \quad separator moves into the column specification as text, and the empty @{} at both ends
// remove the array's outer padding. A template that ends in \hfil gives an l column; one with
// \hfil on both sides gives c.
const QString kArray = QStringLiteral("\\left\\lbrace\\begin{array}{@{}l@{\\text{\\quad}}l@{}}");
const QString kClose = QStringLiteral("\\end{array}\\right.");

}  // namespace

TEST(UserEnvironments, CasesRowsBecomeAnArray)
{
    expectExpansions({
        {"two rows", kCases + "\\begin{mycases} 1 & x>0 \\\\ 0 & \\text{else} \\end{mycases}",
         kArray + "{{ 1 }}&\\text{{x>0}}\\\\{{ 0 }}&\\text{{\\text{else}}}" + kClose},
        {"row without & and braced &", kCases + "\\begin{mycases}a\\\\{b&c}\\end{mycases}",
         kArray + "{{ a }}\\\\{{ {b&c} }}" + kClose},
        {"trailing row break", kCases + "\\begin{mycases} a \\\\ b \\\\ \\end{mycases}",
         kArray + "{{ a }}\\\\{{ b }}" + kClose},
        {"separator keeps star and spacing", kCases + "\\begin{mycases}a\\\\*[2pt]b\\end{mycases}",
         kArray + "{{ a }}\\\\*[2pt]{{ b }}" + kClose},
        {"nested", kCases + "\\begin{mycases}\\begin{mycases}a\\\\b\\end{mycases}\\end{mycases}",
         kArray + "{{ \\begin{mycases}a\\\\b\\end{mycases} }}" + kClose},
        {"unfinished", kCases + "\\begin{mycases} a & b", kArray + "{{ a }}&\\text{{b}}"},
        {"other environments pass", kCases + "\\begin{pmatrix}", "\\begin{pmatrix}"},
        {"plain and centred columns", "\\newcases{pc}{,}{x}{\\hfil#\\hfil}{(}{}\\begin{pc}a&b\\end{pc}",
         "\\left(\\begin{array}{@{}l@{\\text{,}}c@{}}a&\\text{b}\\end{array}\\right."},
        {"no name", "\\newcases{}{a}{b}{c}{d}{e}x", "x"},
    });
}

TEST(UserEnvironments, GatheredKindsAndLineTexts)
{
    // Which of the two line templates stretch decides the environment: both give gathered, only
    // the right one gives lgathered, and only the left one gives rgathered. Other text in the left
    // template is repeated on every line, so A appears twice for a and b, while the last group, Z,
    // is added once after the end.
    expectExpansions({
        {"gathered drops the position", "\\newgathered{g}{\\hfil}{\\hfil}{}\\begin{g}[t] a \\\\ b \\end{g}",
         "\\begin{gathered} a \\\\ b \\end{gathered}"},
        {"lgathered keeps it", "\\newgathered{g}{}{\\hfil}{}\\begin{g}[t] a \\\\ b \\end{g}",
         "\\begin{lgathered}[t] a \\\\ b \\end{lgathered}"},
        {"rgathered", "\\newgathered{g}{\\hfil}{}{}\\begin{g}a\\end{g}", "\\begin{rgathered}a\\end{rgathered}"},
        {"line texts", "\\newgathered{g}{A\\hfill}{\\hss}{Z}\\begin{g}a\\\\b\\end{g}",
         "\\begin{gathered}\\text{A}a\\\\\\text{A}b\\end{gathered}Z"},
    });
}

TEST(UserEnvironments, ParsedAsArraysAndFollowGroups)
{
    using namespace orin::parse_cases;
    const ParseResult cases = parseLatex(kCases + "\\begin{mycases} 1 & x \\\\ 0 & y \\end{mycases}");
    const QString dump = cases.root()->dump();
    EXPECT_TRUE(cases.diagnostics().isEmpty());
    EXPECT_TRUE(dump.contains(QStringLiteral("(leftright "))) << dump.toStdString();
    EXPECT_TRUE(dump.contains(QStringLiteral("(array env=\"array\""))) << dump.toStdString();
    // The input has two rows, and the array must show exactly that many.
    EXPECT_EQ(dump.count(QStringLiteral("(tr ")), 2) << dump.toStdString();

    check({
        {"pmatrix still reaches the parser", kCases + "\\begin{pmatrix}a&b\\end{pmatrix}",
         {"(array env=\"pmatrix\""}, {}},
    });
    // The definition sits inside a group and ends with it, so using mycases afterwards has to be
    // reported.
    const ParseResult gone = parseLatex("{" + kCases + "}\\begin{mycases}a\\end{mycases}");
    EXPECT_FALSE(gone.diagnostics().isEmpty());
}

TEST(UserEnvironments, DocumentEnvironmentsInEitherOrder)
{
    const QString box = QStringLiteral("\\newenvironment{box}{[}{]}");
    const QString gathered = QStringLiteral("\\newgathered{g}{\\hfil}{\\hfil}{}");
    const QString uses =
        QStringLiteral("\\begin{box}x\\end{box}\\begin{mycases}a&b\\end{mycases}\\begin{g}c\\end{g}");
    // Whichever kind of definition comes last must leave the environments defined before it
    // working, hence the same uses are run after each order.
    const std::pair<const char*, QString> orders[] = {
        {"document environment first", box + kCases + gathered},
        {"cases first", kCases + gathered + box},
        {"alternating", kCases + box + gathered},
    };
    for (const auto& [name, definitions] : orders) {
        const ParseResult r = parseLatex(definitions + uses);
        const QString dump = r.root()->dump();
        // The message is built only when the expectation fails, that is when the list is not
        // empty, so first() has an entry to return.
        EXPECT_TRUE(r.diagnostics().isEmpty()) << name << ": " << r.diagnostics().first().toString().toStdString();
        EXPECT_TRUE(dump.contains(QStringLiteral("text=\"[\""))) << name << ": " << dump.toStdString();
        EXPECT_TRUE(dump.contains(QStringLiteral("(array env=\"array\""))) << name << ": " << dump.toStdString();
        EXPECT_TRUE(dump.contains(QStringLiteral("(array env=\"gathered\""))) << name << ": " << dump.toStdString();
    }
}

TEST(UserEnvironments, TrimmedDropsSpacesAtTheEnds)
{
    EXPECT_TRUE(trimmed({}).isEmpty());
    // Four tokens go in: brace, space, brace, space. Only the last is dropped, since the space
    // between the braces is not at an end.
    EXPECT_TRUE(trimmed(tokenize(QStringLiteral("{ } "))).size() == 3);
    EXPECT_TRUE(trimmed(TokenList{Token(TokenKind::space, QStringLiteral(" "))}).isEmpty());
    const TokenList inner = tokenize(QStringLiteral("a b"));
    EXPECT_EQ(trimmed(inner), inner);
}
