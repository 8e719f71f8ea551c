// Math alphabets: the mapping tables of the Mathematical Alphanumeric Symbols block.
#include "orin_latex/src/layout/alphabets.h"

#include <QtCore/QHash>

#include <array>

namespace orin {
namespace {

// Turns a character under an alphabet command into its styled Unicode code point. variantFor maps
// the command and the character to a MathVariant, falling back to defaultVariant for an unknown
// command, and styledCodePoint then applies that variant. Letters look first in a table of
// exceptions and otherwise, like digits and Greek, add an offset to the first code point of their
// alphabet. A lookup that finds no styled form gives the character back unchanged. The tables are
// constant after they are built, so results depend on the arguments alone.
struct LetterlikeEntry {
    MathVariant variant;
    char16_t letter;
    char32_t styled;
};

// The styled alphabets leave the places of these letters unassigned, so base plus offset would
// give an invalid character: italic h would be 0x1D434 + 33 = 0x1D455, a reserved code point. A
// new entry needs the array size raised with it.
constexpr std::array<LetterlikeEntry, 29> kLetterlike{{
    {MathVariant::italic, u'h', 0x210E},
    {MathVariant::script, u'B', 0x212C},        {MathVariant::script, u'E', 0x2130},
    {MathVariant::script, u'F', 0x2131},        {MathVariant::script, u'H', 0x210B},
    {MathVariant::script, u'I', 0x2110},        {MathVariant::script, u'L', 0x2112},
    {MathVariant::script, u'M', 0x2133},        {MathVariant::script, u'R', 0x211B},
    {MathVariant::script, u'e', 0x212F},        {MathVariant::script, u'g', 0x210A},
    {MathVariant::script, u'o', 0x2134},
    {MathVariant::fraktur, u'C', 0x212D},       {MathVariant::fraktur, u'H', 0x210C},
    {MathVariant::fraktur, u'I', 0x2111},       {MathVariant::fraktur, u'R', 0x211C},
    {MathVariant::fraktur, u'Z', 0x2128},
    {MathVariant::doubleStruck, u'C', 0x2102},  {MathVariant::doubleStruck, u'H', 0x210D},
    {MathVariant::doubleStruck, u'N', 0x2115},  {MathVariant::doubleStruck, u'P', 0x2119},
    {MathVariant::doubleStruck, u'Q', 0x211A},  {MathVariant::doubleStruck, u'R', 0x211D},
    {MathVariant::doubleStruck, u'Z', 0x2124},
    {MathVariant::doubleStruckItalic, u'D', 0x2145}, {MathVariant::doubleStruckItalic, u'd', 0x2146},
    {MathVariant::doubleStruckItalic, u'e', 0x2147}, {MathVariant::doubleStruckItalic, u'i', 0x2148},
    {MathVariant::doubleStruckItalic, u'j', 0x2149},
}};

// Takes ASCII letters only; other input gives a meaningless index. Capitals are 0-25 and small
// letters 26-51, the order of the Unicode alphabets: 'R' gives 17 and 'e' gives 30.
constexpr size_t letterIndex(char32_t letter) { return letter <= U'Z' ? letter - U'A' : letter - U'a' + 26; }

// The letterlike characters by variant and ASCII letter (A-Z, a-z); 0 where there is none.
constexpr auto kLetterlikeByLetter = [] {
    // The row count comes from monospace, so that must stay the last MathVariant. The braces zero
    // the table, which makes 0 mean "no exception".
    std::array<std::array<char32_t, 52>, size_t(MathVariant::monospace) + 1> table{};
    for (const LetterlikeEntry& e : kLetterlike)
        table[size_t(e.variant)][letterIndex(e.letter)] = e.styled;
    return table;
}();

// Each alphabet holds 52 consecutive places, capitals first: bold starts at 0x1D400 and italic 52
// later at 0x1D434. The variant doubleStruckItalic has no base because only its five letterlike
// characters exist.
std::optional<char32_t> latinBase(MathVariant v)
{
    switch (v) {
    case MathVariant::bold: return 0x1D400;
    case MathVariant::italic: return 0x1D434;
    case MathVariant::boldItalic: return 0x1D468;
    case MathVariant::script: return 0x1D49C;
    case MathVariant::boldScript: return 0x1D4D0;
    case MathVariant::fraktur: return 0x1D504;
    case MathVariant::doubleStruck: return 0x1D538;
    case MathVariant::boldFraktur: return 0x1D56C;
    case MathVariant::sans: return 0x1D5A0;
    case MathVariant::sansBold: return 0x1D5D4;
    case MathVariant::sansItalic: return 0x1D608;
    case MathVariant::sansBoldItalic: return 0x1D63C;
    case MathVariant::monospace: return 0x1D670;
    default: return std::nullopt;
    }
}

// These alphabets hold 58 places each, in the order of greekIndex: 0x1D6A8 + 58 = 0x1D6E2.
// Variants such as script, fraktur and plain sans have no Greek.
std::optional<char32_t> greekBase(MathVariant v)
{
    switch (v) {
    case MathVariant::bold: return 0x1D6A8;
    case MathVariant::italic: return 0x1D6E2;
    case MathVariant::boldItalic: return 0x1D71C;
    case MathVariant::sansBold: return 0x1D756;
    case MathVariant::sansBoldItalic: return 0x1D790;
    default: return std::nullopt;
    }
}

// Unicode has no slanted digits, so the bold italic and sans italic variants share the upright
// ones. Plain italic has no base and leaves digits as they are.
std::optional<char32_t> digitBase(MathVariant v)
{
    switch (v) {
    case MathVariant::bold:
    case MathVariant::boldItalic: return 0x1D7CE;
    case MathVariant::doubleStruck: return 0x1D7D8;
    case MathVariant::sans:
    case MathVariant::sansItalic: return 0x1D7E2;
    case MathVariant::sansBold:
    case MathVariant::sansBoldItalic: return 0x1D7EC;
    case MathVariant::monospace: return 0x1D7F6;
    default: return std::nullopt;
    }
}

bool isAsciiLetter(char32_t cp) { return (cp >= U'A' && cp <= U'Z') || (cp >= U'a' && cp <= U'z'); }
bool isDigit(char32_t cp) { return cp >= U'0' && cp <= U'9'; }
// Indices 0-25 are the capitals together with the theta symbol 0x3F4 (17) and nabla 0x2207 (25).
bool isCapitalGreek(char32_t cp)
{
    const std::optional<int> i = greekIndex(cp);
    return i && *i < 26;
}

}  // namespace

QString name(MathVariant v)
{
    // Indexed by the enum value without a check, so the order must match the declaration of
    // MathVariant.
    static const char* const names[] = {"normal", "bold", "italic", "boldItalic", "script",
                                        "boldScript", "fraktur", "boldFraktur", "doubleStruck",
                                        "doubleStruckItalic", "sans", "sansBold", "sansItalic",
                                        "sansBoldItalic", "monospace"};
    return QString::fromLatin1(names[int(v)]);
}

QString toString(MathVariant v) { return QStringLiteral("MathVariant.") + name(v); }

std::optional<int> greekIndex(char32_t cp)
{
    // Gives 0-16. The code point 0x3A2 after this range is unassigned, and its slot 17 belongs to
    // 0x3F4, which is why the next range starts at 18.
    if (cp >= 0x391 && cp <= 0x3A1)
        return int(cp - 0x391);
    if (cp == 0x3F4)
        return 17;
    if (cp >= 0x3A3 && cp <= 0x3A9)
        return int(cp - 0x3A3) + 18;
    if (cp == 0x2207)
        return 25;
    // Gives 26-50, final sigma included: pi, 0x3C0, is 15 + 26 = 41.
    if (cp >= 0x3B1 && cp <= 0x3C9)
        return int(cp - 0x3B1) + 26;
    switch (cp) {
    case 0x2202: return 51;
    case 0x3F5: return 52;
    case 0x3D1: return 53;
    case 0x3F0: return 54;
    case 0x3D5: return 55;
    case 0x3F1: return 56;
    case 0x3D6: return 57;
    default: return std::nullopt;
    }
}

char32_t styledCodePoint(char32_t cp, MathVariant variant)
{
    if (variant == MathVariant::normal)
        return cp;
    if (isAsciiLetter(cp)) {
        // Must come before the base lookup, since script 'B' would otherwise become the reserved
        // 0x1D49D. For doubleStruckItalic this table is the only source, and other letters in it
        // stay unstyled.
        if (const char32_t letterlike = kLetterlikeByLetter[size_t(variant)][letterIndex(cp)])
            return letterlike;
        const std::optional<char32_t> base = latinBase(variant);
        if (!base)
            return cp;
        // Bold 'a' is 0x1D400 + 26 = 0x1D41A.
        return *base + (cp <= U'Z' ? cp - U'A' : cp - U'a' + 26);
    }
    if (isDigit(cp)) {
        const std::optional<char32_t> base = digitBase(variant);
        return base ? *base + (cp - U'0') : cp;
    }
    // Dotless i and j have styled forms in italic only.
    if (cp == 0x131 || cp == 0x237)
        return variant == MathVariant::italic ? (cp == 0x131 ? 0x1D6A4 : 0x1D6A5) : cp;
    const std::optional<int> index = greekIndex(cp);
    const std::optional<char32_t> base = greekBase(variant);
    // Both lookups must succeed: bold alpha is 0x1D6A8 + 26 = 0x1D6C2, while script alpha has no
    // base and stays as it is.
    return index && base ? *base + char32_t(*index) : cp;
}

MathVariant defaultVariant(char32_t cp)
{
    if (isAsciiLetter(cp) || cp == 0x131 || cp == 0x237)
        return MathVariant::italic;
    const std::optional<int> index = greekIndex(cp);
    // Small Greek, the partial sign and the variant letters start at 26 and are italic; capital
    // Greek and nabla stay upright.
    return index && *index >= 26 ? MathVariant::italic : MathVariant::normal;
}

char32_t defaultStyledCodePoint(char32_t cp)
{
    // Filled once, on the first call; C++ makes that initialization safe between threads.
    static const std::array<char32_t, 128> ascii = [] {
        std::array<char32_t, 128> table{};
        for (char32_t c = 0; c < table.size(); ++c)
            table[c] = styledCodePoint(c, defaultVariant(c));
        return table;
    }();
    return cp < ascii.size() ? ascii[cp] : styledCodePoint(cp, defaultVariant(cp));
}

MathVariant variantFor(QStringView command, char32_t cp)
{
    // Finer than MathVariant, because boldSymbol, doubleStruckItalic, sans and sansUp choose the
    // variant by the character as well.
    enum class Alphabet {
        normal, italic, bold, boldItalic, boldSymbol, script, boldScript, fraktur, boldFraktur, doubleStruck,
        doubleStruckItalic, sans, sansUp, sansItalic, sansBold, sansBoldItalic, monospace
    };
    using A = Alphabet;
    // The keys are views of string literals, which live as long as the program, so a lookup needs
    // no copy of the command.
    static const QHash<QStringView, Alphabet> kCommands = {
        {u"mathrm", A::normal}, {u"mathup", A::normal}, {u"textrm", A::normal}, {u"textup", A::normal},
        {u"symup", A::normal}, {u"symrm", A::normal}, {u"symliteral", A::normal},
        {u"mathit", A::italic}, {u"symit", A::italic},
        {u"mathbf", A::bold}, {u"mathbfup", A::bold}, {u"symbf", A::bold}, {u"symbfup", A::bold},
        {u"mathbfit", A::boldItalic}, {u"symbfit", A::boldItalic},
        {u"boldsymbol", A::boldSymbol}, {u"bm", A::boldSymbol},
        {u"mathcal", A::script}, {u"mathscr", A::script}, {u"symcal", A::script}, {u"symscr", A::script},
        {u"mathbfcal", A::boldScript}, {u"mathbfscr", A::boldScript}, {u"symbfcal", A::boldScript},
        {u"symbfscr", A::boldScript},
        {u"mathfrak", A::fraktur}, {u"symfrak", A::fraktur},
        {u"mathbffrak", A::boldFraktur}, {u"symbffrak", A::boldFraktur},
        {u"mathbb", A::doubleStruck}, {u"symbb", A::doubleStruck},
        {u"mathbbit", A::doubleStruckItalic}, {u"symbbit", A::doubleStruckItalic},
        {u"mathsf", A::sans},
        {u"mathsfup", A::sansUp}, {u"symsf", A::sansUp}, {u"symsfup", A::sansUp},
        {u"mathsfit", A::sansItalic}, {u"symsfit", A::sansItalic},
        {u"mathbfsf", A::sansBold}, {u"mathbfsfup", A::sansBold}, {u"symbfsf", A::sansBold},
        {u"symbfsfup", A::sansBold},
        {u"mathbfsfit", A::sansBoldItalic}, {u"symbfsfit", A::sansBoldItalic},
        {u"mathtt", A::monospace}, {u"symtt", A::monospace},
    };
    const auto found = kCommands.constFind(command);
    if (found == kCommands.constEnd())
        return defaultVariant(cp);
    switch (*found) {
    case A::normal: return MathVariant::normal;
    case A::italic: return MathVariant::italic;
    case A::bold: return MathVariant::bold;
    case A::boldItalic: return MathVariant::boldItalic;
    // Digits and capital Greek become bold upright; other characters become bold italic, so small
    // alpha slants and capital gamma does not.
    case A::boldSymbol: return isDigit(cp) || isCapitalGreek(cp) ? MathVariant::bold : MathVariant::boldItalic;
    case A::script: return MathVariant::script;
    case A::boldScript: return MathVariant::boldScript;
    case A::fraktur: return MathVariant::fraktur;
    case A::boldFraktur: return MathVariant::boldFraktur;
    case A::doubleStruck: return MathVariant::doubleStruck;
    case A::doubleStruckItalic: {
        // Only these five letters have a form here. Another letter, such as 'A', falls back to its
        // default italic rather than to upright.
        const bool letterlike = cp == U'D' || cp == U'd' || cp == U'e' || cp == U'i' || cp == U'j';
        return letterlike ? MathVariant::doubleStruckItalic : defaultVariant(cp);
    }
    // No medium sans Greek exists, so Greek takes the bold sans alphabet.
    case A::sans: return greekIndex(cp) ? MathVariant::sansBold : MathVariant::sans;
    // Unlike sans, Greek keeps its default look here: small letters italic, capitals upright.
    case A::sansUp: return greekIndex(cp) ? defaultVariant(cp) : MathVariant::sans;
    case A::sansItalic: return MathVariant::sansItalic;
    case A::sansBold: return MathVariant::sansBold;
    case A::sansBoldItalic: return MathVariant::sansBoldItalic;
    case A::monospace: return MathVariant::monospace;
    }
    return defaultVariant(cp);
}

}  // namespace orin
