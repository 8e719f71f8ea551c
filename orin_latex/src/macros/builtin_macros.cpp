/*
 * Builds the table of built-in macros on first use and keeps it for the life of the program.
 * ownMacros() gathers definitions by name from the command helpers, the two tables of token text
 * and a few special cases. builtinMacroEntries() then puts the TeX, xparse and math character
 * macros into one list, followed by the own ones in the order of kOwnNames. The lookup map and the
 * list of names are both derived from those entries, so a change there reaches both.
 */
#include "orin_latex/src/macros/builtin_macros.h"

#include "orin_latex/src/macros/macro_commands.h"
#include "orin_latex/src/macros/macro_table.h"
#include "orin_latex/src/macros/math_char.h"

namespace orin {
namespace {

// One row of the table below. Both pointers refer to zero-terminated literals, which fromUtf16
// needs because it is given no length.
struct TextMacro {
    // The name as the token spells it: with its backslash for a command, bare for the character ~.
    const char16_t* name;
    // Written as TeX source in which #1 to #9 mark arguments; it may use other macros, as \LaTeX
    // uses \TeX.
    const char16_t* body;
};

// Commands defined as token text; the parameter count is the highest #n of the body.
const TextMacro kTextMacros[] = {
    {u"~", uR"(\nobreakspace)"},
    {u"\\iff", uR"(\;\Longleftrightarrow\;)"},
    {u"\\implies", uR"(\;\Longrightarrow\;)"},
    {u"\\impliedby", uR"(\;\Longleftarrow\;)"},
    {u"\\thinspace", uR"(\,)"},
    {u"\\medspace", uR"(\:)"},
    {u"\\thickspace", uR"(\;)"},
    {u"\\negthinspace", uR"(\!)"},
    {u"\\mathstrut", uR"(\vphantom{(})"},
    {u"\\strut", uR"(\vphantom{(})"},
    {u"\\sp", uR"(^)"},
    {u"\\sb", uR"(_)"},
    {u"\\slash", uR"(/)"},
    {u"\\crcr", uR"(\cr)"},
    {u"\\Tiny", uR"(\tiny)"},
    {u"\\smallskip", uR"(\vspace{\smallskipamount})"},
    {u"\\medskip", uR"(\vspace{\medskipamount})"},
    {u"\\bigskip", uR"(\vspace{\bigskipamount})"},
    {u"\\tmspace", uR"(\TextOrMath{\kern#1#3}{\mskip#1#2}\relax)"},
    {u"\\textsuperscript", uR"(\TextOrMath{$^{\text{#1}}$}{{}^{\text{#1}}})"},
    {u"\\textsubscript", uR"(\TextOrMath{$_{\text{#1}}$}{{}_{\text{#1}}})"},
    {u"\\ensuremath", uR"(\TextOrMath{$#1$}{#1})"},
    {u"\\textcopyright", u"\\text{\u00A9}"},
    {u"\\registered", u"\\text{\u00AE}"},
    {u"\\Rule", uR"(\rule{#1}{#2})"},
    {u"\\angln", uR"(\angl{n})"},
    {u"\\@secondoftwo", uR"(#2)"},
    {u"\\hdots", uR"(\ldots)"},
    {u"\\dotsb", uR"(\cdots)"},
    {u"\\dotsm", uR"(\cdots)"},
    {u"\\dotsi", uR"(\!\cdots)"},
    {u"\\dotsc", uR"(\ldots)"},
    {u"\\dotso", uR"(\ldots)"},
    {u"\\dotsx", uR"(\ldots)"},
    {u"\\bmod", uR"(\mathchoice{\mskip1mu}{\mskip1mu}{\mskip5mu}{\mskip5mu}\mathbin{\mathrm{mod}}\penalty900\mathchoice{\mskip1mu}{\mskip1mu}{\mskip5mu}{\mskip5mu})"},
    {u"\\pod", uR"(\allowbreak\mathchoice{\mkern18mu}{\mkern8mu}{\mkern8mu}{\mkern8mu}(#1))"},
    {u"\\pmod", uR"(\pod{\mathrm{mod}\mkern6mu#1})"},
    {u"\\mod", uR"(\allowbreak\mathchoice{\mkern18mu}{\mkern12mu}{\mkern12mu}{\mkern12mu}\operatorname{mod}\,\,#1)"},
    {u"\\argmax", uR"(\operatorname*{arg\,max})"},
    {u"\\argmin", uR"(\operatorname*{arg\,min})"},
    {u"\\plim", uR"(\mathop{\operatorname{plim}}\limits)"},
    {u"\\injlim", uR"(\operatorname*{inj\,lim})"},
    {u"\\projlim", uR"(\operatorname*{proj\,lim})"},
    {u"\\varlimsup", uR"(\mathop{\overline{\mathrm{lim}}}\limits)"},
    {u"\\varliminf", uR"(\mathop{\underline{\mathrm{lim}}}\limits)"},
    {u"\\varinjlim", uR"(\mathop{\underrightarrow{\mathrm{lim}}}\limits)"},
    {u"\\varprojlim", uR"(\mathop{\underleftarrow{\mathrm{lim}}}\limits)"},
    {u"\\TeX", uR"(\textrm{T\kern-.1667em\raisebox{-.5ex}{E}\kern-.125em X})"},
    {u"\\LaTeX", uR"(\textrm{L\kern-.36em\raisebox{.21em}{\scriptsize A}\kern-.15em\TeX})"},
    {u"\\KaTeX", uR"(\textrm{K\kern-.17em\raisebox{.21em}{\scriptsize A}\kern-.15em\TeX})"},
    {u"\\LaTeXe", uR"(\textrm{\LaTeX\kern.15em 2$_{\textstyle\varepsilon}$})"},
    {u"\\BibTeX", uR"(\textrm{B\kern-.05em\textsc{i\kern-.025em b}\kern-.08em\TeX})"},
    {u"\\bra", uR"(\mathinner{\langle{#1}|})"},
    {u"\\ket", uR"(\mathinner{|{#1}\rangle})"},
    {u"\\braket", uR"(\mathinner{\langle{#1}\rangle})"},
    {u"\\Bra", uR"(\left\langle#1\right|)"},
    {u"\\Ket", uR"(\left|#1\right\rangle)"},
};

// Colour commands: \textcolor[HTML]{digits}{#1}.
const std::pair<const char16_t*, const char16_t*> kColours[] = {
    {u"\\blue", u"6495ED"},    {u"\\orange", u"FFA500"},  {u"\\pink", u"FF00AF"},    {u"\\red", u"DF0030"},
    {u"\\green", u"28AE7B"},   {u"\\purple", u"9D38BD"},  {u"\\blueA", u"CCFAFF"},   {u"\\blueB", u"80F6FF"},
    {u"\\blueC", u"63D9EA"},   {u"\\blueD", u"11ACCD"},   {u"\\blueE", u"0C7F99"},   {u"\\tealA", u"94FFF5"},
    {u"\\tealB", u"26EDD5"},   {u"\\tealC", u"01D1C1"},   {u"\\tealD", u"01A995"},   {u"\\tealE", u"208170"},
    {u"\\greenA", u"B6FFB0"},  {u"\\greenB", u"8AF281"},  {u"\\greenC", u"74CF70"},  {u"\\greenD", u"1FAB54"},
    {u"\\greenE", u"0D923F"},  {u"\\goldA", u"FFD0A9"},   {u"\\goldB", u"FFBB71"},   {u"\\goldC", u"FF9C39"},
    {u"\\goldD", u"E07D10"},   {u"\\goldE", u"A75A05"},   {u"\\redA", u"FCA9A9"},    {u"\\redB", u"FF8482"},
    {u"\\redC", u"F9685D"},    {u"\\redD", u"E84D39"},    {u"\\redE", u"BC2612"},    {u"\\maroonA", u"FFBDE0"},
    {u"\\maroonB", u"FF92C6"}, {u"\\maroonC", u"ED5FA6"}, {u"\\maroonD", u"CA337C"}, {u"\\maroonE", u"9E034E"},
    {u"\\purpleA", u"DDD7FF"}, {u"\\purpleB", u"C6B9FC"}, {u"\\purpleC", u"AA87FF"}, {u"\\purpleD", u"7854AB"},
    {u"\\purpleE", u"543B78"}, {u"\\mintA", u"F5F9E8"},   {u"\\mintB", u"EDF2DF"},   {u"\\mintC", u"E0E5CC"},
    {u"\\grayA", u"F6F7F7"},   {u"\\grayB", u"F0F1F2"},   {u"\\grayC", u"E3E5E6"},   {u"\\grayD", u"D6D8DA"},
    {u"\\grayE", u"BABEC2"},   {u"\\grayF", u"888D93"},   {u"\\grayG", u"626569"},   {u"\\grayH", u"3B3E40"},
    {u"\\grayI", u"21242C"},   {u"\\kaBlue", u"314453"},  {u"\\kaGreen", u"71B307"},
};

// Collects the definitions without regard to order. A definition added here takes effect only if
// its name also stands in kOwnNames, because builtinMacroEntries() looks up just the names listed
// there.
MacroHandlers ownMacros() {
    MacroHandlers h;
    addDefinitionCommands(h);
    addExpansionCommands(h);
    addUtilityMacros(h);
    // No parameter count is passed, so the body decides it: \tmspace mentions #3 and takes three
    // arguments, and \@secondoftwo takes two although it uses only the second. As an example of
    // the expansion, \pmod{n} becomes \pod{\mathrm{mod}\mkern6mu n}, and \pod then allows a break,
    // adds the space that suits the math style and sets the parentheses.
    for (const TextMacro& m : kTextMacros)
        h.insert(QString::fromUtf16(m.name), TokenMacro::parse(QString::fromUtf16(m.body)));
    // Each row becomes a macro of one argument: \blue gets the body \textcolor[HTML]{6495ED}{#1},
    // so \blue{x} colours just x.
    for (const auto& [name, digits] : kColours) {
        h.insert(QString::fromUtf16(name), TokenMacro::parse(QStringLiteral("\\textcolor[HTML]{") +
                                                             QString::fromUtf16(digits) + QStringLiteral("}{#1}")));
    }
    // The count must be given here. The body mentions only #1, so a derived count would be 1 and
    // the second argument would stay in the input instead of being dropped; this is also why the
    // macro is not a row of kTextMacros.
    h.insert(QStringLiteral("\\@firstoftwo"), TokenMacro::parse(QStringLiteral("#1"), {2, {}, {}}));
    // Kept out of kColours because it uses a colour name, while the rows there hold hexadecimal
    // digits for the HTML model.
    h.insert(QStringLiteral("\\gray"), TokenMacro::parse(QStringLiteral("\\textcolor{gray}{#1}")));
    // Reads the label and drops it, printing bold question marks in place of a page number. The
    // body has no #n, so the count of 1 has to be explicit.
    h.insert(QStringLiteral("\\pageref"), TokenMacro::parse(QStringLiteral("\\textbf{??}"), {1, {}, {}}));
    // Unescaped, the body is \\\text{#2}\\, which sets the second argument as text between two
    // line breaks; the first argument does not appear in the result.
    h.insert(QStringLiteral("\\caption"), TokenMacro::parse(QStringLiteral("\\\\\\text{#2}\\\\"), {2, TokenList(), {}}));
    // The three lists are the delimiters before #1, between #1 and #2, and after #2, so there is
    // one more list than there are parameters. With only the middle one filled, \buildrel a \over
    // = takes a as #1 and the equals sign as #2, and sets a as a limit above the sign. The \over
    // token has no source span, which token equality ignores.
    h.insert(QStringLiteral("\\buildrel"),
             TokenMacro::parse(QStringLiteral("\\mathrel{\\mathop{\\kern0pt #2}\\limits^{#1}}"),
                               {2, {}, QList<TokenList>{{}, {Token::controlWord(QStringLiteral("\\over"))}, {}}}));
    // Commands accepted for compatibility with TeX input: the empty body takes no argument, so the
    // command vanishes and what follows it is read as usual. \makeatletter and \makeatother can be
    // empty because the lexer treats @ as a letter everywhere.
    for (const char16_t* n : {u"\\delimsize", u"\\centering", u"\\raggedright", u"\\raggedleft", u"\\arraybackslash",
                              u"\\vfill", u"\\DOTSB", u"\\DOTSI", u"\\DOTSX", u"\\protect", u"\\makeatletter",
                              u"\\makeatother", u"\\selectfont", u"\\hidewidth", u"\\oldstyle"})
        h.insert(QString::fromUtf16(n), TokenMacro::parse(QString()));
    // These also expand to nothing but must consume one argument. With a derived count of 0,
    // \fontencoding{T1} would leave T1 in the formula.
    for (const char16_t* n : {u"\\fontencoding", u"\\extracolsep"})
        h.insert(QString::fromUtf16(n), TokenMacro::parse(QString(), {1, {}, {}}));
    // Each of these two stands for a single brace character token, given directly instead of as a
    // parsed body, which would hold an unmatched brace.
    h.insert(QStringLiteral("\\bgroup"), TokenMacro::letCharacter(Token::character(QStringLiteral("{"))));
    h.insert(QStringLiteral("\\egroup"), TokenMacro::letCharacter(Token::character(QStringLiteral("}"))));
    return h;
}

// The own names in their order.
const char16_t* const kOwnNames[] = {
        u"\\def", u"\\gdef", u"\\edef", u"\\xdef", u"\\global", u"\\show", u"\\message", u"\\errmessage", u"\\let",
        u"\\futurelet", u"\\newcommand", u"\\renewcommand", u"\\providecommand", u"\\DeclareRobustCommand",
        u"\\DeclareMathOperator", u"\\DeclarePairedDelimiter", u"\\DeclarePairedDelimiterX",
        u"\\DeclarePairedDelimiterXPP", u"\\delimsize", u"\\expandafter", u"\\noexpand", u"\\@ifstar",
        u"\\@ifnextchar", u"\\@firstoftwo", u"\\@secondoftwo", u"\\TextOrMath", u"\\char", u"~", u"\\iff",
        u"\\caption", u"\\centering", u"\\raggedright", u"\\raggedleft", u"\\arraybackslash", u"\\textsuperscript",
        u"\\textsubscript", u"\\vfill", u"\\implies", u"\\impliedby", u"\\thinspace", u"\\medspace", u"\\thickspace",
        u"\\negthinspace", u"\\mathstrut", u"\\strut", u"\\hdots", u"\\dotsb", u"\\dotsm", u"\\dotsi", u"\\dotsc",
        u"\\dotso", u"\\dotsx", u"\\dots", u"\\DOTSB", u"\\DOTSI", u"\\DOTSX", u"\\bmod", u"\\pod", u"\\pmod",
        u"\\mod", u"\\argmax", u"\\argmin", u"\\plim", u"\\injlim", u"\\projlim", u"\\varlimsup", u"\\varliminf",
        u"\\varinjlim", u"\\varprojlim", u"\\TeX", u"\\LaTeX", u"\\KaTeX", u"\\bra", u"\\ket", u"\\braket", u"\\Bra",
        u"\\Ket", u"\\Braket", u"\\set", u"\\Set", u"\\ensuremath", u"\\protect", u"\\makeatletter",
        u"\\makeatother", u"\\LaTeXe", u"\\BibTeX", u"\\pageref", u"\\xspace", u"\\sp", u"\\sb", u"\\Tiny",
        u"\\fontsize", u"\\selectfont", u"\\fontfamily", u"\\fontseries", u"\\fontshape", u"\\usefont",
        u"\\fontencoding", u"\\mathversion", u"\\makebox", u"\\framebox", u"\\parbox", u"\\extracolsep",
        u"\\newcolumntype", u"\\smallskip", u"\\medskip", u"\\bigskip", u"\\openup", u"\\hidewidth", u"\\oldstyle",
        u"\\slash", u"\\buildrel", u"\\crcr", u"\\bgroup", u"\\egroup", u"\\textcopyright", u"\\registered",
        u"\\Rule", u"\\angln", u"\\tmspace", u"\\blue", u"\\orange", u"\\pink", u"\\red", u"\\green", u"\\purple",
        u"\\gray", u"\\blueA", u"\\blueB", u"\\blueC", u"\\blueD", u"\\blueE", u"\\tealA", u"\\tealB", u"\\tealC",
        u"\\tealD", u"\\tealE", u"\\greenA", u"\\greenB", u"\\greenC", u"\\greenD", u"\\greenE", u"\\goldA",
        u"\\goldB", u"\\goldC", u"\\goldD", u"\\goldE", u"\\redA", u"\\redB", u"\\redC", u"\\redD", u"\\redE",
        u"\\maroonA", u"\\maroonB", u"\\maroonC", u"\\maroonD", u"\\maroonE", u"\\purpleA", u"\\purpleB",
        u"\\purpleC", u"\\purpleD", u"\\purpleE", u"\\mintA", u"\\mintB", u"\\mintC", u"\\grayA", u"\\grayB",
        u"\\grayC", u"\\grayD", u"\\grayE", u"\\grayF", u"\\grayG", u"\\grayH", u"\\grayI", u"\\kaBlue",
        u"\\kaGreen", u"\\providecolor"
};

}  // namespace

// Returns one shared list that is filled on the first call; initialisation of a local static runs
// once even when several threads arrive together. The four sources are put in a fixed order, which
// the map and the names below follow, so moving a loop changes the order in which names are
// listed.
const MacroEntries& builtinMacroEntries() {
    static const MacroEntries entries = [] {
        MacroEntries e;
        for (const auto& [name, definition] : texMacros()) e.put(name, definition);
        for (const auto& [name, definition] : xparseMacros()) e.put(name, definition);
        // The two calls must return the same map, since iterators of different containers cannot
        // be compared.
        for (auto it = mathCharMacros()->cbegin(); it != mathCharMacros()->cend(); ++it) e.put(it.key(), it.value());
        const MacroHandlers own = ownMacros();
        // Walks the list of names instead of the handlers, so the order comes from kOwnNames and
        // not from the container that ownMacros() fills.
        for (const char16_t* n : kOwnNames) {
            const QString name = QString::fromUtf16(n);
            // A listed name without a definition gives a null pointer and is passed over silently,
            // so a misspelt name shows up only as a missing macro.
            if (const MacroPtr definition = own.value(name)) e.put(name, definition);
        }
        return e;
    }();
    return entries;
}

// The same definitions arranged for lookup by name. The definitions are held by pointer, so the
// map refers to the macros of the entries and does not build them again.
const MacroMapPtr& builtinMacros() {
    static const MacroMapPtr map = [] {
        auto m = std::make_shared<MacroMap>();
        for (const auto& [name, definition] : builtinMacroEntries()) m->insert(name, definition);
        // The only pointer to the map is moved away here, so this function keeps no handle through
        // which the map could still be changed.
        return fixedMacros(std::move(m));
    }();
    return map;
}

// The names in the order of the entries, collected once, so callers get a reference to the same
// list each time.
const QStringList& builtinMacroNames() {
    static const QStringList names = [] {
        QStringList l;
        for (const auto& entry : builtinMacroEntries()) l << entry.first;
        return l;
    }();
    return names;
}

}  // namespace orin
