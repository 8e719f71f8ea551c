// The fallback layer's own entries: operator names, upright Greek letters, blackboard-bold
// aliases, fractions, the esvect arrow and the bold-math definers.
#include "orin_latex/src/macros/extensions/package_arguments.h"
#include "orin_latex/src/macros/extensions/packages.h"
#include "orin_latex/src/macros/macro_commands.h"

namespace orin {
namespace {

using MacroEntries = OrderedTable<MacroPtr>;

// Wraps the second string of each pair in \operatorname, so \sgn becomes \operatorname{sgn}. The
// two strings differ where the command is not spelled like its output: \Span prints "span" and
// \Corr prints \rho.
void addOperatorNames(MacroEntries& m)
{
    const std::pair<const char16_t*, const char16_t*> names[] = {
        {u"sgn", u"sgn"},         {u"lcm", u"lcm"},         {u"Var", u"Var"},         {u"Cov", u"Cov"},
        {u"adj", u"adj"},         {u"Aut", u"Aut"},         {u"End", u"End"},         {u"id", u"id"},
        {u"im", u"im"},           {u"arsinh", u"arsinh"},   {u"arcosh", u"arcosh"},   {u"artanh", u"artanh"},
        {u"sign", u"sign"},       {u"diag", u"diag"},       {u"supp", u"supp"},       {u"Hom", u"Hom"},
        {u"Span", u"span"},       {u"arcsinh", u"arcsinh"}, {u"arccosh", u"arccosh"}, {u"arctanh", u"arctanh"},
        {u"Corr", u"\\rho"},
    };
    for (const auto& [command, text] : names)
        m.put(u'\\' + QString::fromUtf16(command),
              textMacro(QStringLiteral("\\operatorname{") + QString::fromUtf16(text) + u'}'));
}

void addUprightGreek(MacroEntries& m)
{
    auto add = [&m](const QString& name, char16_t letter) {
        m.put(u'\\' + name, textMacro(QStringLiteral("\\mathrm{") + QChar(letter) + u'}'));
    };
    const char* capitals[] = {"Alpha", "Beta", "Gamma", "Delta", "Epsilon", "Zeta",    "Eta", "Theta",
                              "Iota",  "Kappa", "Lambda", "Mu",   "Nu",      "Xi",      "Omicron", "Pi",
                              "Rho",   "Sigma", "Tau",   "Upsilon", "Phi",   "Chi",     "Psi", "Omega"};
    // U+0391 is the capital Alpha. The code point is counted up along the list, so the names must
    // stay in Unicode order; one name moved or left out shifts the letters after it.
    char16_t code = 0x391;
    for (const char* name : capitals) {
        // U+03A2 is unassigned in Unicode. Rho takes 0x3A1, and without this step Sigma would get
        // 0x3A2 instead of 0x3A3, with the letters after it wrong too.
        if (code == 0x3A2)
            ++code;
        add(QStringLiteral("mup") + QLatin1String(name), code++);
    }
    const char* smalls[] = {"alpha", "beta",  "gamma",   "delta",   "varepsilon", "zeta",   "eta",
                            "theta", "iota",  "kappa",   "lambda",  "mu",         "nu",     "xi",
                            "omicron", "pi",  "rho",     "varsigma", "sigma",     "tau",    "upsilon",
                            "varphi", "chi",  "psi",     "omega"};
    // The small letters run from U+03B1 to U+03C9 without a gap, because the final sigma
    // (varsigma) fills 0x3C2, the place that is empty among the capitals.
    code = 0x3B1;
    for (const char* name : smalls)
        add(QStringLiteral("mup") + QLatin1String(name), code++);
    // Variant letters lie outside the two runs, so each is given with its own code point and its
    // full command name.
    const std::pair<const char*, char16_t> further[] = {
        {"mupvartheta", 0x3D1}, {"mupphi", 0x3D5},      {"mupvarpi", 0x3D6},    {"upDigamma", 0x3DC},
        {"updigamma", 0x3DD},   {"mupvarkappa", 0x3F0}, {"mupvarrho", 0x3F1},   {"mupvarTheta", 0x3F4},
        {"mupepsilon", 0x3F5},
    };
    for (const auto& [name, letter] : further)
        add(QLatin1String(name), letter);
    for (const char* name : {"alpha", "beta",  "gamma",  "delta",  "epsilon", "varepsilon", "zeta",   "eta",
                             "theta", "vartheta", "iota", "kappa", "lambda", "mu",  "nu",  "xi",
                             "pi",    "varpi", "rho",    "varrho", "sigma",   "varsigma",   "tau",    "upsilon",
                             "phi",   "varphi", "chi",   "psi",    "omega"})
        m.put(QStringLiteral("\\up") + QLatin1String(name), textMacro(QStringLiteral("\\mathrm{\\") + QLatin1String(name) + u'}'));
    for (const char* name : {"Gamma", "Delta", "Theta", "Lambda", "Xi", "Pi", "Sigma", "Upsilon", "Phi", "Psi", "Omega"}) {
        const QString upper = QLatin1String(name);
        // The command has a lower-case letter after "Up" while the body keeps the capital: "Gamma"
        // defines \Upgamma as \mathrm{\Gamma}.
        m.put(QStringLiteral("\\Up") + upper.left(1).toLower() + upper.mid(1),
              textMacro(QStringLiteral("\\mathrm{\\") + upper + u'}'));
    }
}

// The indices follow the "o m o m" signature: 1 is the numerator, 2 the optional separator and 3
// the denominator. \sfrac{1}{2} gives \mathord{{}^{1}\mkern-2mu/\mkern-1mu{}_{2}}; a separator
// replaces the slash and is braced so that it stays one group.
OutPieces sfrac(MacroExpander&, const PackageArgs& a)
{
    OutPieces out{QStringLiteral("\\mathord{{}^{"), a[1], QStringLiteral("}\\mkern-2mu")};
    if (const MacroArgument* separator = a.optional(2))
        out << QStringLiteral("{") << *separator << QStringLiteral("}");
    else
        out << QStringLiteral("/");
    out << QStringLiteral("\\mkern-1mu{}_{") << a[3] << QStringLiteral("}}");
    return out;
}

OutPieces nicefrac(MacroExpander&, const PackageArgs& a)
{
    const MacroArgument* font = a.optional(0);
    // The font is written in front of a braced part so that it takes the part as its argument:
    // \nicefrac[\mathrm]{1}{2} writes \mathrm{1} above and \mathrm{2} below. Without a font the
    // part goes in bare.
    auto part = [font](const MacroArgument& p) {
        return font ? OutPieces{*font, QStringLiteral("{"), p, QStringLiteral("}")} : OutPieces{p};
    };
    return OutPieces{QStringLiteral("\\mathord{{}^{")} + part(a[1]) + OutPieces{QStringLiteral("}\\mkern-2mu/\\mkern-1mu{}_{")} +
           part(a[2]) + OutPieces{QStringLiteral("}}")};
}

// \vv{AB} becomes \overrightarrow{AB}, and the starred \vv*{a}{1} becomes
// \overrightarrow{a}_{\mkern-1mu 1}, with the second argument as a subscript outside the arrow.
TokenList vectorArrow(MacroExpander& x, const Token& t)
{
    const bool star = readStar(x);
    const MacroArgument first = x.readArgument();
    // The second argument is read for the starred form alone, and not after an incomplete first
    // one, so the plain form leaves a following group in the input.
    if (!star || first.incomplete)
        return outTokens(t, first.end, {QStringLiteral("\\overrightarrow{"), first, QStringLiteral("}")});
    const MacroArgument second = x.readArgument();
    return outTokens(t, second.end,
                     {QStringLiteral("\\overrightarrow{"), first, QStringLiteral("}_{\\mkern-1mu "), second,
                      QStringLiteral("}")});
}

// \bmdefine and \DeclareBoldMathCommand: the name becomes \bm{body} in the current group.
MacroPtr boldMathDefiner(bool leadingOptional)
{
    // The definer expands to no tokens whatever happens; its effect is the entry it sets in the
    // macro table. On incomplete input, or without a control token in the name, nothing is
    // defined.
    return functionMacro([leadingOptional](MacroExpander& x, const Token&) {
        if (leadingOptional && x.readOptionalArgument().value_or(MacroArgument{}).incomplete)
            return TokenList{};
        const MacroArgument name = x.readArgument();
        if (name.incomplete)
            return TokenList{};
        // The body is read before the name is examined, so a name without a control token still
        // uses up both arguments and leaves no stray body in the output.
        const MacroArgument body = x.readArgument();
        // The first control token in the argument is the name to define; other tokens around it
        // are ignored.
        const auto control = std::find_if(name.tokens.cbegin(), name.tokens.cend(), [](const Token& t) { return t.isControl(); });
        if (control == name.tokens.cend() || body.incomplete)
            return TokenList{};
        // The body tokens are spliced in as they were read, not turned to text and tokenized
        // again. \bmdefine{\balpha}{\alpha} thus stores \bm{\alpha} under \balpha, a macro without
        // parameters.
        TokenList tokens = tokenize(QStringLiteral("\\bm{"));
        tokens += body.tokens;
        tokens.append(Token::character(QStringLiteral("}")));
        x.table().set(control->text, std::make_shared<const TokenMacro>(tokens, 0));
        return TokenList{};
    });
}

}  // namespace

const OrderedTable<MacroPtr>& fallbackOwnMacros()
{
    static const MacroEntries entries = [] {
        MacroEntries m;
        addOperatorNames(m);
        m.put(QStringLiteral("\\E"), textMacro(QStringLiteral("\\operatorname{E}")));
        // The outer braces make the delimited pair one group, so x^\floor{y} raises the whole of
        // it.
        m.put(QStringLiteral("\\floor"), textMacro(QStringLiteral("{\\left\\lfloor #1\\right\\rfloor}"), 1));
        m.put(QStringLiteral("\\percent"), textMacro(QStringLiteral("\\%")));
        // The signature fixes the argument positions that sfrac reads (o is optional, m
        // mandatory); change the two together. The same holds for \nicefrac below.
        m.put(QStringLiteral("\\sfrac"), xparseCommand(QStringLiteral("o m o m"), sfrac));
        m.put(QStringLiteral("\\nicefrac"), xparseCommand(QStringLiteral("o m m"), nicefrac));
        m.put(QStringLiteral("\\vv"), functionMacro(vectorArrow));
        m.put(QStringLiteral("\\wideparen"), textMacro(QStringLiteral("\\overparen{#1}"), 1));
        m.put(QStringLiteral("\\overarc"), textMacro(QStringLiteral("\\overparen{#1}"), 1));
        m.put(QStringLiteral("\\celsius"), textMacro(QStringLiteral("\\degree\\mathrm{C}")));
        m.put(QStringLiteral("\\perthousand"), textMacro(QStringLiteral("\\text{\u2030}")));
        m.put(QStringLiteral("\\micro"), textMacro(QStringLiteral("\\mathrm{\\mu}")));
        m.put(QStringLiteral("\\ohm"), textMacro(QStringLiteral("\\Omega")));
        m.put(QStringLiteral("\\qed"), textMacro(QStringLiteral("\\quad\\square")));
        m.put(QStringLiteral("\\qedsymbol"), textMacro(QStringLiteral("\\square")));
        addUprightGreek(m);
        for (const char* name : {"\\mathbbm", "\\mathds", "\\mathbbmss", "\\mathbbmtt"})
            m.put(QLatin1String(name), textMacro(QStringLiteral("\\mathbb{#1}"), 1));
        m.put(QStringLiteral("\\bmdefine"), boldMathDefiner(false));
        m.put(QStringLiteral("\\DeclareBoldMathCommand"), boldMathDefiner(true));
        return m;
    }();
    return entries;
}

}  // namespace orin
