// siunitx numbers as pure functions: parsing, formatting and complex numbers.
#include "orin_latex/src/macros/extensions/siunitx/si_complex.h"
#include "orin_latex/src/macros/extensions/siunitx/si_format.h"
#include "orin_latex/src/macros/extensions/siunitx/si_number.h"

#include <gtest/gtest.h>

using namespace orin::siunitx;

namespace {

// Each call starts again from the defaults, so no option set for one case can reach the next. An
// empty string applies nothing, which is how the tables ask for default behaviour.
SiOptions with(const QString& options) { return SiOptions::defaults().apply(options); }

// A parsed number written field by field: comparator|sign|integer|decimal|uncertainty|exponent.
QString fields(const std::optional<Number>& n)
{
    // A rejected input becomes a plain word. A parsed number always contains five bars, so the two
    // outcomes cannot be confused in an expected string.
    if (!n)
        return QStringLiteral("none");
    // Separates an absent part from a present but empty one. By default "5." has no decimal part
    // and shows "-", while with retain-explicit-decimal-marker the part exists with no digits and
    // shows nothing between the bars.
    auto opt = [](const std::optional<QString>& s) { return s ? *s : QStringLiteral("-"); };
    // The exponent's sign is glued to its digits, so "-0.5e-3" gives "|-|0|5||-3". A lone "-"
    // means a minus in the second place but an absent value in the third, fourth and last, so read
    // these strings by position.
    return QStringList{n->comparator, n->sign, opt(n->integer), opt(n->decimal), n->uncertainty,
                       n->exponent ? n->exponentSign + *n->exponent : QStringLiteral("-")}
        .join(u'|');
}

// One table row. What the expected text means depends on the test: the joined fields for the
// parser, TeX for the formatters. The members point at string literals, so a row owns nothing.
struct NumberCase {
    const char* options;
    const char* input;
    const char* expected;
};

}  // namespace

TEST(SiOptions, KeyValuesAliasesAndReaders)
{
    // Covers three ways to write an entry: blanks around the equals sign, a braced value that
    // loses its outer braces, and a bare key. The bare group-four-digits is an alias that is
    // stored as group-minimum-digits = 4, so readers need to look up one key.
    const SiOptions o = with("round-mode = places, round-precision={3}, group-four-digits");
    EXPECT_EQ(o["round-mode"], "places");
    EXPECT_EQ(o["round-precision"], "3");
    EXPECT_EQ(o["group-minimum-digits"], "4");
    EXPECT_EQ(o["exponent-product"], "\\times");  // default
    // An unknown key reads as empty text, so a misspelt key in a lookup gives no error.
    EXPECT_EQ(o["no-such-key"], "");

    // A bare key and a key with an empty value differ: the first means "true", while
    // "explicit-sign=" turns the aliased option off.
    EXPECT_EQ(with("drop-uncertainty")["drop-uncertainty"], "true");
    EXPECT_EQ(with("explicit-sign=")["retain-explicit-plus"], "false");
    EXPECT_EQ(with("explicit-sign")["retain-explicit-plus"], "true");
    // Braces protect both the comma, which would otherwise end the entry, and the trailing blank,
    // which would otherwise be trimmed.
    EXPECT_EQ(with("list-separator={, }")["list-separator"], ", ");
    EXPECT_EQ(with("list-separator={a}{b}")["list-separator"], "{a}{b}");  // the outer pair is not one group
    EXPECT_EQ(with("qualifier-mode=space")["qualifier-phrase"], "\\ ");
    EXPECT_EQ(with("group-digits=false")["group-digits"], "none");
    EXPECT_EQ(with("separate-uncertainty = false")["uncertainty-mode"], "compact");

    // Two readers share one option. The kind folds symbol-or-fraction into symbol, and the text
    // form folds reciprocal into "power", which is also the default.
    EXPECT_EQ(with("per-mode=symbol-or-fraction").perModeKind(), PerMode::symbol);
    EXPECT_EQ(with("per-mode=reciprocal").perMode(), "power");
    EXPECT_EQ(with("per-mode=fraction").perModeKind(), PerMode::fraction);
    EXPECT_EQ(SiOptions::defaults().perMode(), "power");

    // Blanks around the value are ignored and 0x selects base 16, so 0x1F is 1 * 16 + 15 = 31.
    EXPECT_EQ(with("fixed-exponent= 0x1F ").integer("fixed-exponent", 0), 31);
    EXPECT_EQ(with("fixed-exponent=010").integer("fixed-exponent", 0), 10);  // never octal
    // A value too large for 64 bits gives the caller's fallback, just as the non-numeric "x" does
    // below. It is neither clamped nor wrapped.
    EXPECT_EQ(with("fixed-exponent=99999999999999999999").integer("fixed-exponent", 7), 7);
    EXPECT_EQ(with("fixed-exponent=x").integer("fixed-exponent", 7), 7);
    // Flag values are case-sensitive: "True" does not switch the option on.
    EXPECT_FALSE(with("tight-spacing=True").flag("tight-spacing"));
}

TEST(SiOptions, DeclarationsMakeNewValues)
{
    // Name and symbol are both trimmed on declaration, so the lookups below use the bare forms.
    const SiOptions a = SiOptions::defaults().declareUnit(" \\foo ", " bar ", QString("per-mode=symbol"));
    EXPECT_EQ(a.units().value("\\foo"), "bar");
    EXPECT_EQ(a.unitOptions().value("\\foo"), "per-mode=symbol");
    // Declaring a unit again without options also drops the options of its earlier declaration.
    // Otherwise the new symbol would inherit per-mode=symbol from the old one.
    const SiOptions b = a.declareUnit("\\foo", "baz", std::nullopt);
    EXPECT_FALSE(b.unitOptions().contains("\\foo"));
    EXPECT_TRUE(a.unitOptions().contains("\\foo"));  // the earlier value is unchanged
    EXPECT_TRUE(SiOptions::defaults().units().isEmpty());
    // One declaration registers two commands for the same power. The prefix in the stored text
    // tells whether the command stands before its unit or after it, and the power itself is
    // trimmed.
    const SiOptions p = SiOptions::defaults().declarePower("\\pre", "\\post", " 4 ");
    EXPECT_EQ(p.powers().value("\\pre"), "pre:4");
    EXPECT_EQ(p.powers().value("\\post"), "post:4");
    // Without a name for the leading form, just the trailing command is registered, hence one
    // entry.
    EXPECT_EQ(SiOptions::defaults().declarePower(std::nullopt, "\\p", "2").powers().size(), 1);
}

TEST(SiNumber, Parses)
{
    // The uncertainty is held as a count of the last decimal place. "1.234(0.005)" and "1.234(5)"
    // therefore both store 5, and "12.3(1.2)" stores 12 tenths. When the uncertainty has more
    // decimals than the number, the number is padded: "1.2 +- 0.05" becomes 1.20 with 5. "\\gets5"
    // must fail even though it begins with "\\ge", so a comparator command has to match as a whole
    // name.
    const QList<NumberCase> cases = {
        {"", "1.2345", "||1|2345||-"},
        {"", "-0.5e-3", "|-|0|5||-3"},
        {"", "+007", "||7|-||-"},
        {"", "1,5", "||1|5||-"},
        {"", "1 234 567", "||1234567|-||-"},
        {"", "1\\,234", "||1234|-||-"},
        {"", "1.234(5)", "||1|234|5|-"},
        {"", "1.234(0.005)", "||1|234|5|-"},
        {"", "1.2 +- 0.05", "||1|20|5|-"},
        {"", "5 \u00b1 0.5", "||5|0|5|-"},
        {"", "12.3(1.2)", "||12|3|12|-"},
        {"", "< 0.1", "<||0|1||-"},
        {"", "\\pm 5", "|\\pm|5|-||-"},
        {"", "e5", "||-|-||5"},
        {"", "-0.0", "||0|0||-"},
        {"retain-negative-zero", "-0.0", "|-|0|0||-"},
        {"", "5.", "||5|-||-"},
        {"retain-explicit-decimal-marker", "5.", "||5|||-"},
        {"", ".5", "||0|5||-"},
        {"", "\u22125", "|-|5|-||-"},
        {"", "\\geq5", "\\geq||5|-||-"},
        {"", "\\ge5", "\\ge||5|-||-"},
        {"", ">=5", "\\geq||5|-||-"},
        {"", "1e+05", "||1|-||5"},
        {"retain-explicit-plus", "1e+05", "||1|-||+5"},
        {"", "1.23(0)", "||1|23||-"},
        {"retain-zero-uncertainty", "1.23(0)", "||1|23|0|-"},
        {"input-decimal-markers=.", "1,5", "none"},
        {"", "\\gets5", "none"},
        {"", "1.2(3", "none"},
        {"", "1e\\pm5", "none"},
        {"", "1.2.3", "none"},
        {"", "12a", "none"},
        {"", "(3)", "none"},
        {"", "", "none"},
        {"", "1e", "none"},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.input);
        // Parsing takes the options too, since some of them decide what is accepted: with the
        // comma removed from the decimal markers, "1,5" no longer parses.
        EXPECT_EQ(fields(parseNumber(c.input, with(c.options))), c.expected);
    }
}

TEST(SiNumber, ParsesComplex)
{
    // Writes the first part, or "-" when there is none, then the second part with its sign. Both
    // parts are still text here, not parsed numbers.
    auto text = [](const char* input) {
        const auto c = parseComplex(input, SiOptions::defaults());
        if (!c)
            return QStringLiteral("none");
        return (c->isPolar ? "polar " : "") + c->first.value_or("-") + " " + c->second;
    };
    EXPECT_EQ(text("3+4i"), "3 +4");
    // A bare imaginary unit gets the coefficient 1 and keeps its sign, so later steps always have
    // digits to work on.
    EXPECT_EQ(text("-i"), "- -1");
    EXPECT_EQ(text("+i"), "- +1");
    EXPECT_EQ(text("2j"), "- 2");
    // The split falls at the first minus. The minus after "e" belongs to the exponent and must not
    // start a new part.
    EXPECT_EQ(text("3-4.5e-2i"), "3 -4.5e-2");
    EXPECT_EQ(text("5:30"), "polar 5 30");
    // Input needs at most one real and one imaginary part. Two of either kind fail, and so does a
    // plain "12", which has no imaginary part at all.
    EXPECT_EQ(text("1+2+3i"), "none");
    EXPECT_EQ(text("1i+2i"), "none");
    EXPECT_EQ(text("12"), "none");
}

TEST(SiFormat, Numbers)
{
    // Rounding can carry into a new digit: 9.96 gives 10.0 at one place, but 10 at two figures,
    // where the decimal is no longer significant. Number and uncertainty round at the same place,
    // so 1.25(15) at one place is 1.3(2), from 1.25 and 0.15. Exponent modes move the decimal
    // point without changing the value: fixed-exponent=2 writes 1.5 as 0.015 times 10^2. Text that
    // does not parse, such as "abc", comes back as given.
    const QList<NumberCase> cases = {
        {"", "12345.678", "12\\,345.678"},
        {"", "1234.5678", "1234.5678"},
        {"", "-1.5e3", "-1.5\\times 10^{3}"},
        {"", "1e5", "1\\times 10^{5}"},
        {"", "e5", "10^{5}"},
        {"", "1.234(5)", "1.234(5)"},
        {"", "<0.01", "\\mathord{<}0.01"},
        {"", "<-1", "\\mathord{<}\\mathord{-}1"},
        {"", "\\pm5", "\\pm 5"},
        {"", "abc", "abc"},
        {"", "  ", ""},
        {"parse-numbers=false", "1.0e5", "1.0e5"},
        {"round-mode=places, round-precision=2", "3.14159", "3.14"},
        {"round-mode=places, round-precision=2", "2.5", "2.50"},
        {"round-mode=places, round-precision=2, round-pad=false", "2.5", "2.5"},
        {"round-mode=places, round-precision=-2", "12345", "12\\,300"},
        {"round-mode=places, round-precision=0", "-0.4", "0"},
        {"round-mode=places, round-precision=0, round-zero-positive=false", "-0.4", "-0"},
        {"round-mode=places, round-precision=1", "9.96", "10.0"},
        {"round-mode=figures, round-precision=2", "0.0996", "0.10"},
        {"round-mode=figures, round-precision=2", "9.96", "10"},
        {"round-mode=figures, round-precision=3", "0", "0.00"},
        {"round-mode=figures, round-precision=2", "1234", "1200"},
        {"round-mode=uncertainty", "1.23456(789)", "1.2346(79)"},
        {"round-mode=uncertainty", "1.23456", "1.234\\,56"},
        {"round-mode=places, round-precision=1, round-minimum=0.1", "0.04", "\\mathord{<}0.1"},
        {"round-mode=places, round-precision=1, round-minimum=0.1", "-0.04", "\\mathord{>}\\mathord{-}0.1"},
        {"round-mode=places, round-precision=0, round-direction=down", "2.9", "2"},
        {"round-mode=places, round-precision=0, round-direction=up", "2.1", "3"},
        {"round-mode=places, round-precision=0, round-direction=up", "2.0", "2"},
        {"round-mode=places, round-precision=0, round-half=even", "2.5", "2"},
        {"round-mode=places, round-precision=0, round-half=even", "3.5", "4"},
        {"round-mode=places, round-precision=0, round-half=even", "2.51", "3"},
        {"round-mode=places, round-precision=0", "2.5", "3"},
        {"round-mode=places, round-precision=0", "99.5", "100"},
        {"round-mode=places, round-precision=1", "1.25(15)", "1.3(2)"},
        {"exponent-mode=engineering", "12345", "12.345\\times 10^{3}"},
        {"exponent-mode=engineering", "0.00012", "120\\times 10^{-6}"},
        {"exponent-mode=scientific", "0.00123", "1.23\\times 10^{-3}"},
        {"exponent-mode=scientific", "0", "0"},
        {"exponent-mode=scientific", "5", "5"},
        {"exponent-mode=scientific", "123e2", "1.23\\times 10^{4}"},
        {"exponent-mode=scientific, print-zero-exponent", "5", "5\\times 10^{0}"},
        {"exponent-mode=threshold", "150", "150"},
        {"exponent-mode=threshold", "15000", "1.5000\\times 10^{4}"},
        {"exponent-mode=fixed, fixed-exponent=2", "1.5", "0.015\\times 10^{2}"},
        {"exponent-mode=fixed, fixed-exponent=-1", "1.5(2)", "15(2)\\times 10^{-1}"},
        {"exponent-mode=scientific", "1e99999999999999999999", "1e99999999999999999999"},
        {"bracket-negative-numbers", "-1.5e3", "(1.5\\times 10^{3})"},
        {"print-zero-integer=false", "0.5", ".5"},
        {"print-zero-integer=false", "0", "0"},
        {"zero-decimal-as-symbol", "5.00", "5.\\mbox{---}"},
        {"digit-group-first-size=3, digit-group-other-size=2", "1234567", "12\\,34\\,567"},
        {"", "0.1234567", "0.123\\,456\\,7"},
        {"group-digits=integer", "12345.12345", "12\\,345.12345"},
        {"group-digits=none", "12345", "12345"},
        {"group-separator={,}", "12345", "12\\mathord{,}345"},
        {"output-decimal-marker={,}", "1.5", "1\\mathord{,}5"},
        {"tight-spacing", "1e5", "1\\mathord{\\times}10^{5}"},
        {"print-unity-mantissa=false", "1e5", "10^{5}"},
        {"print-implicit-plus", "5", "+5"},
        {"print-exponent-implicit-plus", "1e5", "1\\times 10^{+5}"},
        {"output-exponent-marker=\\mathrm{e}", "1e-5", "1\\mathrm{e}\\mathord{-}5"},
        {"drop-exponent", "1.5e3", "1.5"},
        {"drop-uncertainty", "1.5(2)", "1.5"},
        {"drop-zero-decimal", "5.00", "5"},
        {"minimum-integer-digits=3", "5.1", "005.1"},
        {"minimum-decimal-digits=3", "5.1(2)", "5.100(200)"},
        {"uncertainty-mode=separate", "1.2(1)", "1.2\\pm 0.1"},
        {"uncertainty-mode=separate", "1.2(1)e3", "(1.2\\pm 0.1)\\times 10^{3}"},
        {"uncertainty-mode=full", "1.234(5)", "1.234(0.005)"},
        {"uncertainty-mode=compact-marker", "1.2(15)", "1.2(1.5)"},
        {"uncertainty-mode=compact-marker", "1.23(5)", "1.23(5)"},
        {"uncertainty-separator={\\,}", "1.2(1)", "1.2\\,(1)"},
        {"number-color=red", "1e5", "\\textcolor{red}{1\\times 10^{5}}"},
        {"number-color=red, negative-color=blue", "-1", "\\textcolor{blue}{-1}"},
        {"negative-color=blue", "-0.0", "0.0"},
        {"color=green", "2", "\\textcolor{green}{2}"},
    };
    for (const NumberCase& c : cases) {
        // Many rows share an input and differ by option, so the failure message names both.
        SCOPED_TRACE(QString("%1 with %2").arg(c.input, c.options).toStdString());
        EXPECT_EQ(numToTex(c.input, with(c.options)), c.expected);
    }
}

TEST(SiFormat, SizesPastTheBoundAreWrittenAsGiven)
{
    // Requested sizes far beyond the bound must not lead to huge strings: padding is skipped and
    // the number stays as written. Rounding far to the left still has a short answer, 0. Exponents
    // near the 64-bit limit are refused when arithmetic is needed: 12e9223372036854775807 would
    // have to become 1.2 with an exponent one larger. The default mode just copies the exponent's
    // digits, so there 9223372036854775808 is still formatted.
    const QList<NumberCase> cases = {
        {"minimum-integer-digits=1000000000", "1", "1"},
        {"minimum-decimal-digits=1000000000", "1.5", "1.5"},
        {"round-mode=places, round-precision=1000000000", "1.5", "1.5"},
        {"round-mode=places, round-precision=-1000000000", "15", "0"},
        {"round-mode=places, round-precision=-1000", "15(2)", "0(0)"},
        {"round-mode=places, round-precision=-999", "5e3", "0\\times 10^{3}"},
        {"round-mode=places, round-precision=9223372036854775807", "1.5", "1.5"},
        {"round-mode=figures, round-precision=9223372036854775807", "1.5", "1.5"},
        {"round-mode=places, round-precision=-9223372036854775808", "1.5", "0"},
        {"round-mode=places, round-precision=-9223372036854775808", "1.5(2)", "1.5(2)"},
        {"exponent-mode=fixed, fixed-exponent=-9223372036854775808", "1.5", "1.5"},
        {"exponent-mode=fixed, fixed-exponent=1000000000", "1.5", "1.5"},
        {"exponent-mode=scientific", "1e9223372036854775808", "1e9223372036854775808"},
        {"exponent-mode=scientific", "12e9223372036854775807", "12e9223372036854775807"},
        {"", "1e9223372036854775808", "1\\times 10^{9\\,223\\,372\\,036\\,854\\,775\\,808}"},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.options);
        EXPECT_EQ(numToTex(c.input, with(c.options)), c.expected);
    }
    // A width of 999 is still honoured: 998 zeros and the digit itself. Grouping is off so that no
    // separators break up the expected string.
    EXPECT_EQ(numToTex("1", with("minimum-integer-digits=999, group-digits=none")), QString(998, u'0') + "1");
}

TEST(SiComplex, Formats)
{
    // Converting 3+4i to polar gives the modulus 5, from the root of 9 + 16, and the angle
    // atan(4/3) in degrees. The reverse conversion of 2:90 leaves 1.22e-16 as real part, because
    // the cosine of 90 degrees is not exactly zero in doubles, and that residue is printed. A zero
    // real part is dropped, but a zero imaginary part from 2:0 stays.
    const QList<NumberCase> cases = {
        {"", "3+4i", "3+4\\mathrm{i}"},
        {"", "2-1i", "2-\\mathrm{i}"},
        {"", "-i", "-\\mathrm{i}"},
        {"", "0+5j", "5\\mathrm{i}"},
        {"", "-0.0-5j", "-5\\mathrm{i}"},
        {"", "x+5j", "x+5\\mathrm{i}"},
        {"", "5:30", "5\\angle30\\text{\u00b0}"},
        {"complex-mode=polar", "3+4i", "5\\angle53.130\\,102\\,354\\,2\\text{\u00b0}"},
        {"complex-mode=polar, complex-angle-unit=radians", "1i", "1\\angle1.570\\,796\\,326\\,79"},
        {"complex-mode=cartesian", "2:90", "1.224\\,646\\,799\\,15\\times 10^{-16}+2\\mathrm{i}"},
        {"complex-mode=cartesian, complex-angle-unit=radians", "2:0", "2+0\\mathrm{i}"},
        {"print-complex-unity=true", "1+i", "1+1\\mathrm{i}"},
        {"complex-root-position=before-number", "3+4i", "3+\\mathrm{i}4"},
        {"", "abc", "abc"},
        {"", "12.5", "12.5"},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(complexToTex(c.input, with(c.options)), c.expected);
    }
    EXPECT_EQ(doubleText(5.0), "5");
    // The sum is slightly above 0.3 as a double. Twelve significant digits hide that error, and
    // the trailing zeros are then removed.
    EXPECT_EQ(doubleText(0.1 + 0.2), "0.3");
    EXPECT_EQ(doubleText(1.2246467991473532e-16), "1.22464679915e-16");
    // With an exponent the trailing zeros stay, so all twelve digits are written.
    EXPECT_EQ(doubleText(1e21), "1.00000000000e+21");
}
