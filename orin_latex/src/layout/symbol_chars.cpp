// Character classes of the glyph lookup.
#include "orin_latex/src/layout/symbol_chars.h"

#include "support/es_text.h"

#include <QtCore/QStringView>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace orin::symbol_chars {

// Sorts code points into classes by range tests and small fixed tables, with no state kept between
// calls. `scriptOf` climbs through ascending ranges, so its early tests give an upper bound alone
// and depend on the earlier returns; moving one changes the result. `isInvisibleText` applies
// `isInvisible` to whole code points, while `hasDirection` also weighs the symbol's atom type.
int scriptOf(char32_t cp)
{
    if (cp < 0x5B0)
        return 0;
    if (cp <= 0x5FF)
        return 1;
    if (cp <= 0x6FF) {
        // Arabic punctuation and digits count as no script, so they stay in math.
        const bool neutral = cp == 0x60C || cp == 0x61B || cp == 0x61F || (cp >= 0x660 && cp <= 0x66D) ||
                             (cp >= 0x6F0 && cp <= 0x6F9);
        return neutral ? 0 : 2;
    }
    if (cp <= 0x74F)
        return 3;
    if (cp <= 0x77F)
        return 2;
    if (cp <= 0x7BF)
        return 4;
    if (cp <= 0x7FF)
        return 5;
    if (cp <= 0x86F)
        return 6;
    if (cp <= 0x8FF)
        return 2;
    if (cp <= 0xDFF) {
        // Blocks of 128 code points: U+0995 has offset 149 from U+0900, so block 1 and result 17.
        // Offsets 0x66–0x6F are digits and give 0, as for U+0966; the block from U+0D80 is exempt
        // from that rule.
        const char32_t offset = (cp - 0x900) % 128;
        if (cp < 0xD80 && offset >= 0x66 && offset <= 0x6F)
            return 0;
        return 16 + int((cp - 0x900) / 128);
    }
    if (cp <= 0xE7F)
        return 32;
    if (cp <= 0xEFF)
        return 33;
    if (cp <= 0xFFF)
        return 34;
    if (cp <= 0x109F)
        return 35;
    // From here on the ranges have gaps, so both ends are tested and whatever lies between them
    // falls through to 0.
    if (cp >= 0x1780 && cp <= 0x17FF)
        return 36;
    if (cp >= 0x1800 && cp <= 0x18AF)
        return 37;
    if (cp >= 0xA800 && cp <= 0xAAFF)
        return 38;
    if (cp >= 0xFB1D && cp <= 0xFB4F)
        return 1;
    // Stops at U+FEFE because U+FEFF is the byte order mark, which `isInvisible` covers.
    if ((cp >= 0xFB50 && cp <= 0xFDFF) || (cp >= 0xFE70 && cp <= 0xFEFE))
        return 2;
    return 0;
}

// Covers joiners, direction controls, variation selectors and tags, but not visible-width spaces
// such as U+00A0.
bool isInvisible(char32_t cp)
{
    return cp == 0xAD || cp == 0x34F || cp == 0x61C || (cp >= 0x180B && cp <= 0x180F) ||
           (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) ||
           (cp >= 0xFE00 && cp <= 0xFE0F) || cp == 0xFEFF || (cp >= 0xE0000 && cp <= 0xE0FFF);
}

bool isInvisibleText(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (qsizetype i = 0; i < text.size();) {
        const support::CodePoint c = support::codePointAt(text, i);
        if (!isInvisible(c.value))
            return false;
        // A code point above U+FFFF takes two units, so it is tested whole and not as two
        // surrogates.
        i += c.units;
    }
    return true;
}

bool hasDirection(char32_t cp, AtomType atom)
{
    if (atom == AtomType::open || atom == AtomType::close || atom == AtomType::op)
        return true;
    if (cp < 0x80) {
        // < > ( ) below 64 and [ ] { } above, one bit each.
        constexpr auto bit = [](char c) { return uint64_t(1) << (c & 63); };
        constexpr uint64_t low = bit('<') | bit('>') | bit('(') | bit(')');
        constexpr uint64_t high = bit('[') | bit(']') | bit('{') | bit('}');
        // The two words are needed because `|` (124) and `<` (60) share bit 60.
        return (((cp < 64 ? low : high) >> (cp & 63)) & 1) != 0;
    }
    if ((cp >= 0x2190 && cp <= 0x21FF) || (cp >= 0x27F0 && cp <= 0x27FF) || (cp >= 0x2900 && cp <= 0x297F))
        return true;
    if (cp < 0x2200)
        return cp == 0xAC;  // of the listed characters only ¬ lies below the mathematical operators
    // The listed characters sorted, for a binary search.
    static constexpr auto listed = [] {
        constexpr std::u16string_view text =
            u"<>()[]{}≤≥≦≧⩽⩾≪≫⋘⋙≺≻⪯⪰≼≽⊂⊃⊆⊇⊊⊋⫅⫆⊏⊐⊑⊒∈∋∉∌⊢⊣⊨⊩∝∖≲≳⊲⊳⊴⊵√∂¬∑∫∬∭∮∯∰⋉⋊⋋⋌≮≯≰≱⊄⊅⊈⊉⟨⟩⌊⌋⌈⌉⟦⟧∁";
        std::array<char16_t, text.size()> sorted{};
        std::copy(text.begin(), text.end(), sorted.begin());
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }();
    // The bound comes before the narrowing: U+12208 would otherwise be cut to U+2208 and match.
    return cp <= 0xFFFF && std::binary_search(listed.begin(), listed.end(), char16_t(cp));
}

char32_t firstCodePoint(QStringView text)
{
    if (text.isEmpty())
        return 0;
    const QChar first = text[0];
    if (!first.isSurrogate())
        return first.unicode();
    // The pair D835 DC00 gives U+1D400.
    if (first.isHighSurrogate() && text.size() > 1 && text[1].isLowSurrogate())
        return QChar::surrogateToUcs4(first, text[1]);
    return QChar::ReplacementCharacter;
}

}  // namespace orin::symbol_chars
