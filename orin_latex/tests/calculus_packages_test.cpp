/*
 * Checks how derivative, differential, interval and sized-delimiter commands expand. Tests compare
 * either the expanded source text or the tree dumps of two formulas, the second where the spelling
 * of the expansion is not the point. The helpers beneath the commands, for key lists, orders and
 * skips, are also tested directly. Inputs meant for the physics form are checked by expanding them
 * with and without that extension.
 */
#include "orin_latex/orin_latex.h"
#include "orin_latex/src/macros/extensions/derivative.h"
#include "orin_latex/src/macros/extensions/diffcoeff.h"
#include "orin_latex/tests/package_expansion.h"

#include "testing/base/qt_printers.h"

#include <gtest/gtest.h>

using namespace orin;
using namespace orin::derivative;
using namespace orin::package_expansion;

namespace {

// Equal dumps mean that two formulas print as the same tree, however their macros spell the
// expansion.
QString dumpOf(const QString& formula)
{
    const ParseResult r = parseLatex(formula);
    return r.root()->dump();
}

QString expanded(const QString& input) { return expand(input).text(); }

// Default options plus the physics extension, used as the reference for input that must be left to
// the physics commands.
ParseOptions withPhysics()
{
    ParseOptions o;
    o.extensions.insert(LatexExtension::physics);
    return o;
}

}  // namespace

TEST(KeyValues, SplitsItemsAndValuesAtTopLevel)
{
    // Three different outcomes: "a=" has an empty value, "c" has no value at all, and "=b", with
    // no key before the sign, is kept whole as a bare item.
    const QList<KeyValue> items = keyvals(QStringLiteral("a=, =b, c"));
    EXPECT_EQ(items, (QList<KeyValue>{{QStringLiteral("a"), QString()}, {QStringLiteral("=b"), std::nullopt},
                                      {QStringLiteral("c"), std::nullopt}}));
    // The braces around a value are removed, but they first shield its comma and equals sign from
    // splitting.
    EXPECT_EQ(keyvals(QStringLiteral("k={x=1,y}")), (QList<KeyValue>{{QStringLiteral("k"), QStringLiteral("x=1,y")}}));

    // Blanks around an item are trimmed and empty items dropped, "{}" included. Blanks inside
    // braces survive, so "{ a }" keeps both. An item whose brace is left open is dropped: "a,{b"
    // gives just "a".
    const struct {
        const char* text;
        QStringList items;
    } lists[] = {
        {"a, {b,c} ,, d", {QStringLiteral("a"), QStringLiteral("b,c"), QStringLiteral("d")}},
        {"  {a}  ", {QStringLiteral("a")}},
        {"{ a }", {QStringLiteral(" a ")}},
        {"a,{b", {QStringLiteral("a")}},
        {"{}", {}},
        // A control symbol's character is neither a separator nor a brace.
        {"sep-var-inf=\\,, b", {QStringLiteral("sep-var-inf=\\,"), QStringLiteral("b")}},
        {"a=\\{, b=\\}", {QStringLiteral("a=\\{"), QStringLiteral("b=\\}")}},
        {"a\\\\,b", {QStringLiteral("a\\\\"), QStringLiteral("b")}},
    };
    for (const auto& c : lists)
        EXPECT_EQ(clist(QLatin1String(c.text)), c.items) << c.text;
    // One outer pair goes, not both.
    EXPECT_EQ(unbrace(QStringLiteral("{{a}}")), QStringLiteral("{a}"));
    // The first and last brace belong to different groups here, so removing them would break the
    // text.
    EXPECT_EQ(unbrace(QStringLiteral("{a}b{c}")), QStringLiteral("{a}b{c}"));
    // The escaped brace is content; the unescaped one after it closes the group.
    EXPECT_EQ(unbrace(QStringLiteral("{\\}}")), QStringLiteral("\\}"));
    // The escaped brace takes two units and opens no group, so the equals sign at offset 2 counts
    // as top level.
    EXPECT_EQ(topLevelEquals(QStringLiteral("\\{=a")), 2);
    // The comma in the thin space \, belongs to the value; the comma after it separates the items.
    EXPECT_EQ(keyvals(QStringLiteral("sep-var-inf=\\,,sep-ord-inf=\\;")),
              (QList<KeyValue>{{QStringLiteral("sep-var-inf"), QStringLiteral("\\,")},
                               {QStringLiteral("sep-ord-inf"), QStringLiteral("\\;")}}));
}

TEST(KeyValues, RubberTakesOnlyIntegerSkips)
{
    // One to three integers become a skip in mu, with the second as stretch and the third as
    // shrink. All zeros give no skip. A negative stretch, a fourth number or a command comes back
    // unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"0,0,0", ""},
        {"2,1", "\\mskip 2mu plus 1mu"},
        {"3, 1, 2", "\\mskip 3mu plus 1mu minus 2mu"},
        {"-1", "\\mskip -1mu"},
        {"1,-1", "1,-1"},
        {"1,2,3,4", "1,2,3,4"},
        {"\\,", "\\,"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(rubber(QLatin1String(value)), QLatin1String(expected)) << value;
    EXPECT_EQ(delimPair(QStringLiteral("\\langle\\rangle")), DelimPair(QStringLiteral("\\langle"), QStringLiteral("\\rangle")));
    // A single delimiter makes no pair, so the result is absent, not half filled.
    EXPECT_EQ(delimPair(QStringLiteral("(")), std::nullopt);
}

TEST(KeyValues, DerivativeKeysAcceptTheirValuesAndBareItemsBecomeOrders)
{
    // Mixes values that are accepted with some that are not. The bare items 2 and n become orders,
    // and the braces around the sort methods keep their commas from splitting the list.
    const MacroArgument keys{tokenize(QStringLiteral(
                                 "2,n,scale-eval=big,style-var=mixed,sort-abs-reverse=yes,sort-symbol-reverse,"
                                 "sort-method={abs,number,lexical,sign},delims-eval-/=(),sep-inf-var=1")),
                             0, false};
    const DvSettings s = dvSettings(QStringLiteral("odv"), &keys);
    EXPECT_EQ(s.order, (QStringList{QStringLiteral("2"), QStringLiteral("n")}));
    EXPECT_EQ(s.scale(QStringLiteral("eval")), QStringLiteral("big"));
    // The value "mixed" is not taken, so "single" stays in force.
    EXPECT_EQ(s.styleVar, QStringLiteral("single"));
    // A bare sort-symbol-reverse switches the reversal on, while sort-abs-reverse=yes has no
    // effect.
    EXPECT_EQ(s.reversed, QSet<QString>{QStringLiteral("symbol")});
    // Four methods are given and three are kept; the fourth, "sign", falls away.
    EXPECT_EQ(s.sortMethod, (QStringList{QStringLiteral("abs"), QStringLiteral("number"), QStringLiteral("lexical")}));
    // The slash of the key is stored as a word, so delims-eval-/ is looked up as "eval_slash".
    EXPECT_EQ(s.delims.value(QStringLiteral("eval_slash")), DelimPair(QStringLiteral("("), QStringLiteral(")")));
    EXPECT_EQ(s.separators.value(QStringLiteral("inf_var")), QStringLiteral("\\mskip 1mu"));
    // A null pointer stands for no options; the command name alone then picks the defaults,
    // \partial for pdv.
    EXPECT_EQ(dvSettings(QStringLiteral("pdv"), nullptr).infNum, QStringLiteral("\\partial"));
    const MacroArgument thin{tokenize(QStringLiteral("sep-var-inf=\\,,2")), 0, false};
    // The comma of \, must stay with its value here too, or the 2 after it would not be read as
    // the order.
    const DvSettings spaced = dvSettings(QStringLiteral("odv"), &thin);
    EXPECT_EQ(spaced.separators.value(QStringLiteral("var_inf")), QStringLiteral("\\,"));
    EXPECT_EQ(spaced.order, QStringList{QStringLiteral("2")});
}

TEST(MixedOrder, SumsSimplifiesAndSorts)
{
    // Like terms are added: n, n, m gives 2n+m, 2n and -2n cancel to 0, and two halves make 1. By
    // default longer products come first, as in nk+m, and plain numbers last, but a positive term
    // goes ahead of a negative one: -n, m gives m-n, and 1, -n gives 1-n.
    const struct {
        QStringList orders;
        const char* total;
    } cases[] = {
        {{"2", "1"}, "3"},
        {{"n", "1"}, "n+1"},
        {{"n", "-1"}, "n-1"},
        {{"1", "-n"}, "1-n"},
        {{"n", "n", "m"}, "2n+m"},
        {{"2n", "-2n"}, "0"},
        {{"1/2", "1/2"}, "1"},
        {{"m", "nk"}, "nk+m"},
        {{"-n", "m"}, "m-n"},
        // Sums past the 64-bit range are written as given.
        {{"9223372036854775807n", "9223372036854775807n"}, "9223372036854775807n+9223372036854775807n"},
        {{"-9223372036854775807n", "-2n"}, "-9223372036854775807n-2n"},
        {{"99999999999999999999", "1"}, "99999999999999999999+1"},
    };
    const DvSettings defaults;
    for (const auto& c : cases)
        EXPECT_EQ(mixedOrder(c.orders, defaults), QLatin1String(c.total)) << c.orders.join(u',').toStdString();

    DvSettings first;
    // Moves the number ahead of the symbols: n, 2 gives 2+n.
    first.sortNumerical = QStringLiteral("first");
    EXPECT_EQ(mixedOrder({QStringLiteral("n"), QStringLiteral("2")}, first), QStringLiteral("2+n"));
    DvSettings unsorted;
    // Without sorting the terms keep the order given, where the defaults would turn m, nk into
    // nk+m.
    unsorted.switchSort = false;
    EXPECT_EQ(mixedOrder({QStringLiteral("m"), QStringLiteral("nk")}, unsorted), QStringLiteral("m+nk"));
}

// The number in brackets picks the size: 0 is plain, 1 is \big, 2 is \Big and -1 gives \Bigg for
// \eval. For \del a missing number or one out of range, such as 7, falls back to \left and \right.
// \abs without a number takes the physics form, which has no \mathinner around it.
TEST(Commath, SizedDelimitersDerivativesAndThePhysicsChoice)
{
    // In the \norm case the braces hide the inner "]", so the option ends at the second one. \md
    // prints the total order it is given, 2, whereas \tmd with an empty total prints none.
    expectExpansions({
        {"abs sized", "\\abs[2]{x}", "\\mathinner{\\!\\Bigl\\lvert{x}\\Bigr\\rvert}"},
        {"abs physics", "\\abs{x}", "\\left\\lvert{x}\\right\\rvert"},
        {"eval sized", "\\eval[1]{f}", "\\mathinner{{f}\\bigr\\rvert}"},
        {"eval auto", "\\eval[-1]{x}", "\\mathinner{{x}\\Biggr\\rvert}"},
        {"del none", "\\del[0]{x}", "\\mathinner{({x})}"},
        {"del auto", "\\del{x}", "\\mathinner{\\left({x}\\right)}"},
        {"del out of range", "\\del[7]{x}", "\\mathinner{\\left({x}\\right)}"},
        {"envert", "\\envert[1]{x}", "\\mathinner{\\!\\bigl\\lvert{x}\\bigr\\rvert}"},
        {"norm brace skips", "\\norm[{]}]{x}", "\\mathinner{\\!\\left\\lVert{x}\\right\\rVert}"},
        {"od", "\\od[2]{y}{x}", "\\frac{\\mathrm{d}^{2}y}{\\mathrm{d}x^{2}}"},
        {"pd", "\\pd[3]{f}{x}", "\\frac{\\partial ^{3}f}{\\partial x^{3}}"},
        {"dpd", "\\dpd{f}{x}", "{\\displaystyle\\frac{\\partial f}{\\partial x}}"},
        {"md", "\\md{f}{2}{x}{}{y}{}", "\\frac{\\partial^{2} f}{\\partial x\\partial y}"},
        {"tmd", "\\tmd{f}{}{x}{}{y}{}", "\\mathinner{\\tfrac{\\partial f}{\\partial x\\partial y}}"},
    });
    // A "|" before the "]" leaves the input to the physics command.
    for (const char* input : {"\\abs[|x|]", "\\eval[x|", "\\abs[x"})
        EXPECT_EQ(expanded(QLatin1String(input)), expand(QLatin1String(input), withPhysics()).text()) << input;
}

// An open end is drawn with a reversed square bracket unless soft fences are set, which makes it
// round. The setting belongs to the group it is made in.
TEST(Interval, FencesOptionsAndConfiguration)
{
    // With a value, "scaled" puts that size command before each bracket; without one it switches
    // to \left and \right. A colour gets a group around the whole interval, so it cannot run on
    // into what follows. If the input ends inside the options, the expansion stops after its
    // opening brace.
    expectExpansions({
        {"closed", "\\interval{a}{b}", "\\mathopen{[}a,b\\mathclose{]}"},
        {"open", "\\ointerval{a}{b}", "\\mathopen{]}a,b\\mathclose{[}"},
        {"left open", "\\linterval{a}{b}", "\\mathopen{]}a,b\\mathclose{]}"},
        {"right open", "\\rinterval{a}{b}", "\\mathopen{[}a,b\\mathclose{[}"},
        {"scaled", "\\interval[scaled=\\big]{a}{b}", "\\mathopen{\\big[}a,b\\mathclose{\\big]}"},
        {"auto", "\\interval[scaled]{a}{b}", "\\mathopen{}\\mathclose{\\left[ a,b\\right]}"},
        {"colour", "\\interval[colorize=\\color{red}]{a}{b}", "{\\color{red} \\mathopen{[}a,b\\mathclose{]}}"},
        {"cut options", "\\interval[open", "{"},
    });
    expectExpansions({{"soft", "\\intervalconfig{soft open fences}\\ointerval{a}{b}", "\\mathopen{(}a,b\\mathclose{)}"}});
    // The configuration ends with its group.
    EXPECT_EQ(dumpOf(QStringLiteral("{\\intervalconfig{soft open fences}}\\ointerval{a}{b}")),
              dumpOf(QStringLiteral("{}\\mathopen{]}a,b\\mathclose{[}")));
    // The interval is still inside the group here, so the soft fences apply.
    EXPECT_EQ(dumpOf(QStringLiteral("{\\intervalconfig{soft open fences}\\ointerval{a}{b}}")),
              dumpOf(QStringLiteral("{\\mathopen{(}a,b\\mathclose{)}}")));
}

// The number and form of the arguments choose the command's meaning. One argument, or three in
// braces, is the physics form, which lacks the outer group of the others. Two arguments give the
// fraction, "!" before the second the compact form, and "/" the slashed one.
TEST(Derivative, FractionsAndThePhysicsHandOver)
{
    // A script after the arguments is taken as the point of evaluation and gets a bar; a blank
    // script is swallowed without one. For \pdv the orders n and 1 add up to n+1 above the line
    // unless mixed-order supplies the total, as with k. When input ends inside \odif, the
    // variables read so far are still written, but the outer group stays open.
    expectExpansions({
        {"physics one argument", "\\pdv{x}", "\\frac{\\partial }{\\partial x}"},
        {"odv", "\\odv{f}{x}", "{\\frac{\\mathrm{d} f}{\\mathrm{d} x}}"},
        {"odv order", "\\odv[2]{f}{x}", "{\\frac{\\mathrm{d} ^{2}f}{\\mathrm{d} x^{2}}}"},
        {"odv order key", "\\odv[order=2]{f}{x}", "{\\frac{\\mathrm{d} ^{2}f}{\\mathrm{d} x^{2}}}"},
        {"odv no function", "\\odv{}{x}", "{\\frac{\\mathrm{d} }{\\mathrm{d} x}}"},
        {"odv star", "\\odv*{f}{x}", "{\\frac{\\mathrm{d} }{\\mathrm{d} x}f}"},
        {"odv evaluated", "\\odv{f}{x}_{0}", "{\\left.{\\frac{\\mathrm{d} f}{\\mathrm{d} x}}\\right\\rvert_{0}}"},
        {"odv blank script", "\\odv{f}{x}_{ }", "{\\frac{\\mathrm{d} f}{\\mathrm{d} x}}"},
        {"pdv mixed", "\\pdv[n,1]{f}{x,y}", "{\\frac{\\partial^{n+1}f}{\\partial x^{n}\\mathop{}\\! \\partial y}}"},
        {"pdv mixed order key", "\\pdv[mixed-order=k]{f}{x,y}", "{\\frac{\\partial^{k}f}{\\partial x\\mathop{}\\! \\partial y}}"},
        {"pdv compact", "\\pdv{f}!{x}", "{\\partial _{x}f}"},
        {"odif star", "\\odif*[2,1]{x,y}", "{\\mathop{}\\! \\mathrm{d} _{x, y}^{2}}"},
        {"odif", "\\odif{x^2}", "{\\mathop{}\\! \\mathrm{d} {x^2}}"},
        {"odif cut", "\\odif{x,y", "{\\mathop{}\\! \\mathrm{d} x\\mathop{}\\! \\mathrm{d} y"},
        {"odif wrapped", "\\odif[var=2, scale-var=big]{x,y}", "{\\mathop{}\\! \\mathrm{d} x\\mathop{}\\! \\mathrm{d} \\bigl({y}\\bigr)}"},
        {"slashfrac", "\\slashfrac{a}{b}", "\\left.{a}\\middle/{b}\\right."},
        {"slashfrac none", "\\slashfrac[none]{a}{b}", "{a}/{b}"},
        {"odv compact", "\\odv{f}!{x}", "{\\mathrm{d} xf}"},
        {"odv bang then slash", "\\odv{f}!/{x}", "{\\mathrm{d} /f}{x}"},
        {"pdv slash", "\\pdv{f}/{x}", "{\\slashfrac{\\partial f}{\\partial x}}"},
        {"odv both scripts", "\\odv{f}{x}^{1}_{0}", "{\\left.{\\frac{\\mathrm{d} f}{\\mathrm{d} x}}\\right\\rvert_{0}^{1}}"},
        {"odv wrapped variables", "\\odv[var]{f}{x,y}", "{\\frac{\\mathrm{d} f}{\\mathrm{d} \\left({x, y}\\right)}}"},
        {"jdv", "\\jdv{f}{x}", "{\\frac{\\partial \\left({f}\\right)}{\\partial \\left({x}\\right)}}"},
    });
    // A variable without an order counts as 1, so x and y give a total of 2.
    EXPECT_EQ(dumpOf(QStringLiteral("\\pdv{f}{x,y}")),
              dumpOf(QStringLiteral("{\\frac{\\partial^{2}f}{\\partial x\\mathop{}\\!\\partial y}}")));
    // Three braced arguments are the physics form, also without the physics extension.
    for (const char* input : {"\\pdv{f}{x}{y}", "\\fdv{F}"})
        EXPECT_EQ(expanded(QLatin1String(input)), expand(QLatin1String(input), withPhysics()).text()) << input;
}

TEST(Derivative, ASecondArgumentReadAheadIsGivenBackWhole)
{
    // Looking for a third argument must not lose the second one's braces.
    EXPECT_EQ(dumpOf(QStringLiteral("\\pdv{f}{xy}")), dumpOf(QStringLiteral("{\\frac{\\partial f}{\\partial xy}}")));
    // The blanks between the arguments are skipped, and z has to remain in the input, outside the
    // derivative's group.
    EXPECT_EQ(dumpOf(QStringLiteral("\\pdv{f} { x y } z")), dumpOf(QStringLiteral("{\\frac{\\partial f}{\\partial x y}}z")));
}

TEST(Diffcoeff, SkipsKeepTheNaturalWidthOnly)
{
    // Stretch and shrink are cut off, and a zero skip vanishes with its unit. What follows the
    // skip is kept with its blanks, so "0 mu +" leaves " +". Text that does not start with a
    // number and unit, such as \, passes through as it is.
    const std::pair<const char*, const char*> cases[] = {
        {"3 mu plus 1 mu minus 2 mu", "\\mskip3mu"},
        {"0 mu", ""},
        {"0.0mu", ""},
        {"-1 mu", "\\mskip-1mu"},
        {"0 mu +", " +"},
        {"3mu\\middle|\\mskip3mu", "\\mskip3mu\\middle|\\mskip3mu"},
        {"\\,", "\\,"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(diffcoeff::skip(QLatin1String(value)), QLatin1String(expected)) << value;
    // An absent value gives empty text, with no \mskip left behind.
    EXPECT_EQ(diffcoeff::skip(std::nullopt), QString());

    // Fillers until the cache empties, then until it is full: it holds fillers alone, so the
    // skip after them is new, whatever an earlier test or round left.
    int i = 0;
    // The counter makes each text new, so no filler is answered by an entry from an earlier call.
    const auto fill = [&] { diffcoeff::skip(QString::number(i++) + QStringLiteral(" mu plus 7 mu")); };
    // The call comes before the test because the cache may already hold one entry from elsewhere.
    // A size of 1 after a new filler means that this filler is the sole entry.
    do
        fill();
    while (diffcoeff::skipCacheSize() != 1);
    // At 256 entries the cache is full: the next new skip empties it and is then stored alone,
    // hence the size of 1 expected below.
    while (diffcoeff::skipCacheSize() < 256)
        fill();
    diffcoeff::skip(QStringLiteral("1 mu plus 1 fil"));
    EXPECT_EQ(diffcoeff::skipCacheSize(), 1);
}

// An order left out counts as 1: \difcp with [2] and the variables x,y has orders 2 and 1, so its
// total is 3. With no variables the sum is 0, which is printed as an exponent.
TEST(Diffcoeff, DerivativesVariantsAndJacobians)
{
    // Small skips depend on what stands beside them: the order after a plain x gets 1mu, but after
    // a bracketed x^2 it gets -1mu. A blank point keeps the brackets and drops the subscript. With
    // two stars the variable is given first and the function is set behind the fraction. Input
    // that stops inside the first argument leaves a partial fraction.
    expectExpansions({
        {"diff", "\\diff{f}{x}", "{\\frac{\\mathrm{d}f}{\\mathrm{d} x}}"},
        {"diff point", "\\diff{f}{x}[0]", "{\\left(\\frac{\\mathrm{d}f}{\\mathrm{d} x}\\right)_{\\mskip-5mu0}}"},
        {"diff order", "\\diff[2]{f}{x}", "{\\frac{\\mathrm{d}^{2}f}{\\mathrm{d} x^{\\mskip1mu2}}}"},
        {"diff no variables", "\\diff{f}{}", "{\\frac{\\mathrm{d}^{0}f}{}}"},
        {"diff blank point", "\\diff{f}{x}[ ]", "{\\left(\\frac{\\mathrm{d}f}{\\mathrm{d} x}\\right)}"},
        {"diff long variable", "\\diff[2]{f}{x^2}", "{\\frac{\\mathrm{d}^{2}f}{\\mathrm{d}\\mleft(x^2\\mright)^{\\mskip-1mu2}}}"},
        {"diff swapped", "\\diff**{x}{f}", "{\\frac{\\mathrm{d}}{\\mathrm{d} x}\\mskip3muf}"},
        {"diff cut", "\\diff{f", "\\frac{\\mathrm{d}f"},
        {"difc", "\\difc{f}{x}", "{\\mathrm{d}_{{}x}\\mskip1muf}"},
        {"difcp cc", "\\difcp.cc.[2]{f}{x,y}", "{\\partial_{{}x^{2}y}^{\\mskip1mu3}\\mskip1muf}"},
        {"difs", "\\difs{f}{x}", "{\\mathrm{d}f/\\mathrm{d} x}"},
        {"difs starred point", "\\difs*{f}{x}[0]", "{\\bigl[(\\mathrm{d}/\\mathrm{d} x)\\mskip2muf\\bigr]_{0}}"},
        {"jacob", "\\jacob{F,G}{x,y}", "\\frac{\\partial(F,G)}{\\partial(x,y)}"},
        {"jacob slash", "\\jacob./.{F,G}{x,y}", "{\\partial(F,G)/\\partial(x,y)}"},
        {"dl", "\\dl{x,y}", "{\\,\\mathrm{d} x\\mskip2mu\\mathrm{d} y}"},
        {"dl plus", "\\dl.+.{x,y}", "{\\mathrm{d} x +\\mathrm{d} y}"},
    });
    EXPECT_TRUE(expanded(QStringLiteral("\\diff.D.{f}{x}")).contains(QStringLiteral("\\mathrm{D}")));
    // Blanks around a variant's name between the dots are ignored.
    EXPECT_TRUE(expanded(QStringLiteral("\\diff. gd .{f}{x}")).contains(QStringLiteral("\\delta")));
    // The D variant changes \diff but leaves \diffp as it was.
    EXPECT_EQ(expanded(QStringLiteral("\\diffp.D.{f}{x}")), expanded(QStringLiteral("\\diffp{f}{x}")));
    EXPECT_TRUE(expanded(QStringLiteral("\\diffp[2,1]{f}{x,y}")).contains(QStringLiteral("\\partial^{\\mskip1mu3}")));
    // Symbolic orders cannot be reduced to one number, so the sum is written out, where 2 and 1
    // above became 3.
    EXPECT_TRUE(expanded(QStringLiteral("\\diffp[n,m]{f}{x,y}")).contains(QStringLiteral("\\partial^{\\mskip1mun+m}")));
    // Integer orders are summed exactly, also past the 64-bit range.
    EXPECT_TRUE(expanded(QStringLiteral("\\diffp[9223372036854775807,1]{f}{x,y}")).contains(QStringLiteral("{\\mskip1mu9223372036854775808}")));
}

TEST(Diffcoeff, DefinitionsExtendVariantsAndEndWithTheirGroup)
{
    // The definition's second argument is the name later written between dots, and its third holds
    // the keys to change.
    EXPECT_TRUE(expanded(QStringLiteral("\\difdef{f}{foo}{op-symbol=\\delta}\\diff.foo.{f}{x}")).contains(QStringLiteral("\\delta")));
    // Once the group closes, "foo" is unknown again and the command gives its plain form.
    EXPECT_EQ(dumpOf(QStringLiteral("{\\difdef{f}{foo}{op-symbol=\\delta}}\\diff.foo.{f}{x}")), dumpOf(QStringLiteral("{}\\diff{f}{x}")));
    // An empty name changes the defaults themselves, and the list "f, fp" does so for \diff and
    // \diffp at once.
    EXPECT_EQ(dumpOf(QStringLiteral("\\difdef{f, fp}{}{style=tfrac}\\diff{f}{x}\\diffp{f}{x}")),
              dumpOf(QStringLiteral("{\\tfrac{\\mathrm{d}f}{\\mathrm{d} x}}{\\tfrac{\\partial f}{\\partial x}}")));
    // A definition for a built-in variant keeps the variant's other keys.
    const QString extended = expanded(QStringLiteral("\\difdef{}{t}{elbowroom=0 mu}\\diff.t.{f}{x}[0]"));
    // The definition sets just the elbow room; the \bigl bracket and the \tfrac show that the
    // other keys of "t" are still in place.
    EXPECT_TRUE(extended.startsWith(QStringLiteral("{\\bigl(\\tfrac"))) << extended.toStdString();
}

// Runs through each kind of read on one input, a star, an option, a braced argument and a stray
// closing brace, and then undoes them all together.
TEST(KeyValues, RawReaderGivesBackEverythingItRead)
{
    const QString input = QStringLiteral("* [k=v] {a b} }x");
    LatexParser parser(input, ParseOptions{});
    // The reader takes its tokens from the parser's own expander, so they are missing from the
    // input until unread puts them back.
    MacroExpander& x = parser.expander();
    RawReader r(x);
    EXPECT_TRUE(r.character(u"*"));
    ASSERT_TRUE(r.optional().has_value());
    EXPECT_EQ(sourceText(r.argument().tokens), QStringLiteral("a b"));
    // No argument can start at a closing brace. The result is empty without being marked
    // incomplete, and the brace is left in the input, as the peek below confirms.
    const MacroArgument beforeBrace = r.argument();
    EXPECT_TRUE(beforeBrace.tokens.isEmpty());
    EXPECT_FALSE(beforeBrace.incomplete);
    EXPECT_TRUE(x.peekRaw().isCharacter(u"}"));
    // Must also restore the braces, brackets and blanks that the returned values no longer
    // contain.
    r.unread();
    TokenList again;
    for (Token t = x.popRaw(); !t.isEof(); t = x.popRaw())
        again.append(t);
    // Comparing with a fresh tokenization of the input shows any token that was lost, doubled or
    // put back in the wrong order.
    EXPECT_EQ(shapes(again), shapes(tokenize(input)));
}
