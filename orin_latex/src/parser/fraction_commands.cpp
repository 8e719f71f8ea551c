// Handlers of fractions, binomials and radicals: \frac \dfrac \tfrac \cfrac \binom
// \dbinom \tbinom \genfrac \sqrt \root and the root nudges \leftroot \uproot.
#include "orin_latex/src/parser/command_table.h"
#include "orin_latex/src/parser/latex_parser.h"

#include "support/es_text.h"

namespace orin {
namespace {

// Builds the nodes of fractions, binomials and roots. Each handler reads its arguments in source
// order from the parser, then makes one node from them; bad options are reported but do not stop
// the remaining arguments from being read. Variants of a command share a handler, and styleOf
// compares the name with the display and text variants, so \frac and \binom match neither and
// force no style.
std::optional<MathStyle> styleOf(const QString& name, QStringView display, QStringView text)
{
    if (name == display)
        return MathStyle::display;
    if (name == text)
        return MathStyle::text;
    return std::nullopt;
}

// The two arguments are read in separate statements because C++ leaves the evaluation order of
// call arguments open; read inside the makeNode call, numerator and denominator could be swapped.
NodePtr frac(LatexParser& p, const Token& t)
{
    NodePtr num = p._mathArgument(t);
    NodePtr den = p._mathArgument(t);
    return makeNode<FracNode>(through(t, den), num, den, true, std::nullopt, std::nullopt, std::nullopt,
                              styleOf(t.text, u"\\dfrac", u"\\tfrac"));
}

// A fraction without a bar, between parentheses; otherwise it works as frac does.
NodePtr binom(LatexParser& p, const Token& t)
{
    NodePtr num = p._mathArgument(t);
    NodePtr den = p._mathArgument(t);
    return makeNode<FracNode>(through(t, den), num, den, false, std::nullopt, QStringLiteral("("), QStringLiteral(")"),
                              styleOf(t.text, u"\\dbinom", u"\\tbinom"));
}

NodePtr cfrac(LatexParser& p, const Token& t)
{
    const QString align = support::esTrim(p._rawStringArg(true));
    NodePtr num = p._mathArgument(t);
    NodePtr den = p._mathArgument(t);
    // An empty option is accepted. The check waits until both arguments are read, so a wrong
    // letter costs a diagnostic and not the fraction.
    if (!align.isEmpty() && align != u"l"_lit && align != u"r"_lit && align != u"c"_lit)
        p._error(DiagnosticCode::invalidAlign, QStringLiteral("\\cfrac alignment must be l, c or r"), t.span);
    // c is valid but stored as absent, the same as no option, so the node holds l, r or nothing.
    const OptText kept = align == u"l"_lit || align == u"r"_lit ? OptText(align) : std::nullopt;
    return makeNode<FracNode>(through(t, den), num, den, true, std::nullopt, std::nullopt, std::nullopt,
                              MathStyle::display, true, kept);
}

// Both an empty argument and "." mean no delimiter on that side.
OptText genfracDelimiter(LatexParser& p)
{
    const QString text = support::esTrim(p._rawStringArg());
    if (text.isEmpty() || text == u"."_lit)
        return std::nullopt;
    return delimiterText(text);
}

NodePtr genfrac(LatexParser& p, const Token& t)
{
    const OptText left = genfracDelimiter(p);
    const OptText right = genfracDelimiter(p);
    const QString thickness = support::esTrim(p._rawStringArg());
    // Saved here because the style is the next raw read and may change the flag.
    const bool thicknessCut = p._rawTruncated;
    const QString styleText = support::esTrim(p._rawStringArg());
    NodePtr num = p._mathArgument(t);
    NodePtr den = p._mathArgument(t);
    std::optional<Dimension> bar;
    // An empty thickness leaves bar absent, which means the default bar. A text that can't be read
    // ends the same way, with an error unless the input stopped inside the argument.
    if (!thickness.isEmpty()) {
        bar = p._dimensionOf(thickness, t);
        if (!bar && !thicknessCut) {
            p._error(DiagnosticCode::invalidSize, QStringLiteral("Invalid bar thickness '") + thickness + u'\'',
                     t.span);
        }
    }
    std::optional<MathStyle> style;
    // 0 to 3 run from display down to scriptScript; other text, including none, leaves the style
    // open without a diagnostic.
    if (styleText == u"0"_lit)
        style = MathStyle::display;
    else if (styleText == u"1"_lit)
        style = MathStyle::text;
    else if (styleText == u"2"_lit)
        style = MathStyle::script;
    else if (styleText == u"3"_lit)
        style = MathStyle::scriptScript;
    // Just an explicit zero removes the bar: 0pt gives a fraction without one, while an absent
    // thickness keeps it.
    const bool hasBar = !bar || bar->value != 0;
    return makeNode<FracNode>(through(t, den), num, den, hasBar, bar, left, right, style);
}

NodePtr sqrt(LatexParser& p, const Token& t)
{
    RowPtr index = p._optionalArgument();
    NodePtr body = p._mathArgument(t);
    return makeNode<SqrtNode>(through(t, body), body, index);
}

// The index stands before \of without braces of its own. Its tokens are collected unexpanded,
// wrapped in braces and pushed back, so _mathArgument can read them as a group: \root 3 \of x
// becomes {3} followed by x, which gives index and body.
NodePtr root(LatexParser& p, const Token& t)
{
    MacroExpander& x = p.expander();
    TokenList tokens{Token::character(QStringLiteral("{"), t.span)};
    for (;;) {
        if (p.aborted())
            break;
        const Token r = x.peekRaw();
        // At the end of input the missing \of is reported, and what was collected still becomes
        // the index.
        if (r.isEof()) {
            p._incomplete(QStringLiteral("\\of"), r.span);
            break;
        }
        x.popRaw();
        if (r.isControl() && r.text == u"\\of"_lit)
            break;
        tokens.append(r);
    }
    // Added on every way out of the loop, so the pushed group is balanced.
    tokens.append(Token::character(QStringLiteral("}"), t.span));
    x.pushAll(tokens);
    NodePtr index = p._mathArgument(t);
    NodePtr body = p._mathArgument(t);
    // SqrtNode takes its index as a row, so a result of another kind is wrapped; the cast is valid
    // because as<RowNode>() was checked first.
    RowPtr indexRow = index->as<RowNode>() ? std::static_pointer_cast<const RowNode>(index)
                                           : makeNode<RowNode>(index->span(), NodeList{index});
    return makeNode<SqrtNode>(through(t, body), body, indexRow);
}

NodePtr rootNudge(LatexParser& p, const Token& t)
{
    const std::optional<double> amount = p._factor(support::esTrim(p._rawStringArg()), t);
    return makeNode<SpaceNode>(t.span, Dimension(amount.value_or(0), LengthUnit::mu), SpaceKind::fixed, t.text);
}

}  // namespace

// The spellings must match those given to styleOf; a variant registered here but unknown there
// would be set without a forced style.
void addFractionCommands(HandlerMap& h)
{
    for (const char* n : {"\\frac", "\\dfrac", "\\tfrac"})
        h.insert(QString::fromLatin1(n), frac);
    h.insert(QStringLiteral("\\cfrac"), cfrac);
    for (const char* n : {"\\binom", "\\dbinom", "\\tbinom"})
        h.insert(QString::fromLatin1(n), binom);
    h.insert(QStringLiteral("\\genfrac"), genfrac);
    h.insert(QStringLiteral("\\sqrt"), sqrt);
    h.insert(QStringLiteral("\\root"), root);
    h.insert(QStringLiteral("\\leftroot"), rootNudge);
    h.insert(QStringLiteral("\\uproot"), rootNudge);
}

}  // namespace orin
