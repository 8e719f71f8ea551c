// The siunitx command frame: arguments read raw from the expander, settings per command
// and per group, cut-off input, and the choice of \qty.
#include "orin_latex/src/macros/builtin_macros.h"
#include "orin_latex/src/macros/extensions/package_arguments.h"
#include "orin_latex/src/macros/extensions/siunitx/si_options.h"
#include "orin_latex/src/macros/extensions/siunitx/siunitx.h"
#include "orin_latex/src/macros/macro_commands.h"
#include "orin_latex/src/macros/macro_expander.h"
#include "orin_latex/tests/parse_cases.h"

#include <gtest/gtest.h>

using namespace orin;
using namespace orin::siunitx;

namespace {

// Stands in for the physics \qty: "P" and the rest of the input unread.
const MacroPtr kPhysics = functionMacro([](MacroExpander&, const Token& t) { return lexAt("P", t.span); });

struct SiFixture {
    explicit SiFixture(const QString& input) : lexer(input), table(builtinMacros()), expander(lexer, table)
    {
        for (const auto& [name, definition] : siunitxMacros(kPhysics))
            table.set(name, definition);
    }
    // Everything, expanded, as source text.
    QString drain()
    {
        // pop() expands as it goes, so what a command returns is expanded further before it is
        // collected.
        TokenList out;
        for (Token t = expander.pop(); !t.isEof(); t = expander.pop())
            out.append(t);
        return sourceText(out);
    }
    Lexer lexer;
    MacroTable table;
    MacroExpander expander;
};

// Each call gets a new table, so settings and units declared by one input cannot affect the next.
QString expandSi(const QString& input) { return SiFixture(input).drain(); }

}  // namespace

TEST(SiCommands, NamesInOrder)
{
    QStringList names;
    // The names do not depend on the physics fallback, so null is enough; nothing is expanded
    // here.
    for (const auto& entry : siunitxMacros(nullptr))
        names << entry.first;
    // The comparison covers order as well as content, so a new command needs an entry at its
    // matching position.
    const QStringList expected = {
        "\\num", "\\tablenum", "\\si", "\\unit", "\\SI", "\\qty", "\\ang", "\\duration", "\\numrange", "\\SIrange",
        "\\qtyrange", "\\numlist", "\\SIlist", "\\qtylist", "\\numproduct", "\\qtyproduct", "\\complexnum",
        "\\complexqty", "\\sisetup", "\\DeclareSIUnit", "\\DeclareSIPrefix", "\\DeclareBinaryPrefix",
        "\\DeclareSIQualifier", "\\DeclareSIPower", "\\DeclareSIPrePower", "\\DeclareSIPostPower",
    };
    EXPECT_EQ(names, expected);
}

TEST(SiCommands, Expand)
{
    // Options in brackets last for one command: the second \num{1.2345} is printed unrounded. In
    // 1.23456(789) the uncertainty is 0.00789; kept to two figures it is 79 in the last places of
    // 1.2346. The value -0.04 rounds to zero at one decimal, so the minimum 0.1 is shown with its
    // sign. \qty keeps a bracket that is empty or holds known option names; for `[x]`, `[a[b]c]`,
    // `(x)` or `|x|` the physics definition runs and finds its arguments still unread.
    const QList<std::pair<const char*, const char*>> cases = {
        {"\\num{12345.678}", "{12\\,345.678}"},
        {"\\num[round-mode=uncertainty]{1.23456(789)}", "{1.2346(79)}"},
        {"\\num[round-mode=places,round-precision=1,round-minimum=0.1]{-0.04}", "{\\mathord{>}\\mathord{-}0.1}"},
        {"\\num[exponent-mode=engineering]{0.00012}", "{120\\times10^{-6}}"},
        {"\\num[minimum-integer-digits=1000000000]{1}", "{1}"},
        {"\\complexnum{0+5j}", "{5\\mathrm{i}}"},
        {"\\complexnum[complex-mode=polar]{3+4i}", "{5\\angle53.130\\,102\\,354\\,2\\text{\u00b0}}"},
        {"\\complexqty{3+4i}{\\ohm}", "{(3+4\\mathrm{i})\\,\\mathrm{\u03a9}}"},
        {"\\si[per-mode=symbol]{\\joule\\per\\mole\\per\\kelvin}", "{\\mathrm{J}/(\\mathrm{mol}\\,\\mathrm{K})}"},
        {"\\si{\\kWh}", "{\\mathrm{kWh}}"},
        {"\\unit{km/s^2}", "{\\mathrm{km}/\\mathrm{s}^{2}}"},
        {"\\SIlist{1;2}{\\metre}", "{1\\,\\mathrm{m}\\text{ and }2\\,\\mathrm{m}}"},
        {"\\qtylist{1;2}{\\metre}", "{1\\,\\mathrm{m}\\text{ and }2\\,\\mathrm{m}}"},
        {"\\numlist{1;2;3}", "{1\\text{, }2\\text{ and }3}"},
        {"\\numrange{1}{10}", "{1\\text{ to }10}"},
        {"\\SIrange{1}{10}{\\metre}", "{1\\,\\mathrm{m}\\text{ to }10\\,\\mathrm{m}}"},
        {"\\numproduct{1 x 2}", "{1\\times2}"},
        {"\\qtyproduct[product-units=power]{1 x 2}{\\metre}", "{1\\times2\\,\\mathrm{m}^{2}}"},
        {"\\ang[angle-mode=arc]{12.5}", "{12\\text{\u00b0}30\\text{\u2032}}"},
        {"\\duration{1;30;}", "{1\\,\\mathrm{h}\\ 30\\,\\mathrm{min}}"},
        {"\\SI{5}{\\metre}", "{5\\,\\mathrm{m}}"},
        {"\\SI{5}[\\$]{\\metre}", "{\\$5\\,\\mathrm{m}}"},
        {"\\SI{5}[ ]{\\metre}", "{5\\,\\mathrm{m}}"},
        {"\\SI[uncertainty-mode=separate]{1.2(1)}{\\metre}", "{(1.2\\pm0.1)\\,\\mathrm{m}}"},
        {"\\qty{3}{\\degree}", "{3\\mathrm{\u00b0}}"},
        {"\\qty[]{3}{\\metre}", "{3\\,\\mathrm{m}}"},
        {"\\qty[round-mode=places]{3.14159}{\\metre}", "{3.14\\,\\mathrm{m}}"},
        {"\\qty[sticky-per]{1}{\\metre\\per\\second\\kelvin}", "{1\\,\\mathrm{m}\\,\\mathrm{s}^{-1}\\,\\mathrm{K}^{-1}}"},
        {"\\qty(x)", "P(x)"},
        {"\\qty|x|", "P|x|"},
        {"\\qty\\big(x)", "P\\big(x)"},
        {"\\qty[x](y)", "P[x](y)"},
        {"\\qty[x]{y}", "P[x]{y}"},
        {"\\qty[a[b]c]{3}{\\metre}", "P[a[b]c]{3}{\\metre}"},
        {"\\qty[sticky-per, drop-exponent]  {3}{\\metre}", "{3\\,\\mathrm{m}}"},
        {"\\num[round-mode=places]{1.2345}\\num{1.2345}", "{1.23}{1.2345}"},
        {"\\sisetup{group-digits=false}\\num{12345}", "{12345}"},
        {"\\DeclareSIUnit[per-mode=symbol]{\\speed}{\\metre\\per\\second}\\si{\\speed}", "{\\mathrm{m}/\\mathrm{s}}"},
        {"\\DeclareSIPrefix{\\kilo}{K}{3}\\si{\\kilo\\gram}", "{\\mathrm{Kg}}"},
        {"\\DeclareSIQualifier{\\dry}{dry}\\si{\\gram\\dry}", "{\\mathrm{g}_{\\mathrm{dry}}}"},
        {"\\DeclareSIPostPower{\\tothefifth}{5}\\si{\\metre\\tothefifth}", "{\\mathrm{m}^{5}}"},
        {"\\DeclareSIPrePower{\\fifth}{5}\\si{\\fifth\\metre}", "{\\mathrm{m}^{5}}"},
        {"\\DeclareSIPower{\\pre}{\\post}{6}\\si{\\pre\\metre\\second\\post}", "{\\mathrm{m}^{6}\\,\\mathrm{s}^{6}}"},
        // The comma, space or brace of a control symbol in a value separates nothing.
        {"\\SI[quantity-product=\\,]{3}{\\metre}", "{3\\,\\mathrm{m}}"},
        {"\\sisetup{list-separator=\\,}\\numlist{1;2;3}", "{1\\text{\\,}2\\text{ and }3}"},
        {"\\SI[quantity-product=\\;]{3}{\\metre}", "{3\\;\\mathrm{m}}"},
        {"\\SI[quantity-product=\\!]{3}{\\metre}", "{3\\!\\mathrm{m}}"},
        {"\\SI[quantity-product = \\ , per-mode=symbol]{3}{\\metre\\per\\second}", "{3\\ \\mathrm{m}/\\mathrm{s}}"},
        {"\\SI[quantity-product={,}]{3}{\\metre}", "{3,\\mathrm{m}}"},
        {"\\num[group-separator=\\,,output-decimal-marker={,}]{12345.6}", "{12\\,345\\mathord{,}6}"},
        {"\\num[output-open-uncertainty=\\{,output-close-uncertainty=\\}]{1.2(3)}", "{1.2\\{3\\}}"},
    };
    for (const auto& [input, expected] : cases) {
        // Names the input in a failure message, since every row runs through the same assertion.
        SCOPED_TRACE(input);
        EXPECT_EQ(expandSi(input), expected);
    }
}

TEST(SiCommands, CutOffInput)
{
    // The output keeps what was complete and leaves the group open: `\si{\kilo\met` shows the k
    // but drops the half-typed unit. An unclosed `\qty[x` stays with siunitx, although the closed
    // `\qty[x]{y}` goes to physics. An unclosed \sisetup takes the following \num into its
    // argument, so nothing is printed.
    const QList<std::pair<const char*, const char*>> cases = {
        {"\\num{1.2", "{1.2"},
        {"\\num[round-mode", "{"},
        {"\\si{\\kilo\\met", "{\\mathrm{k}"},
        {"\\SIrange{1}{1", "{1\\text{ to }1"},
        {"\\SI{5}[\\$", "{"},
        {"\\qty[x", "{"},
        {"\\num", "{"},
        {"\\sisetup{group-digits=false\\num{12345}", ""},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(expandSi(input), expected);
    }
}

TEST(SiCommands, SettingsFollowGroups)
{
    // Constructing the fixture runs nothing; \sisetup takes effect when drain() pulls the tokens.
    SiFixture f("\\sisetup{group-digits=false}");
    // Must come before drain(), or the setting would be made outside the group and outlive it.
    f.table.beginGroup();
    EXPECT_EQ(f.drain(), "");
    // The value `false` is stored as `none`, so code that reads the options has to test for that
    // word.
    EXPECT_EQ(currentOptions(f.expander)["group-digits"], "none");
    f.table.endGroup();
    // Leaving the group brings back the default, `all`.
    EXPECT_EQ(currentOptions(f.expander)["group-digits"], "all");
}

TEST(SiCommands, InParses)
{
    using namespace orin::parse_cases;
    // 12345 with digit grouping off: five digits with nothing between them.
    const QString ungrouped = sym("1") + " " + sym("2") + " " + sym("3") + " " + sym("4") + " " + sym("5");
    // With grouping on, digits are counted in threes from the right, so a 3mu space from `\,`
    // falls between 12 and 345.
    const QString grouped = sym("1") + " " + sym("2") + " (space width=3mu cmd=\"\\\\,\") " + sym("3") + " " + sym("4") +
                            " " + sym("5");
    // Runs the commands through the full parser, where source braces open the groups. The first
    // case nests two braced rows, the source group and the one that \num emits, and the number
    // after the group is grouped again. In the last case \foo is known only inside its group; the
    // error range [34, 43) covers the whole second `\si{\foo}`, not just the unit name.
    check({
        {"sisetup in a group", "{\\sisetup{group-digits=false}\\num{12345}}\\num{12345}",
         {"(row braced (row braced " + ungrouped + "))", "(row braced " + grouped + "))"}, {}},
        {"\\qty hands brackets to physics", "\\qty(x)\\qty[]{3}{\\metre}",
         {"(leftright left=\"(\" right=\")\"", "(row braced " + sym("3") + " (space width=3mu cmd=\"\\\\,\")"}, {}},
        {"declared unit in a group", "{\\DeclareSIUnit{\\foo}{F}\\si{\\foo}}\\si{\\foo}",
         {"(row braced " + sym("F") + ")"},
         {"error undefinedControlSequence at [34, 43): Undefined control sequence: \\foo (did you mean \\moo?)"}},
    });
}
