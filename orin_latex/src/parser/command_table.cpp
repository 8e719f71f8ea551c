/*
 * Joins a fixed, ordered list of command names with the handlers that the command groups register,
 * giving the parser one lookup table. The list decides the sequence of the commands and which of
 * them also belong in text mode, while the handlers say what each one does; a name needs both to
 * get an entry. Data flows one way: the math alphabets feed the name list, and the list feeds the
 * table. Each table is built on first use and then stays unchanged for the life of the program.
 * The remaining functions are small helpers that wrap nodes in rows, shield quote characters and
 * collect the environment names.
 */
#include "orin_latex/src/parser/command_table.h"

#include "orin_latex/src/ast/inline_nodes.h"
#include "orin_latex/src/parser/environment_table.h"

namespace orin {
namespace {

// Rows of names in table order; `text` marks the names that also belong in text mode.
void add(QList<CommandName>& out, std::initializer_list<const char16_t*> names, bool text = false)
{
    for (const char16_t* n : names)
        out.append({QString::fromUtf16(n), text});
}

// The sequence of the calls is the sequence of the finished table, so names can't be regrouped
// freely. The text flag applies to a whole call, which is why a change of flag in the middle of a
// group starts a new one.
QList<CommandName> buildOrder()
{
    QList<CommandName> o;
    add(o, {u"\\frac", u"\\dfrac", u"\\tfrac", u"\\cfrac", u"\\binom", u"\\dbinom", u"\\tbinom", u"\\genfrac",
            u"\\sqrt", u"\\root", u"\\operatorname", u"\\operatornamewithlimits", u"\\mathop", u"\\mathord",
            u"\\mathbin", u"\\mathrel", u"\\mathopen", u"\\mathclose", u"\\mathpunct", u"\\mathinner", u"\\limits",
            u"\\nolimits", u"\\displaylimits", u"\\not", u"\\left"});
    // Makes 16 names, size by size: \big, \bigl, \bigr, \bigm, then the same four for \Big, \bigg
    // and \Bigg. The empty suffix gives the bare command.
    for (const char16_t* size : {u"big", u"Big", u"bigg", u"Bigg"}) {
        for (const char16_t* suffix : {u"", u"l", u"r", u"m"})
            o.append({u'\\' + QString::fromUtf16(size) + QString::fromUtf16(suffix), false});
    }
    add(o, {u"\\overline"});
    add(o, {u"\\underline"}, true);
    add(o, {u"\\overset", u"\\underset", u"\\stackrel", u"\\substack", u"\\sideset", u"\\prescript", u"\\boxed"});
    add(o, {u"\\fbox", u"\\colorbox", u"\\fcolorbox"}, true);
    add(o, {u"\\cancel", u"\\bcancel", u"\\xcancel"});
    add(o, {u"\\sout"}, true);
    add(o, {u"\\cancelto", u"\\skew"});
    add(o, {u"\\multirow"}, true);
    add(o, {u"\\cramped", u"\\smashoperator", u"\\leftroot", u"\\uproot", u"\\slashed", u"\\centernot",
            u"\\notaccent", u"\\angl", u"\\phase", u"\\longdiv"});
    add(o, {u"\\textcircled"}, true);
    add(o, {u"\\enclose", u"\\bbox", u"\\centerOver"});
    add(o, {u"\\phantom", u"\\hphantom", u"\\vphantom", u"\\smash", u"\\llap", u"\\rlap", u"\\clap"}, true);
    add(o, {u"\\mathllap", u"\\mathrlap", u"\\mathclap"});
    add(o, {u"\\reflectbox"}, true);
    add(o, {u"\\mathreflectbox"});
    add(o, {u"\\raisebox", u"\\raise", u"\\lower"}, true);
    add(o, {u"\\vcenter"});
    add(o, {u"\\rule", u"\\text", u"\\textrm", u"\\textsf", u"\\texttt", u"\\textnormal", u"\\textbf", u"\\textmd",
            u"\\textit", u"\\textsl", u"\\textup", u"\\textsc", u"\\emph", u"\\mbox", u"\\intertext",
            u"\\shortintertext", u"\\hbox", u"\\(", u"\\[", u"\\vbox", u"\\vtop", u"\\moveleft", u"\\moveright"},
        true);
    // Alphabet names carry no backslash in their own list, so it is added here. A name added to
    // mathAlphabets() thereby enters the command order too, for math mode only.
    for (const QString& alphabet : mathAlphabets())
        o.append({u'\\' + alphabet, false});
    add(o, {u"\\Bbb", u"\\bold", u"\\frak", u"\\bm"});
    add(o, {u"\\textcolor", u"\\color"}, true);
    add(o, {u"\\mathchoice"});
    add(o, {u"\\,", u"\\:", u"\\>", u"\\;", u"\\!", u"\\negmedspace", u"\\negthickspace", u"\\quad", u"\\qquad",
            u"\\enspace", u"\\enskip", u"\\ ", u"\\space", u"\\nobreakspace", u"\\hspace", u"\\vspace", u"\\hfill",
            u"\\hfil", u"\\dotfill", u"\\hrulefill", u"\\downbracefill", u"\\upbracefill", u"\\hskip", u"\\kern"},
        true);
    add(o, {u"\\mkern", u"\\mskip"});
    add(o, {u"\\hss", u"\\hfilll", u"\\hfilneg", u"\\rightarrowfill", u"\\leftarrowfill", u"\\vskip", u"\\vrule",
            u"\\hrule", u"\\vline"},
        true);
    add(o, {u"\\*"});
    add(o, {u"\\-", u"\\par", u"\\\u00A0", u"\\allowbreak", u"\\nobreak", u"\\penalty", u"\\linebreak",
            u"\\nolinebreak", u"\\relax", u"\\nonscript", u"\\/", u"\\@", u"\\begingroup"},
        true);
    add(o, {u"\\tag", u"\\eqno", u"\\leqno"});
    add(o, {u"\\newtagform", u"\\renewtagform", u"\\usetagform", u"\\label", u"\\ref", u"\\eqref"}, true);
    add(o, {u"\\notag", u"\\nonumber"});
    add(o, {u"\\href", u"\\url", u"\\htmlClass", u"\\htmlId", u"\\htmlStyle", u"\\htmlData", u"\\class", u"\\cssId",
            u"\\style", u"\\includegraphics", u"\\begin", u"\\noalign", u"\\count", u"\\dimen", u"\\skip",
            u"\\muskip", u"\\toks"},
        true);
    add(o, {u"\\matrix", u"\\pmatrix", u"\\bordermatrix", u"\\cases", u"\\displaylines", u"\\eqalignno",
            u"\\leqalignno"});
    add(o, {u"\\oalign", u"\\ooalign", u"\\hline", u"\\hdashline", u"\\cline", u"\\multicolumn"}, true);
    add(o, {u"\\APLnot", u"\\APLcirc", u"\\APLvert", u"\\hdotsfor"});
    add(o, {u"\\cellcolor", u"\\rowcolor"}, true);
    return o;
}

}  // namespace

// These names have no leading backslash; code that compares them with a command token has to allow
// for that.
const QStringList& mathAlphabets()
{
    // The lambda runs once, on the first call. C++ makes this initialization thread-safe, and the
    // returned reference stays valid until the program's static objects are destroyed.
    static const QStringList words = [] {
        QStringList w;
        for (const char16_t* n :
             {u"mathrm", u"mathit", u"mathbf", u"mathsf", u"mathtt", u"mathcal", u"mathscr", u"mathfrak", u"mathbb",
              u"mathnormal", u"boldsymbol", u"pmb", u"mathsfit", u"mathbfit", u"mathup", u"mathbfup", u"mathsfup",
              u"mathbfsf", u"mathbfsfup", u"mathbfsfit", u"mathbfcal", u"mathbfscr", u"mathbffrak", u"mathbbit",
              u"symup", u"symrm", u"symit", u"symbf", u"symbfup", u"symbfit", u"symsf", u"symsfup", u"symsfit",
              u"symbfsf", u"symbfsfup", u"symbfsfit", u"symtt", u"symbb", u"symbbit", u"symcal", u"symbfcal",
              u"symscr", u"symbfscr", u"symfrak", u"symbffrak", u"symnormal", u"symliteral"})
            w << QString::fromUtf16(n);
        return w;
    }();
    return words;
}

const QList<CommandName>& commandOrder()
{
    // Built once and shared: commandTable() walks this same list.
    static const QList<CommandName> order = buildOrder();
    return order;
}

// Registration and order are kept apart: the groups below fill a map by name, and the walk over
// commandOrder() then puts the entries in sequence. The order in which the groups are called
// therefore doesn't affect the order of the table.
const OrderedTable<CommandSpec>& commandTable()
{
    static const OrderedTable<CommandSpec> table = [] {
        HandlerMap handlers;
        addFractionCommands(handlers);
        addDelimiterCommands(handlers);
        addOperatorCommands(handlers);
        addOverprintCommands(handlers);
        addSpacingCommands(handlers);
        addBoxCommands(handlers);
        addAppearanceCommands(handlers);
        addEncloseCommands(handlers);
        addLinkCommands(handlers);
        addEnvironmentCommands(handlers);
        addNumberingCommands(handlers);
        OrderedTable<CommandSpec> t;
        for (const CommandName& entry : commandOrder()) {
            // A listed name without a handler is skipped silently, and a handler whose name isn't
            // listed never gets into the table. Adding a command therefore takes two steps, one in
            // the name list and one in an add function.
            if (const auto it = handlers.constFind(entry.name); it != handlers.constEnd())
                t.put(entry.name, CommandSpec{*it, true, entry.inText});
        }
        return t;
    }();
    return table;
}

RowPtr asRow(const NodePtr& node)
{
    // An existing row is returned as the same shared node, not wrapped again, and the check is
    // what makes the static cast valid. Other nodes become the only child of a new row with the
    // same span. The node must not be null.
    if (node->as<RowNode>())
        return std::static_pointer_cast<const RowNode>(node);
    return makeNode<RowNode>(node->span(), NodeList{node});
}

QString protectQuotes(QString text)
{
    // U+FDD0 and U+FDD1 are Unicode noncharacters, reserved for internal use, so ordinary text has
    // no reason to contain them. Each replaces one UTF-16 unit with another, so the length and all
    // positions in the string stay the same.
    return text.replace(u'\'', QChar(0xFDD0)).replace(u'`', QChar(0xFDD1));
}

const QSet<QString>& environmentNames()
{
    // Copies only the keys of environments(), which suits membership tests; the order of that
    // table is lost in the set. The copy is made on the first call and isn't refreshed afterwards.
    static const QSet<QString> names = [] {
        QSet<QString> n;
        for (const auto& entry : environments())
            n.insert(entry.first);
        return n;
    }();
    return names;
}

}  // namespace orin
