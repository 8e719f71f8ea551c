// Document commands and environments through parseLatex and the dump.
#include "orin_latex/src/macros/macro_commands.h"
#include "orin_latex/tests/parse_cases.h"

#include <gtest/gtest.h>

using namespace orin;
using namespace orin::parse_cases;

namespace {

// Dump of the marker -NoValue- that stands for an absent optional argument. It is typeset as math,
// so its hyphens appear as minus signs with the bin atom and its letters as single symbols.
const QString kNoValue = "(sym text=\"\u2212\" atom=\"bin\") " + ords("NoValue") + " (sym text=\"\u2212\" atom=\"bin\")";

}  // namespace

// Compares the whole list in order, so adding, removing or moving an entry in the table needs the
// same change here.
TEST(XparseMacros, NamesInOrder)
{
    QStringList names;
    for (const auto& entry : xparseMacros())
        names << entry.first;
    const QStringList expected = {
        "\\NewDocumentCommand", "\\NewExpandableDocumentCommand", "\\RenewDocumentCommand",
        "\\RenewExpandableDocumentCommand", "\\ProvideDocumentCommand", "\\ProvideExpandableDocumentCommand",
        "\\DeclareDocumentCommand", "\\DeclareExpandableDocumentCommand", "\\NewDocumentEnvironment",
        "\\RenewDocumentEnvironment", "\\ProvideDocumentEnvironment", "\\DeclareDocumentEnvironment",
        "\\newenvironment", "\\renewenvironment", "\\provideenvironment", "\\IfValueTF", "\\IfValueT", "\\IfValueF",
        "\\IfNoValueTF", "\\IfNoValueT", "\\IfNoValueF", "\\IfBooleanTF", "\\IfBooleanT", "\\IfBooleanF",
        "\\BooleanTrue", "\\BooleanFalse",
    };
    EXPECT_EQ(names, expected);
}

TEST(XparseMacros, DocumentCommands)
{
    // One mandatory and one optional argument, with a body that shows both: \foo{a}[b] gives
    // [a|b], and without the bracket the marker takes the place of b.
    const QString mo = "\\NewDocumentCommand\\foo{m o}{[#1|#2]}";
    // Embellishments are numbered by the specification and not by the input: e{^_} makes \foo_b^a
    // give a as #1 and b as #2. Delimiters nest, so d() reads (a(b)c) up to the outer parenthesis.
    // Redefining an existing command with New, or a missing one with Renew, only warns and the new
    // body is used, whereas Provide keeps what exists. A bad specification is reported at the
    // defining command, whose 19 characters give [0, 19); the missing r argument is reported at
    // the use, 32 characters in.
    check({
        {"optional given", mo + "\\foo{a}[b]", {"(sym text=\"[\" atom=\"open\") " + sym("a") + " (sym text=\"|\" atom=\"ord\") " + sym("b")},
         {}},
        {"optional absent", mo + "\\foo{a}", {"(sym text=\"|\" atom=\"ord\") " + kNoValue}, {}},
        {"value test", "\\NewDocumentCommand\\foo{m o}{\\IfValueTF{#2}{y}{n}}\\foo{a}\\foo{a}[b]", {"(row " + ords("ny") + ")"},
         {}},
        {"star", "\\NewDocumentCommand\\foo{s m}{\\IfBooleanTF{#1}{S}{N}#2}\\foo*{x}\\foo {x}", {"(row " + ords("SxNx") + ")"},
         {}},
        {"default", "\\NewDocumentCommand\\foo{O{dflt} m}{#1,#2}\\foo{x}", {ords("dflt")}, {}},
        {"delimited", "\\NewDocumentCommand\\foo{d()}{#1}\\foo(a(b)c)", {sym("a") + " (sym text=\"(\" atom=\"open\") " + sym("b")},
         {}},
        {"delimited absent", "\\NewDocumentCommand\\foo{d()}{#1}\\foo x", {kNoValue + " " + sym("x")}, {}},
        {"required delimited", "\\NewDocumentCommand\\foo{r<>}{#1}\\foo x", {kNoValue},
         {"error missingArgument at [32, 36): Failed to find required argument starting with '<' for \\foo"}},
        {"embellishments", "\\NewDocumentCommand\\foo{e{^_}}{(#1)(#2)}\\foo_b^a",
         {"(sym text=\"(\" atom=\"open\") " + sym("a") + " (sym text=\")\" atom=\"close\") (sym text=\"(\" atom=\"open\") " + sym("b")},
         {}},
        {"verbatim", "\\NewDocumentCommand\\foo{v}{#1}\\foo|a\\b c|", {"(row " + sym("a") + " (sym text=\"\\\\\" atom=\"ord\") " + ords("bc")},
         {}},
        {"ignored processors", "\\NewDocumentCommand\\foo{+>{\\x}m}{#1}\\foo{y}", {"(row " + sym("y") + ")"}, {}},
        {"unknown type", "\\NewDocumentCommand\\foo{mq}{}", {"(row)"},
         {"error invalidArgumentSpec at [0, 19): Unknown argument type 'q'"}},
        {"too many", "\\NewDocumentCommand\\foo{mmmmmmmmmm}{}", {"(row)"},
         {"error invalidArgumentSpec at [0, 19): More than 9 arguments"}},
        {"redefinition", "\\NewDocumentCommand\\frac{m}{x}\\frac{a}", {"(row " + sym("x") + ")"},
         {"warning redefinition at [0, 19): \\NewDocumentCommand: command \\frac already defined"}},
        {"provide keeps", "\\ProvideDocumentCommand\\frac{m}{x}\\frac12", {"(frac"}, {}},
        {"renew of nothing", "\\RenewDocumentCommand\\nosuch{}{x}\\nosuch", {"(row " + sym("x") + ")"},
         {"warning redefinition at [0, 21): \\RenewDocumentCommand: command \\nosuch is not defined"}},
        {"no name", "\\NewDocumentCommand{x}{m}{y}", {"(row)"},
         {"error invalidDefinition at [0, 19): \\NewDocumentCommand's first argument must be a macro name"}},
        {"local to a group", "{\\NewDocumentCommand\\qqq{}{x}}\\qqq y", {"(error code=\"undefinedControlSequence\""},
         {"error undefinedControlSequence at [30, 34): Undefined control sequence: \\qqq (did you mean \\qq?)"}},
    });
}

TEST(XparseMacros, Environments)
{
    // In [1][d] the environment takes one argument that is optional with default d, so \begin{bx}x
    // gives (dx) and \begin{bx}[e]x puts e in its place. The doubled "(row (row" shows that the
    // environment's content forms a row of its own. A document environment may use its argument in
    // the end code too: <#1 and #1> around x with the argument a give the letters axa. As with
    // commands, an existing name draws a warning, while a count that is not a number is an error.
    check({
        {"newenvironment", "\\newenvironment{bx}[1][d]{(#1}{)}\\begin{bx}x\\end{bx}",
         {"(row (row (sym text=\"(\" atom=\"open\") " + sym("d") + " " + sym("x") + " (sym text=\")\" atom=\"close\")))"}, {}},
        {"newenvironment with an argument", "\\newenvironment{bx}[1][d]{(#1}{)}\\begin{bx}[e]x\\end{bx}", {sym("e") + " " + sym("x")},
         {}},
        {"other environments still reach the parser", "\\newenvironment{bx}{}{}\\begin{matrix}a\\end{matrix}",
         {"(array env=\"matrix\""}, {}},
        {"document environment", "\\NewDocumentEnvironment{env}{m}{<#1}{#1>}\\begin{env}{a}x\\end{env}",
         {"(row (row (sym text=\"<\" atom=\"rel\") " + ords("axa") + " (sym text=\">\" atom=\"rel\")))"}, {}},
        {"bad count", "\\newenvironment{e}[x]{}{}", {"(row)"},
         {"error invalidDefinition at [0, 15): Invalid number of arguments"}},
        {"environment exists", "\\newenvironment{matrix}{}{}", {"(row)"},
         {"warning redefinition at [0, 15): \\newenvironment: environment matrix already defined"}},
    });
}
