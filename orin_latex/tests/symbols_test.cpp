/*
 * Pins the contents of the symbol, text-symbol and accent tables, and the lookups that give a
 * character its atom class and a delimiter its normal form. The source tables are counted first;
 * the merged tables are then checked for size, position and selected entries. These numbers hang
 * together: adding or removing a source row shifts the merged size and the expected indices as
 * well, so they have to be updated together. The tests only read the tables, so they do not depend
 * on running in a given order.
 */
#include "orin_latex/src/symbols/accents.h"
#include "orin_latex/src/symbols/math_symbols.h"
#include "orin_latex/src/symbols/symbol_source_tables.h"
#include "orin_latex/src/symbols/text_symbols.h"

#include <gtest/gtest.h>

#include <QtCore/QSet>

#include <map>

using namespace orin;

namespace {

// A class without rows gets no key in the map. An expected map must therefore leave such a class
// out, as table C does with punct and inner; listing it with 0 would make the comparison fail.
std::map<AtomType, int> countByClass(std::span<const SymbolSourceRow> rows)
{
    std::map<AtomType, int> counts;
    for (const auto& row : rows)
        ++counts[row.atom];
    return counts;
}

// Expects a zero-terminated UTF-16 literal. Characters beyond the 16-bit range arrive as two code
// units and stay that way in the QString.
QString s(const char16_t* text) { return QString::fromUtf16(text); }

}  // namespace

TEST(SymbolSourceTables, RowCountsPerTableAndClass)
{
    using A = AtomType;
    // The class counts add up to the table size checked below: 180 + 25 + 69 + 293 + 16 + 16 + 3 +
    // 5 = 607. A new row has to be added in both places.
    const std::map<A, int> a{{A::ord, 180}, {A::op, 25},    {A::bin, 69},  {A::rel, 293},
                             {A::open, 16}, {A::close, 16}, {A::punct, 3}, {A::inner, 5}};
    const std::map<A, int> b{{A::ord, 1381}, {A::op, 38},    {A::bin, 126}, {A::rel, 395},
                             {A::open, 21},  {A::close, 19}, {A::punct, 3}};
    const std::map<A, int> c{{A::ord, 156}, {A::op, 13}, {A::bin, 58}, {A::rel, 57}, {A::open, 4}, {A::close, 4}};
    EXPECT_EQ(symbolSourceTableA().size(), 607u);
    EXPECT_EQ(symbolSourceTableB().size(), 1983u);
    EXPECT_EQ(symbolSourceTableC().size(), 292u);
    EXPECT_EQ(countByClass(symbolSourceTableA()), a);
    EXPECT_EQ(countByClass(symbolSourceTableB()), b);
    EXPECT_EQ(countByClass(symbolSourceTableC()), c);

    // Within each table the rows are grouped by class in declaration order.
    for (auto table : {symbolSourceTableA(), symbolSourceTableB(), symbolSourceTableC()}) {
        // Comparing neighbours is enough to prove the whole order. It relies on the numeric order
        // of the AtomType enumerators, so rearranging the enum breaks this check even if the
        // tables stay the same.
        for (size_t i = 1; i < table.size(); ++i)
            ASSERT_LE(int(table[i - 1].atom), int(table[i].atom)) << QString::fromUtf16(table[i].command).toStdString();
    }
}

TEST(MathSymbols, MergedTable)
{
    const auto& table = mathSymbols();
    // The sources hold 607 + 1983 + 292 = 2882 rows; the six missing here share a command with
    // another row and merge into one entry.
    EXPECT_EQ(table.size(), 2876);
    EXPECT_EQ(table.at(0).first, QStringLiteral("\\alpha"));
    // The listing groups each table by class, so table B's first row is its first ord row.
    EXPECT_EQ(table.at(607).first, QStringLiteral("\\mathoctothorpe"));
    for (const auto& [command, info] : table)
        ASSERT_TRUE(command.startsWith(QLatin1Char('\\'))) << command.toStdString();

    const SymbolInfo* hexagon = table.find(u"\\hexagon");
    // find() returns a null pointer for an unknown command, so the pointer is checked before it is
    // used.
    ASSERT_TRUE(hexagon);
    EXPECT_EQ(hexagon->text, s(u"⬡"));
    EXPECT_EQ(hexagon->atom, AtomType::ord);
    EXPECT_EQ(table.find(u"\\varhexagon")->text, s(u"⬢"));
    // A symbol's text can be more than one character: here two in a row, and for \nleqq a base
    // followed by the combining stroke U+0338.
    EXPECT_EQ(table.find(u"\\colonapprox")->text, s(u"∶≈"));
    EXPECT_EQ(table.find(u"\\nleqq")->text, s(u"≦\u0338"));
    EXPECT_EQ(table.find(u"\\llceil")->text, s(u"\U000F0001"));
    EXPECT_EQ(table.find(u"\\llceil")->atom, AtomType::open);
    EXPECT_EQ(table.find(u"\\mathexclam")->atom, AtomType::close);
    EXPECT_EQ(table.find(u"\\sum")->atom, AtomType::op);
    EXPECT_EQ(table.find(u"\\alpha")->text, s(u"α"));
    EXPECT_EQ(table.find(u"\\nosuchsymbol"), nullptr);

    // C rows that B also has keep B's position but take C's value.
    qsizetype hexagonIndex = -1;
    // find() returns the value but not the position, so the index comes from a walk over the
    // table. The bound is the number of rows in A and B together, 2590.
    for (qsizetype i = 0; i < table.size(); ++i) {
        if (table.at(i).first == QLatin1String("\\hexagon"))
            hexagonIndex = i;
    }
    EXPECT_LT(hexagonIndex, 607 + 1983);

    int variants = 0;
    for (const auto& [command, info] : table)
        variants += info.variant ? 1 : 0;
    // The total notices a flag gained or lost anywhere in the table; the lines below check that it
    // sits on \varGamma and not on \Gamma.
    EXPECT_EQ(variants, 33);
    EXPECT_TRUE(table.find(u"\\varGamma")->variant);
    EXPECT_TRUE(table.find(u"\\smallint")->variant);
    EXPECT_EQ(table.find(u"\\smallint")->atom, AtomType::op);
    EXPECT_FALSE(table.find(u"\\Gamma")->variant);
}

TEST(TextSymbols, Table)
{
    const auto& table = textSymbols();
    EXPECT_EQ(table.size(), 180);
    // One more source row than merged entries: 181 rows give 180 commands, so one command occurs
    // twice.
    EXPECT_EQ(textSymbolSourceTableA().size() + textSymbolSourceTableB().size() + textSymbolSourceTableC().size(),
              181u);
    ASSERT_TRUE(table.find(u"\\textcompwordmark"));
    // An entry with empty text is still an entry, unlike an unknown command, for which the pointer
    // itself is null.
    EXPECT_TRUE(table.find(u"\\textcompwordmark")->isEmpty());
    EXPECT_EQ(*table.find(u"\\textbackslash"), QStringLiteral("\\"));
    EXPECT_EQ(*table.find(u"\\textperiodcentered"), s(u"\u00B7"));
    EXPECT_EQ(*table.find(u"\\textasciigrave"), QStringLiteral("`"));
    EXPECT_EQ(*table.find(u"\\textcopyleft"), s(u"🄯"));
    EXPECT_EQ(table.at(0).first, QStringLiteral("\\textasciitilde"));
}

TEST(Accents, Table)
{
    const auto& table = accents();
    // 80 + 20 = 100, so no row is lost in merging, and index 99 further down is the last entry.
    EXPECT_EQ(table.size(), 100);
    EXPECT_EQ(accentSourceTableA().size(), 80u);
    EXPECT_EQ(accentSourceTableB().size(), 20u);

    const AccentInfo* underbar = table.find(u"\\underbar");
    ASSERT_TRUE(underbar);
    EXPECT_EQ(underbar->text, QStringLiteral("_"));
    EXPECT_TRUE(underbar->under && underbar->textMode && underbar->mathMode);
    EXPECT_FALSE(underbar->stretchy);

    const AccentInfo* widetilde = table.find(u"\\widetilde");
    EXPECT_EQ(widetilde->text, QStringLiteral("~"));
    EXPECT_TRUE(widetilde->stretchy && widetilde->mathMode);
    EXPECT_FALSE(widetilde->under || widetilde->textMode);

    const AccentInfo* wideutilde = table.find(u"\\wideutilde");
    EXPECT_EQ(wideutilde->text, s(u"\u0330"));
    EXPECT_TRUE(wideutilde->stretchy && wideutilde->under && wideutilde->mathMode);
    EXPECT_FALSE(wideutilde->textMode);

    EXPECT_EQ(table.find(u"\\`")->text, QStringLiteral("`"));
    EXPECT_EQ(table.find(u"\\\"")->text, s(u"¨"));
    // The text here is a word, not a character to draw, so code that uses an accent's text cannot
    // assume a single glyph.
    EXPECT_EQ(table.find(u"\\widetriangle")->text, QStringLiteral("widetriangle"));
    EXPECT_EQ(table.at(99).first, QStringLiteral("\\asteraccent"));
}

TEST(AtomForCharacter, Lookups)
{
    // Characters that look alike can differ in class: the ASCII bar is ord while U+2223 is rel.
    // Letters such as x and α come out as ord.
    const struct {
        const char16_t* ch;
        AtomType atom;
    } cases[] = {
        {u"+", AtomType::bin},     {u"!", AtomType::close},  {u"⋅", AtomType::bin},   {u"∣", AtomType::rel},
        {u"x", AtomType::ord},     {u"∑", AtomType::op},     {u"=", AtomType::rel},   {u"(", AtomType::open},
        {u";", AtomType::punct},   {u"|", AtomType::ord},    {u"−", AtomType::bin},   {u"∥", AtomType::rel},
        {u"\u00B7", AtomType::bin}, {u"⨝", AtomType::op},    {u"◁", AtomType::bin},   {u"⊴", AtomType::rel},
        {u"،", AtomType::punct},   {u"؟", AtomType::close},  {u"٫", AtomType::ord},   {u"α", AtomType::ord},
        {u"≤", AtomType::rel},     {u"⟨", AtomType::open},   {u"\U000F0002", AtomType::close},
    };
    for (const auto& c : cases)
        EXPECT_EQ(atomForCharacter(s(c.ch)), c.atom) << s(c.ch).toStdString();
    // The first table row with U+2223 is \vert, of class ord; the override makes it rel.
    EXPECT_EQ(mathSymbols().find(u"\\vert")->atom, AtomType::ord);
}

TEST(DelimiterText, Lookups)
{
    // Input may be a character or a command, and different spellings meet in one form: "<" and \lt
    // both give ⟨, \Vert and \| both give ∥, and the full-width paren gives the ASCII one. The dot
    // maps to itself. Being a known symbol is not enough, since \alpha and \sum have no delimiter
    // text.
    const struct {
        const char16_t* in;
        const char16_t* out;  // nullptr: absent
    } cases[] = {
        {u"<", u"⟨"},          {u">", u"⟩"},         {u"|", u"∣"},          {u".", u"."},
        {u"(", u"("},          {u"⌈", u"⌈"},         {u"\\lt", u"⟨"},       {u"\\lbrace", u"{"},
        {u"\\backslash", u"\\"}, {u"\\Vert", u"∥"},  {u"\\|", u"∥"},        {u"（", u"("},
        {u"｜", u"∣"},         {u"《", u"⟪"},        {u"【", u"〖"},        {u"\\llceil", u"\U000F0001"},
        {u"\\rangle", u"⟩"},   {u"\\alpha", nullptr}, {u"x", nullptr},      {u"\\sum", nullptr},
    };
    for (const auto& c : cases) {
        const auto got = delimiterText(s(c.in));
        // A null out is compared with nullopt rather than passed through s(), which keeps "not a
        // delimiter" apart from a delimiter with empty text.
        if (c.out)
            EXPECT_EQ(got, std::optional<QString>(s(c.out))) << s(c.in).toStdString();
        else
            EXPECT_EQ(got, std::nullopt) << s(c.in).toStdString();
    }
}
