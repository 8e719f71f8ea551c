/*
 * Turns a short signature text into a command that reads its arguments, and turns the handler's
 * answer back into tokens. xparseCommand parses the signature once; at each use readItem fills one
 * value per item, the handler maps the values to pieces, and outTokens joins the pieces into one
 * token list. An argument cut off by the end of input stops both the reading and the output, and
 * placeOpenBraces then moves the unclosed braces to their typed places. Fixed TeX texts are lexed
 * through one mutex-guarded cache shared by all callers. The remaining helpers look ahead in the
 * stream or turn tokens back into text.
 */
#include "orin_latex/src/macros/extensions/package_arguments.h"

#include "orin_latex/src/macros/builtin_macros.h"
#include "orin_latex/src/macros/macro_commands.h"

#include "support/es_text.h"

#include <QtCore/QHash>

#include <mutex>

namespace orin {
namespace {

struct SpecItem {
    char kind = 'm';    // s t m g o O d
    QString text;       // t: the control word; O: the default
    QChar open, close;  // d
};

// The items of a fixed signature text; spaces between items are skipped.
QList<SpecItem> specItems(const QString& spec)
{
    QList<SpecItem> items;
    for (qsizetype i = 0; i < spec.size(); ++i) {
        const QChar c = spec[i];
        if (c.isSpace())
            continue;
        SpecItem item{char(c.toLatin1()), {}, {}, {}};
        // The word keeps its backslash, to compare equal with a token's text. For "t\big o" j
        // stops at 5, the text is "\big" and i becomes 4. Letters directly behind the word would
        // join it, so a blank must separate the next item.
        if (c == u't') {
            qsizetype j = i + 2;
            while (j < spec.size() && spec[j].isLetter() && spec[j].unicode() < 128)
                ++j;
            item.text = spec.mid(i + 1, j - i - 1);
            i = j - 1;
        } else if (c == u'd') {
            item.open = i + 1 < spec.size() ? spec[i + 1] : QChar();
            item.close = i + 2 < spec.size() ? spec[i + 2] : QChar();
            i += 2;
        } else if (c == u'O') {
            // For "O{0}" the brace is found at 3, the default is "0" and i moves to 3. The first
            // "}" ends the default, so a default cannot contain braces, and the signature must
            // supply that "}".
            const qsizetype close = spec.indexOf(u'}', i + 2);
            item.text = spec.mid(i + 2, close - i - 2);
            i = close;
        }
        items.append(item);
    }
    return items;
}

bool isCharacter(const Token& t, QChar c) { return t.kind == TokenKind::character && t.text.size() == 1 && t.text[0] == c; }

// One item read from the stream; none when an optional item is absent.
PackageArgs::Value readItem(MacroExpander& x, const SpecItem& item, int64_t& end)
{
    // A flag item answers with a bool, an absent optional with monostate, and the rest with an
    // argument. Spaces skipped while looking for an absent item stay consumed.
    switch (item.kind) {
    case 's':
        x.skipRawSpaces();
        if (x.peekRaw().isCharacter(u"*")) {
            x.popRaw();
            return true;
        }
        return false;
    case 't': {
        x.skipRawSpaces();
        const Token t = x.peekRaw();
        if (t.isControl() && t.text == item.text) {
            x.popRaw();
            end = t.span.end;
            return true;
        }
        return false;
    }
    // The brace is only peeked at, so a present group falls through to the mandatory read below
    // the switch.
    case 'g':
        x.skipRawSpaces();
        if (!x.peekRaw().isCharacter(u"{"))
            return std::monostate{};
        break;
    case 'o':
    case 'O': {
        if (std::optional<MacroArgument> a = x.readOptionalArgument()) {
            end = a->end;
            return *a;
        }
        if (item.kind == 'o')
            return std::monostate{};
        // The default consumes no input, so `end` stays where it was and the argument counts as
        // complete.
        return MacroArgument{tokenize(item.text), end, false};
    }
    case 'd': {
        x.skipRawSpaces();
        if (!isCharacter(x.peekRaw(), item.open))
            return std::monostate{};
        // readUntil expects the opening delimiter to be gone already.
        x.popRaw();
        MacroArgument a = readUntil(x, item.open, item.close);
        end = a.end;
        return a;
    }
    default:
        break;
    }
    MacroArgument a = x.readArgument();
    end = a.end;
    return a;
}

}  // namespace

bool PackageArgs::flag(int i) const
{
    const bool* b = std::get_if<bool>(&_values[i]);
    return b && *b;
}

// std::get throws std::bad_variant_access if the item holds a flag or nothing, so an item that may
// be absent belongs to optional(). The index counts signature items, flags included.
const MacroArgument& PackageArgs::operator[](int i) const { return std::get<MacroArgument>(_values[i]); }

const MacroArgument* PackageArgs::optional(int i) const { return std::get_if<MacroArgument>(&_values[i]); }

MacroPtr xparseCommand(const QString& spec, ArgHandler handler)
{
    // The signature is parsed here, when the command is created, and the parsed items are kept in
    // the closure.
    return functionMacro([items = specItems(spec), handler = std::move(handler)](MacroExpander& x, const Token& t) {
        int64_t end = t.span.end;
        bool cutOff = false;
        QList<PackageArgs::Value> values;
        for (const SpecItem& item : items) {
            // Nothing is read after a cut-off argument; placeholders keep the number of values
            // equal to the number of items, so the handler's indices still fit.
            if (cutOff) {
                values.append(item.kind == 'm' ? PackageArgs::Value(MacroArgument{{}, end, true})
                                               : PackageArgs::Value(std::monostate{}));
                continue;
            }
            values.append(readItem(x, item, end));
            if (const MacroArgument* a = std::get_if<MacroArgument>(&values.last()))
                cutOff = a->incomplete;
        }
        return outTokens(t, end, handler(x, PackageArgs(std::move(values), t)));
    });
}

// The arguments are still consumed, which keeps them from being typeset.
MacroPtr ignoreCommand(const QString& spec)
{
    return xparseCommand(spec, [](MacroExpander&, const PackageArgs&) { return OutPieces{}; });
}

MacroPtr textMacro(const QString& body, int numArgs)
{
    return TokenMacro::parse(body, TokenMacroOptions{numArgs, std::nullopt, std::nullopt});
}

TokenList outTokens(const Token& command, int64_t end, const OutPieces& pieces)
{
    const SourceSpan span(command.span.start, std::max(end, command.span.end));
    TokenList out;
    for (const OutPiece& piece : pieces) {
        if (const QString* text = std::get_if<QString>(&piece)) {
            // Lexed texts carry no useful position of their own, so their tokens take the span of
            // the whole command, while argument tokens keep the spans they were typed with.
            for (const Token& t : lexedText(*text))
                out.append(t.withSpan(span));
        } else if (const MacroArgument* a = std::get_if<MacroArgument>(&piece)) {
            out += a->tokens;
            // Dropping the later pieces also drops their closing braces. "\od{f" at the end of
            // input gives \frac{\mathrm{d}f, whose open brace is then placed where the user's
            // brace stands.
            if (a->incomplete) {
                placeOpenBraces(out, openBraces(*a));
                break;
            }
        } else {
            out += std::get<TokenList>(piece);
        }
    }
    return out;
}

namespace {

// Positions of the "{" tokens of `tokens` that no "}" closes, outermost first.
QList<qsizetype> unclosedBraces(const TokenList& tokens)
{
    // Works as a stack: a "}" removes the latest open position, and one with nothing to close is
    // ignored. For { a { b } the result is position 0.
    QList<qsizetype> open;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (tokens[i].isCharacter(u"{"))
            open.append(i);
        else if (tokens[i].isCharacter(u"}") && !open.isEmpty())
            open.removeLast();
    }
    return open;
}

}  // namespace

QList<SourceSpan> openBraces(const MacroArgument& cutOff)
{
    if (!cutOff.brace)
        return {};
    QList<SourceSpan> open{*cutOff.brace};
    for (const qsizetype i : unclosedBraces(cutOff.tokens))
        open.append(cutOff.tokens[i].span);
    return open;
}

void placeOpenBraces(TokenList& out, const QList<SourceSpan>& open, bool reopen)
{
    if (open.isEmpty())
        return;
    QList<qsizetype> unclosed = unclosedBraces(out);
    // With one open brace in `out` and three in `open`, two are inserted behind the existing one.
    // Inserting shifts positions, so the list is computed afresh.
    if (reopen && unclosed.size() < open.size()) {
        const qsizetype at = unclosed.isEmpty() ? out.size() : unclosed.last() + 1;
        const Token brace = lexedText(QStringLiteral("{")).first();
        for (qsizetype k = unclosed.size(); k < open.size(); ++k)
            out.insert(at, brace);
        unclosed = unclosedBraces(out);
    }
    // The innermost open brace of `out` takes the innermost of `open`, and so on outwards;
    // those beyond the outermost take the argument's brace.
    const qsizetype extra = unclosed.size() - open.size();
    // With three unclosed braces and two in `open`, extra is 1 and k - extra runs -1, 0, 1,
    // clamped to 0, 0, 1: the two outer ones share the argument's brace. With fewer braces than
    // `open`, extra is negative and the innermost ones still match.
    for (qsizetype k = 0; k < unclosed.size(); ++k)
        out[unclosed[k]] = out[unclosed[k]].withSpan(open[std::clamp<qsizetype>(k - extra, 0, open.size() - 1)]);
}

namespace {
struct LexCache {
    std::mutex lock;
    QHash<QString, TokenList> texts;
};
LexCache& lexCache()
{
    // A local static is built on first use, so tables initialised during program start can already
    // lex their texts.
    static LexCache cache;
    return cache;
}
}  // namespace

TokenList lexedText(const QString& text)
{
    constexpr qsizetype kMaxTexts = 2048;
    constexpr qsizetype kMaxCachedLength = 1000;
    if (text.size() > kMaxCachedLength)
        return tokenize(text);
    LexCache& lexed = lexCache();
    // The lock is held through tokenize as well. std::mutex is not recursive, so tokenize must not
    // call lexedText.
    const std::lock_guard guard(lexed.lock);
    QHash<QString, TokenList>& cache = lexed.texts;
    // The list is returned by value, so a later clear cannot take it from the caller.
    if (const auto it = cache.constFind(text); it != cache.constEnd())
        return *it;
    if (cache.size() >= kMaxTexts)
        cache.clear();
    return cache.insert(text, tokenize(text)).value();
}

qsizetype lexedCacheSize()
{
    LexCache& lexed = lexCache();
    const std::lock_guard guard(lexed.lock);
    return lexed.texts.size();
}

// For "(a(b)c)" with the first "(" consumed, the inner "(" raises nesting to 1, the next ")"
// lowers it and is kept, and the last ")" ends the argument as a(b)c. Equal delimiters cannot
// nest, so the first one at brace depth 0 ends it.
MacroArgument readUntil(MacroExpander& x, QChar open, QChar close)
{
    MacroArgument a;
    int depth = 0, nesting = 0;
    for (;;) {
        const Token t = x.popRaw();
        // The tokens read so far are kept; no brace is recorded, so openBraces finds none for this
        // argument.
        if (t.isEof()) {
            a.end = t.span.end;
            a.incomplete = true;
            return a;
        }
        if (t.isCharacter(u"{")) {
            ++depth;
        } else if (t.isCharacter(u"}")) {
            --depth;
        } else if (depth == 0 && isCharacter(t, close) && nesting == 0) {
            a.end = t.span.end;
            return a;
        } else if (depth == 0 && open != close) {
            if (isCharacter(t, open))
                ++nesting;
            else if (isCharacter(t, close))
                --nesting;
        }
        a.tokens.append(t);
    }
}

bool readStar(MacroExpander& x)
{
    if (!x.peekRaw().isCharacter(u"*"))
        return false;
    x.popRaw();
    return true;
}

bool nextIs(MacroExpander& x, QStringView ch)
{
    // The spaces stay consumed whatever the answer is.
    x.skipRawSpaces();
    return x.peekRaw().isCharacter(ch);
}

QString sourceText(const TokenList& tokens)
{
    QString s;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        s += t.text;
        // \alpha followed by x must become "\alpha x", since "\alphax" would lex as one control
        // word. Before a digit, a backslash or at the end no blank is needed.
        if (t.kind != TokenKind::controlWord || i + 1 >= tokens.size())
            continue;
        const Token& next = tokens[i + 1];
        if (next.kind == TokenKind::character && !next.text.isEmpty() && next.text[0].unicode() < 128 &&
            next.text[0].isLetter())
            s += u' ';
    }
    return s;
}

QString argumentText(const MacroArgument& argument) { return support::esTrim(sourceText(argument.tokens)); }

OutPieces optionalGroup(const MacroArgument* argument, const QString& open, const QString& close)
{
    if (!argument)
        return {};
    return {open, *argument, close};
}

// "a,{b,c},d" gives a, {b,c} and d, and an empty text gives one empty piece. Skipping the
// character after a backslash also keeps "\{" and "\}" out of the depth count.
QStringList splitCommas(const QString& text)
{
    QStringList pieces;
    int depth = 0;
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\\')
            ++i;  // a control symbol's character ("\,") is no separator
        else if (c == u'{')
            ++depth;
        else if (c == u'}')
            --depth;
        else if (c == u',' && depth == 0) {
            pieces << support::esTrim(text.mid(from, i - from));
            from = i + 1;
        }
    }
    pieces << support::esTrim(text.mid(from));
    return pieces;
}

void expandPackageHead(MacroExpander& x)
{
    const MacroMapPtr& builtins = builtinMacros();
    for (Token t = x.peekRaw(); x.isExpandable(t); t = x.peekRaw()) {
        const MacroPtr definition = x.table()[t.text];
        // Both tests matter: a built-in name the user has redefined is still expanded, and so is a
        // built-in that is a token macro rather than a function.
        if (definition == builtins->value(t.text) && dynamic_cast<const FunctionMacro*>(definition.get()))
            return;
        x.expandOnce();
    }
}

}  // namespace orin
