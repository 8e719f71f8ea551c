// The physics table and its rows for bracing, the evaluation bar, vectors and vector
// operators, operator names, quick words and fixed symbols.
#include "orin_latex/src/macros/extensions/physics.h"

#include "orin_latex/src/macros/macro_commands.h"

namespace orin::physics {
namespace {

using Rows = QHash<QString, MacroPtr>;
// Five flags at indexes 0 to 4: the star, then the four sizes. Rows append their mandatory
// arguments to this text, so the first of those is a[5]. Adding or removing a flag here shifts the
// indexes used by the handlers built on it.
const QString kSizes = QStringLiteral("s t\\big t\\Big t\\bigg t\\Bigg");

// The size word of the four size flags from `first` on, or empty.
QString big(const PackageArgs& a, int first)
{
    // The order has to match the size flags in the argument specs, because the position in this
    // array is added to `first`. With kSizes the flags start at 1, after the star; quantity has no
    // star and passes 0. If two sizes are set, the smaller one wins and the other is dropped.
    const char* words[] = {"\\big", "\\Big", "\\bigg", "\\Bigg"};
    for (int i = 0; i < 4; ++i) {
        if (a.flag(first + i))
            return QLatin1String(words[i]);
    }
    return {};
}

// The star outranks a size, and a size outranks automatic scaling. `open` and `close` are pasted
// straight after \left, \right, \bigl and the like, so they must be delimiters that TeX accepts
// there.
OutPieces braces(bool star, const QString& size, const QString& open, const QString& close, const OutPieces& content)
{
    // \smash hides the content's height from \left and \right, so the delimiters keep their normal
    // size. The \vphantom after them gives that height back to the line, which is why the content
    // goes out twice.
    if (star)
        return OutPieces{QStringLiteral("\\left") + open + QStringLiteral("\\smash{")} + content +
               OutPieces{QStringLiteral("}\\right") + close + QStringLiteral("\\vphantom{")} + content +
               OutPieces{QStringLiteral("}")};
    // The letters l and r complete the size command: \big with parentheses around x becomes
    // \bigl({x}\bigr).
    if (!size.isEmpty())
        return OutPieces{size + u'l' + open + u'{'} + content + OutPieces{u'}' + size + u'r' + close};
    return OutPieces{QStringLiteral("\\left") + open + u'{'} + content + OutPieces{QStringLiteral("}\\right") + close};
}

// Same three cases as braces, for delimiters that follow an operator given as `prefix`. The empty
// \mathopen and the enclosing \mathclose suppress the thin space TeX would put between an operator
// and a \left...\right group. Each branch has to close the brace that `wrap` opens.
OutPieces fbraces(bool star, const QString& size, const QString& open, const QString& close, const QString& prefix,
                  const OutPieces& content)
{
    const QString wrap = prefix + QStringLiteral("\\mathopen{}\\mathclose{");
    // \mathclose ends right after the closing delimiter here, so the \vphantom stands outside it.
    if (star)
        return OutPieces{wrap + QStringLiteral("\\left") + open + QStringLiteral("\\smash{")} + content +
               OutPieces{QStringLiteral("}\\right") + close + QStringLiteral("}\\vphantom{")} + content +
               OutPieces{QStringLiteral("}")};
    if (!size.isEmpty())
        return OutPieces{wrap + size + u'l' + open + u'{'} + content + OutPieces{u'}' + size + u'r' + close + u'}'};
    return OutPieces{wrap + QStringLiteral("\\left") + open + u'{'} + content +
           OutPieces{QStringLiteral("}\\right") + close + u'}'};
}

MacroPtr fixed(const QString& body) { return textMacro(body); }
// Functions below with a parameter named `op` hide this helper. They put that parameter out as it
// is, so it has to be finished operator text such as \operatorname{sin}, not a bare name.
QString op(const QString& name) { return QStringLiteral("\\operatorname{") + name + u'}'; }

// The lambda holds copies of the delimiters because it runs after this call has returned. For
// \bqty*{x}, flag(0) is true and a[5] is x, giving \left\lbrack\smash{x}\right\rbrack\vphantom{x}.
MacroPtr bracesCommand(const QString& open, const QString& close)
{
    return xparseCommand(kSizes + QStringLiteral(" m"), [open, close](MacroExpander&, const PackageArgs& a) {
        return braces(a.flag(0), big(a, 1), open, close, {a[5]});
    });
}

// Both arguments and the comma go to braces as one content, so they are sized or smashed together:
// \comm{A}{B} gives \left\lbrack{A,B}\right\rbrack.
MacroPtr pairCommand(const QString& open, const QString& close)
{
    return xparseCommand(kSizes + QStringLiteral(" m m"), [open, close](MacroExpander&, const PackageArgs& a) {
        return braces(a.flag(0), big(a, 1), open, close, {a[5], QStringLiteral(","), a[6]});
    });
}

// Indexes 0 to 3 are the size flags, 4 the brace group, 5 the bracket, 6 the parenthesis and 7 the
// bar argument. The first one present gets the delimiters. Later ones have already been taken from
// the input by then, so they must be put back as text or they would vanish: \qty{a}(b) gives
// \left\lbrace{a}\right\rbrace followed by (b).
OutPieces quantity(MacroExpander&, const PackageArgs& a)
{
    const QString size = big(a, 0);
    if (const MacroArgument* g = a.optional(4))
        return braces(false, size, QStringLiteral("\\lbrace"), QStringLiteral("\\rbrace"), {*g}) +
               putBack(a.optional(5), QStringLiteral("["), QStringLiteral("]")) +
               putBack(a.optional(6), QStringLiteral("("), QStringLiteral(")")) +
               putBack(a.optional(7), QStringLiteral("|"), QStringLiteral("|"));
    // The brace group is known to be absent from here on, so what remains to be put back is the
    // arguments after the chosen one.
    if (const MacroArgument* o = a.optional(5))
        return braces(false, size, QStringLiteral("\\lbrack"), QStringLiteral("\\rbrack"), {*o}) +
               putBack(a.optional(6), QStringLiteral("("), QStringLiteral(")")) +
               putBack(a.optional(7), QStringLiteral("|"), QStringLiteral("|"));
    if (const MacroArgument* d = a.optional(6))
        return braces(false, size, QStringLiteral("("), QStringLiteral(")"), {*d}) +
               putBack(a.optional(7), QStringLiteral("|"), QStringLiteral("|"));
    if (const MacroArgument* d = a.optional(7))
        return braces(false, size, QStringLiteral("\\lvert"), QStringLiteral("\\rvert"), {*d});
    // With no argument at all the result is an empty pair of parentheses, and a size flag has no
    // effect.
    return {QStringLiteral("()")};
}

// Index 0 is the star, 1 the brace group, 2 an argument from [ to | and 3 one from ( to |. The
// opening sign the user typed becomes the left delimiter; a brace group gets the invisible one,
// \left. with a dot.
OutPieces evaluated(MacroExpander&, const PackageArgs& a)
{
    const bool star = a.flag(0);
    auto bar = [star](const QString& open, const MacroArgument& content) {
        // The \vphantom{\int} makes the bar at least as tall as an integral sign, even after a
        // short expression such as x.
        if (!star)
            return OutPieces{QStringLiteral("\\left") + open, content, QStringLiteral("\\vphantom{\\int}\\right\\rvert")};
        // Starred, the content is smashed inside the pair, so the bar keeps the integral's height
        // however tall the content is. The leading \vphantom reserves the content's real height.
        return OutPieces{QStringLiteral("\\vphantom{"), content, QStringLiteral("}\\left") + open + QStringLiteral("\\smash{"),
                         content, QStringLiteral("}\\vphantom{\\int}\\right\\rvert")};
    };
    const MacroArgument* fromBracket = a.optional(2);
    const MacroArgument* fromParen = a.optional(3);
    // These arguments end at a bar, so they are put back with | as the closing sign, not with ] or
    // ).
    if (const MacroArgument* g = a.optional(1))
        return bar(QStringLiteral("."), *g) + putBack(fromBracket, QStringLiteral("["), QStringLiteral("|")) +
               putBack(fromParen, QStringLiteral("("), QStringLiteral("|"));
    if (fromBracket)
        return bar(QStringLiteral("["), *fromBracket) + putBack(fromParen, QStringLiteral("("), QStringLiteral("|"));
    if (fromParen)
        return bar(QStringLiteral("("), *fromParen);
    // No content was given, so a bare bar of integral height goes out; the star makes no
    // difference here.
    return {QStringLiteral("\\mathopen{}\\mathclose{\\left.\\vphantom{\\int}\\right\\rvert}")};
}

// `plain` and `starred` must open the same number of braces as `close` ends. For \va both open two
// and `close` is }}, so \va*{a} becomes \vec{\boldsymbol{a}}.
MacroPtr vector(const QString& plain, const QString& starred, const QString& close)
{
    return xparseCommand(QStringLiteral("s m"), [=](MacroExpander&, const PackageArgs& a) {
        return OutPieces{a.flag(0) ? starred : plain, a[1], close};
    });
}

// \mathopen{}\mathclose{\left<open>{ content }\right<close>} after op.
OutPieces wrapped(const QString& op, const QString& open, const QString& close, const MacroArgument& content)
{
    return fbraces(false, {}, open, close, op, {content});
}

// A brace group follows the operator without delimiters, while a bracket or parenthesis argument
// keeps its own, scaled to the content. `functionBraces` picks the tight spacing of fbraces for
// those: \grad(f) goes through wrapped, but \curl(A) gives a plain \left(A\right) after the
// operator.
MacroPtr vectorOperator(const QString& op, bool functionBraces)
{
    return xparseCommand(QStringLiteral("g o d()"), [=](MacroExpander&, const PackageArgs& a) {
        if (const MacroArgument* g = a.optional(0))
            return OutPieces{op, *g} + putBack(a.optional(1), QStringLiteral("["), QStringLiteral("]")) +
                   putBack(a.optional(2), QStringLiteral("("), QStringLiteral(")"));
        const MacroArgument* o = a.optional(1);
        if (!o) {
            const MacroArgument* d = a.optional(2);
            if (!d)
                return OutPieces{op};
            if (functionBraces)
                return wrapped(op, QStringLiteral("\\lparen"), QStringLiteral("\\rparen"), *d);
            return OutPieces{op + QStringLiteral("\\left("), *d, QStringLiteral("\\right)")};
        }
        OutPieces out = functionBraces ? wrapped(op, QStringLiteral("\\lbrack"), QStringLiteral("\\rbrack"), *o)
                                       : OutPieces{op + QStringLiteral("\\left["), *o, QStringLiteral("\\right]")};
        // The parenthesis argument was read along with the bracket, so it has to follow the result
        // as text.
        return out + putBack(a.optional(2), QStringLiteral("("), QStringLiteral(")"));
    });
}

// Serves specs of the form "o d()": index 0 is the power, 1 the parenthesized argument. \sin[2](x)
// becomes \operatorname{sin}^{2}\mathopen{}\mathclose{\left(x\right)}.
ArgHandler trig(const QString& op)
{
    return [op](MacroExpander&, const PackageArgs& a) {
        const MacroArgument* power = a.optional(0);
        if (const MacroArgument* d = a.optional(1)) {
            OutPieces out{op};
            if (power)
                out << QStringLiteral("^{") << *power << QStringLiteral("}");
            return out + argParens({*d});
        }
        // Without parentheses the bracket is not taken as a power but returned to the text, so
        // \sin[2] keeps a literal [2] after the operator.
        return OutPieces{op} + putBack(power, QStringLiteral("["), QStringLiteral("]"));
    };
}

// Serves the spec "g o d()" with the same precedence as quantity. Unlike in vectorOperator, a
// brace group gets visible braces: \exp{x} is set with \lbrace and \rbrace around x.
ArgHandler opbraces(const QString& op)
{
    return [op](MacroExpander&, const PackageArgs& a) {
        if (const MacroArgument* g = a.optional(0))
            return wrapped(op, QStringLiteral("\\lbrace"), QStringLiteral("\\rbrace"), *g) +
                   putBack(a.optional(1), QStringLiteral("["), QStringLiteral("]")) +
                   putBack(a.optional(2), QStringLiteral("("), QStringLiteral(")"));
        if (const MacroArgument* o = a.optional(1))
            return wrapped(op, QStringLiteral("\\lbrack"), QStringLiteral("\\rbrack"), *o) +
                   putBack(a.optional(2), QStringLiteral("("), QStringLiteral(")"));
        if (const MacroArgument* d = a.optional(2))
            return wrapped(op, QStringLiteral("\\lparen"), QStringLiteral("\\rparen"), *d);
        return OutPieces{op};
    };
}

// \trigbraces and \opbraces: the operator is the next argument's text; the rest is read as
// by the command for that operator, in the same step.
MacroPtr withOperatorArgument(const QString& spec, ArgHandler (*rowFor)(const QString&))
{
    return functionMacro([spec, rowFor](MacroExpander& x, const Token& t) {
        // The operator has to be read first, because the inner command reads its optional
        // arguments from the same expander and must start after it.
        const MacroArgument a = x.readArgument();
        const MacroPtr row = xparseCommand(spec, rowFor(sourceText(a.tokens)));
        // The cast is unchecked and relies on xparseCommand returning a FunctionMacro. The token
        // passed on has its span widened to the end of the operator argument, so the inner
        // command's source range covers both. `row` keeps the definition alive during the call.
        return static_cast<const FunctionMacro&>(*row).function(x, t.withSpan(SourceSpan(t.span.start, a.end)));
    });
}

// \Re{z} gives \operatorname{Re} followed by z in scaling curly braces; without a group the
// operator name stands alone.
MacroPtr realPart(const QString& name)
{
    return xparseCommand(QStringLiteral("g"), [name](MacroExpander&, const PackageArgs& a) {
        if (const MacroArgument* g = a.optional(0))
            return fbraces(false, {}, QStringLiteral("\\lbrace"), QStringLiteral("\\rbrace"), op(name), {*g});
        return OutPieces{op(name)};
    });
}

MacroPtr principalValue(const QString& symbol)
{
    return xparseCommand(QStringLiteral("g"), [symbol](MacroExpander&, const PackageArgs& a) {
        return OutPieces{symbol} + optionalGroup(a.optional(0), QStringLiteral("\\mathord{"), QStringLiteral("}"));
    });
}

// With a word the spec is just the star; without one it also has a mandatory argument, so a[1] may
// be read in that case alone. The star drops the leading space but not the trailing one: \qif
// gives \quad\text{if}\quad and \qif* gives \text{if}\quad.
MacroPtr quickWords(std::optional<QString> word)
{
    return xparseCommand(word ? QStringLiteral("s") : QStringLiteral("s m"), [word](MacroExpander&, const PackageArgs& a) {
        OutPieces out{a.flag(0) ? QStringLiteral("\\text{") : QStringLiteral("\\quad\\text{")};
        if (word)
            out << *word;
        else
            out << a[1];
        return out << QStringLiteral("}\\quad");
    });
}

// Command name, then operator name. operatorRows and tableOrder both loop over this array, so a
// new pair needs no other edit. These commands read no arguments: \sine(x) leaves (x) in the
// input, whereas \sin takes it.
const char* const kLongNames[][2] = {
    {"sine", "sin"},         {"cosine", "cos"},           {"tangent", "tan"},          {"cosecant", "csc"},
    {"secant", "sec"},       {"cotangent", "cot"},        {"arcsine", "arcsin"},       {"arccosine", "arccos"},
    {"arctangent", "arctan"}, {"arccosecant", "arccsc"},  {"arcsecant", "arcsec"},     {"arccotangent", "arccot"},
    {"asine", "asin"},       {"acosine", "acos"},         {"atangent", "atan"},        {"acosecant", "acsc"},
    {"asecant", "asec"},     {"acotangent", "acot"},      {"hypsine", "sinh"},         {"hypcosine", "cosh"},
    {"hyptangent", "tanh"},  {"hypcosecant", "csch"},     {"hypsecant", "sech"},       {"hypcotangent", "coth"},
    {"exponential", "exp"},  {"logarithm", "log"},        {"naturallogarithm", "ln"},
};
// Names handled by trig, with an optional power and parentheses. Both the rows and the order are
// derived from this array; exp is absent because it goes through opbraces.
const char* const kShortNames[] = {"sin",  "cos",  "tan",  "csc",  "sec",  "cot",  "arcsin", "arccos", "arctan",
                                   "arccsc", "arcsec", "arccot", "asin", "acos", "atan", "acsc", "asec",   "acot",
                                   "sinh", "cosh", "tanh", "csch", "sech", "coth", "log",  "ln"};
// Stored without the \q prefix, which the loops in wordRows and tableOrder add: "if" becomes \qif.
const char* const kQuickWords[] = {"if",  "then",  "else", "otherwise", "unless",  "given", "using",
                                   "assume", "since", "let", "for", "all", "even", "odd", "integer", "and",
                                   "or",  "as",    "in"};
// tableOrder lists these names by hand, so a row added here must be added there too, or it will
// not reach the table.
const char* const kOpBraces[][2] = {{"exp", "\\operatorname{exp}"}, {"det", "\\operatorname*{det}"},
                                    {"Pr", "\\operatorname*{Pr}"},  {"tr", "\\operatorname{tr}"},
                                    {"Tr", "\\operatorname{Tr}"},   {"Res", "\\operatorname{Res}"}};

// The rows go into a hash, so their sequence here and in the functions below does not matter;
// tableOrder sets the final one.
Rows bracingRows()
{
    Rows r;
    r[QStringLiteral("\\varE")] = fixed(QStringLiteral("\\mathcal{E}"));
    r[QStringLiteral("\\ordersymbol")] = fixed(QStringLiteral("\\mathcal{O}"));
    r[QStringLiteral("\\quantity")] = r[QStringLiteral("\\qty")] =
        xparseCommand(QStringLiteral("t\\big t\\Big t\\bigg t\\Bigg g o d() d||"), quantity);
    r[QStringLiteral("\\pqty")] = bracesCommand(QStringLiteral("("), QStringLiteral(")"));
    r[QStringLiteral("\\bqty")] = bracesCommand(QStringLiteral("\\lbrack"), QStringLiteral("\\rbrack"));
    r[QStringLiteral("\\Bqty")] = bracesCommand(QStringLiteral("\\lbrace"), QStringLiteral("\\rbrace"));
    r[QStringLiteral("\\vqty")] = r[QStringLiteral("\\absolutevalue")] = r[QStringLiteral("\\abs")] =
        bracesCommand(QStringLiteral("\\lvert"), QStringLiteral("\\rvert"));
    r[QStringLiteral("\\norm")] = bracesCommand(QStringLiteral("\\lVert"), QStringLiteral("\\rVert"));
    r[QStringLiteral("\\order")] = xparseCommand(kSizes + QStringLiteral(" m"), [](MacroExpander&, const PackageArgs& a) {
        return fbraces(a.flag(0), big(a, 1), QStringLiteral("("), QStringLiteral(")"), QStringLiteral("\\mathcal{O}"), {a[5]});
    });
    // braces joins its delimiters into strings, so the first two arguments are turned from tokens
    // back to source text: \braces{[}{]}{x} gives \left[{x}\right].
    r[QStringLiteral("\\braces")] = xparseCommand(kSizes + QStringLiteral(" m m m"), [](MacroExpander&, const PackageArgs& a) {
        return braces(a.flag(0), big(a, 1), sourceText(a[5].tokens), sourceText(a[6].tokens), {a[7]});
    });
    r[QStringLiteral("\\evaluated")] = r[QStringLiteral("\\eval")] = xparseCommand(QStringLiteral("s g d[| d(|"), evaluated);
    r[QStringLiteral("\\poissonbracket")] = r[QStringLiteral("\\pb")] =
        pairCommand(QStringLiteral("\\lbrace"), QStringLiteral("\\rbrace"));
    r[QStringLiteral("\\commutator")] = r[QStringLiteral("\\comm")] =
        pairCommand(QStringLiteral("\\lbrack"), QStringLiteral("\\rbrack"));
    r[QStringLiteral("\\anticommutator")] = r[QStringLiteral("\\acommutator")] = r[QStringLiteral("\\acomm")] =
        pairCommand(QStringLiteral("\\lbrace"), QStringLiteral("\\rbrace"));
    return r;
}

Rows vectorRows()
{
    Rows r;
    r[QStringLiteral("\\vectorbold")] = r[QStringLiteral("\\vb")] =
        vector(QStringLiteral("\\mathbf{"), QStringLiteral("\\boldsymbol{"), QStringLiteral("}"));
    r[QStringLiteral("\\vectorarrow")] = r[QStringLiteral("\\va")] =
        vector(QStringLiteral("\\vec{\\mathbf{"), QStringLiteral("\\vec{\\boldsymbol{"), QStringLiteral("}}"));
    r[QStringLiteral("\\vectorunit")] = r[QStringLiteral("\\vu")] =
        vector(QStringLiteral("\\mathbf{\\hat{"), QStringLiteral("\\boldsymbol{\\hat{"), QStringLiteral("}}"));
    r[QStringLiteral("\\vnabla")] = fixed(QStringLiteral("\\boldsymbol{\\nabla}"));
    r[QStringLiteral("\\dotproduct")] = r[QStringLiteral("\\vdot")] = fixed(QStringLiteral("\\mathbin{\\boldsymbol{\\cdot}}"));
    r[QStringLiteral("\\crossproduct")] = r[QStringLiteral("\\cross")] = r[QStringLiteral("\\cp")] =
        fixed(QStringLiteral("\\mathbin{\\boldsymbol{\\times}}"));
    // \div is the divergence in this table, so the division sign needs a name of its own.
    r[QStringLiteral("\\divisionsymbol")] = fixed(QStringLiteral("\\mathbin{\u00F7}"));
    r[QStringLiteral("\\gradient")] = r[QStringLiteral("\\grad")] = vectorOperator(QStringLiteral("\\boldsymbol{\\nabla}"), true);
    r[QStringLiteral("\\divergence")] = r[QStringLiteral("\\div")] =
        vectorOperator(QStringLiteral("\\boldsymbol{\\nabla}\\vdot"), false);
    r[QStringLiteral("\\curl")] = vectorOperator(QStringLiteral("\\boldsymbol{\\nabla}\\cross"), false);
    r[QStringLiteral("\\laplacian")] = vectorOperator(QStringLiteral("\\nabla^2"), true);
    return r;
}

Rows operatorRows()
{
    Rows r;
    // The first element spells out std::pair so that the list's element type can be deduced; the
    // bare braces after it then convert to that type.
    for (const auto& [name, text] : {std::pair{"trace", "tr"}, {"Trace", "Tr"}, {"rank", "rank"}, {"erf", "erf"}, {"Residue", "Res"}})
        r[QStringLiteral("\\") + QLatin1String(name)] = fixed(op(QLatin1String(text)));
    r[QStringLiteral("\\principalvalue")] = r[QStringLiteral("\\pv")] = principalValue(QStringLiteral("\\mathcal{P}"));
    r[QStringLiteral("\\PV")] = principalValue(QStringLiteral("\\mathrm{P.V.}"));
    // \Re and \Im become upright operator names below, so the black-letter signs are kept under
    // these two names.
    r[QStringLiteral("\\real")] = fixed(QStringLiteral("\\mathord{\u211C}"));
    r[QStringLiteral("\\imaginary")] = fixed(QStringLiteral("\\mathord{\u2111}"));
    r[QStringLiteral("\\Re")] = realPart(QStringLiteral("Re"));
    r[QStringLiteral("\\Im")] = realPart(QStringLiteral("Im"));
    // The spec has to fit the handler's indexes: opbraces expects the brace group at 0, trig the
    // power at 0.
    r[QStringLiteral("\\opbraces")] = withOperatorArgument(QStringLiteral("g o d()"), opbraces);
    r[QStringLiteral("\\trigbraces")] = withOperatorArgument(QStringLiteral("o d()"), trig);
    for (const auto& row : kLongNames)
        r[QStringLiteral("\\") + QLatin1String(row[0])] = fixed(op(QLatin1String(row[1])));
    // The starred \operatorname* sets subscripts underneath in display style, as limits. Unlike
    // \det and \Pr, these two long names read no arguments.
    r[QStringLiteral("\\determinant")] = fixed(QStringLiteral("\\operatorname*{det}"));
    r[QStringLiteral("\\Probability")] = fixed(QStringLiteral("\\operatorname*{Pr}"));
    for (const char* name : kShortNames)
        r[QStringLiteral("\\") + QLatin1String(name)] = xparseCommand(QStringLiteral("o d()"), trig(op(QLatin1String(name))));
    for (const auto& row : kOpBraces)
        r[QStringLiteral("\\") + QLatin1String(row[0])] = xparseCommand(QStringLiteral("g o d()"), opbraces(QLatin1String(row[1])));
    return r;
}

Rows wordRows()
{
    Rows r;
    r[QStringLiteral("\\qqtext")] = r[QStringLiteral("\\qq")] = quickWords(std::nullopt);
    r[QStringLiteral("\\qcomma")] = r[QStringLiteral("\\qc")] = fixed(QStringLiteral(",\\quad"));
    for (const char* word : kQuickWords)
        r[QStringLiteral("\\q") + QLatin1String(word)] = quickWords(QLatin1String(word));
    // The printed text cannot be derived from the command name, so this row stays out of
    // kQuickWords and tableOrder names it separately.
    r[QStringLiteral("\\qcc")] = quickWords(QStringLiteral("c.c."));
    // The body is written with commands of this same table, such as \div, \vb, \qc, \pdv and \ket,
    // so changing their arguments or names also changes what this one shows.
    r[QStringLiteral("\\homework")] = fixed(QStringLiteral(
        "\\div{\\vb{E}}=\\frac{\\rho}{\\epsilon_0} \\qc \\div{\\vb{B}}=0 \\qc \\curl{\\vb{E}}=-\\pdv{\\vb{B}}{t}\\qc "
        "\\curl{\\vb{B}}=\\mu_0\\vb{J}+\\frac{1}{c^2}\\pdv{\\vb{E}}{t}\\qc H\\ket{\\Psi}=i\\hbar\\pdv{}{t}\\ket{\\Psi}, "
        "\\qq{all else follows.}"));
    return r;
}

// The 202 names in their order.
QStringList tableOrder()
{
    // A row reaches the table only if its name is produced here, and a name produced here needs a
    // row in one of the parts. The loops reuse the arrays the rows are built from, which keeps
    // those groups in step.
    QStringList names;
    auto add = [&names](std::initializer_list<const char*> list) {
        for (const char* n : list)
            names << QStringLiteral("\\") + QLatin1String(n);
    };
    add({"varE", "ordersymbol", "quantity", "qty", "pqty", "bqty", "Bqty", "vqty", "absolutevalue", "abs", "norm",
         "order", "braces", "evaluated", "eval", "poissonbracket", "pb", "commutator", "comm", "anticommutator",
         "acommutator", "acomm", "vectorbold", "vb", "vectorarrow", "va", "vectorunit", "vu", "vnabla", "dotproduct",
         "vdot", "crossproduct", "cross", "cp", "gradient", "grad", "divergence", "div", "divisionsymbol", "curl",
         "laplacian", "trace", "Trace", "rank", "erf", "Residue", "principalvalue", "pv", "PV", "real", "imaginary",
         "Re", "Im", "opbraces", "trigbraces"});
    for (const auto& row : kLongNames)
        add({row[0]});
    add({"determinant", "Probability"});
    for (const char* name : kShortNames)
        add({name});
    add({"exp", "det", "Pr", "tr", "Tr", "Res", "qqtext", "qq", "qcomma", "qc"});
    // Does not use `add`, which would put a bare backslash before the word instead of \q.
    for (const char* word : kQuickWords)
        names << QStringLiteral("\\q") + QLatin1String(word);
    add({"qcc", "diffd", "differential", "dd", "derivative", "dv", "partialderivative", "pderivative", "pdv",
         "variation", "var", "functionalderivative", "fderivative", "fdv", "flatfrac", "bra", "ket", "innerproduct",
         "braket", "ip", "outerproduct", "dyad", "op", "ketbra", "expectationvalue", "expval", "ev", "vev",
         "matrixelement", "matrixel", "mel", "matrixquantity", "mqty", "smallmatrixquantity", "smqty", "pmqty",
         "Pmqty", "bmqty", "vmqty", "matrixdeterminant", "mdet", "spmqty", "sPmqty", "sbmqty", "svmqty",
         "smallmatrixdeterminant", "smdet", "identitymatrix", "imat", "xmatrix", "xmat", "zeromatrix", "zmat",
         "paulixmatrix", "pauliymatrix", "paulizmatrix", "paulimatrix", "pmat", "diagonalmatrix", "dmat",
         "antidiagonalmatrix", "admat", "homework"});
    return names;
}

}  // namespace

// Unlike fbraces, this puts no inner braces around the content between \left( and \right).
OutPieces argParens(const OutPieces& pieces)
{
    return OutPieces{QStringLiteral("\\mathopen{}\\mathclose{\\left(")} + pieces + OutPieces{QStringLiteral("\\right)}")};
}

// Callers pass the result of a.optional without testing it, so a null argument does reach
// optionalGroup.
OutPieces putBack(const MacroArgument* argument, const QString& open, const QString& close)
{
    return optionalGroup(argument, open, close);
}

const OrderedTable<MacroPtr>& physicsMacros()
{
    // The table is built once, on the first call; later calls return a reference to the same
    // object.
    static const OrderedTable<MacroPtr> table = [] {
        Rows rows;
        // The parts are merged before ordering because their names interleave: \qcc and \homework
        // both come from wordRows, with the derivative and matrix names between them. If two parts
        // define the same name, the later part replaces the earlier row.
        for (const Rows& part : {bracingRows(), vectorRows(), operatorRows(), wordRows(), notationRows()})
            rows.insert(part);
        OrderedTable<MacroPtr> t;
        for (const QString& name : tableOrder()) {
            // Checks the listed names against the rows in debug builds. Where the assertion is
            // compiled out, a name without a row gets a default-constructed MacroPtr. A row
            // missing from tableOrder is not detected here and is simply left out.
            Q_ASSERT(rows.contains(name));
            t.put(name, rows.value(name));
        }
        return t;
    }();
    return table;
}

}  // namespace orin::physics
