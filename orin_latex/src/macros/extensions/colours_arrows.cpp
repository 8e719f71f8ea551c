// Colour definitions (\definecolor \providecolor \colorlet), cramped laps, the \mleftright
// switches with their \left replacement, and extensible-arrow definitions.
#include "orin_latex/src/macros/extensions/extensions.h"
#include "orin_latex/src/macros/extensions/package_commands.h"

#include "orin_latex/src/macros/macro_commands.h"
#include "orin_latex/src/symbols/math_symbols.h"

#include "support/es_text.h"

namespace orin::package_commands {
namespace {

// The parser's extensible arrows and the arrow each one draws.
struct ExtArrow {
    const char16_t* command;
    // One UTF-16 unit is enough for each arrow listed, and isArrowCharacter counts on it by
    // turning down longer texts.
    char16_t character;
};
// Order matters where a character is listed twice, because arrowCommandFor returns the first row:
// 0x21C4 gives \xtofrom, not \xrightleftarrows.
constexpr ExtArrow kExtArrows[] = {
    {u"\\xrightarrow", 0x2192},        {u"\\xleftarrow", 0x2190},         {u"\\xRightarrow", 0x21D2},
    {u"\\xLeftarrow", 0x21D0},         {u"\\xleftrightarrow", 0x2194},    {u"\\xLeftrightarrow", 0x21D4},
    {u"\\xhookleftarrow", 0x21A9},     {u"\\xhookrightarrow", 0x21AA},    {u"\\xmapsto", 0x21A6},
    {u"\\xrightharpoondown", 0x21C1},  {u"\\xrightharpoonup", 0x21C0},    {u"\\xleftharpoondown", 0x21BD},
    {u"\\xleftharpoonup", 0x21BC},     {u"\\xrightleftharpoons", 0x21CC}, {u"\\xleftrightharpoons", 0x21CB},
    {u"\\xlongequal", 0x003D},         {u"\\xtwoheadrightarrow", 0x21A0}, {u"\\xtwoheadleftarrow", 0x219E},
    {u"\\xtofrom", 0x21C4},            {u"\\xrightleftarrows", 0x21C4},   {u"\\xrightequilibrium", 0x21CC},
    {u"\\xleftequilibrium", 0x21CB},
};

const char16_t* arrowCommandFor(const QString& character)
{
    for (const ExtArrow& row : kExtArrows) {
        if (character == QChar(row.character))
            return row.command;
    }
    return nullptr;
}

bool isArrowCharacter(const QString& character) { return character.size() == 1 && arrowCommandFor(character); }

// The eight lower-case hexadecimal digits red, green, blue, alpha.
QString colorDigits(LatexColor c)
{
    // Rotates alpha from the top byte to the bottom: argb 0x80FF0000 becomes ff000080. The padding
    // keeps leading zeros, as in 0000ffff for opaque blue.
    return QStringLiteral("%1").arg((c.argb << 8) | (c.argb >> 24), 8, 16, QLatin1Char('0'));
}

// Stands in for \left: collects everything up to the matching \right and its delimiter, and wraps
// it as \mathopen{}\mathclose{\left...\right...}. The two outer commands are marked so that \left
// does not call this function again; an inner \left is not marked and can be replaced in its turn.
TokenList mleftAsLeft(MacroExpander& x, const Token& t)
{
    TokenList out{t.asNoexpand()};
    // A \right inside braces is ignored, and one that closes an inner \left only lowers nested. In
    // \left(\left[x\right]\right) nested goes to 1, the first \right takes it back to 0, and the
    // second is the match.
    int depth = 0, nested = 0;
    for (;;) {
        const Token u = x.popRaw();
        if (u.isEof())
            return out;
        if (u.isCharacter(u"{"))
            ++depth;
        else if (u.isCharacter(u"}"))
            --depth;
        else if (depth == 0 && u.isControl() && u.text == u"\\left")
            ++nested;
        else if (depth == 0 && u.isControl() && u.text == u"\\right" && nested-- == 0) {
            const Token delimiter = x.popRaw();
            if (delimiter.isEof())
                return out << u;
            return outTokens(t, delimiter.span.end,
                             {QStringLiteral("\\mathopen{}\\mathclose{"), out, TokenList{u.asNoexpand(), delimiter},
                              QStringLiteral("}")});
        }
        out.append(u);
    }
}

// The arrow character a \newextarrow body draws, or empty.
QString arrowCharacterOf(const TokenList& body)
{
    QStringList names, characters;
    for (const Token& t : body) {
        if (!t.isControl())
            continue;
        names << t.text;
        const SymbolInfo* symbol = mathSymbols().find(t.text);
        if (symbol && isArrowCharacter(symbol->text) && !characters.contains(symbol->text))
            characters << symbol->text;
    }
    // A body that builds its arrow from \mapstochar and a right arrow means the single mapsto
    // character.
    if (characters == QStringList{QStringLiteral("\u2192")} && names.contains(QStringLiteral("\\mapstochar")))
        return QStringLiteral("\u21A6");
    if (characters.size() == 1)
        return characters.first();
    // Bars alone, however many, make a long equals sign. Two different arrows fall through to the
    // empty result.
    if (characters.isEmpty() && !names.isEmpty() &&
        std::all_of(names.cbegin(), names.cend(), [](const QString& n) { return n == u"\\Relbar"; }))
        return QStringLiteral("=");
    return {};
}

// The arrow character of a \Newextarrow code ("0x21C4" or decimal), or empty.
QString arrowCharacterOfCode(const QString& text, bool& valid)
{
    bool ok = false;
    // The digits after 0x are read in base 16, so 0x21C4 and 8644 name the same arrow. Control
    // codes below 32 and values past the last code point are refused.
    const qlonglong code = text.startsWith(u"0x", Qt::CaseInsensitive) ? text.mid(2).toLongLong(&ok, 16)
                                                                          : text.toLongLong(&ok, 10);
    valid = ok && code >= 32 && code <= 0x10FFFF;
    QString s;
    if (valid)
        support::appendCodePoint(s, char32_t(code));
    return s;
}

TokenList defineArrow(MacroExpander& x, const Token& t, bool byCode)
{
    const std::optional<Token> name = x.readMacroName();
    // The second operand has no use here but must be read, or arrow would receive it.
    x.readArgument();
    const MacroArgument arrow = x.readArgument();
    if (!name || arrow.incomplete)
        return {};
    QString character;
    if (byCode) {
        bool valid = false;
        character = arrowCharacterOfCode(argumentText(arrow), valid);
        if (!valid)
            return {};
    } else {
        character = arrowCharacterOf(arrow.tokens);
    }
    // A listed arrow makes the new name an alias of the parser's own command. An unlisted one
    // becomes a macro that sets #2 above and #1 below the drawn symbol, with #1 optional and empty
    // by default.
    if (const char16_t* command = character.isEmpty() ? nullptr : arrowCommandFor(character)) {
        x.table().set(name->text, std::make_shared<const LetMacro>(Token::controlWord(QString::fromUtf16(command), t.span)));
        return {};
    }
    const QString drawn = character.isEmpty() ? sourceText(arrow.tokens) : character;
    x.table().set(name->text, TokenMacro::parse(QStringLiteral("\\mathrel{\\overset{#2}{\\underset{#1}{") + drawn +
                                                    QStringLiteral("}}}"),
                                                TokenMacroOptions{2, TokenList{}, std::nullopt}));
    return {};
}

}  // namespace

// Builds the handler for the colour commands: let leaves out the model operand, and provide keeps
// a name that already means a colour.
MacroPtr defineColor(bool let, bool provide)
{
    return functionMacro([let, provide](MacroExpander& x, const Token& t) {
        x.readOptionalArgument();
        const QString name = argumentText(x.readArgument());
        QString model;
        if (let)
            x.readOptionalArgument();
        else
            model = argumentText(x.readArgument());
        const MacroArgument valueArg = x.readArgument();
        if (valueArg.incomplete || name.isEmpty())
            return TokenList{};
        const QString value = argumentText(valueArg);
        MacroTable& table = x.table();
        const DefinedColorLookup defined = [&table](const QString& n) { return definedColor(table, n); };
        const std::optional<LatexColor> colour = model.isEmpty() ? parseColor(value, defined)
                                                                 : parseModelColor(model, value, defined);
        if (!colour) {
            reportError(x, DiagnosticCode::invalidColor, QStringLiteral("Invalid colour '") + value + u'\'',
                        SourceSpan(t.span.start, valueArg.end));
            return TokenList{};
        }
        // Tested after parsing, so a bad value is reported even when the name is already taken.
        if (provide && (table[colorMacroName(name)] || parseColor(name, defined)))
            return TokenList{};
        // The colour is stored as an ordinary macro whose body is the eight digits.
        table.set(colorMacroName(name), TokenMacro::parse(colorDigits(*colour)));
        return TokenList{};
    });
}

// Puts \cramped inside the given lap command: with an optional style s and body b the output is
// lap{\cramped[s]{b}}.
MacroPtr cramped(const QString& lap)
{
    return xparseCommand(QStringLiteral("o m"), [lap](MacroExpander&, const PackageArgs& a) {
        OutPieces out{lap + QStringLiteral("{\\cramped")};
        out += optionalGroup(a.optional(0), QStringLiteral("["), QStringLiteral("]"));
        return out << QStringLiteral("{") << a[1] << QStringLiteral("}}");
    });
}

TokenList mleftright(MacroExpander& x, const Token&)
{
    static const MacroPtr replacement = functionMacro(mleftAsLeft);
    x.table().set(QStringLiteral("\\left"), replacement);
    return {};
}

TokenList mleftrightRestore(MacroExpander& x, const Token&)
{
    // A null entry takes the replacement away, so \left reaches the parser unchanged again.
    x.table().set(QStringLiteral("\\left"), nullptr);
    return {};
}

TokenList newExtArrow(MacroExpander& x, const Token& t) { return defineArrow(x, t, false); }

TokenList newExtArrowByCode(MacroExpander& x, const Token& t) { return defineArrow(x, t, true); }

}  // namespace orin::package_commands
