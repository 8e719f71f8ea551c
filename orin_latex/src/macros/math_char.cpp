/*
 * Turns the numeric character codes of four TeX primitives into ordinary tokens. A code is split
 * into class, family and slot; family and slot pick a text from tables that are each built once,
 * on first use, and then only read. That text is either one character or the name of a command
 * such as \sum. mathCharTokens adds a font command and a class command where the bare character
 * would not carry them, while the delimiter, accent and radical handlers use only part of the code
 * or just consume it. A code without a match gives a warning.
 */
#include "orin_latex/src/macros/math_char.h"

#include "orin_latex/src/macros/macro_expander.h"
#include "orin_latex/src/macros/macro_table.h"
#include "orin_latex/src/macros/tex_scanner.h"
#include "orin_latex/src/symbols/math_symbols.h"

#include <array>

namespace orin {
namespace {

using Table = std::array<QString, 128>;

// Fills consecutive slots from the given one, one UTF-16 unit each, up to the terminating zero.
// Characters must therefore fit in a single unit, and the slot plus the string's length must not
// exceed 128, since nothing here checks the bound. Inserting a character into a string shifts each
// one after it to the next slot.
void put(Table& t, int slot, const char16_t* chars) {
    for (const char16_t* c = chars; *c; ++c) t[slot++] = QString(QChar(*c));
}

// Both ends are included: from slot 48, '0' to '9' fill slots 48 to 57.
void letters(Table& t, int slot, char16_t from, char16_t to) {
    for (char16_t c = from; c <= to; ++c) t[slot++] = QString(QChar(c));
}

// Eleven letters, filling slots 0 to 10 of families 0 and 1. The test slot < 11 in mathCharTokens
// depends on this length.
const char16_t* const kCapitalGreek = u"\u0393\u0394\u0398\u039B\u039E\u03A0\u03A3\u03A5\u03A6\u03A8\u03A9";

// Family 0. Slots that no call fills keep a null string, which mathCharGlyph reports as no
// character; here that is slot 32 alone.
const Table& cmr() {
    static const Table t = [] {
        Table t;
        put(t, 0, kCapitalGreek);
        put(t, 11, u"\uFB00\uFB01\uFB02\uFB03\uFB04\u0131\u0237");
        put(t, 18, u"`\u00B4\u02C7\u02D8\u00AF\u02DA\u00B8");
        put(t, 25, u"\u00DF\u00E6\u0153\u00F8\u00C6\u0152\u00D8");
        put(t, 33, u"!\u201D#$%&\u2019()*+,-./");
        letters(t, 48, u'0', u'9');
        put(t, 58, u":;\u00A1=\u00BF?@");
        letters(t, 65, u'A', u'Z');
        put(t, 91, u"[\u201C]\u02C6\u02D9\u2018");
        letters(t, 97, u'a', u'z');
        put(t, 123, u"\u2013\u2014\u02DD\u02DC\u00A8");
        return t;
    }();
    return t;
}

// Family 1. The Greek small letters and their variants run from slot 11 to 39; slots 44, 45 and
// 126 stay empty.
const Table& cmmi() {
    static const Table t = [] {
        Table t;
        put(t, 0, kCapitalGreek);
        put(t, 11, u"\u03B1\u03B2\u03B3\u03B4\u03F5\u03B6\u03B7\u03B8\u03B9\u03BA\u03BB\u03BC\u03BD\u03BE\u03C0"
                   u"\u03C1\u03C3\u03C4\u03C5\u03D5\u03C7\u03C8\u03C9\u03B5\u03D1\u03D6\u03F1\u03C2\u03C6");
        put(t, 40, u"\u21BC\u21BD\u21C0\u21C1");
        put(t, 46, u"\u25B9\u25C3");
        letters(t, 48, u'0', u'9');
        put(t, 58, u".,</>\u22C6\u2202");
        letters(t, 65, u'A', u'Z');
        put(t, 91, u"\u266D\u266E\u266F\u2323\u2322\u2113");
        letters(t, 97, u'a', u'z');
        put(t, 123, u"\u0131\u0237\u2118");
        put(t, 127, u"\u2040");
        return t;
    }();
    return t;
}

// Family 2. Its letters are stored as plain A to Z, and mathCharTokens adds \mathcal to them. Slot
// 110 holds a lone backslash, which must not be taken for the start of a command name. Slots 54
// and 55 stay empty.
const Table& cmsy() {
    static const Table t = [] {
        Table t;
        put(t, 0, u"\u2212\u22C5\u00D7\u2217\u00F7\u22C4\u00B1\u2213\u2295\u2296\u2297\u2298\u2299\u25EF\u2218\u2219");
        put(t, 16, u"\u224D\u2261\u2286\u2287\u2264\u2265\u2AAF\u2AB0\u223C\u2248\u2282\u2283\u226A\u226B\u227A\u227B");
        put(t, 32, u"\u2190\u2192\u2191\u2193\u2194\u2197\u2198\u2243\u21D0\u21D2\u21D1\u21D3\u21D4\u2196\u2199\u221D");
        put(t, 48, u"\u2032\u221E\u2208\u220B\u25B3\u25BD");
        put(t, 56, u"\u2200\u2203\u00AC\u2205\u211C\u2111\u22A4\u22A5\u2135");
        letters(t, 65, u'A', u'Z');
        put(t, 91, u"\u222A\u2229\u228E\u2227\u2228\u22A2\u22A3\u230A\u230B\u2308\u2309");
        put(t, 102, u"{}\u27E8\u27E9|\u2016\u2195\u21D5\\\u2240");
        put(t, 112, u"\u221A\u2A3F\u2207\u222B\u2294\u2293\u2291\u2292");
        put(t, 120, u"\u00A7\u2020\u2021\u00B6\u2663\u2662\u2661\u2660");
        return t;
    }();
    return t;
}

// Family 3 is sparse, so it is a hash and not an array. Slots 0 to 15 hold delimiter characters
// and the listed operator slots hold command names, so a reader of this table has to handle both
// forms.
const QHash<int, QString>& extension() {
    static const QHash<int, QString> map = [] {
        QHash<int, QString> m;
        const char16_t* delimiters = u"()[]\u230A\u230B\u2308\u2309{}\u27E8\u27E9|\u2016/\\";
        for (int i = 0; i < 16; ++i) m.insert(i, QString(QChar(delimiters[i])));
        // Two slots lead to each command, so 80 and 88 both give \sum: the choice of slot does not
        // carry a size into the tokens.
        const std::pair<int, const char*> ops[] = {
            {70, "\\bigsqcup"}, {71, "\\bigsqcup"}, {72, "\\oint"},     {73, "\\oint"},     {74, "\\bigodot"},
            {75, "\\bigodot"},  {76, "\\bigoplus"}, {77, "\\bigoplus"}, {78, "\\bigotimes"}, {79, "\\bigotimes"},
            {80, "\\sum"},      {88, "\\sum"},      {81, "\\prod"},     {89, "\\prod"},     {82, "\\int"},
            {90, "\\int"},      {83, "\\bigcup"},   {91, "\\bigcup"},   {84, "\\bigcap"},   {92, "\\bigcap"},
            {85, "\\biguplus"}, {93, "\\biguplus"}, {86, "\\bigwedge"}, {94, "\\bigwedge"}, {87, "\\bigvee"},
            {95, "\\bigvee"},   {96, "\\coprod"},   {97, "\\coprod"}};
        for (const auto& [slot, command] : ops) m.insert(slot, QLatin1String(command));
        return m;
    }();
    return map;
}

// Keyed by family * 256 + slot, without the class: 0x17E is family 1, slot 0x7E.
const QHash<int, QString>& accentTable() {
    static const QHash<int, QString> map = {
        {0x12, "\\grave"}, {0x13, "\\acute"}, {0x14, "\\check"},   {0x15, "\\breve"}, {0x16, "\\bar"},
        {0x17, "\\mathring"}, {0x5E, "\\hat"}, {0x5F, "\\dot"},   {0x7D, "\\H"},     {0x7E, "\\tilde"},
        {0x7F, "\\ddot"},  {0x17E, "\\vec"}};
    return map;
}

// Indexed by the class digit, 0 to 7. Class 7 has no atom type of its own and is treated as
// ordinary, hence the second \mathord.
const char* const kClassCommands[] = {"\\mathord", "\\mathop", "\\mathbin", "\\mathrel",
                                      "\\mathopen", "\\mathclose", "\\mathpunct", "\\mathord"};

// Characters that have a syntactic meaning in TeX source. mathCharTokens passes the result as the
// token's noexpand flag, so that a brace made from a code differs from one that opens a group.
bool isTexSpecial(const QString& text) {
    static const QStringList specials = {"{", "}", "$", "&", "#", "^", "_", "~", "%", "\\"};
    return specials.contains(text);
}

// Empty when no integer can be read; the handlers then produce no tokens and give no warning of
// their own.
std::optional<int64_t> scanCode(MacroExpander& expander) {
    TexScanner scanner(expander);
    return scanner.scanInt();
}

void warnUnsupported(MacroExpander& expander, const Token& command, int64_t code) {
    // The sign is written apart because converting a negative code to unsigned would print a huge
    // number: -26 becomes -1A.
    const QString hex = (code < 0 ? QStringLiteral("-") : QString()) +
                        QString::number(qulonglong(code < 0 ? -code : code), 16).toUpper();
    expander.report(Diagnostic(DiagnosticCode::unsupportedMathChar,
                               command.text + QLatin1Char('"') + hex +
                                   QStringLiteral(" is not a character this renderer knows"),
                               command.span, Severity::warning));
}

// An empty list from mathCharTokens means that the code has no character, so the command then
// vanishes from the output with a warning.
TokenList mathchar(MacroExpander& expander, const Token& command) {
    const std::optional<int64_t> code = scanCode(expander);
    if (!code) return {};
    TokenList tokens = mathCharTokens(*code, command.span);
    if (tokens.isEmpty()) warnUnsupported(expander, command, *code);
    return tokens;
}

TokenList delimiter(MacroExpander& expander, const Token& command) {
    const std::optional<int64_t> code = scanCode(expander);
    if (!code) return {};
    // Of the code's low 24 bits, the upper twelve name the small variant and the lower twelve the
    // large one, which is ignored. For 0x4266308 the shift and mask leave 0x266: family 2, slot
    // 102, an opening brace.
    const int64_t small = (*code >> 12) & 4095;
    const std::optional<QString> text = mathCharGlyph((small >> 8) & 15, small & 255);
    if (small != 0 && text && delimiterText(*text))
        return {Token(TokenKind::character, *text, command.span, /*noexpand=*/true)};
    if (small != 0) warnUnsupported(expander, command, *code);
    // A zero small variant gives the null delimiter "." silently, and an unusable one gives it
    // after the warning, so whatever reads a delimiter next still finds one.
    return {Token::character(QStringLiteral("."), command.span)};
}

TokenList mathaccent(MacroExpander& expander, const Token& command) {
    const std::optional<int64_t> code = scanCode(expander);
    if (!code) return {};
    // The mask drops the class: 0x7013 becomes 0x13 and gives \acute. Only the accent command is
    // returned; what it applies to is still in the input.
    auto it = accentTable().constFind(int(*code & 4095));
    if (it != accentTable().constEnd()) return {Token::controlWord(it.value(), command.span)};
    warnUnsupported(expander, command, *code);
    return {};
}

// The code is read just to remove it from the input, and its value has no effect on the result.
TokenList radical(MacroExpander& expander, const Token& command) {
    if (!scanCode(expander)) return {};
    return {Token::controlWord(QStringLiteral("\\sqrt"), command.span)};
}

}  // namespace

std::optional<QString> mathCharGlyph(int64_t family, int64_t slot) {
    // Callers pass slots masked to 0 to 255, while the tables hold 128, so this test keeps the
    // indexing in range.
    if (slot < 0 || slot > 127) return std::nullopt;
    QString text;
    switch (family) {
    case 0: text = cmr()[slot]; break;
    case 1: text = cmmi()[slot]; break;
    case 2: text = cmsy()[slot]; break;
    case 3: text = extension().value(int(slot)); break;
    default: return std::nullopt;
    }
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// The class is bits 12 to 14, the family bits 8 to 11 and the slot bits 0 to 7. Thus 0x7041 is
// class 7, family 0, slot 65, and gives \mathrm{A}.
TokenList mathCharTokens(int64_t code, SourceSpan span) {
    const int64_t family = (code >> 8) & 15, slot = code & 255;
    const std::optional<QString> text = mathCharGlyph(family, slot);
    if (!text) return {};
    // A command name is passed on as it is, without font or class. The size test lets the lone
    // backslash of family 2 continue as a character.
    if (text->startsWith(u'\\') && text->size() > 1) return {Token::controlWord(*text, span)};
    const Token c(TokenKind::character, *text, span, isTexSpecial(*text));
    const QChar first = text->at(0);
    const bool letter = text->size() == 1 && first.unicode() <= 127 &&
                        ((first >= u'A' && first <= u'Z') || (first >= u'a' && first <= u'z'));
    // Only characters whose family is not evident from the text get a font: roman letters, the
    // capital Greek of family 1 and calligraphic letters. Digits and family 1 letters stay bare.
    QString font;
    if (family == 0 && letter) font = QStringLiteral("\\mathrm");
    else if (family == 1 && slot < 11) font = QStringLiteral("\\mathit");
    else if (family == 2 && letter) font = QStringLiteral("\\mathcal");
    TokenList list;
    if (!font.isEmpty()) {
        list = {Token::controlWord(font, span), Token::character(QStringLiteral("{"), span), c,
                Token::character(QStringLiteral("}"), span)};
    } else {
        list = {c};
    }
    const AtomType own = text->size() == 1 ? atomForCharacter(*text) : AtomType::ord;
    const int wantedClass = int((code >> 12) & 7);
    // The cast relies on the first seven AtomType values following the order of kClassCommands.
    const AtomType wanted = wantedClass == 7 ? AtomType::ord : AtomType(wantedClass);
    // No wrapper is needed when the character already has the wanted type, or when an ordinary
    // atom is wanted and the font group is there. Otherwise a letter A of ordinary type coded
    // 0x1041 becomes \mathop{\mathrm{A}}.
    if (own == wanted || (!font.isEmpty() && wanted == AtomType::ord)) return list;
    TokenList wrapped{Token::controlWord(QLatin1String(kClassCommands[wantedClass]), span),
                      Token::character(QStringLiteral("{"), span)};
    wrapped += list;
    wrapped.append(Token::character(QStringLiteral("}"), span));
    return wrapped;
}

// Registering the map with fixedMacros lets tables merge it and keep the result, so nothing may be
// inserted once it has been returned.
const MacroMapPtr& mathCharMacros() {
    static const MacroMapPtr map = [] {
        auto m = std::make_shared<MacroMap>();
        m->insert(QStringLiteral("\\mathchar"), std::make_shared<FunctionMacro>(mathchar));
        m->insert(QStringLiteral("\\delimiter"), std::make_shared<FunctionMacro>(delimiter));
        m->insert(QStringLiteral("\\mathaccent"), std::make_shared<FunctionMacro>(mathaccent));
        m->insert(QStringLiteral("\\radical"), std::make_shared<FunctionMacro>(radical));
        return fixedMacros(m);
    }();
    return map;
}

}  // namespace orin
