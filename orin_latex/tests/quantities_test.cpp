/*
 * Checks TeX lengths, glue, registers and the scanner that reads integers, dimensions and glue
 * from macro-expanded input. The value tests build lengths and glue directly and compare sums,
 * conversions and printed text, while the register test works on a macro table with a group. The
 * scanner tests go through one fixture that chains lexer, table, expander and scanner, and they
 * compare the scanned value, the diagnostics and the input left unread. Inputs often end in ` x`
 * because a scan that runs out of input is treated as incomplete and can hold its diagnostics
 * back.
 */
#include "orin_latex/src/macros/builtin_macros.h"
#include "orin_latex/src/macros/tex_quantities.h"
#include "orin_latex/src/macros/tex_scanner.h"

#include <gtest/gtest.h>

using namespace orin;

namespace {

// Sets the mu part alone, so comparing a scanned length with this value also checks that its other
// parts kept their defaults.
TexLength mu(double v) {
    TexLength l;
    l.mu = v;
    return l;
}

// A scanner over `input`, collecting the diagnostics it reports.
struct Scan {
    // The callback captures `this` and appends to `diagnostics`, the last member to be
    // constructed, so nothing may be reported until the constructor has finished.
    explicit Scan(const QString& input, bool box = false)
        : lexer(input), table(builtinMacros()),
          expander(lexer, table, {}, [this](const Diagnostic& d) { diagnostics << name(d.code) + ' ' + d.message; }),
          scanner(expander, box) {}
    // Joins the texts of the unexpanded tokens that the scan left behind. It drains the expander,
    // so it has to follow the scan.
    QString rest() {
        QString s;
        for (Token t = expander.popRaw(); !t.isEof(); t = expander.popRaw()) s += t.text;
        return s;
    }
    // Declaration order matters: the expander is built from the lexer and table, and the scanner
    // from the expander.
    Lexer lexer;
    MacroTable table;
    MacroExpander expander;
    TexScanner scanner;
    QStringList diagnostics;
};

}  // namespace

TEST(TexLength, DimensionsSumsAndText) {
    const TexLength cm2 = TexLength::of(LengthUnit::cm, 2);
    EXPECT_DOUBLE_EQ(cm2.pt, 2 * 28.45275590551181);
    EXPECT_EQ(cm2.toDimension(), Dimension(2, LengthUnit::cm));
    EXPECT_EQ(cm2.scale(0.5).toDimension(), Dimension(1, LengthUnit::cm));

    // Mixed units drop the remembered dimension. With 1em equal to 10pt, the sum is 12pt, which
    // converts back as 1.2em.
    const TexLength sum = TexLength::of(LengthUnit::em, 1) + TexLength::points(2);
    EXPECT_FALSE(sum.dimension);
    EXPECT_EQ(sum.toDimension(), Dimension(1.2, LengthUnit::em));
    EXPECT_EQ(sum.toTex(), "12.0pt");

    // 10pt - 1em cancels to zero, and adding such a zero must not make 3cm lose its unit.
    const TexLength zeroish = TexLength::points(10) + TexLength::of(LengthUnit::em, -1);
    EXPECT_TRUE(zeroish.isZero());
    const TexLength cm3 = TexLength::of(LengthUnit::cm, 3);
    EXPECT_EQ((cm3 + zeroish).dimension, cm3.dimension);
    EXPECT_EQ((cm3 + TexLength()).toDimension(), Dimension(3, LengthUnit::cm));

    EXPECT_EQ(TexLength::of(LengthUnit::ex, 1).toTex(), "4.30554pt");
    // 18mu make 1em, hence 10pt.
    EXPECT_EQ(mu(18).toTex(), "10.0pt");
    EXPECT_EQ(TexLength::points(-0.0).toTex(), "0.0pt");
    EXPECT_EQ(texNumber(1.0 / 3), "0.33333");
    // \maxdimen is 1073741823sp; divided by 65536 and cut to five decimals it prints as
    // 16383.99998pt.
    EXPECT_EQ(asLength(std::get<TexLength>(*builtinRegisters()["\\maxdimen"].initial)).toTex(), "16383.99998pt");
}

TEST(TexGlue, SumsAndText) {
    // The initializers are width, stretch, stretch order, shrink, shrink order. In the sum the
    // higher order wins, so the 1pt stretch of `a` vanishes beside 1fil; equal orders add up, as
    // 1pt and 2pt of shrink do below.
    const TexGlue a{TexLength::points(3), 1, 0, 0, 0}, b{TexLength::points(2), 1, 1, 0, 0};
    EXPECT_EQ((a + b).toTex(), "5.0pt plus 1.0fil");
    const TexGlue fil{TexLength(), 1, 1, 0, 0}, fill{TexLength(), 2, 2, 0, 0};
    EXPECT_EQ(fil + fill, (TexGlue{TexLength(), 2, 2, 0, 0}));
    const TexGlue m1{TexLength::points(1), 0, 0, 1, 0}, m2{TexLength::points(1), 0, 0, 2, 0};
    EXPECT_EQ((m1 + m2).toTex(), "2.0pt minus 3.0pt");

    const auto& regs = builtinRegisters();
    // Pins the size of the built-in register table, so adding or removing a register means
    // updating this number.
    EXPECT_EQ(regs.size(), 68);
    EXPECT_EQ(std::get<TexGlue>(*regs["\\fill"].initial).toTex(), "0.0pt plus 1.0fill");
    EXPECT_EQ(std::get<TexGlue>(*regs["\\medmuskip"].initial).toTex(true), "4.0mu plus 2.0mu minus 4.0mu");
    EXPECT_EQ(std::get<TexGlue>(*regs["\\baselineskip"].initial).toTex(), "12.0pt");
}

TEST(Registers, ConversionsAndStore) {
    // Lengths become integers in scaled points, 65536 to the point, so 1em gives 10 * 65536 =
    // 655360. A token list has no numeric value and gives 0.
    EXPECT_EQ(asInt(TexLength::points(1)), 65536);
    EXPECT_EQ(asInt(TexLength::of(LengthUnit::em, 1)), 655360);
    EXPECT_EQ(asLength(int64_t(65536)), TexLength::points(1));
    EXPECT_EQ(asInt(TokenList{Token::character("a")}), 0);

    MacroTable table(builtinMacros());
    const RegisterRef c12 = numberedRegister("\\count", 12);
    EXPECT_EQ(c12.kind, RegisterKind::count);
    EXPECT_EQ(c12.name, "count12");
    EXPECT_EQ(std::get<int64_t>(registerValue(table, c12)), 0);
    EXPECT_EQ(std::get<int64_t>(registerValue(table, *registerOf(table, "\\c@page"))), 1);
    EXPECT_EQ(std::get<int64_t>(registerValue(table, *registerOf(table, "\\c@section"))), 0);
    EXPECT_EQ(std::get<int64_t>(registerValue(table, *registerOf(table, "\\year"))), 2026);

    // Register 12 is set locally and falls back to 0 when the group ends, while register 13 is set
    // globally and keeps 6.
    table.beginGroup();
    setRegister(table, c12, int64_t(5));
    setRegister(table, numberedRegister("\\count", 13), int64_t(6), /*global=*/true);
    setRegister(table, *registerOf(table, "\\c@equation"), int64_t(2));
    EXPECT_TRUE(registerChanged(table, c12));
    table.endGroup();
    EXPECT_FALSE(registerChanged(table, c12));
    EXPECT_EQ(std::get<int64_t>(registerValue(table, c12)), 0);
    EXPECT_EQ(std::get<int64_t>(registerValue(table, numberedRegister("\\count", 13))), 6);
    // Read after endGroup, so the flag has to outlive the group in which \c@equation was set. The
    // assertion stops the test before an absent flag is dereferenced.
    ASSERT_TRUE(table.stateAs<bool>("eqUser"));
    EXPECT_TRUE(*table.stateAs<bool>("eqUser"));

    const RegisterRef mine{RegisterKind::dimen, "\\jot", std::nullopt};
    bindRegister(table, "\\jot", mine);
    EXPECT_EQ(registerOf(table, "\\jot")->name, "\\jot");
}

TEST(TexScanner, Integers) {
    struct Case {
        QString in;
        std::optional<int64_t> value;
        QString rest;
        bool reported = false;
    };
    // Signs multiply, so `- -+ 12` is 12. Hex digits must be upper case: `"1fx` stops after 1.
    // Literals that are too large clamp to 2147483647 with their sign, but an out-of-range
    // \numexpr gives 0. Division rounds halves away from zero (7/2 is 4, -7/2 is -4), and a
    // product may exceed the range if a later division brings it back.
    const Case cases[] = {
        {"- -+ 12", 12, ""},
        {"-'17", -15, ""},
        {"\"1F", 31, ""},
        {"\"1fx", 1, "fx"},
        {"'8x", std::nullopt, "8x", true},
        {"`a", 97, ""},
        {"`\\a", 97, ""},
        {"`\\alpha", 97, ""},
        {"`\\\\ x", 92, "x"},
        {"`", std::nullopt, ""},
        {QString(u'9').repeated(20), 2147483647, ""},
        {"-99999999999", -2147483647, ""},
        {"\\count3", 0, ""},
        {"\\@M x", 10000, "x"},
        {"\\p@", 65536, ""},
        {"\\numexpr 7/2\\relax", 4, ""},
        {"\\numexpr -7/2\\relax", -4, ""},
        {"\\numexpr (1+2)*3\\relax", 9, ""},
        {"\\numexpr 2147483647*2147483647\\relax x", 0, "x", true},
        {"\\numexpr 2147483647*2147483647\\relax", 0, ""},
        {"\\numexpr 2147483647*2147483647/2147483647\\relax", 2147483647, ""},
        {"\\numexpr 2147483647*2147483647*2147483647*2147483647*2147483647/2147483647\\relax x", 0, "x", true},
        {"\\numexpr -2147483647-1\\relax x", 0, "x", true},
    };
    for (const Case& c : cases) {
        Scan s(c.in);
        EXPECT_EQ(s.scanner.scanInt(), c.value) << c.in.toStdString();
        EXPECT_EQ(s.diagnostics.isEmpty(), !c.reported) << c.in.toStdString();
        // Comes last because it consumes the remaining input.
        EXPECT_EQ(s.rest(), c.rest) << c.in.toStdString();
    }
}

TEST(TexScanner, DivisionByZero) {
    // Dividing by zero reports an overflow and yields the dividend, 1. When the input stops right
    // there, the value is the same, but `incomplete` is set in place of a diagnostic.
    Scan s("\\numexpr 1/0\\relax x");
    EXPECT_EQ(s.scanner.scanInt(), 1);
    EXPECT_EQ(s.diagnostics, QStringList{"arithmeticOverflow Arithmetic overflow"});
    Scan end("\\numexpr 1/0");
    EXPECT_EQ(end.scanner.scanInt(), 1);
    EXPECT_TRUE(end.diagnostics.isEmpty());
    EXPECT_TRUE(end.scanner.incomplete);
}

TEST(TexScanner, Dimensions) {
    struct Case {
        QString in;
        double pt;
        QString rest;
        QString diagnostic;
    };
    // A missing unit is taken as pt and the offending text stays unread, as with `.3pt` after 1.2.
    // Keywords ignore case but not inner spaces, so `p t` is no unit. In \dimexpr, 1sp*3/2 is
    // 1.5sp and rounds to 2sp, and 16383pt + 1pt is clamped to \maxdimen.
    const Case cases[] = {
        {"12 pt x", 12, "x", ""},
        {"12pt", 12, "", ""},
        {"1,5cm", 1.5 * 28.45275590551181, "", ""},
        {"1.2.3pt", 1.2, ".3pt", "invalidSize Illegal unit of measure (pt inserted)"},
        {"3 true pt", 3, "", ""},
        {"2PT", 2, "", ""},
        {"2 p t x", 2, "p t x", "invalidSize Illegal unit of measure (pt inserted)"},
        {"0.5\\textwidth", 172.5, "", ""},
        {"-1.5\\jot", -4.5, "", ""},
        {"2\\count0 x", 0, "x", ""},
        {"\\dimexpr 1pt*3/4\\relax", 0.75, "", ""},
        {"\\dimexpr 1pt + 2\\p@\\relax", 3, "", ""},
        {"\\dimexpr 1sp*3/2\\relax", 2.0 / 65536, "", ""},
        {"\\dimexpr -1sp*3/2\\relax", -2.0 / 65536, "", ""},
        {"\\dimexpr 16383pt + 1pt\\relax x", 1073741823.0 / 65536, "x",
         "dimensionTooLarge Dimension too large (the largest is \\maxdimen, 16383.99999pt)"},
        {"\\dimexpr -99999pt\\relax x", -1073741823.0 / 65536, "x",
         "dimensionTooLarge Dimension too large (the largest is \\maxdimen, 16383.99999pt)"},
        {"\\dimexpr 16383.99998pt\\relax", 1073741823.0 / 65536, "", ""},
        {"x", 0, "x", "missingNumber Missing number, treated as zero"},
    };
    for (const Case& c : cases) {
        Scan s(c.in);
        const std::optional<TexLength> v = s.scanner.scanDimen();
        // A missing number is the one case without a value, so its `pt` entry is not compared.
        if (c.diagnostic.startsWith("missing")) {
            EXPECT_FALSE(v);
        } else {
            ASSERT_TRUE(v) << c.in.toStdString();
            // The tolerance lies far below one scaled point (about 1.5e-5pt), so a result that is
            // off by 1sp still fails.
            EXPECT_NEAR(v->pointValue(), c.pt, 1e-9) << c.in.toStdString();
        }
        EXPECT_EQ(s.diagnostics.join(';'), c.diagnostic) << c.in.toStdString();
        EXPECT_EQ(s.rest(), c.rest) << c.in.toStdString();
    }
    Scan muUnit("3mu");
    EXPECT_EQ(*muUnit.scanner.scanDimen(), mu(3));

    // \height is accepted as a unit only when the scanner was created with `box`; it then counts
    // multiples of the box height. Otherwise the same text is reported once.
    Scan box("2\\height", true);
    TexLength twoHeights;
    twoHeights.boxHeight = 2;
    EXPECT_EQ(*box.scanner.scanDimen(), twoHeights);
    Scan noBox("2\\height x");
    noBox.scanner.scanDimen();
    EXPECT_EQ(noBox.diagnostics.size(), 1);
}

TEST(TexScanner, WithheldAtTheEnd) {
    // Each of these could still become valid with more characters, for example `3p` as `3pt`, so
    // the scan sets `incomplete` and stays silent.
    for (const QString in : {"3", "3p", "\\hei"}) {
        Scan s(in);
        s.scanner.scanDimen();
        EXPECT_TRUE(s.diagnostics.isEmpty()) << in.toStdString();
        EXPECT_TRUE(s.scanner.incomplete) << in.toStdString();
    }
    Scan p("3p");
    p.scanner.scanDimen();
    EXPECT_TRUE(p.scanner.endedInKeyword);
}

TEST(TexScanner, Glue) {
    struct Case {
        QString in;
        bool mu;
        QString text;
        QString rest;
    };
    // A bare `fil` counts as 1fil. Each further `l` raises the order, even after a space, up to
    // `filll`; a fourth `l` is left unread. A leading minus negates width, stretch and shrink
    // alike, and a factor in \glueexpr scales the stretch too.
    const Case cases[] = {
        {"1pt plus 2fil minus 3fill", false, "1.0pt plus 2.0fil minus 3.0fill", ""},
        {"0pt plus fil", false, "0.0pt plus 1.0fil", ""},
        {"0pt plus 1 fil l", false, "0.0pt plus 1.0fill", ""},
        {"0pt plus 1filll", false, "0.0pt plus 1.0filll", ""},
        {"0pt plus 1fillll", false, "0.0pt plus 1.0filll", "l"},
        {"1em plus 1em", false, "10.0pt plus 10.0pt", ""},
        {"2pt minus 1pt", false, "2.0pt minus 1.0pt", ""},
        {"-\\medskipamount", false, "-6.0pt plus -2.0pt minus -2.0pt", ""},
        {"3mu plus 1mu", true, "3.0mu plus 1.0mu", ""},
        {"\\glueexpr 1pt plus 1fil * 2\\relax", false, "2.0pt plus 2.0fil", ""},
    };
    for (const Case& c : cases) {
        Scan s(c.in);
        const std::optional<TexGlue> g = s.scanner.scanGlue(c.mu);
        ASSERT_TRUE(g) << c.in.toStdString();
        EXPECT_EQ(g->toTex(c.mu), c.text) << c.in.toStdString();
        EXPECT_EQ(s.rest(), c.rest) << c.in.toStdString();
    }
    // In mu glue the number is kept and read as 3mu, while the wrong unit stays in the input.
    Scan wrongUnit("3pt x");
    EXPECT_EQ(wrongUnit.scanner.scanGlue(true)->width, mu(3));
    EXPECT_EQ(wrongUnit.diagnostics, QStringList{"invalidSize Illegal unit of measure (mu inserted)"});
    EXPECT_EQ(wrongUnit.rest(), "pt x");
}

// Deep nesting ends with one diagnostic instead of exhausting the stack.
TEST(TexScanner, NestingIsCapped) {
    // Three ways to recurse: open parentheses, repeated signs inside \numexpr, and registers whose
    // number is itself a register.
    const QString inputs[] = {
        QStringLiteral("\\numexpr") + QString(u'(').repeated(100000) + QStringLiteral("1"),
        QStringLiteral("\\numexpr") + QString(u'-').repeated(100000) + QStringLiteral("1 x"),
        QStringLiteral("\\count").repeated(100000) + QStringLiteral("1 x"),
    };
    for (const QString& in : inputs) {
        Scan s(in);
        s.scanner.scanInt();
        ASSERT_EQ(s.diagnostics.size(), 1);
        EXPECT_TRUE(s.diagnostics[0].startsWith("maxNesting")) << s.diagnostics[0].toStdString();
    }
}
