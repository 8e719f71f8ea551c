// Handlers that draw around, across or along their argument: \enclose, \angl \phase
// \longdiv, \textcircled, the cancels (\cancel \bcancel \xcancel \sout \slashed \centernot
// \notaccent), \cancelto, \fbox \boxed \colorbox \fcolorbox and \overline \underline.
// The frame's padding and thickness come from \fboxsep and \fboxrule only when the
// formula set them, so that the layout's defaults apply otherwise.
#include "orin_latex/src/parser/command_table.h"
#include "orin_latex/src/parser/latex_parser.h"

#include "support/es_text.h"

#include <utility>

namespace orin {
namespace {

using Notation = QSet<QString>;

// Common end of the enclosing handlers. The span runs from the command to the end of the body, so
// arguments read between them are covered, and the command's name is stored with the node.
NodePtr enclosed(const Token& t, const NodePtr& body, Notation notation, std::optional<Dimension> pad = std::nullopt,
                 std::optional<Dimension> rule = std::nullopt, std::optional<LatexColor> bg = std::nullopt,
                 std::optional<LatexColor> border = std::nullopt, NodePtr to = nullptr)
{
    const SourceSpan span = through(t, body);
    return makeNode<EncloseNode>(span, body, pad, rule, std::move(notation), bg, border, std::move(to), t.text);
}

std::optional<Dimension> pad(LatexParser& p) { return p._lengthSet(QStringLiteral("\\fboxsep")); }
std::optional<Dimension> frameRule(LatexParser& p) { return p._lengthSet(QStringLiteral("\\fboxrule")); }

// Takes the notation as a free list of words, separated by commas or spaces, and does not check
// them against known ones. Repeated words collapse in the set.
NodePtr enclose(LatexParser& p, const Token& t)
{
    const QString words = p._rawStringArg();
    // This argument's text is dropped, but it has to be consumed here, or _mathArgument would meet
    // it in place of the body.
    p._rawStringArg(true);
    Notation notation;
    QString word;
    for (const support::CodePoint& c : support::codePoints(words)) {
        if (c.value == U',' || support::isEsSpace(c.value)) {
            // For "box, circle" the comma stores "box" and empties word, so the space after it
            // finds nothing to store. "circle" has no separator behind it and is stored after the
            // loop.
            if (!word.isEmpty())
                notation.insert(std::exchange(word, QString()));
        } else {
            support::appendCodePoint(word, c.value);
        }
    }
    if (!word.isEmpty())
        notation.insert(word);
    return enclosed(t, p._mathArgument(t), std::move(notation));
}

NodePtr notation(LatexParser& p, const Token& t)
{
    // The last case takes any name that is not tested, which is right only while \longdiv is the
    // one other name registered for this handler.
    const QString word = t.text == u"\\angl"_lit    ? QStringLiteral("actuarial")
                         : t.text == u"\\phase"_lit ? QStringLiteral("phasorangle")
                                                : QStringLiteral("longdiv");
    return enclosed(t, p._mathArgument(t), {word});
}

NodePtr textcircled(LatexParser& p, const Token& t)
{
    return enclosed(t, p._textBody(t), {QStringLiteral("circle")});
}

// Chooses the strokes from the command's name. \xcancel is both diagonals together, and the final
// branch serves \sout, so a new name registered without a test of its own would be struck out
// horizontally.
NodePtr cancel(LatexParser& p, const Token& t)
{
    Notation words;
    if (t.text == u"\\cancel"_lit)
        words = {QStringLiteral("updiagonalstrike")};
    else if (t.text == u"\\bcancel"_lit)
        words = {QStringLiteral("downdiagonalstrike")};
    else if (t.text == u"\\xcancel"_lit)
        words = {QStringLiteral("updiagonalstrike"), QStringLiteral("downdiagonalstrike")};
    else if (t.text == u"\\slashed"_lit || t.text == u"\\centernot"_lit || t.text == u"\\notaccent"_lit)
        words = {QStringLiteral("slash")};
    else
        words = {QStringLiteral("horizontalstrike")};
    return enclosed(t, p._mathArgument(t), std::move(words));
}

NodePtr cancelto(LatexParser& p, const Token& t)
{
    // The value comes first in the source, then the body. They are separate statements because
    // both calls consume input and C++ does not fix the order in which function arguments are
    // evaluated.
    const NodePtr value = p._mathArgument(t);
    const NodePtr body = p._mathArgument(t);
    return enclosed(t, body, {QStringLiteral("updiagonalarrow")}, std::nullopt, std::nullopt, std::nullopt,
                    std::nullopt, value);
}

NodePtr fbox(LatexParser& p, const Token& t)
{
    // Read in its own statement so that the body is always parsed before the two lengths are
    // looked up; inside one argument list that order would be open.
    const NodePtr body = p._textBody(t);
    return enclosed(t, body, {QStringLiteral("box")}, pad(p), frameRule(p));
}

// Unlike \fbox the content is math, and it is wrapped in display style. The style node gets its
// content as a row, hence asRow.
NodePtr boxed(LatexParser& p, const Token& t)
{
    const NodePtr body = p._mathArgument(t);
    const NodePtr display = makeNode<StyleNode>(body->span(), MathStyle::display, asRow(body));
    return enclosed(t, display, {QStringLiteral("box")}, pad(p), frameRule(p));
}

NodePtr colorbox(LatexParser& p, const Token& t)
{
    const std::optional<LatexColor> bg = p._colorArg(t);
    const NodePtr body = p._textBody(t);
    // The empty notation draws no frame, only the background, so no rule thickness is passed.
    return enclosed(t, body, {}, pad(p), std::nullopt, bg);
}

NodePtr fcolorbox(LatexParser& p, const Token& t)
{
    // The model is read once and applied to both colours, which follow in the order border,
    // background.
    const QString model = p._rawStringArg(true);
    const std::optional<LatexColor> border = p._colorArg(t, model);
    const std::optional<LatexColor> bg = p._colorArg(t, model);
    const NodePtr body = p._textBody(t);
    return enclosed(t, body, {QStringLiteral("box")}, pad(p), frameRule(p), bg, border);
}

NodePtr line(LatexParser& p, const Token& t)
{
    const NodePtr body = p._mathArgument(t);
    return makeNode<LineNode>(through(t, body), body, t.text == u"\\overline"_lit);
}

}  // namespace

// Where several names share a handler, it tells them apart by the token's text, so the names here
// and the comparisons in the handler must change together.
void addEncloseCommands(HandlerMap& h)
{
    h.insert(QStringLiteral("\\enclose"), enclose);
    for (const char16_t* n : {u"\\angl", u"\\phase", u"\\longdiv"})
        h.insert(QString::fromUtf16(n), notation);
    h.insert(QStringLiteral("\\textcircled"), textcircled);
    for (const char16_t* n :
         {u"\\cancel", u"\\bcancel", u"\\xcancel", u"\\sout", u"\\slashed", u"\\centernot", u"\\notaccent"})
        h.insert(QString::fromUtf16(n), cancel);
    h.insert(QStringLiteral("\\cancelto"), cancelto);
    h.insert(QStringLiteral("\\fbox"), fbox);
    h.insert(QStringLiteral("\\boxed"), boxed);
    h.insert(QStringLiteral("\\colorbox"), colorbox);
    h.insert(QStringLiteral("\\fcolorbox"), fcolorbox);
    h.insert(QStringLiteral("\\overline"), line);
    h.insert(QStringLiteral("\\underline"), line);
}

}  // namespace orin
