// The package command table: kernel, amsmath, mathtools, extarrows, esint, tensor,
// nccmath, accents, commath, units, mleftright, xcolor, diffcoeff, amsthm, empheq,
// interval and further single commands.
#include "orin_latex/src/macros/extensions/diffcoeff.h"
#include "orin_latex/src/macros/extensions/package_commands.h"
#include "orin_latex/src/macros/extensions/packages.h"
#include "orin_latex/src/macros/macro_commands.h"

namespace orin {
namespace {

namespace pc = package_commands;
using MacroEntries = OrderedTable<MacroPtr>;

struct Row {
    const char16_t* name;
    int args;
    const char16_t* body;
};

void addRows(MacroEntries& m, std::initializer_list<Row> rows)
{
    for (const Row& row : rows)
        m.put(QString::fromUtf16(row.name), textMacro(QString::fromUtf16(row.body), row.args));
}

void put(MacroEntries& m, const char16_t* name, MacroPtr definition) { m.put(QString::fromUtf16(name), std::move(definition)); }
// The handler indexes values by their place in `spec`, flags included: in "s o m m" the star is 0,
// the optional argument 1 and the mandatory ones 2 and 3. Changing a signature therefore means
// changing its handler too.
void handler(MacroEntries& m, const char16_t* name, const char* spec, ArgHandler h)
{
    put(m, name, xparseCommand(QLatin1String(spec), std::move(h)));
}
// For commands with no visible result whose arguments must still leave the input; otherwise the 2
// of \displaybreak[2] would be typeset.
void reader(MacroEntries& m, const char16_t* name, const char* spec) { put(m, name, ignoreCommand(QLatin1String(spec))); }
// For commands that do their own reading from the stream, without a signature.
void function(MacroEntries& m, const char16_t* name, FunctionMacro::Function f) { put(m, name, functionMacro(std::move(f))); }

void addKernelNames(MacroEntries& m)
{
    addRows(m, {{u"\\relbar", 0, u"\\mathrel{\\smash-}"},
                {u"\\Relbar", 0, u"\\mathrel{=}"},
                {u"\\joinrel", 0, u"\\mathrel{\\mkern-3mu}"},
                {u"\\sqrtsign", 0, u"\\sqrt"}});
    // The capital form takes its lower-case accent's definition, so \Hat{x} becomes \hat{x}.
    for (const char* accent : {"Acute", "Bar", "Breve", "Check", "Ddot", "Dot", "Grave", "Hat", "Tilde", "Vec"}) {
        const QString name = QLatin1String(accent);
        m.put(u'\\' + name, textMacro(u'\\' + name.toLower() + QStringLiteral("{#1}"), 1));
    }
    // \raisebox sets its content in text mode, so the M needs its own dollar signs. The outer
    // braces keep the logo together as a single group.
    addRows(m, {{u"\\AmS", 0, u"{\\mathcal{A}\\mkern-3mu\\raisebox{-.5ex}{$\\mathcal{M}$}\\mkern-2.25mu\\mathcal{S}}"}});
    handler(m, u"\\bigstrut", "o", pc::bigstrut);
    addRows(m, {{u"\\idotsint", 0, u"\\int\\mkern-6mu\\cdots\\mkern-6mu\\int"},
                {u"\\mspace", 1, u"\\mskip#1"},
                {u"\\overunderset", 3, u"\\overset{#1}{\\underset{#2}{#3}}"},
                {u"\\thetag", 1, u"(\\text{#1})"}});
    reader(m, u"\\raisetag", "m");
    reader(m, u"\\displaybreak", "o");
    reader(m, u"\\allowdisplaybreaks", "o");
    // The empty body makes the command vanish, while \shoveleft and \shoveright drop the command
    // and keep their argument.
    addRows(m, {{u"\\nobreakdash", 0, u""}, {u"\\shoveleft", 1, u"#1"}, {u"\\shoveright", 1, u"#1"}});
    function(m, u"\\eqno", pc::eqno);
    function(m, u"\\leqno", pc::eqno);
    // These are superscripts attached to whatever stands before them: A\sphat becomes A^{\hat{}},
    // the accent sitting on an empty base.
    addRows(m, {{u"\\sphat", 0, u"^{\\hat{}}"},
                {u"\\spcheck", 0, u"^{\\vee}"},
                {u"\\sptilde", 0, u"^{\\sim}"},
                {u"\\spdot", 0, u"^{\\text{.}}"},
                {u"\\spddot", 0, u"^{\\text{..}}"},
                {u"\\spdddot", 0, u"^{\\text{...}}"},
                {u"\\spbreve", 0, u"^{\\breve{}}"}});
}

void addMathtoolsNames(MacroEntries& m)
{
    // The negative kern stands in a \mathrel of its own. TeX adds no space between neighbouring
    // relations, so the colon and the dash move together by just that kern and act as one
    // relation.
    addRows(m, {{u"\\ordinarycolon", 0, u"\\mathord{:}"},
                {u"\\colondash", 0, u"\\vcentcolon\\mathrel{\\mkern-1.2mu}\\mathrel{-}"},
                {u"\\Colondash", 0, u"\\dblcolon\\mathrel{\\mkern-1.2mu}\\mathrel{-}"},
                {u"\\dashcolon", 0, u"\\mathrel{-}\\mathrel{\\mkern-1.2mu}\\vcentcolon"},
                {u"\\Dashcolon", 0, u"\\mathrel{-}\\mathrel{\\mkern-1.2mu}\\dblcolon"},
                {u"\\Approxcolon", 0, u"\\approx\\mathrel{\\mkern-1.2mu}\\dblcolon"},
                {u"\\Simcolon", 0, u"\\sim\\mathrel{\\mkern-1.2mu}\\dblcolon"}});
    handler(m, u"\\ArrowBetweenLines", "s o", pc::arrowBetweenLines);
    handler(m, u"\\Aboxed", "m", pc::aboxed);
    // The operators that follow stay in the input and are typeset as written.
    addRows(m, {{u"\\adjustlimits", 0, u""}});
    // The three names differ only in the lap command handed to the shared builder.
    put(m, u"\\crampedclap", pc::cramped(QStringLiteral("\\mathclap")));
    put(m, u"\\crampedllap", pc::cramped(QStringLiteral("\\mathllap")));
    put(m, u"\\crampedrlap", pc::cramped(QStringLiteral("\\mathrlap")));
    // Both split fractions use a bar of 0pt, so no line is drawn; the \quad behind the first part
    // and before the second shifts them apart. \splitfrac uses text style (1) and \splitdfrac
    // display style (0). The long arrows take no arguments here: the arrow they expand to reads
    // the optional and mandatory ones that follow.
    addRows(m, {{u"\\crampedsubstack", 1, u"\\substack{#1}"},
                {u"\\mathmbox", 1, u"#1"},
                {u"\\splitfrac", 2, u"\\genfrac{}{}{0pt}{1}{\\textstyle #1\\quad}{\\textstyle\\quad #2}"},
                {u"\\splitdfrac", 2, u"\\genfrac{}{}{0pt}{0}{#1\\quad}{\\quad #2}"},
                {u"\\xLongleftarrow", 0, u"\\xLeftarrow"},
                {u"\\xLongrightarrow", 0, u"\\xRightarrow"},
                {u"\\xlongleftarrow", 0, u"\\xleftarrow"},
                {u"\\xlongrightarrow", 0, u"\\xrightarrow"},
                {u"\\xLongleftrightarrow", 0, u"\\xLeftrightarrow"},
                {u"\\xlongleftrightarrow", 0, u"\\xleftrightarrow"},
                {u"\\vdotswithin", 1, u"\\vdots"},
                {u"\\shortvdotswithin", 1, u"\\vdots"}});
    handler(m, u"\\xmathstrut", "o m", pc::xmathstrut);
    addRows(m, {{u"\\refeq", 1, u"\\ref{#1}"}});
    // The argument names a label or settings, not formula content, so it is read and discarded.
    reader(m, u"\\noeqref", "m");
    reader(m, u"\\mathtoolsset", "m");
    addRows(m, {{u"\\SwapAboveDisplaySkip", 0, u""}});
    handler(m, u"\\MoveEqLeft", "o", pc::moveEqLeft);
    handler(m, u"\\mathmakebox", "o o m", pc::mathmakebox);
    // The same body as \idotsint; a change to one spacing has to be made in both places.
    addRows(m, {{u"\\dotsint", 0, u"\\int\\mkern-6mu\\cdots\\mkern-6mu\\int"}});
}

void addTensorNames(MacroEntries& m)
{
    // The star is item 0 in \indices and \tensor, which puts the first mandatory argument at 1 and
    // 2 respectively. \nuclide has no star, so its two optional arguments are items 0 and 1.
    handler(m, u"\\indices", "s m", pc::indices);
    handler(m, u"\\tensor", "s o m m", pc::tensor);
    handler(m, u"\\nuclide", "o o m", pc::nuclide);
    addRows(m, {{u"\\RaggedRight", 0, u""},
                {u"\\RaggedLeft", 0, u""},
                {u"\\Centering", 0, u""},
                {u"\\hm", 1, u"\\bm{#1}"},
                {u"\\accentset", 2, u"\\overset{#1}{#2}"},
                {u"\\underaccent", 2, u"\\underset{#1{}}{#2}"},
                {u"\\undertilde", 1, u"\\utilde{#1}"},
                {u"\\ring", 1, u"\\mathring{#1}"},
                {u"\\widering", 1, u"\\overset{\\displaystyle\\smash{\\raisebox{-1.6ex}{$\\mathring{}$}}}{\\wideparen{#1}}"},
                {u"\\medmath", 1, u"\\mathord{\\raise{0.05em}{\\footnotesize\\displaystyle #1}}"},
                {u"\\medop", 1, u"\\mathop{\\medmath{#1}}\\displaylimits"},
                {u"\\medint", 0, u"\\mathop{\\medmath{\\int}}\\nolimits"},
                {u"\\mfrac", 2, u"\\medmath{\\frac{#1}{#2}}"},
                {u"\\mbinom", 2, u"\\Bigl(\\medmath{\\genfrac{}{}{0pt}{}{#1}{#2}}\\Bigr)"},
                {u"\\underrel", 2, u"\\mathrel{\\underset{#2}{#1}}"},
                {u"\\eqalign", 1, u"\\begin{aligned}#1\\end{aligned}"},
                {u"\\useshortskip", 0, u""}});
}

void addCommathNames(MacroEntries& m)
{
    // The empty operator brings the spacing of an operator on its left, and \! takes back the thin
    // space TeX would put between it and the letter.
    addRows(m, {{u"\\dif", 0, u"\\mathop{}\\!\\mathrm{d}"}, {u"\\Dif", 0, u"\\mathop{}\\!\\mathrm{D}"}});
    const QString d = QStringLiteral("\\mathrm{d}"), p = QStringLiteral("\\partial ");
    const QString display = QStringLiteral("\\displaystyle"), text = QStringLiteral("\\textstyle");
    // The pairs differ only in style: \od and \pd take that of their surroundings, the d forms
    // force display style and the t forms text style.
    put(m, u"\\od", pc::commathDerivative(d));
    put(m, u"\\pd", pc::commathDerivative(p));
    put(m, u"\\dod", pc::commathDerivative(d, display));
    put(m, u"\\dpd", pc::commathDerivative(p, display));
    put(m, u"\\tod", pc::commathDerivative(d, text));
    put(m, u"\\tpd", pc::commathDerivative(p, text));
    // The flag is true for the vertical-bar pairs alone and adds \! before their opening fence.
    // Left and right are independent, which is how \intco gets "[" with ")".
    const std::tuple<const char16_t*, const char*, const char*, bool> sized[] = {
        {u"\\del", "(", ")", false},          {u"\\sbr", "[", "]", false},         {u"\\cbr", "\\{", "\\}", false},
        {u"\\envert", "\\lvert", "\\rvert", true}, {u"\\enVert", "\\lVert", "\\rVert", true}, {u"\\intoo", "(", ")", false},
        {u"\\intcc", "[", "]", false},        {u"\\intco", "[", ")", false},       {u"\\intoc", "(", "]", false}};
    for (const auto& [name, left, right, bang] : sized)
        put(m, name, pc::commathSized(QLatin1String(left), QLatin1String(right), bang));
    // The default makes the handler receive the argument 0 when no bracket follows, so it need not
    // test for absence.
    handler(m, u"\\sVert", "O{0}", pc::sVert);
    // \tmd and \dmd ask for the \mathinner wrapper around the fraction, while \md leaves its
    // fraction bare.
    put(m, u"\\md", pc::commathMixed(QStringLiteral("\\frac")));
    put(m, u"\\tmd", pc::commathMixed(QStringLiteral("\\tfrac"), true));
    put(m, u"\\dmd", pc::commathMixed(QStringLiteral("\\dfrac"), true));
    const std::pair<const char16_t*, const char16_t*> references[] = {
        {u"\\thmref", u"Theorem~"},   {u"\\exref", u"Example~"},      {u"\\defnref", u"Definition~"},
        {u"\\secref", u"\\S"},        {u"\\lemref", u"Lemma~"},       {u"\\propref", u"Proposition~"},
        {u"\\remref", u"Remark~"},    {u"\\figref", u"Figure~"},      {u"\\colref", u"Corollary~"},
        {u"\\appref", u"Appendix~"},  {u"\\assref", u"Assumption~"},
    };
    // \thmref{a} becomes \text{Theorem~}\ref{a}. The word lies inside \text so that it is set
    // upright and its "~" is a text space.
    for (const auto& [name, word] : references)
        put(m, name, textMacro(QStringLiteral("\\text{") + QString::fromUtf16(word) + QStringLiteral("}\\ref{#1}"), 1));
    // \fullfunction{f}{A}{B}{x}{y} sets "f: A to B" over "x maps to y"; the & before \to and
    // \mapsto aligns the two arrows.
    addRows(m, {{u"\\fullfunction", 5, u"\\begin{aligned}#1\\colon #2&\\to #3\\\\#4&\\mapsto #5\\end{aligned}"}});
    handler(m, u"\\unitfrac", "o m m", pc::unitfrac);
}

void addColourAndFurtherNames(MacroEntries& m)
{
    function(m, u"\\mleft", pc::mleft);
    // One builder serves the three commands. The first flag marks \colorlet and the second
    // \providecolor; \definecolor sets neither.
    put(m, u"\\definecolor", pc::defineColor(false, false));
    put(m, u"\\providecolor", pc::defineColor(false, true));
    put(m, u"\\colorlet", pc::defineColor(true, false));
    handler(m, u"\\columncolor", "o m o o", pc::columncolor);
    function(m, u"\\unicode", pc::unicodeChar);
    reader(m, u"\\require", "m");
    reader(m, u"\\setOptions", "o m");
    // \Ketbra keeps its four delimiters in one \left ... \right pair, so they share a height.
    // \Space{w}{h}{d} takes width, height and depth in that order: two rules of zero width supply
    // the height and, lowered by d, the depth, and \hspace supplies the width.
    addRows(m, {{u"\\Ketbra", 2, u"\\left\\vert{#1}\\middle\\rangle\\!\\middle\\langle{#2}\\right\\vert"},
                {u"\\upomicron", 0, u"\\mathrm{\u03BF}"},
                {u"\\stackbin", 2, u"\\mathbin{\\mathop{#2}\\limits^{#1}}"},
                {u"\\Space", 3, u"\\rule{0pt}{#2}\\rule[-#3]{0pt}{#3}\\hspace{#1}"}});
    function(m, u"\\toggle", pc::toggle);
    // The tip commands keep the first argument and drop the second. The bars of the "to"
    // characters sit in \mathrlap and those of the "from" characters in \mathllap: either way they
    // take no width, so the bar lands on the neighbouring arrow. The braces around #1 keep the
    // shown content one group.
    addRows(m, {{u"\\mathtip", 2, u"{#1}"},
                {u"\\texttip", 2, u"{#1}"},
                {u"\\arrownot", 0, u"\\not"},
                {u"\\Arrownot", 0, u"\\not"},
                {u"\\mapstochar", 0, u"\\mathrel{\\mathrlap{\\mkern1mu\\rule[0.07em]{0.04em}{0.36em}}}"},
                {u"\\Mapstochar", 0, u"\\mathrel{\\mathrlap{\\mkern1mu\\rule[0em]{0.04em}{0.5em}}}"},
                {u"\\mapsfromchar", 0, u"\\mathrel{\\mathllap{\\rule[0.07em]{0.04em}{0.36em}\\mkern1mu}}"},
                {u"\\Mapsfromchar", 0, u"\\mathrel{\\mathllap{\\rule[0em]{0.04em}{0.5em}\\mkern1mu}}"},
                {u"\\HF", 0, u"\\mbox{\\rlap{\\raisebox{-0.09em}{$\\AC$}}\\raisebox{0.09em}{$\\AC$}}"},
                {u"\\APLminus", 0, u"\\raisebox{0.3em}{$-$}"},
                {u"\\texttwelveudash", 0, u"\\rule[0.25em]{0.667em}{0.04em}"},
                {u"\\textthreequartersemdash", 0, u"\\rule[0.25em]{0.75em}{0.04em}"},
                {u"\\textquotestraightbase", 0, u"\\raisebox{-0.36em}{\\textquotesingle}"},
                {u"\\textquotestraightdblbase", 0, u"\\raisebox{-0.36em}{\\textquotedbl}"}});
}

void addDiffcoeffNames(MacroEntries& m)
{
    // The second entry is the base name handed to derivativeCommand. \diffr shares "f" with \diff,
    // so both are built from the same base.
    const std::pair<const char16_t*, const char*> families[] = {{u"\\diff", "f"}, {u"\\diffp", "fp"}, {u"\\difs", "s"},
                                                                {u"\\difsp", "sp"}, {u"\\difc", "c"},  {u"\\difcp", "cp"},
                                                                {u"\\diffr", "f"}};
    for (const auto& [name, base] : families)
        put(m, name, diffcoeff::derivativeCommand(QLatin1String(base)));
    // \dl and \difl come from the same builder, as do \jacob and \difj below, so a change there
    // affects both spellings.
    put(m, u"\\dl", diffcoeff::differentialCommand());
    put(m, u"\\difl", diffcoeff::differentialCommand());
    put(m, u"\\jacob", diffcoeff::jacobianCommand());
    put(m, u"\\difj", diffcoeff::jacobianCommand());
    function(m, u"\\difdef", diffcoeff::difdef);
    handler(m, u"\\difsfrac", "o m m", pc::difsfrac);
    // \qedhere leaves no mark, while \mathqed sets a square after a \quad.
    addRows(m, {{u"\\qedhere", 0, u""},
                {u"\\openbox", 0, u"\\square"},
                {u"\\textsquare", 0, u"\\square"},
                {u"\\mathqed", 0, u"\\quad\\square"},
                {u"\\proofname", 0, u"\\text{Proof}"}});
}

// \left and \right must come in pairs, so a single brace is closed or opened with the invisible
// "." delimiter, and the negative kerns pull in the space this leaves.
void addEmpheqDelimiters(MacroEntries& m)
{
    const std::pair<const char*, const char*> pairs[] = {{"lbrace", "rbrace"}, {"lbrack", "rbrack"}, {"langle", "rangle"},
                                                         {"lvert", "rvert"},   {"lVert", "rVert"},   {"lfloor", "rfloor"},
                                                         {"lceil", "rceil"},   {"lparen", "rparen"}};
    for (const auto& [left, right] : pairs) {
        // Both prefixes get the same body, so \empheqlbrace and \empheqbiglbrace look alike. Eight
        // pairs, two sides and two prefixes make 32 entries. The text before the name ends in a
        // backslash, which completes it to \lbrace.
        for (const char* prefix : {"\\empheq", "\\empheqbig"}) {
            m.put(QLatin1String(prefix) + QLatin1String(left),
                  textMacro(QStringLiteral("\\left\\") + QLatin1String(left) + QStringLiteral("\\mkern-3mu\\right.\\kern-1.2pt")));
            m.put(QLatin1String(prefix) + QLatin1String(right),
                  textMacro(QStringLiteral("\\kern-1.2pt\\left.\\mkern-3mu\\right\\") + QLatin1String(right)));
        }
    }
}

void addWideAndArrowNames(MacroEntries& m)
{
    // The accent is set over \wideparen: \widedot{AB} becomes \dot{\wideparen{AB}}.
    for (const char* accent : {"dot", "ddot", "dddot", "ddddot"}) {
        const QString name = QLatin1String(accent);
        m.put(QStringLiteral("\\wide") + name, textMacro(u'\\' + name + QStringLiteral("{\\wideparen{#1}}"), 1));
    }
    // The two brace names are plain aliases, so the command they expand to reads the argument. The
    // crossed arrows are wrapped in \mathrel to keep the spacing of a relation.
    addRows(m, {{u"\\LaTeXunderbrace", 0, u"\\underbrace"},
                {u"\\LaTeXoverbrace", 0, u"\\overbrace"},
                {u"\\nuparrow", 0, u"\\mathrel{\\centernot\\uparrow}"},
                {u"\\ndownarrow", 0, u"\\mathrel{\\centernot\\downarrow}"},
                {u"\\MTFlushSpaceAbove", 0, u"\\\\"},
                {u"\\MTFlushSpaceBelow", 0, u"\\\\"}});
    reader(m, u"\\reDeclarePairedDelimiterInnerWrapper", "m m m");
    function(m, u"\\newgathered", pc::defineGathered);
    function(m, u"\\renewgathered", pc::defineGathered);
    function(m, u"\\newcases", pc::defineCases);
    function(m, u"\\renewcases", pc::defineCases);
    addRows(m, {{u"\\textllap", 1, u"\\llap{#1}"}, {u"\\textrlap", 1, u"\\rlap{#1}"}, {u"\\textclap", 1, u"\\clap{#1}"}});
    function(m, u"\\newextarrow", pc::newExtArrow);
    function(m, u"\\Newextarrow", pc::newExtArrowByCode);
    // The four names share one implementation and differ in the preset it applies between the
    // stored settings and the bracket options. The options can therefore change the fences of
    // \ointerval but not close its ends.
    put(m, u"\\interval", pc::interval(QString()));
    put(m, u"\\ointerval", pc::interval(QStringLiteral("open,")));
    put(m, u"\\linterval", pc::interval(QStringLiteral("open left,")));
    put(m, u"\\rinterval", pc::interval(QStringLiteral("open right,")));
    function(m, u"\\intervalconfig", pc::intervalConfig);
    addEmpheqDelimiters(m);
    reader(m, u"\\empheqset", "m");
    function(m, u"\\mleftright", pc::mleftright);
    function(m, u"\\mleftrightrestoredefault", pc::mleftrightRestore);
}

}  // namespace

const OrderedTable<MacroPtr>& packageMacros()
{
    // The table is built on the first call, and C++ makes that initialisation safe across threads.
    // The reference stays valid for the rest of the program, and each later call returns the same
    // table. No builder reads entries of another. \abs, \norm and \eval are not among them:
    // overPhysicsFallbacks holds those.
    static const MacroEntries entries = [] {
        MacroEntries m;
        addKernelNames(m);
        addMathtoolsNames(m);
        addTensorNames(m);
        addCommathNames(m);
        addColourAndFurtherNames(m);
        addDiffcoeffNames(m);
        addWideAndArrowNames(m);
        return m;
    }();
    return entries;
}

}  // namespace orin
