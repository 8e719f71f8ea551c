// siunitx units, quantities, lists, ranges, products, angles and durations as pure functions.
#include "orin_latex/src/macros/extensions/siunitx/si_complex.h"
#include "orin_latex/src/macros/extensions/siunitx/si_format.h"
#include "orin_latex/src/macros/extensions/siunitx/si_quantities.h"
#include "orin_latex/src/macros/extensions/siunitx/si_units.h"

#include <gtest/gtest.h>

using namespace orin::siunitx;

namespace {

// Options are layered on fresh defaults for each call, so the rows of a table do not depend on
// their order.
SiOptions withOptions(const QString& options) { return SiOptions::defaults().apply(options); }

// One row: options to apply, the unit or angle source, and the exact TeX expected. The comparison
// is textual, so spacing commands and braces count.
struct UnitCase {
    const char* options;
    const char* input;
    const char* expected;
};

}  // namespace

TEST(SiUnits, Units)
{
    // By default \\per affects just the next unit, so \\kelvin after \\per\\second stays positive
    // unless sticky-per is set. A power after the unit combines with it: \\per\\second\\squared
    // gives -2. Powers that are not numbers are dropped and 2.0 is written as 2. Input with
    // literal letters, such as "km/s^2" or "\\kilo m", follows different rules: the slash is kept
    // as typed, a dot becomes the product, and \\squared has no effect.
    const QList<UnitCase> cases = {
        {"", "\\kilo\\metre\\per\\second", "\\mathrm{km}\\,\\mathrm{s}^{-1}"},
        {"per-mode=symbol", "\\kilo\\metre\\per\\second", "\\mathrm{km}/\\mathrm{s}"},
        {"per-mode=fraction", "\\kilo\\metre\\per\\second", "\\frac{\\mathrm{km}}{\\mathrm{s}}"},
        {"per-mode=symbol", "\\joule\\per\\mole\\per\\kelvin", "\\mathrm{J}/(\\mathrm{mol}\\,\\mathrm{K})"},
        {"per-mode=symbol, bracket-unit-denominator=false", "\\joule\\per\\mole\\per\\kelvin",
         "\\mathrm{J}/\\mathrm{mol}\\,\\mathrm{K}"},
        {"per-mode=repeated-symbol", "\\joule\\per\\mole\\per\\kelvin", "\\mathrm{J}/\\mathrm{mol}/\\mathrm{K}"},
        {"per-mode=power-positive-first", "\\per\\second\\metre", "\\mathrm{m}\\,\\mathrm{s}^{-1}"},
        {"per-mode=symbol", "\\per\\second", "1/\\mathrm{s}"},
        {"", "\\metre\\per\\second\\squared", "\\mathrm{m}\\,\\mathrm{s}^{-2}"},
        {"", "\\per\\square\\metre", "\\mathrm{m}^{-2}"},
        {"", "\\cubic\\metre", "\\mathrm{m}^{3}"},
        {"sticky-per", "\\metre\\per\\second\\kelvin", "\\mathrm{m}\\,\\mathrm{s}^{-1}\\,\\mathrm{K}^{-1}"},
        {"", "\\metre\\per\\second\\kelvin", "\\mathrm{m}\\,\\mathrm{s}^{-1}\\,\\mathrm{K}"},
        {"", "\\kWh", "\\mathrm{kWh}"},
        {"", "\\kilo\\watt\\hour", "\\mathrm{kW}\\,\\mathrm{h}"},
        {"", "\\percent", "\\%"},
        {"", "\\milli\\percent", "\\mathrm{m}\\%"},
        {"", "\\micro\\ohm", "\\mathrm{\u00b5\u03a9}"},
        {"", "\\kilo", "\\mathrm{k}"},
        {"", "\\kilo\\kilo\\gram", "\\mathrm{kkg}"},
        {"", "\\mL", "\\mathrm{mL}"},
        {"", "\\pm", "\\mathrm{pm}"},
        {"", "\\dB", "\\mathrm{dB}"},
        {"", "\\bohr", "\\text{$a$}_{0}"},
        {"", "\\metre\\tothe{x}", "\\mathrm{m}"},
        {"", "\\metre\\tothe{0.5}", "\\mathrm{m}^{0.5}"},
        {"power-half-as-sqrt", "\\metre\\tothe{0.5}", "\\sqrt{\\mathrm{m}}"},
        {"power-half-as-sqrt", "\\per\\metre\\tothe{0.5}", "\\sqrt{\\mathrm{m}}^{-1}"},
        {"", "\\raiseto{4}\\metre", "\\mathrm{m}^{4}"},
        {"", "\\metre\\tothe{2.0}", "\\mathrm{m}^{2}"},
        {"", "\\metre\\tothe{0}", "\\mathrm{m}^{0}"},
        {"per-mode=symbol", "\\metre\\tothe{0}\\per\\second", "1/\\mathrm{s}"},
        {"", "\\kilogram\\of{dry}", "\\mathrm{kg}_{\\mathrm{dry}}"},
        {"qualifier-mode=bracket", "\\kilogram\\of{dry}", "\\mathrm{kg}(\\mathrm{dry})"},
        {"qualifier-mode=text", "\\kilogram\\of{dry}", "\\mathrm{kg}\\mathrm{dry}"},
        {"qualifier-mode=space", "\\metre\\of{x}\\squared", "(\\mathrm{m}\\ \\mathrm{x})^{2}"},
        {"", "\\cancel\\metre", "\\cancel{\\mathrm{m}}"},
        {"", "\\highlight{red}\\metre", "\\textcolor{red}{\\mathrm{m}}"},
        {"", "\\squared\\metre\\per", "\\mathrm{m}"},
        {"", "km/s^2", "\\mathrm{km}/\\mathrm{s}^{2}"},
        {"", "kg.m", "\\mathrm{kg}\\,\\mathrm{m}"},
        {"", "kg..m", "\\mathrm{kg}\\,\\mathrm{m}"},
        {"", "m^{-1}", "\\mathrm{m}^{-1}"},
        {"", "m^", "\\mathrm{m}"},
        {"", "\\kilo m", "\\mathrm{k}\\,\\mathrm{m}"},
        {"", "\\kilo\\metre/s", "\\mathrm{k}\\mathrm{m}/\\mathrm{s}"},
        {"", "m\\squared", "\\mathrm{m}"},
        {"", "m\\foo{a}[b]c", "\\mathrm{m}\\foo{a}[b]\\mathrm{c}"},
        {"inter-unit-product=", "kg.m", "\\mathrm{kg}\\mathrm{m}"},
        {"parse-units=false", "\\kilo\\metre", "\\kilo\\metre"},
        {"unit-color=red", "\\metre", "\\textcolor{red}{\\mathrm{m}}"},
        {"color=blue", "\\metre", "\\textcolor{blue}{\\mathrm{m}}"},
        {"", "  ", ""},
    };
    for (const UnitCase& c : cases) {
        SCOPED_TRACE(QString("%1 with %2").arg(c.input, c.options).toStdString());
        // Each result comes from the options and the source alone, so rows can be added or moved
        // freely.
        EXPECT_EQ(siUnit(c.input, withOptions(c.options)), c.expected);
    }
}

TEST(SiUnits, Declarations)
{
    // Every call returns a new value, so the chain builds up one set of options. Redeclaring
    // \\metre replaces the built-in symbol, also for units defined through it, whatever the order
    // of the declarations.
    const SiOptions base = SiOptions::defaults()
                               .declareUnit("\\furlong", "fur", std::nullopt)
                               .declareUnit("\\speed", "\\metre\\per\\second", QString("per-mode=symbol"))
                               .declareUnit("\\metre", "M", std::nullopt)
                               .declarePrefix("\\kibi", "KiB")
                               .declareQualifier("\\polymer", "pol")
                               .declarePower("\\quartic", "\\tothefourth", "4");
    EXPECT_EQ(siUnit("\\furlong", base), "\\mathrm{fur}");
    // The definition is expanded when used, so it picks up the redeclared \\metre and prints M.
    // The slash comes from the per-mode stored with \\speed, not from the caller.
    EXPECT_EQ(siUnit("\\speed", base), "\\mathrm{M}/\\mathrm{s}");
    EXPECT_EQ(siUnit("\\speed", base.apply("per-mode=power")), "\\mathrm{M}\\,\\mathrm{s}^{-1}");  // set wins
    // Prefix and unit symbol share one \\mathrm group, with no product between them.
    EXPECT_EQ(siUnit("\\kibi\\second", base), "\\mathrm{KiBs}");
    EXPECT_EQ(siUnit("\\gram\\polymer", base), "\\mathrm{g}_{\\mathrm{pol}}");
    // The two commands of one power differ in position: \\quartic acts on the unit that follows,
    // \\tothefourth on the one before it. Under \\per the same 4 turns into -4.
    EXPECT_EQ(siUnit("\\quartic\\second", base), "\\mathrm{s}^{4}");
    EXPECT_EQ(siUnit("\\per\\second\\tothefourth", base), "\\mathrm{s}^{-4}");

    // Units declared in terms of each other end at depth eight with the definition as symbol.
    SiOptions loop = SiOptions::defaults().declareUnit("\\a", "\\b", std::nullopt).declareUnit("\\b", "\\a", std::nullopt);
    // The expansion alternates between the two names, so which one is left over depends on the
    // depth bound. Changing that bound by one would change this expected value.
    EXPECT_EQ(siUnit("\\a", loop), "\\b");

    // Eight levels of ten units each would be 10^8 unit tokens: written as given.
    SiOptions wide = SiOptions::defaults();
    QString level = "\\metre";
    for (int depth = 0; depth < 8; ++depth) {
        const QString name = QString("\\u%1").arg(QChar(u'a' + depth));
        wide = wide.declareUnit(name, level.repeated(10), std::nullopt);
        level = name;
    }
    // The source comes back trimmed but otherwise unexpanded. The blanks around it show that the
    // trimming also happens on this path.
    EXPECT_EQ(siUnit(" \\uh ", wide), "\\uh");
    // A hundred units from the same declarations still expand in full, so the refusal above
    // depends on the size and not on the nesting itself.
    EXPECT_EQ(siUnit("\\ub", wide), QStringList(100, "\\mathrm{m}").join("\\,"));
}

TEST(SiQuantities, Quantities)
{
    const SiOptions d = SiOptions::defaults();
    EXPECT_EQ(quantityToTex("5", "\\metre", d), "5\\,\\mathrm{m}");
    // The degree sign is set directly against the number, without the default thin space.
    EXPECT_EQ(quantityToTex("30", "\\degree", d), "30\\mathrm{\u00b0}");
    // An explicitly set quantity-product wins over that exception for the degree.
    EXPECT_EQ(quantityToTex("30", "\\degree", withOptions("quantity-product=\\;")), "30\\;\\mathrm{\u00b0}");
    // An empty number leaves the unit alone, with no product in front of it.
    EXPECT_EQ(quantityToTex("", "\\metre", d), "\\mathrm{m}");
    EXPECT_EQ(quantityToTex("x", "\\metre", d), "x\\,\\mathrm{m}");
    // The exponent already forces brackets around number and uncertainty, so no second pair is
    // added for the unit.
    EXPECT_EQ(quantityToTex("1.2(1)e3", "\\metre", withOptions("uncertainty-mode=separate")),
              "(1.2\\pm 0.1)\\times 10^{3}\\,\\mathrm{m}");
    // Without an exponent the brackets are there for the unit's sake: they make it apply to both
    // the value and the uncertainty.
    EXPECT_EQ(quantityToTex("1.2(1)", "\\metre", withOptions("uncertainty-mode=separate")), "(1.2\\pm 0.1)\\,\\mathrm{m}");
    EXPECT_EQ(quantityToTex("1.2(1)", "\\metre", withOptions("uncertainty-mode=separate, separate-uncertainty-units=repeat")),
              "1.2\\,\\mathrm{m}\\pm 0.1\\,\\mathrm{m}");
    EXPECT_EQ(quantityToTex("1.2(1)", "\\metre", withOptions("uncertainty-mode=separate, separate-uncertainty-units=single")),
              "1.2\\pm 0.1\\,\\mathrm{m}");
    // A size past the bound leaves the number as written here too, and the unit still follows.
    EXPECT_EQ(quantityToTex("1", "\\metre", withOptions("minimum-integer-digits=1000000000")), "1\\,\\mathrm{m}");
    // A sum of two parts is bracketed before the unit. With a single part, as in the next two
    // checks, there is nothing to group.
    EXPECT_EQ(complexQuantityToTex("3+4i", "\\ohm", d), "(3+4\\mathrm{i})\\,\\mathrm{\u03a9}");
    EXPECT_EQ(complexQuantityToTex("5i", "\\volt", d), "5\\mathrm{i}\\,\\mathrm{V}");
    EXPECT_EQ(complexQuantityToTex("5", "\\volt", d), "5\\,\\mathrm{V}");
}

TEST(SiQuantities, ListsRangesProductsDurations)
{
    const SiOptions d = SiOptions::defaults();
    // The last separator differs from the others. With two items just the final one is used, which
    // is why the next check has "and" alone.
    EXPECT_EQ(listToTex("1;2;3", d), "1\\text{, }2\\text{ and }3");
    EXPECT_EQ(listToTex("1;2", d), "1\\text{ and }2");
    // Empty items are dropped, so a trailing semicolon adds neither an item nor a separator.
    EXPECT_EQ(listToTex("5;", d), "5");
    EXPECT_EQ(listToTex("", d), "");
    EXPECT_EQ(listToTex("1;2", d, QString("\\metre")), "1\\,\\mathrm{m}\\text{ and }2\\,\\mathrm{m}");
    EXPECT_EQ(listToTex("1;2", withOptions("list-units=bracket"), QString("\\metre")), "(1\\text{ and }2)\\,\\mathrm{m}");
    EXPECT_EQ(listToTex("1;2", withOptions("list-units=single"), QString("\\metre")), "1\\text{ and }2\\,\\mathrm{m}");
    // A blank unit counts as no unit: no product and no empty group follow the items.
    EXPECT_EQ(listToTex("1;2", d, QString(" ")), "1\\text{ and }2");
    EXPECT_EQ(listToTex("1;2;3", withOptions("list-separator={; }")), "1\\text{; }2\\text{ and }3");
    // An empty separator is a real setting and does not fall back to the default, so 1 and 2 run
    // together.
    EXPECT_EQ(listToTex("1;2;3", withOptions("list-separator=")), "12\\text{ and }3");
    EXPECT_EQ(rangeToTex("1", "10", d), "1\\text{ to }10");
    EXPECT_EQ(rangeToTex("1", "10", d, QString("\\metre")), "1\\,\\mathrm{m}\\text{ to }10\\,\\mathrm{m}");
    EXPECT_EQ(productToTex("1 x 2 x 3", d), "1\\times2\\times3");
    EXPECT_EQ(productToTex("1 x 2 x 3", withOptions("product-mode=phrase")), "1\\text{ by }2\\text{ by }3");
    EXPECT_EQ(productToTex("", d), "");
    EXPECT_EQ(productToTex("1 x 2", d, QString("\\metre")), "1\\,\\mathrm{m}\\times2\\,\\mathrm{m}");
    // The unit's power is the number of factors, here 2, as for an area given by its sides.
    EXPECT_EQ(productToTex("1 x 2", withOptions("product-units=power"), QString("\\metre")), "1\\times2\\,\\mathrm{m}^{2}");
    EXPECT_EQ(productToTex("1 x 2", withOptions("product-units=brackets-power"), QString("\\metre")),
              "(1\\times2)\\,\\mathrm{m}^{2}");
    // The position of a field decides its unit: hours, minutes, seconds. Empty fields are skipped,
    // so the last check prints just the seconds.
    EXPECT_EQ(durationToTex("1;30;", d), "1\\,\\mathrm{h}\\ 30\\,\\mathrm{min}");
    EXPECT_EQ(durationToTex(";;45", d), "45\\,\\mathrm{s}");
}

TEST(SiQuantities, Angles)
{
    // Arc mode multiplies the remainder by 60 twice: 10.2625 leaves 0.2625 * 60 = 15.75 minutes,
    // then 0.75 * 60 = 45 seconds. 1.9999999999 must carry up to 2 degrees instead of showing 60
    // seconds. In decimal mode the sign covers the whole angle, so -12;30 is -(12 + 30/60) =
    // -12.5. Text that is no finite number, such as "Infinity", is kept with a degree sign.
    // Filling adds zeros to a partly empty angle, but ";;" stays empty.
    const QList<UnitCase> cases = {
        {"", "10;20;30", "10\\text{\u00b0}20\\text{\u2032}30\\text{\u2033}"},
        {"", "12.5", "12.5\\text{\u00b0}"},
        {"angle-mode=decimal", "12;30", "12.5\\text{\u00b0}"},
        {"angle-mode=decimal", "-12;30", "-12.5\\text{\u00b0}"},
        {"angle-mode=decimal", "12", "12\\text{\u00b0}"},
        {"angle-mode=arc", "12.5", "12\\text{\u00b0}30\\text{\u2032}"},
        {"angle-mode=arc", "-12,5", "-12\\text{\u00b0}30\\text{\u2032}"},
        {"angle-mode=arc", "10.2625", "10\\text{\u00b0}15\\text{\u2032}45\\text{\u2033}"},
        {"angle-mode=arc", "1.9999999999", "2\\text{\u00b0}"},
        {"angle-mode=arc", "12", "12\\text{\u00b0}"},
        {"angle-mode=arc", "abc", "abc\\text{\u00b0}"},
        {"angle-mode=arc", "Infinity", "Infinity\\text{\u00b0}"},
        {"fill-angle-degrees", ";;5", "0\\text{\u00b0}5\\text{\u2033}"},
        {"", ";;5", "5\\text{\u2033}"},
        {"fill-angle-minutes", "5;;", "5\\text{\u00b0}0\\text{\u2032}"},
        {"fill-angle-degrees", ";;", ""},
        {"angle-symbol-over-decimal", "12.5", "12\\mathrlap{.}\\text{\u00b0}5"},
        {"angle-separator={\\,}", "1;2", "1\\text{\u00b0}\\,2\\text{\u2032}"},
        {"angle-symbol-degree=\\deg", "1", "1\\deg"},
    };
    for (const UnitCase& c : cases) {
        SCOPED_TRACE(QString("%1 with %2").arg(c.input, c.options).toStdString());
        EXPECT_EQ(angleToTex(c.input, withOptions(c.options)), c.expected);
    }
}
