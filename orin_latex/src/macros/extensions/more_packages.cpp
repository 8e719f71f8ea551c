// The package commands that inspect their arguments: struts, boxed relations, boxes of a
// width, staggered tensor indices, nuclides, \sVert, unit fractions, \mleft, \toggle,
// \unicode and the equation-number commands.
#include "orin_latex/src/macros/extensions/package_commands.h"

#include "orin_latex/src/ast/parse_dimension.h"
#include "orin_latex/src/macros/macro_commands.h"

#include "support/es_text.h"
#include "support/number_text.h"
#include "support/regex.h"

namespace orin::package_commands {
namespace {

// Rewrites package commands as simpler TeX. Functions given PackageArgs work on arguments already
// split up and return a list of pieces, mixing literal TeX with the argument tokens. Those given
// the expander and the command token read the input themselves, and the end of what they consumed
// goes into outTokens with the replacement. No state passes from one call to the next.
QString optionalText(const MacroArgument* a, const QString& absent = {}) { return a ? argumentText(*a) : absent; }

QString twoDecimals(double v) { return support::toFixed(v, 2); }

// Makes a token that is not in the input but carries the source span of one that is.
Token tokenLike(const Token& at, TokenKind kind, const QString& text) { return Token(kind, text, at.span); }

}  // namespace

// An invisible rule of zero width, extended by 0.2em above for "t", below for "b", and on both
// sides for anything else or no option. With "t" the depth is 0.36 and the height 1.04, giving
// \rule[-0.36em]{0pt}{1.40em}; the total counts from the bottom of the rule, hence the sum.
OutPieces bigstrut(MacroExpander&, const PackageArgs& a)
{
    const QString p = optionalText(a.optional(0));
    const double height = 0.84 + (p == u"b" ? 0 : 0.2);
    const double depth = 0.36 + (p == u"t" ? 0 : 0.2);
    return {QStringLiteral("\\rule[-") + twoDecimals(depth) + QStringLiteral("em]{0pt}{") + twoDecimals(height + depth) +
            QStringLiteral("em}")};
}

OutPieces arrowBetweenLines(MacroExpander&, const PackageArgs& a)
{
    if (const MacroArgument* arrow = a.optional(1))
        return {*arrow};
    return {QStringLiteral("\\Updownarrow")};
}

OutPieces aboxed(MacroExpander&, const PackageArgs& a)
{
    const TokenList& tokens = a[0].tokens;
    int depth = 0;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.isCharacter(u"{"))
            ++depth;
        else if (t.isCharacter(u"}"))
            --depth;
        else if (depth == 0 && t.isCharacter(u"&")) {
            const TokenList left = tokens.mid(0, i), right = tokens.mid(i + 1);
            // The visible box takes no width of its own, because an alignment mark cannot stand
            // inside \boxed. Invisible copies of both halves then rebuild the width around a real
            // "&", which puts the alignment point inside the drawn box. The two kerns cancel out.
            return {QStringLiteral("\\mathrlap{\\boxed{"), left, right, QStringLiteral("}}\\hphantom{\\boxed{"), left,
                    QStringLiteral("}}\\mkern-6.12mu&\\hphantom{{}"), right, QStringLiteral("}\\mkern6.12mu")};
        }
    }
    return {QStringLiteral("\\boxed{"), a[0], QStringLiteral("}")};
}

OutPieces xmathstrut(MacroExpander&, const PackageArgs&) { return {QStringLiteral("\\mathstrut")}; }

// Moves the alignment point right and steps back by the same amount: with the default 2 this is
// \kern2em&\kern-2em, so the line starts 2em left of the point.
OutPieces moveEqLeft(MacroExpander&, const PackageArgs& a)
{
    const QString n = optionalText(a.optional(0), QStringLiteral("2"));
    return {QStringLiteral("\\kern") + n + QStringLiteral("em&\\kern-") + n + QStringLiteral("em")};
}

OutPieces mathmakebox(MacroExpander&, const PackageArgs& a)
{
    const MacroArgument* widthArg = a.optional(0);
    const std::optional<Dimension> width = widthArg ? parseDimension(argumentText(*widthArg)) : std::nullopt;
    // With no width, or one that does not parse, the content is set at its natural size.
    if (!width)
        return {a[2]};
    const QString position = optionalText(a.optional(1), QStringLiteral("c"));
    const QString whole = width->toString();
    // The content overhangs a zero-width box and \hspace alone supplies the width, so the result
    // is as wide as asked even when the content is wider.
    if (position == u"l")
        return {QStringLiteral("\\mathrlap{"), a[2], QStringLiteral("}\\hspace{") + whole + u'}'};
    if (position == u"r")
        return {QStringLiteral("\\hspace{") + whole + QStringLiteral("}\\mathllap{"), a[2], QStringLiteral("}")};
    // In plain decimals, as TeX reads a size (never 5e-8).
    const QString half = QStringLiteral("\\hspace{") + support::fixedPointText(width->value / 2, true) + unitText(width->unit) + u'}';
    // Any position other than "l" or "r" is centred: a width of 3em puts 1.5em on each side.
    return {half + QStringLiteral("\\mathclap{"), a[2], QStringLiteral("}") + half};
}

// Gives each script an empty base of its own, so scripts follow one another instead of stacking:
// ^a_b becomes {}^{a}{}_{b}. Spaces between the scripts are dropped.
TokenList staggered(const TokenList& tokens)
{
    TokenList out;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (!t.isCharacter(u"^") && !t.isCharacter(u"_")) {
            if (!t.isSpace())
                out.append(t);
            continue;
        }
        // The script is the half-open range [from, to): one token, or a brace group with its
        // braces. A mark at the very end leaves the range empty and yields an empty script.
        qsizetype from = i + 1, to = from;
        if (from < tokens.size() && tokens[from].isCharacter(u"{")) {
            int depth = 0;
            for (; to < tokens.size(); ++to) {
                if (tokens[to].isCharacter(u"{"))
                    ++depth;
                else if (tokens[to].isCharacter(u"}") && --depth == 0) {
                    ++to;
                    break;
                }
            }
        } else if (from < tokens.size()) {
            to = from + 1;
        }
        out << tokenLike(t, TokenKind::character, QStringLiteral("{")) << tokenLike(t, TokenKind::character, QStringLiteral("}"))
            << t << tokenLike(t, TokenKind::character, QStringLiteral("{"));
        out += tokens.mid(from, to - from);
        out << tokenLike(t, TokenKind::character, QStringLiteral("}"));
        // The loop's own increment then lands on the first token after the script.
        i = to - 1;
    }
    return out;
}

OutPieces indices(MacroExpander&, const PackageArgs& a)
{
    if (a.flag(0))
        return {a[1]};
    return {staggered(a[1].tokens)};
}

OutPieces tensor(MacroExpander&, const PackageArgs& a)
{
    const MacroArgument* pre = a.optional(1);
    // With the flag set, the scripts stack as usual, and the {} gives the leading ones a base so
    // that they do not attach to whatever precedes the tensor. Without it, T with ^a_b becomes
    // {T}{}^{a}{}_{b}.
    if (a.flag(0)) {
        OutPieces out;
        if (pre)
            out << QStringLiteral("{}") << *pre;
        return out << a[2] << a[3];
    }
    OutPieces out;
    if (pre)
        out << staggered(pre->tokens);
    return out << QStringLiteral("{") << a[2] << QStringLiteral("}") << staggered(a[3].tokens);
}

// Absent numbers leave their groups empty rather than leaving them out, because \prescript takes
// its three arguments by position.
OutPieces nuclide(MacroExpander&, const PackageArgs& a)
{
    OutPieces out{QStringLiteral("\\prescript{")};
    if (const MacroArgument* mass = a.optional(0))
        out << *mass;
    out << QStringLiteral("}{");
    if (const MacroArgument* number = a.optional(1))
        out << *number;
    return out << QStringLiteral("}{\\mathrm{") << a[2] << QStringLiteral("}}");
}

QString commathSize(const QString& text)
{
    bool ok = false;
    const int n = support::esTrim(text).toInt(&ok);
    // Text that is not an integer counts as 0 and, like numbers outside 1 to 4, selects no size
    // command.
    switch (ok ? n : 0) {
    case 1:
        return QStringLiteral("\\big");
    case 2:
        return QStringLiteral("\\Big");
    case 3:
        return QStringLiteral("\\bigg");
    case 4:
        return QStringLiteral("\\Bigg");
    default:
        return {};
    }
}

OutPieces sVert(MacroExpander&, const PackageArgs& a)
{
    const QString size = commathSize(argumentText(a[0]));
    // The "r" completes a size command, turning \big into \bigr. With no size it has to go too, or
    // it would print as a letter.
    return {QStringLiteral("\\mathinner{") + size + (size.isEmpty() ? QString() : QStringLiteral("r")) +
            QStringLiteral("\\rvert}")};
}

OutPieces unitfrac(MacroExpander&, const PackageArgs& a)
{
    OutPieces out;
    if (const MacroArgument* value = a.optional(0))
        out << *value << QStringLiteral("\\,");
    return out << QStringLiteral("\\nicefrac{\\mathrm{") << a[1] << QStringLiteral("}}{\\mathrm{") << a[2]
               << QStringLiteral("}}");
}

OutPieces columncolor(MacroExpander&, const PackageArgs& a)
{
    OutPieces out{QStringLiteral("\\cellcolor")};
    out += optionalGroup(a.optional(0), QStringLiteral("["), QStringLiteral("]"));
    return out << QStringLiteral("{") << a[1] << QStringLiteral("}");
}

// The empty bases keep the raised and lowered parts from attaching to the formula before them.
OutPieces difsfrac(MacroExpander&, const PackageArgs& a)
{
    return {QStringLiteral("{}^{"), a[1], QStringLiteral("}/{}_{"), a[2], QStringLiteral("}")};
}

// Collects raw tokens up to the \mright that belongs to this \mleft; the first one kept is the
// opening delimiter. Pairs inside braces are passed over, and inner pairs at the same level are
// counted and kept as written. If the input ends first, the result is an unclosed \left.
TokenList mleft(MacroExpander& x, const Token& t)
{
    TokenList kept;
    int depth = 0, nested = 0;
    for (;;) {
        const Token u = x.popRaw();
        if (u.isEof())
            return outTokens(t, u.span.end, {QStringLiteral("\\left"), kept});
        if (u.isCharacter(u"{"))
            ++depth;
        else if (u.isCharacter(u"}"))
            --depth;
        else if (depth == 0 && u.isControl() && u.text == u"\\mleft")
            ++nested;
        else if (depth == 0 && u.isControl() && u.text == u"\\mright" && nested-- == 0)
            break;
        kept.append(u);
    }
    const Token delimiter = x.popRaw();
    if (delimiter.isEof())
        return outTokens(t, delimiter.span.end, {QStringLiteral("\\left"), kept, QStringLiteral("\\right")});
    // The empty opening atom and the closing atom around the pair remove the extra space TeX sets
    // beside \left...\right, as after \sin.
    return outTokens(t, delimiter.span.end,
                     {QStringLiteral("\\mathopen{}\\mathclose{\\left"), kept, QStringLiteral("\\right"), TokenList{delimiter},
                      QStringLiteral("}")});
}

// Keeps the first group and discards the others: \toggle{a}{b}{c}\endtoggle gives {a}. The end
// moves along with each discarded piece, so the span covers them all.
TokenList toggle(MacroExpander& x, const Token& t)
{
    const MacroArgument first = x.readArgument();
    int64_t end = first.end;
    while (!first.incomplete) {
        x.skipRawSpaces();
        const Token u = x.peekRaw();
        if (u.isControl() && u.text == u"\\endtoggle") {
            x.popRaw();
            end = u.span.end;
            break;
        }
        // Only peeked at, so a token that is neither a group nor \endtoggle stays in the input.
        if (!u.isCharacter(u"{"))
            break;
        const MacroArgument choice = x.readArgument();
        end = choice.end;
        if (choice.incomplete)
            break;
    }
    return outTokens(t, end, {QStringLiteral("{"), first, QStringLiteral("}")});
}

TokenList unicodeChar(MacroExpander& x, const Token& t)
{
    // Both optional arguments are read just to step past them; otherwise the required argument
    // would start at their bracket.
    x.readOptionalArgument();
    x.readOptionalArgument();
    const MacroArgument argument = x.readArgument();
    if (argument.incomplete)
        return {};
    static const support::Regex hex(QStringLiteral("^(?:0?[xX]|U\\+)([0-9A-Fa-f]+)$"));
    const QString text = argumentText(argument);
    bool ok = false;
    qlonglong code = 0;
    // "x41", "0x41" and "U+41" are read as hexadecimal and other text as decimal, so "65" also
    // gives \char"41. Empty, malformed or overflowing text clears ok and ends in the error below.
    if (const support::RegexMatch m = hex.match(text); m.hasMatch())
        code = m.captured(1).toLongLong(&ok, 16);
    else
        code = text.toLongLong(&ok, 10);
    // A negative code names no character either.
    if (ok && code >= 0 && code <= 0x10FFFF)
        return outTokens(t, argument.end, {QStringLiteral("\\char\"") + QString::number(code, 16).toUpper()});
    reportError(x, DiagnosticCode::invalidCharacter,
                QStringLiteral("Invalid character code '") + text + QStringLiteral("' for \\unicode"),
                SourceSpan(t.span.start, argument.end));
    return {};
}

TokenList eqno(MacroExpander& x, const Token& t)
{
    TokenList collected;
    int depth = 0;
    for (Token u = x.peekRaw(); !u.isEof(); u = x.peekRaw()) {
        // Tested before the braces are counted, so the "}" of an enclosing group stops the
        // collection and, like the other stops, stays unread for whoever handles it. Inside inner
        // braces these tokens are ordinary content.
        if (depth == 0 && (u.isCharacter(u"}") || u.isCharacter(u"&") ||
                           (u.isControl() && (u.text == u"\\\\" || u.text == u"\\cr" || u.text == u"\\end"))))
            break;
        if (u.isCharacter(u"{"))
            ++depth;
        else if (u.isCharacter(u"}"))
            --depth;
        collected.append(x.popRaw());
    }
    const int64_t end = collected.isEmpty() ? t.span.end : collected.last().span.end;
    // The starred tag adds no parentheses, and the dollars return to math because a tag is set as
    // text.
    return outTokens(t, end, {QStringLiteral("\\tag*{$"), collected, QStringLiteral("$}")});
}

}  // namespace orin::package_commands
