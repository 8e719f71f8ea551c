// The TeX macro language through parseLatex: the built-in tables and their order,
// definitions, conditionals, expansion control, primitives, registers and counters.
#include "orin_latex/src/macros/builtin_macros.h"
#include "orin_latex/src/macros/macro_commands.h"
#include "orin_latex/src/macros/math_char.h"
#include "orin_latex/tests/parse_cases.h"

#include <gtest/gtest.h>

#include <functional>

using namespace orin;
using namespace orin::parse_cases;

namespace {

// Builds the expected dump of a plain row of ordinary symbols. The closing parenthesis matters: a
// case that expects row("ab") fails if a further node follows inside that row.
QString row(const char* chars) { return "(row " + ords(chars) + ")"; }

// The built-in names that come after the tex, xparse and math-code tables. The list is compared as
// a sequence, so a new name has to be entered at its place in the merged order, and the totals 177
// and, for a TokenMacro, 136 in the test below change with it.
const QStringList kOwnNames = {
    "\\def", "\\gdef", "\\edef", "\\xdef", "\\global", "\\show", "\\message", "\\errmessage", "\\let", "\\futurelet",
    "\\newcommand", "\\renewcommand", "\\providecommand", "\\DeclareRobustCommand", "\\DeclareMathOperator",
    "\\DeclarePairedDelimiter", "\\DeclarePairedDelimiterX", "\\DeclarePairedDelimiterXPP", "\\delimsize",
    "\\expandafter", "\\noexpand", "\\@ifstar", "\\@ifnextchar", "\\@firstoftwo", "\\@secondoftwo", "\\TextOrMath",
    "\\char", "~", "\\iff", "\\caption", "\\centering", "\\raggedright", "\\raggedleft", "\\arraybackslash",
    "\\textsuperscript", "\\textsubscript", "\\vfill", "\\implies", "\\impliedby", "\\thinspace", "\\medspace",
    "\\thickspace", "\\negthinspace", "\\mathstrut", "\\strut", "\\hdots", "\\dotsb", "\\dotsm", "\\dotsi", "\\dotsc",
    "\\dotso", "\\dotsx", "\\dots", "\\DOTSB", "\\DOTSI", "\\DOTSX", "\\bmod", "\\pod", "\\pmod", "\\mod", "\\argmax",
    "\\argmin", "\\plim", "\\injlim", "\\projlim", "\\varlimsup", "\\varliminf", "\\varinjlim", "\\varprojlim",
    "\\TeX", "\\LaTeX", "\\KaTeX", "\\bra", "\\ket", "\\braket", "\\Bra", "\\Ket", "\\Braket", "\\set", "\\Set",
    "\\ensuremath", "\\protect", "\\makeatletter", "\\makeatother", "\\LaTeXe", "\\BibTeX", "\\pageref", "\\xspace",
    "\\sp", "\\sb", "\\Tiny", "\\fontsize", "\\selectfont", "\\fontfamily", "\\fontseries", "\\fontshape", "\\usefont",
    "\\fontencoding", "\\mathversion", "\\makebox", "\\framebox", "\\parbox", "\\extracolsep", "\\newcolumntype",
    "\\smallskip", "\\medskip", "\\bigskip", "\\openup", "\\hidewidth", "\\oldstyle", "\\slash", "\\buildrel",
    "\\crcr", "\\bgroup", "\\egroup", "\\textcopyright", "\\registered", "\\Rule", "\\angln", "\\tmspace", "\\blue",
    "\\orange", "\\pink", "\\red", "\\green", "\\purple", "\\gray", "\\blueA", "\\blueB", "\\blueC", "\\blueD",
    "\\blueE", "\\tealA", "\\tealB", "\\tealC", "\\tealD", "\\tealE", "\\greenA", "\\greenB", "\\greenC", "\\greenD",
    "\\greenE", "\\goldA", "\\goldB", "\\goldC", "\\goldD", "\\goldE", "\\redA", "\\redB", "\\redC", "\\redD",
    "\\redE", "\\maroonA", "\\maroonB", "\\maroonC", "\\maroonD", "\\maroonE", "\\purpleA", "\\purpleB", "\\purpleC",
    "\\purpleD", "\\purpleE", "\\mintA", "\\mintB", "\\mintC", "\\grayA", "\\grayB", "\\grayC", "\\grayD", "\\grayE",
    "\\grayF", "\\grayG", "\\grayH", "\\grayI", "\\kaBlue", "\\kaGreen", "\\providecolor",
};

}  // namespace

// Pins the order of the TeX primitives as well as their names, and requires the merged built-in
// list to begin with the same definitions.
TEST(TexMacros, NamesInOrderAndKeptByTheBuiltins)
{
    const QStringList expected = {
        "\\fi", "\\else", "\\or", "\\ifcase", "\\iftrue", "\\iffalse", "\\ifnum", "\\ifdim", "\\ifodd", "\\ifmmode",
        "\\ifhmode", "\\ifvmode", "\\ifinner", "\\ifvoid", "\\ifx", "\\if", "\\ifcat", "\\ifdefined", "\\ifcsname",
        "\\unless", "\\newif", "\\csname", "\\endcsname", "\\string", "\\detokenize", "\\unexpanded", "\\number",
        "\\romannumeral", "\\the", "\\showthe", "\\uppercase", "\\lowercase", "\\MakeUppercase", "\\MakeLowercase",
        "\\long", "\\outer", "\\protected", "\\afterassignment", "\\aftergroup", "\\ignorespaces", "\\catcode",
        "\\mathcode", "\\lccode", "\\uccode", "\\sfcode", "\\delcode", "\\newcount", "\\newdimen", "\\newskip",
        "\\newmuskip", "\\newtoks", "\\newlength", "\\countdef", "\\dimendef", "\\skipdef", "\\muskipdef", "\\toksdef",
        "\\chardef", "\\mathchardef", "\\advance", "\\multiply", "\\divide", "\\setlength", "\\addtolength",
        "\\settowidth", "\\settoheight", "\\settodepth", "\\settototalheight", "\\stretch", "\\@plus", "\\@minus",
        "\\newcounter", "\\setcounter", "\\addtocounter", "\\stepcounter", "\\refstepcounter", "\\value", "\\arabic",
        "\\roman", "\\Roman", "\\alph", "\\Alph", "\\fnsymbol", "\\numberwithin", "\\theequation", "\\thepage",
        "\\thepart", "\\thechapter", "\\thesection", "\\thesubsection", "\\thesubsubsection", "\\theparagraph",
        "\\thesubparagraph", "\\thefigure", "\\thetable", "\\thefootnote", "\\thempfootnote", "\\theenumi",
        "\\theenumii", "\\theenumiii", "\\theenumiv", "\\loop", "\\iterate", "\\repeat", "\\mathpalette",
    };
    QStringList names;
    for (const auto& entry : texMacros())
        names << entry.first;
    EXPECT_EQ(names, expected);
    ASSERT_GE(builtinMacroEntries().size(), texMacros().size());
    for (qsizetype i = 0; i < texMacros().size(); ++i) {
        EXPECT_EQ(builtinMacroEntries().at(i).first, texMacros().at(i).first);
        // Definitions are compared as pointers, so the merged list must share the very object of
        // the TeX table; an equal copy would fail here.
        EXPECT_EQ(builtinMacroEntries().at(i).second, texMacros().at(i).second) << texMacros().at(i).first.toStdString();
    }
    // \repeat shares its definition with \fi, so the \ifnum left open in a \loop body is closed by
    // \repeat.
    EXPECT_EQ(*texMacros().find(u"\\repeat"), *texMacros().find(u"\\fi"));
    EXPECT_NE(*texMacros().find(u"\\else"), *texMacros().find(u"\\or"));
}

TEST(BuiltinMacros, OwnNamesFollowTheMergedTablesInOrder)
{
    // Index of the first own name. The sum is right only while the merged list holds one entry for
    // each table entry; a name dropped there would shift the own names and fail the list
    // comparison.
    const qsizetype first = texMacros().size() + xparseMacros().size() + mathCharMacros()->size();
    QStringList own;
    int tokenMacros = 0;
    int letCharacters = 0;
    for (qsizetype i = first; i < builtinMacroEntries().size(); ++i) {
        const auto& [name, definition] = builtinMacroEntries().at(i);
        own << name;
        // Definitions of other classes give a null cast and stay uncounted. has_value() adds 0 or
        // 1, so the second total counts the token macros that stand for a character.
        if (const auto* macro = dynamic_cast<const TokenMacro*>(definition.get())) {
            ++tokenMacros;
            letCharacters += macro->letChar().has_value();
        }
    }
    EXPECT_EQ(kOwnNames.size(), 177);
    EXPECT_EQ(own, kOwnNames);
    EXPECT_EQ(tokenMacros, 136);
    EXPECT_EQ(letCharacters, 2);
    EXPECT_EQ(builtinMacroNames().first(), "\\fi");
    // texMacros, then xparseMacros, then the math-code commands, then the own names.
    for (qsizetype i = 0; i < xparseMacros().size(); ++i)
        EXPECT_EQ(builtinMacroEntries().at(texMacros().size() + i).first, xparseMacros().at(i).first);
    // This stretch is checked for membership in the math-code map; the order of the commands among
    // themselves is not pinned.
    for (qsizetype i = texMacros().size() + xparseMacros().size(); i < first; ++i)
        EXPECT_TRUE(mathCharMacros()->contains(builtinMacroEntries().at(i).first));
    EXPECT_EQ(builtinMacroEntries().size(), first + 177);
    // The map has one slot per name while the list would keep a repeated one, so equal sizes mean
    // that no name occurs twice across the tables.
    EXPECT_EQ(builtinMacros()->size(), builtinMacroEntries().size());
}

TEST(BuiltinMacros, TokenBodies)
{
    // A case is a label, the source, pieces looked for in the dump and the expected diagnostics; a
    // piece may stop in mid-node, as "(color color=#df0030" does. In the loop case \n goes through
    // 1, 2 and 3 with an x for each; at 4 the test \n<4 fails and the loop ends, which gives xxx.
    check({
        {"first and second of two", "\\@firstoftwo{a}{b}\\@secondoftwo{c}{d}", {row("ad")}, {}},
        {"caption drops the short form", "\\caption[s]{x}", {"(textgroup cmd=\"\\\\text\" (row braced (text text=\"x\")))"}, {}},
        {"buildrel", "\\buildrel a\\over b", {"(class atom=\"rel\"", "limits=\"limits\" cmd=\"\\\\mathop\"", sym("a"), sym("b")}, {}},
        {"colour", "\\red{x}", {"(color color=#df0030"}, {}},
        {"bgroup", "\\bgroup x\\egroup", {"(row (row braced " + sym("x") + "))"}, {}},
        {"pageref", "\\pageref{sec}", {"(font font=\"textbf\"", "(text text=\"??\")"}, {}},
        {"loop", "\\newcount\\n \\loop\\advance\\n1 \\ifnum\\n<4 x\\repeat", {row("xxx")}, {}},
    });
    // \iftrue keeps the loop going until the expansion limit stops it. The comparison covers the
    // tail of the dump, so the number of x symbols produced before the stop is left open.
    const Parsed endless = parse("\\loop x\\iftrue\\repeat");
    EXPECT_TRUE(endless.dump.endsWith("(error code=\"maxExpand\" raw=\"\"))")) << endless.dump.toStdString();
}

// Definitions take effect in reading order, and the output tells which meaning was caught.
// \edef\a{\b} and \let\a\b keep what \b meant at that moment, while a name held back by \noexpand
// inside \edef is looked up when \a is used. A redefinition warning does not stop the definition:
// after \newcommand{\frac}{x}, \frac gives x.
TEST(MacroDefinitions, DefLetAndNewcommand)
{
    // With #1. the dot is consumed, so \a abc. takes abc as its argument; with #1#{ the brace
    // stays in the input and {y} follows the result. The recursion error sits at [10, 12), the
    // call in the source, and not at the \a inside the body at [7, 9). A bad argument count such
    // as 10 is reported at the macro's name, and the body after it is swallowed, not typeset.
    check({
        {"parameters", "\\def\\a#1#2{#2#1}\\a xy", {row("yx")}, {}},
        {"delimited parameter", "\\def\\a#1.{(#1)}\\a abc.", {"(sym text=\"(\" atom=\"open\") " + ords("abc")}, {}},
        {"brace-delimited", "\\def\\a#1#{[#1]}\\a x{y}", {sym("x") + " (sym text=\"]\" atom=\"close\") (row braced"}, {}},
        {"unnumbered parameter", "\\def\\a#2{}", {"(row (row braced))"},
         {"error invalidDefinition at [7, 8): Parameters of \\a must be numbered 1, 2, \u2026"}},
        {"no name", "\\def x{}", {"(row " + sym("x") + " (row braced))"},
         {"error invalidDefinition at [5, 6): Expected a control sequence after \\def"}},
        {"cut off", "\\def\\a#", {"(row)"}, {}},
        {"recursion ends at the limit", "\\def\\a{\\a}\\a", {"(row (error code=\"maxExpand\" raw=\"\"))"},
         {"error maxExpand at [10, 12): Too many macro expansions (limit 1000); the input may contain an infinite "
          "loop"}},
        {"doubling recursion ends at the limit", "\\def\\a{\\a\\a}\\a", {"(error code=\"maxExpand\" raw=\"\"))"},
         {"error maxExpand at [12, 14): Too many macro expansions (limit 1000); the input may contain an infinite "
          "loop"}},
        {"edef expands now", "\\def\\b{c}\\edef\\a{\\b}\\def\\b{d}\\a", {row("c")}, {}},
        {"edef keeps noexpand names", "\\edef\\a{\\noexpand\\b}\\def\\b{c}\\a", {row("c")}, {}},
        {"noexpand keeps a macro unexpanded", "\\def\\foo{x}\\noexpand\\foo y", {row("y")}, {}},
        {"noexpand of noexpand", "\\noexpand\\noexpand x", {row("x")}, {}},
        {"noexpand of an undefined name", "\\noexpand\\qqqq", {"(error code=\"undefinedControlSequence\""},
         {"error undefinedControlSequence at [9, 14): Undefined control sequence: \\qqqq (did you mean \\qq?)"}},
        {"local to a group", "\\begingroup\\def\\qqq{1}\\endgroup\\qqq x", {"(error code=\"undefinedControlSequence\""},
         {"error undefinedControlSequence at [31, 35): Undefined control sequence: \\qqq (did you mean \\qq?)"}},
        {"global through prefixes", "\\begingroup\\global\\long\\def\\a{1}\\endgroup\\a", {sym("1")}, {}},
        {"invalid global", "\\global x", {row("x")},
         {"error invalidGlobal at [8, 9): \\global must be followed by \\def, \\edef or \\let"}},
        {"let copies the meaning", "\\def\\b{1}\\let\\a\\b\\def\\b{2}\\a", {row("1")}, {}},
        {"let to a character", "\\let\\a=x\\ifx\\a x c\\fi", {row("c")}, {}},
        {"let to a parser command", "\\let\\a\\frac\\a12", {"(frac"}, {}},
        {"let to a register", "\\let\\myjot\\jot\\myjot=4pt \\the\\jot", {ords("4.0pt")}, {}},
        {"futurelet", "\\futurelet\\a\\relax x\\ifx\\a x y\\fi", {row("xy")}, {}},
        {"newcommand with a default", "\\newcommand{\\a}[2][d]{#1-#2}\\a{b}\\a[c]{b}", {sym("d"), sym("c")}, {}},
        {"newcommand over a command", "\\newcommand{\\frac}{x}\\frac", {row("x")},
         {"warning redefinition at [12, 17): \\newcommand{\\frac} redefines an existing command; use \\renewcommand"}},
        {"renewcommand of a new name", "\\renewcommand{\\foo}{x}\\foo", {row("x")},
         {"warning redefinition at [14, 18): \\renewcommand{\\foo} defines a new command; use \\newcommand"}},
        {"providecommand keeps the old", "\\providecommand{\\frac}{x}\\frac12", {"(frac"}, {}},
        {"bad counts", "\\newcommand{\\a}[10]{x}\\providecommand{\\b}[x]{y}", {"(row)"},
         {"error invalidDefinition at [12, 14): Invalid number of arguments: 10",
          "error invalidDefinition at [38, 40): Invalid number of arguments: x"}},
        {"no macro name", "\\newcommand{x}{y}", {"(row (row braced " + sym("y") + "))"},
         {"error invalidDefinition at [0, 11): \\newcommand's first argument must be a macro name"}},
        {"starred and spaced", "\\newcommand*\\a{x}\\newcommand{ \\qb }{y}\\a\\qb", {row("xy")}, {}},
        {"show and message", "\\show\\a\\message{hi}\\errmessage{hi}x", {row("x")}, {}},
    });
}

// Skipping a branch goes by what a name means and not by its spelling: \myfi, let to \fi, closes a
// skipped branch, while \ifmine, which is no conditional there, opens no level and needs no \fi of
// its own. An \iffalse without \fi runs to the end of the input and gives no diagnostic.
TEST(TexConditionals, BranchesAndTests)
{
    // Lengths 0.000001pt apart count as equal, so 1pt<1.000001pt is false while 1pt<1.1pt is true.
    // \ifcase -5 takes the \else branch, and \ifcase 7 without an \else gives nothing. With =
    // inserted, \ifnum 1 2 compares 1=2 and takes \else. \csname foo\endcsname leaves \foo
    // defined, whereas \ifcsname asks without defining, so w is absent from the expected xv.
    check({
        {"ifnum and unless", "\\ifnum1<2 a\\else b\\fi\\unless\\ifnum1<2 a\\else b\\fi", {row("ab")}, {}},
        {"ifcase", "\\ifcase 2 a\\or b\\or c\\else d\\fi", {row("c")}, {}},
        {"ifcase out of range", "\\ifcase -5 a\\or b\\else d\\fi\\ifcase 7 a\\or b\\fi", {row("d")}, {}},
        {"nested else", "\\iftrue\\iffalse x\\else y\\fi\\else z\\fi", {row("y")}, {}},
        {"ifdim tolerance", "\\ifdim 1pt=1.000001pt a\\fi\\ifdim 1em=10pt b\\fi\\ifdim 1pt<1.000001pt c\\fi"
                            "\\ifdim 1pt<1.1pt d\\fi",
         {row("abd")}, {}},
        {"ifodd", "\\ifodd 3 a\\fi\\ifodd -3 b\\fi\\ifodd 4 c\\fi", {row("ab")}, {}},
        {"extra fi and else", "\\fi\\else", {"(row)"}, {"warning extraFi at [0, 3): Extra \\fi",
                                                       "warning extraElse at [3, 8): Extra \\else"}},
        {"missing relation", "\\ifnum 1 2 a\\else b\\fi", {row("b")},
         {"error missingRelation at [9, 10): Missing = inserted for \\ifnum"}},
        {"let alias of fi closes", "\\let\\myfi\\fi \\iffalse x\\myfi y", {row("y")}, {}},
        {"user macro named if", "\\iffalse\\def\\ifmine{}\\fi y", {row("y")}, {}},
        {"newif", "\\newif\\iffoo \\footrue \\iffoo a\\else b\\fi\\foofalse\\iffoo c\\else d\\fi", {row("ad")}, {}},
        {"newif without if", "\\newif\\foo", {"(row)"},
         {"error invalidDefinition at [6, 10): \\newif needs a name starting with \\if"}},
        {"ifx", "\\ifx\\undefinedA\\undefinedB a\\fi\\ifx\\frac\\frac b\\fi\\ifx\\frac\\sqrt c\\fi"
                "\\def\\p{x}\\def\\q{x}\\ifx\\p\\q d\\fi\\ifx\\bgroup{e\\fi",
         {row("abde")}, {}},
        {"ifx over let aliases",
         "\\let\\bar\\relax\\ifx\\bar\\relax a\\fi\\let\\x\\frac\\ifx\\x\\frac b\\fi"
         "\\let\\y\\x\\ifx\\y\\frac c\\fi\\ifx\\y\\sqrt d\\fi\\let\\z\\undefinedA\\ifx\\z\\undefinedB e\\fi"
         "\\expandafter\\ifx\\csname foo\\endcsname\\relax f\\fi\\let\\w\\relax\\def\\relax{}\\ifx\\w\\relax g\\fi",
         {row("abcef")}, {}},
        {"if and ifcat", "\\ifcat ab a\\fi\\ifcat a1 b\\fi\\ifcat\\relax\\alpha c\\fi\\if ab d\\fi\\if aa e\\fi",
         {row("ace")}, {}},
        {"modes", "\\ifmmode a\\fi\\text{\\ifmmode b\\else c\\fi}\\ifvmode d\\fi\\ifinner e\\fi",
         {sym("a") + " (textgroup cmd=\"\\\\text\" (row braced (text text=\"c\")))"}, {}},
        {"ifdefined and ifcsname", "\\ifdefined a x\\fi\\ifdefined\\undefinedname y\\fi\\ifcsname foo\\endcsname z\\fi"
                                   "\\ifdefined\\foo w\\fi\\ifcsname alpha\\endcsname v\\fi",
         {row("xv")}, {}},
        {"a csname makes a defined name", "\\csname foo\\endcsname\\ifdefined\\foo x\\fi\\ifcsname foo\\endcsname y\\fi",
         {row("xy")}, {}},
        {"unclosed false branch", "\\iffalse x", {"(row)"}, {}},
        {"unless needs a conditional", "\\unless\\ifcase 1 a\\fi", {"(row)"},
         {"error invalidUnless at [7, 14): \\unless must be followed by a conditional"}},
    });
}

// Several of these macros choose their result from the next token. \@ifstar eats the star it
// finds, but \@ifnextchar leaves the bracket in the input, where it is typeset after A. A
// two-character test such as {ab} does not match a lone a and takes the second branch.
TEST(ExpansionControl, ChoicesDotsAndCharacters)
{
    // \expandafter expands \a before \frac reads its arguments, so the numerator is the braced x.
    // The \char forms are decimal 65, octal '101, hexadecimal "41 and "4a, and the backquote; "4a
    // is 74, the J in AAAAJAA. "110000 is one past the last Unicode code point, 10FFFF, and is
    // refused.
    check({
        {"expandafter", "\\def\\a{{x}}\\expandafter\\frac\\a{y}", {"(frac num:(row braced " + sym("x")}, {}},
        {"expandafter before a character", "\\expandafter ab", {row("ab")}, {}},
        {"ifstar", "\\@ifstar{S}{P} *\\@ifstar{S}{P} x", {row("SPx")}, {}},
        {"ifnextchar", "\\@ifnextchar[{A}{B}[\\@ifnextchar{ab}{A}{B}a", {sym("A") + " (sym text=\"[\"", sym("B") + " " + sym("a")},
         {}},
        {"text or math", "\\TextOrMath{t}{m}\\text{\\TextOrMath{t}{m}}", {sym("m"), "(text text=\"t\")"}, {}},
        {"xspace", "\\text{Mr.\\xspace Smith \\xspace.}", {"(text text=\"Mr. Smith .\")"}, {}},
        {"dots by what follows", "a\\dots=b\\dots\\int\\dots,\\dots",
         {"cmd=\"\\\\cdots\") (sym text=\"=\"", "cmd=\"\\\\cdots\") (op", "cmd=\"\\\\ldots\") (sym text=\",\"",
          "cmd=\"\\\\ldots\"))"},
         {}},
        {"dots before a binary sign", "a\\dots+b", {"cmd=\"\\\\cdots\""}, {}},
        {"dots in text", "\\text{\\dots}", {"(text text=\"\u2026\")"}, {}},
        {"char forms", "\\char65\\char 65 \\char'101\\char\"41\\char\"4a\\char`A\\char`\\A", {row("AAAAJAA")}, {}},
        {"char above the BMP", "\\char\"1F600", {"(sym text=\"\U0001F600\""}, {}},
        {"tilde by code is not active", "\\char126", {"(sym text=\"~\""}, {}},
        {"bad char", "\\char x", {row("x")}, {"error invalidChar at [0, 5): \\char needs a character code"}},
        {"char out of range", "\\char\"110000", {"(row)"}, {"error invalidChar at [0, 5): \\char needs a character code"}},
        {"char at the end", "\\char\"", {"(row)"}, {}},
    });
}

TEST(TexPrimitives, NamesPrintingAndCase)
{
    check({
        {"csname", "\\csname alpha\\endcsname", {"(sym text=\"\u03B1\" atom=\"ord\" cmd=\"\\\\alpha\")"}, {}},
        {"csname expands", "\\def\\x{pha}\\csname al\\x\\endcsname", {"cmd=\"\\\\alpha\""}, {}},
        {"csname defines relax", "\\csname foo\\endcsname\\ifdefined\\foo y\\fi", {row("y")}, {}},
        {"missing endcsname", "\\csname ab\\relax c\\endcsname", {row("c")},
         {"error missingEndcsname at [10, 16): Missing \\endcsname inserted",
          "error extraEndcsname at [18, 28): Extra \\endcsname"}},
        {"string", "\\string\\frac", {"(sym text=\"\\\\\" atom=\"ord\") " + ords("frac")}, {}},
        {"detokenize", "\\detokenize{\\a b}", {"(sym text=\"\\\\\" atom=\"ord\") " + ords("ab")}, {}},
        {"number and roman", "\\number 042 \\romannumeral 14 \\romannumeral 0", {row("42xiv")}, {}},
        {"uppercase", "\\uppercase{ab\\alpha}", {ords("AB") + " (sym text=\"\u03B1\""}, {}},
        {"unexpanded in edef", "\\def\\y{q}\\edef\\x{\\unexpanded{\\y}}\\def\\y{r}\\x", {row("r")}, {}},
        {"afterassignment", "\\afterassignment x\\newlength\\l\\setlength\\l{1pt}y", {row("xy")}, {}},
        {"mathpalette", "\\mathpalette{}{x}", {"(mathchoice d:(row braced (style style=\"display\""}, {}},
    });
}

// A formula starts with counters of its own: the numberwithin case reads section as 0 although an
// earlier case left it at 4.
TEST(Counters, CountersRegistersAndThe)
{
    // Stepping section from 3 to 4 zeroes subsection, which prints as 4.0. An unknown counter is
    // an error in both readers, but \arabic then gives nothing while \value gives 0. A number the
    // style has no form for gives nothing and no diagnostic: \roman of 0, or \alph of 27, one past
    // z. \countdef\n=3 makes \n another name for \count3, so the 7 stored through \n is read back
    // from there.
    check({
        {"step resets the subcounter", "\\setcounter{section}{3}\\stepcounter{section}\\thesubsection", {row("4.0")}, {}},
        {"Roman", "\\setcounter{page}{1994}\\Roman{page}", {row("MCMXCIV")}, {}},
        {"the of an expression", "\\the\\numexpr 2*3\\relax", {row("6")}, {}},
        {"no counter", "\\arabic{nosuch}", {"(row)"}, {"error undefinedCounter at [0, 7): No counter 'nosuch' defined"}},
        {"value of no counter", "\\value{nosuch}", {row("0")},
         {"error undefinedCounter at [0, 6): No counter 'nosuch' defined"}},
        {"counter within", "\\newcounter{foo}[section]\\setcounter{foo}{5}\\stepcounter{section}\\arabic{foo}", {row("0")},
         {}},
        {"numberwithin", "\\numberwithin[\\roman]{equation}{section}\\setcounter{equation}{3}\\theequation",
         {row("0.iii")}, {}},
        {"empty styles", "\\roman{section}\\setcounter{enumi}{27}\\alph{enumi}", {"(row)"}, {}},
        {"fnsymbol", "\\setcounter{footnote}{2}\\fnsymbol{footnote}\\text{\\fnsymbol{footnote}}",
         {"cmd=\"\\\\dagger\"", "(text text=\"\u2020\")"}, {}},
        {"value copies", "\\setcounter{section}{4}\\setcounter{page}{\\value{section}}\\arabic{page}", {row("4")}, {}},
        {"counter already defined", "\\newcounter{section}", {"(row)"},
         {"warning redefinition at [0, 11): Counter 'section' already defined"}},
        {"lengths", "\\newlength\\l\\setlength\\l{2pt}\\the\\l", {row("2.0pt")}, {}},
        {"undefined length", "\\setlength\\x{1pt}", {"(row)"},
         {"error undefinedLength at [10, 12): \\x is not a length; define it with \\newlength"}},
        {"estimated width", "\\newlength\\l\\settowidth\\l{a^b c}\\the\\l", {row("20.0pt")}, {}},
        {"chardef", "\\chardef\\x=65 \\the\\x\\x", {row("65A")}, {}},
        {"countdef shares the register", "\\countdef\\n=3 \\setlength\\n{7}\\the\\count3", {row("7")}, {}},
        {"the of a character", "\\the a", {row("a")}, {"error invalidThe at [5, 6): You can't use a after \\the"}},
        {"code tables", "\\catcode 64=11 x", {row("x")}, {}},
    });
}

// Counters numbered within each other: stepping zeroes exactly what the recursive rule
// (every path of 1 to 17 resets through defined counters) zeroes.
TEST(Counters, ResetsFollowEveryPathUpToSeventeenSteps)
{
    using Edges = QList<std::pair<int, int>>;  // (within, counter)
    // Maps an index to a name made of letters alone: 0 gives caa and 19 gives cat.
    auto name = [](int i) { return QStringLiteral("c") + QChar(u'a' + i / 26) + QChar(u'a' + i % 26); };
    // Hides the table-driven check within this test. It writes one formula that creates n
    // counters, links them, steps one and prints them, and works out the expected values from the
    // same edges.
    auto check = [&](int n, const Edges& edges, int stepped) {
        QHash<int, QList<int>> resets;
        QString formula;
        // Counters start at 1 so that a reset to 0, an untouched 1 and a stepped 2 can be told
        // apart in the output.
        for (int i = 0; i < n; ++i)
            formula += "\\newcounter{" + name(i) + "}\\setcounter{" + name(i) + "}{1}";
        for (const auto& [within, counter] : edges) {
            // \numberwithin takes the dependent counter first and the one it is numbered within
            // second, the reverse of the order in an edge.
            formula += "\\numberwithin{" + name(counter) + "}{" + name(within) + "}";
            if (!resets[within].contains(counter))
                resets[within].append(counter);
        }
        formula += "\\stepcounter{" + name(stepped) + "}";
        for (int i = 0; i < n; ++i)
            formula += "\\arabic{" + name(i) + "},";
        QList<int> values(n, 1);
        // Set before the walk, because a cycle leading back to the stepped counter zeroes it after
        // the step: with links 0 to 1 to 2 to 0 and counter 0 stepped, the 2 becomes 0.
        values[stepped] = 2;
        // Follows each path from the stepped counter and keeps no record of visited ones, so
        // cycles end by the depth limit alone. Depth 0 zeroes the direct dependants and depth 16
        // the last ones, which makes 17 links. The lambda calls itself by name, which is why it is
        // held in a std::function.
        std::function<void(int, int)> walk = [&](int c, int depth) {
            if (depth >= 17)
                return;
            for (int d : resets.value(c)) {
                values[d] = 0;
                walk(d, depth + 1);
            }
        };
        walk(stepped, 0);
        QStringList parts;
        for (int v : values)
            parts << sym(QByteArray::number(v).constData()) + " " + sym(",", "punct");
        const Parsed p = parse(formula);
        EXPECT_EQ(p.dump, "(row " + parts.join(u' ') + ")") << formula.toStdString();
        EXPECT_TRUE(p.diagnostics.isEmpty());
    };
    // Twenty counters in a line, each after the first numbered within the one before it: long
    // enough to go past the limit.
    Edges chain;
    for (int i = 0; i + 1 < 20; ++i)
        chain.append({i, i + 1});
    // Reaches counters 1 to 17; 18 and 19 lie too far away and keep their 1.
    check(20, chain, 0);
    // From 2 the last counter, 19, is exactly 17 links away, so 3 to 19 become 0 while 0 and 1
    // stay 1.
    check(20, chain, 2);
    check(3, {{0, 1}, {1, 2}, {2, 0}}, 0);
    // Counter 1 is zeroed by way of 0, and 0 and 2 directly. Counter 3 would reset itself but is
    // not reached from 1, so the values are 0, 0, 0, 1.
    check(4, {{0, 1}, {1, 0}, {1, 2}, {3, 3}}, 1);
    check(2, {{0, 0}}, 0);
    // Links six counters to each other in both directions, 30 links. The walk above would follow
    // about 5 to the power of 17 paths here, so this graph is not given to check.
    Edges all;
    for (int a = 0; a < 6; ++a) {
        for (int b = 0; b < 6; ++b) {
            if (a != b)
                all.append({b, a});
        }
    }
    QString six;
    for (int i = 0; i < 6; ++i)
        six += "\\newcounter{" + name(i) + "}";
    for (const auto& [within, counter] : all)
        six += "\\numberwithin{" + name(counter) + "}{" + name(within) + "}";
    six += "\\stepcounter{" + name(0) + "}";
    const Parsed p = parse(six);
    // The formula prints nothing, so an empty row without diagnostics shows that the step came to
    // an end without an error or a limit.
    EXPECT_EQ(p.dump, "(row)");
    EXPECT_TRUE(p.diagnostics.isEmpty());
}

// The size of a declared delimiter is chosen at the call: no mark gives plain delimiters in the
// open and close classes, a star gives a left-right pair, and [\big] a fixed size. An empty []
// counts as no size.
TEST(UtilityMacros, DelimitersOperatorsSetsBoxesAndFonts)
{
    const QString abs = "\\DeclarePairedDelimiter\\abs{\\lvert}{\\rvert}";
    // \delimsize in the body takes on the size of the outer pair: nothing for \inner{a}{b}, a
    // middle delimiter for the star, and size 2 for [\Big].
    const QString inner = "\\DeclarePairedDelimiterX\\inner[2]{\\langle}{\\rangle}{#1,\\delimsize\\vert\\,#2}";
    // \set turns the first bar outside braces into \mid and leaves a later one as it is, while
    // \Braket replaces both bars of a|b|c. A centred \makebox[2cm] has half the width, 1cm, before
    // its content. \fontsize maps 6, 11, 12pt and 14 to the numbered sizes 1, 6, 7 and 8; abc is
    // reported and ends up as size 6. \openup 2pt giving 5.0pt means that \jot starts at 3pt.
    check({
        {"paired delimiter", abs + "\\abs{x}", {"(row (class atom=\"open\" (row braced (sym text=\"\u2223\" atom=\"open\""},
         {}},
        {"paired delimiter starred and sized", abs + "\\abs*{y}\\abs[\\big]{z}",
         {"(leftright left=\"\u2223\" right=\"\u2223\" (row " + sym("y") + "))",
          "(delimsize delim=\"\u2223\" size=1 atom=\"open\") (row braced " + sym("z")},
         {}},
        {"paired delimiter with an empty size", abs + "\\abs[]{x}", {"(row (class atom=\"open\""}, {}},
        {"delimiter body", inner + "\\inner{a}{b}",
         {"(row braced " + sym("a") + " (sym text=\",\" atom=\"punct\") (sym text=\"\u2223\""}, {}},
        {"delimiter body starred", inner + "\\inner*{a}{b}", {"(leftright left=\"\u27E8\"", "(middle delim=\"\u2223\")"},
         {}},
        {"delimiter body sized", inner + "\\inner[\\Big]{a}{b}", {"(delimsize delim=\"\u2223\" size=2 atom=\"ord\")"}, {}},
        {"before and after", "\\DeclarePairedDelimiterXPP\\p[1]{A}{(}{)}{B}{#1}\\p{x}",
         {"(row " + sym("A") + " (class atom=\"open\"", "(class atom=\"close\" (row braced (sym text=\")\" atom=\"close\"))) " +
                                                      sym("B")},
         {}},
        {"operator name", "\\DeclareMathOperator{\\rank}{rank}\\rank x", {"(op cmd=\"\\\\operatorname\""}, {}},
        {"operator name with limits", "\\DeclareMathOperator*{\\esssup}{ess\\,sup}\\esssup", {"(op defaultLimits"}, {}},
        {"set replaces the first bar", "\\set{x|x>0|y}", {"cmd=\"\\\\mid\") " + sym("x"), "(sym text=\"|\" atom=\"ord\")"},
         {}},
        {"set skips braced bars", "\\set{{a|b}|c}", {"(sym text=\"|\" atom=\"ord\") " + sym("b") + ") (sym text=\"\u2223\""},
         {}},
        {"Braket replaces every bar", "\\Braket{a|b|c}", {"(middle delim=\"\u2223\") (space width=3mu cmd=\"\\\\,\") " +
                                                          sym("b") + " (space width=3mu cmd=\"\\\\,\") (middle"},
         {}},
        {"makebox left", "\\makebox[2cm][l]{x}", {"(lap side=\"right\"", "(space width=2cm cmd=\"\\\\hspace\")"}, {}},
        {"makebox centred", "\\makebox[2cm]{x}", {"(space width=1cm cmd=\"\\\\hspace\") (lap side=\"center\""}, {}},
        {"makebox by the natural width", "\\framebox[\\width]{x}",
         {"(enclose notation=\"box\" cmd=\"\\\\fbox\" (textgroup (row braced (text text=\"x\"))))"}, {}},
        {"font selection", "\\usefont{T1}{cmr}{b}{it}x", {"(font font=\"textrm\" (row (font font=\"textbf\" (row (font "
                                                          "font=\"textit\""},
         {}},
        {"unknown font name", "\\fontfamily{xyz}x", {row("x")}, {}},
        {"font sizes", "{\\fontsize{11}{13}a}{\\fontsize{6}{8}b}{\\fontsize{14}{17}c}{\\fontsize{12pt}{14pt}d}",
         {"(size size=6 (row " + sym("a"), "(size size=1 (row " + sym("b"), "(size size=8 (row " + sym("c"),
          "(size size=7 (row " + sym("d")},
         {}},
        {"font size that is no length", "\\fontsize{abc}{1}x", {"(size size=6"},
         {"error missingNumber at [10, 11): Missing number, treated as zero",
          "error invalidSize at [0, 9): Invalid value 'abc'"}},
        {"math version", "\\text{\\mathversion{bold}x}", {"(font font=\"boldsymbol\""}, {}},
        {"openup", "\\openup 2pt \\the\\jot", {row("5.0pt")}, {}},
        {"providecolor", "\\providecolor{c}{rgb}{1,0,0}x", {row("x")}, {}},
    });
}
