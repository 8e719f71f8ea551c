// Handlers that change how material is set without boxing it: overlaps (\llap ...
// \mathclap), \smash, the phantoms, \reflectbox, \mathchoice, \textcolor and the math
// alphabets (\mathrm ... \symliteral, \Bbb \bold \frak \bm).
#include "orin_latex/src/ast/structure_nodes.h"
#include "orin_latex/src/parser/command_table.h"
#include "orin_latex/src/parser/latex_parser.h"

#include "support/es_text.h"

namespace orin {
namespace {

// Reads each command's operands in source order through the LatexParser argument readers and wraps
// them in a node that records how they are to be set. Related spellings share one handler, which
// tells them apart by the token's text, so the names registered in addAppearanceCommands and the
// string tests in the handlers have to change together.
NodePtr lap(LatexParser& p, const Token& t)
{
    const bool math = t.text.startsWith(u"\\math");
    const NodePtr body = math ? p._argumentIn(Mode::math, t) : p._textBody(t);
    // The deciding letter follows the prefix: index 5 of \mathllap and index 1 of \llap are both
    // 'l', and the 'c' of \clap falls through to center.
    const QChar letter = t.text.at(math ? 5 : 1);
    const QString side = letter == u'l'   ? QStringLiteral("left")
                         : letter == u'r' ? QStringLiteral("right")
                                          : QStringLiteral("center");
    return makeNode<LapNode>(through(t, body), body, side);
}

NodePtr smash(LatexParser& p, const Token& t)
{
    const QString option = support::esTrim(p._rawStringArg(true));
    const NodePtr body = p._mathArgument(t);
    // \smash[t] sets only the height flag and \smash[b] only the depth flag. A missing or blank
    // option sets both, while an option with neither letter sets none.
    const bool height = option.isEmpty() || option.contains(u't');
    const bool depth = option.isEmpty() || option.contains(u'b');
    return makeNode<SmashNode>(through(t, body), body, height, depth);
}

NodePtr phantom(LatexParser& p, const Token& t)
{
    const NodePtr body = p._mathArgument(t);
    // \phantom leaves both flags true, \vphantom clears the first and \hphantom clears the second.
    return makeNode<PhantomNode>(through(t, body), body, t.text != u"\\vphantom"_lit, t.text != u"\\hphantom"_lit);
}

NodePtr reflect(LatexParser& p, const Token& t)
{
    const NodePtr body = t.text == u"\\mathreflectbox"_lit ? p._argumentIn(Mode::math, t) : p._textBody(t);
    return makeNode<ReflectNode>(through(t, body), t.text, body);
}

NodePtr mathchoice(LatexParser& p, const Token& t)
{
    // Four separate statements fix the reading order; C++ does not specify the order in which
    // arguments inside one call are evaluated.
    const NodePtr display = p._mathArgument(t);
    const NodePtr text = p._mathArgument(t);
    const NodePtr script = p._mathArgument(t);
    const NodePtr scriptScript = p._mathArgument(t);
    return makeNode<MathChoiceNode>(through(t, scriptScript), display, text, script, scriptScript);
}

NodePtr textcolor(LatexParser& p, const Token& t)
{
    const std::optional<LatexColor> color = p._colorArg(t);
    const NodePtr body = p._mathArgument(t);
    // A colour that could not be read costs only the colour: the body has already been parsed and
    // is returned bare.
    if (!color)
        return body;
    return makeNode<ColorNode>(through(t, body), *color, body);
}

NodePtr mathFont(LatexParser& p, const Token& t)
{
    static const QHash<QString, QString> aliases = {
        {QStringLiteral("\\Bbb"), QStringLiteral("mathbb")},
        {QStringLiteral("\\bold"), QStringLiteral("mathbf")},
        {QStringLiteral("\\frak"), QStringLiteral("mathfrak")},
        {QStringLiteral("\\bm"), QStringLiteral("boldsymbol")},
    };
    // Names outside the table just lose their backslash, so \mathrm gives mathrm while \Bbb gives
    // mathbb.
    const QString font = aliases.value(t.text, t.text.mid(1));
    const NodePtr argument = p._mathArgument(t);
    const bool bold = font == u"boldsymbol"_lit;
    NodePtr body = argument;
    if (const RowNode* row = argument->as<RowNode>()) {
        // A bold font over a single symbol holds the bare SymbolNode, whether written \bm{x} or
        // \bm x. For the other fonts an unbraced argument is wrapped in a row instead, so \mathrm
        // x still hands FontNode a row.
        if (bold && row->braced() && row->nodes().size() == 1 && row->nodes().first()->as<SymbolNode>())
            body = row->nodes().first();
    } else if (!(bold && argument->as<SymbolNode>())) {
        body = makeNode<RowNode>(argument->span(), NodeList{argument}, true);
    }
    // The span is measured from argument, not body, because unwrapping may have dropped the row
    // that covers the braces.
    return makeNode<FontNode>(through(t, argument), font, body);
}

}  // namespace

void addAppearanceCommands(HandlerMap& h)
{
    for (const char16_t* n : {u"\\llap", u"\\rlap", u"\\clap", u"\\mathllap", u"\\mathrlap", u"\\mathclap"})
        h.insert(QString::fromUtf16(n), lap);
    h.insert(QStringLiteral("\\smash"), smash);
    for (const char16_t* n : {u"\\phantom", u"\\hphantom", u"\\vphantom"})
        h.insert(QString::fromUtf16(n), phantom);
    h.insert(QStringLiteral("\\reflectbox"), reflect);
    h.insert(QStringLiteral("\\mathreflectbox"), reflect);
    h.insert(QStringLiteral("\\mathchoice"), mathchoice);
    h.insert(QStringLiteral("\\textcolor"), textcolor);
    h.insert(QStringLiteral("\\color"), textcolor);
    // The alphabet words carry no backslash; it is added here and removed again by mathFont.
    for (const QString& word : mathAlphabets())
        h.insert(u'\\' + word, mathFont);
    // Each of these needs an entry in mathFont's alias table, or its own name would be used as the
    // font.
    for (const char16_t* n : {u"\\Bbb", u"\\bold", u"\\frak", u"\\bm"})
        h.insert(QString::fromUtf16(n), mathFont);
}

}  // namespace orin
