// Handlers of explicit space, rules and break hints: the fixed math spaces, interword
// spaces, \hspace \vspace, \kern \hskip \mkern \mskip \vskip, the fills, \rule, \vrule
// \hrule, \penalty, \linebreak \nolinebreak, \allowbreak \nobreak \* and the commands that
// leave nothing.
#include "orin_latex/src/parser/command_table.h"
#include "orin_latex/src/macros/tex_scanner.h"
#include "orin_latex/src/parser/latex_parser.h"

#include "support/es_text.h"
#include "support/number_text.h"

#include <cmath>

namespace orin {
namespace {

// The stored command name matters as much as the width: LatexParser::_isFill tells fills from
// blank space by that name alone.
NodePtr space(const Token& t, std::optional<Dimension> width, const QString& cmd,
              SpaceKind kind = SpaceKind::fixed)
{
    return makeNode<SpaceNode>(t.span, width, kind, cmd);
}

// Looks for a length register set for the command first and falls back to the built-in width, so a
// document that sets \thinmuskip also changes \, and \!.
NodePtr fixedSpace(LatexParser& p, const Token& t)
{
    static const QHash<QString, Dimension> widths = {
        {QStringLiteral("\\,"), Dimension(3, LengthUnit::mu)},
        {QStringLiteral("\\:"), Dimension(4, LengthUnit::mu)},
        {QStringLiteral("\\>"), Dimension(4, LengthUnit::mu)},
        {QStringLiteral("\\;"), Dimension(5, LengthUnit::mu)},
        {QStringLiteral("\\!"), Dimension(-3, LengthUnit::mu)},
        {QStringLiteral("\\negmedspace"), Dimension(-4, LengthUnit::mu)},
        {QStringLiteral("\\negthickspace"), Dimension(-5, LengthUnit::mu)},
        {QStringLiteral("\\quad"), Dimension(1, LengthUnit::em)},
        {QStringLiteral("\\qquad"), Dimension(2, LengthUnit::em)},
        {QStringLiteral("\\enspace"), Dimension(0.5, LengthUnit::em)},
        {QStringLiteral("\\enskip"), Dimension(0.5, LengthUnit::em)},
    };
    // The commands without a row here, such as \quad and \negmedspace, keep their built-in width
    // whatever the registers hold.
    static const QHash<QString, QString> registers = {
        {QStringLiteral("\\,"), QStringLiteral("\\thinmuskip")},  {QStringLiteral("\\!"), QStringLiteral("\\thinmuskip")},
        {QStringLiteral("\\:"), QStringLiteral("\\medmuskip")},   {QStringLiteral("\\>"), QStringLiteral("\\medmuskip")},
        {QStringLiteral("\\;"), QStringLiteral("\\thickmuskip")},
    };
    if (const auto reg = registers.constFind(t.text); reg != registers.constEnd()) {
        // \! shares its register with \, and negates it: with \thinmuskip at 2mu, \, gives 2mu and
        // \! gives -2mu. The node is labelled \mskip because its width no longer follows from the
        // original command name.
        if (const std::optional<Dimension> set = p._lengthSet(*reg))
            return space(t, t.text == u"\\!"_lit ? -*set : *set, QStringLiteral("\\mskip"));
    }
    return space(t, widths.value(t.text), t.text);
}

// These spaces carry no width, only a kind, so their size is left open in the node.
NodePtr interwordSpace(LatexParser&, const Token& t)
{
    if (t.text == u"\\nobreakspace"_lit)
        return space(t, std::nullopt, t.text, SpaceKind::nonBreaking);
    // A backslash before a no-break space is stored as a backslash before a plain space, so both
    // spellings give the same node.
    const bool nbspName = t.text == QStringLiteral("\\\u00A0");
    return space(t, std::nullopt, nbspName ? QStringLiteral("\\ ") : t.text, SpaceKind::interword);
}

// Glue of pure positive infinite stretch becomes one to ten fill spaces.
NodePtr fills(const Token& t, const TexGlue& glue)
{
    // Null tells the caller to build an ordinary space instead. A natural width other than zero
    // rules out a fill, since the fill nodes could not carry it.
    if (glue.stretchOrder <= 0 || !(glue.stretch > 0) || !glue.width.isZero())
        return nullptr;
    // Rounding can reach 0, so the lower bound keeps one fill: a stretch of 0.3 gives 1, 2.4 gives
    // 2 and 50 gives 10.
    const int count = int(std::clamp(std::round(glue.stretch), 1.0, 10.0));
    const NodePtr fill = space(t, Dimension(1, LengthUnit::em),
                               glue.stretchOrder == 1 ? QStringLiteral("\\hfil") : QStringLiteral("\\hfill"));
    if (count == 1)
        return fill;
    // The same immutable fill node is repeated in the row, not copied for each place.
    return makeNode<RowNode>(t.span, NodeList(count, fill));
}

// Consumes a star only when it is the next raw token, and touches the expander only while the
// parse has not been aborted.
void skipStar(LatexParser& p)
{
    if (!p.aborted() && p.expander().peekRaw().isCharacter(u"*"))
        p.expander().popRaw();
}

// Tries the glue as a fill first. Otherwise only the clamped natural width survives and stretch
// and shrink are dropped; a length that could not be read gives 0pt.
NodePtr hspace(LatexParser& p, const Token& t)
{
    skipStar(p);
    const std::optional<TexGlue> glue = p._lengthArg(t);
    if (glue) {
        if (NodePtr f = fills(t, *glue))
            return f;
    }
    return space(t, glue ? p._clampSize(glue->width.toDimension(), &t) : Dimension(0, LengthUnit::pt), t.text);
}

NodePtr vspace(LatexParser& p, const Token& t)
{
    skipStar(p);
    return space(t, p._sizeArg(t).value_or(Dimension(0, LengthUnit::pt)), t.text);
}

NodePtr kern(LatexParser& p, const Token& t)
{
    // \hskip and \mskip pass true as the glue flag, while \kern and \mkern pass false.
    const bool glueArg = t.text == u"\\hskip"_lit || t.text == u"\\mskip"_lit;
    const std::optional<TexGlue> glue = p._lengthArg(t, false, glueArg);
    if (glue) {
        if (NodePtr f = fills(t, *glue))
            return f;
    }
    // Stays empty when no length was read, which skips the unit check below, so a failed argument
    // is not also reported for its unit.
    std::optional<Dimension> width;
    if (glue)
        width = p._clampSize(glue->width.toDimension(), &t);
    if (width) {
        // A unit mismatch is only reported; the width is used as written, so \kern 3mu still
        // yields a 3mu space.
        const bool wantsMu = t.text == u"\\mkern"_lit || t.text == u"\\mskip"_lit;
        const bool isMu = width->unit == LengthUnit::mu;
        if (wantsMu && !isMu)
            p._nonstrict(DiagnosticCode::muUnit, t.text + QStringLiteral(" expects mu units"), t.span);
        else if (!wantsMu && isMu)
            p._nonstrict(DiagnosticCode::muUnit, t.text + QStringLiteral(" does not accept mu units; use \\mkern"),
                         t.span);
    }
    return space(t, width.value_or(Dimension(0, LengthUnit::pt)), t.text);
}

// Shares the \vspace label, so later code sees one kind of vertical space. Stretch is ignored here
// and infinite glue does not become fills.
NodePtr vskip(LatexParser& p, const Token& t)
{
    const std::optional<TexGlue> glue = p._lengthArg(t, false, true);
    return space(t, glue ? p._clampSize(glue->width.toDimension(), &t) : Dimension(0, LengthUnit::pt),
                 QStringLiteral("\\vspace"));
}

// The 1em is a nominal width; the name kept in the node is what marks it as a fill.
NodePtr fill(LatexParser&, const Token& t) { return space(t, Dimension(1, LengthUnit::em), t.text); }
NodePtr zeroFill(LatexParser&, const Token& t) { return space(t, Dimension(0, LengthUnit::em), t.text); }

NodePtr rule(LatexParser& p, const Token& t)
{
    // The three arguments are read in source order, each call consuming its own tokens, so these
    // lines cannot be swapped. An absent raise stays empty, while a missing width or height
    // becomes 0pt.
    const std::optional<Dimension> raise = p._sizeArg(t, true);
    const Dimension width = p._sizeArg(t).value_or(Dimension(0, LengthUnit::pt));
    const Dimension height = p._sizeArg(t).value_or(Dimension(0, LengthUnit::pt));
    return makeNode<RuleNode>(t.span, width, height, raise);
}

// Reads width, height and depth keywords in any order until none follows, then fills the gaps with
// defaults that depend on the direction of the rule. When a limit is exceeded the parse is
// aborted, but a node is still built from what was read.
NodePtr texRule(LatexParser& p, const Token& t)
{
    std::optional<Dimension> width, height, depth;
    TexScanner scanner(p.expander());
    try {
        for (;;) {
            if (p.aborted())
                break;
            std::optional<Dimension>* slot = nullptr;
            if (scanner.keyword(u"width"))
                slot = &width;
            else if (scanner.keyword(u"height"))
                slot = &height;
            else if (scanner.keyword(u"depth"))
                slot = &depth;
            else
                break;
            // A repeated keyword overwrites the earlier value, and an unreadable length empties
            // the slot again, so the default applies.
            const std::optional<TexGlue> glue = p._lengthArg(t);
            *slot = glue ? std::optional(p._clampSize(glue->width.toDimension(), &t)) : std::nullopt;
        }
    } catch (const LimitExceeded& limit) {
        p._abort(limit);
    }
    const bool vertical = t.text == u"\\vrule"_lit;
    // Without keywords, \vrule is 0.4pt wide, 0.75em high and 0.25em deep, while \hrule is 1em
    // wide, 0.4pt high and has no depth.
    const Dimension w = width.value_or(vertical ? Dimension(0.4, LengthUnit::pt) : Dimension(1, LengthUnit::em));
    const Dimension h = height.value_or(vertical ? Dimension(0.75, LengthUnit::em) : Dimension(0.4, LengthUnit::pt));
    const Dimension d = depth.value_or(vertical ? Dimension(0.25, LengthUnit::em) : Dimension(0, LengthUnit::pt));
    // Height and depth may have different units, so they are added as TexLength. A bare \vrule
    // gets 0.75em + 0.25em = 1em in total, and the raise of -0.25em puts its foot below the
    // baseline.
    const Dimension total = (TexLength::fromDimension(h) + TexLength::fromDimension(d)).toDimension();
    return makeNode<RuleNode>(t.span, w, total, -d);
}

NodePtr breakHint(LatexParser&, const Token& t)
{
    // The final 700 is the value for \*, the one other name registered for this handler.
    const int penalty = t.text == u"\\allowbreak"_lit ? 0 : t.text == u"\\nobreak"_lit ? 10000 : 700;
    return makeNode<BreakNode>(t.span, penalty, t.text);
}

NodePtr penalty(LatexParser& p, const Token& t)
{
    p._skipSpaces();
    QString digits;
    // Gathers signs and digits one token at a time and leaves the first other token unread:
    // \penalty-50x collects -50 and stops at x. The size test comes before the indexing of c.text.
    for (Token c = p._peek(); c.kind == TokenKind::character && c.text.size() == 1 &&
                              (c.text == u"-"_lit || c.text == u"+"_lit || (c.text[0] >= u'0' && c.text[0] <= u'9'));
         c = p._peek()) {
        p._pop();
        digits += c.text;
    }
    digits.remove(u'+');
    const std::optional<int64_t> value = support::parseInt64(digits);
    // The range check makes the later cast to int lossless.
    if (!value || *value < INT_MIN || *value > INT_MAX) {
        const Token next = p._peek();
        // At the end of the input the number may still be being typed, so this is reported as
        // incomplete rather than as an invalid penalty.
        if (next.isEof()) {
            p._incomplete(QStringLiteral("a number after \\penalty"), next.span);
            return makeNode<IncompleteNode>(t.span);
        }
        return p._errorNode(DiagnosticCode::invalidPenalty, QStringLiteral("\\penalty needs a number"), t);
    }
    return makeNode<BreakNode>(t.span, int(*value), QStringLiteral("\\penalty"));
}

NodePtr linebreak(LatexParser& p, const Token& t)
{
    static const int penalties[] = {0, 51, 151, 301, 10000};
    // A level that does not parse counts as 4, the strongest, and others are clamped to 0 to 4,
    // which keeps the array index in range.
    const std::optional<int64_t> level = support::parseInt64(support::esTrim(p._rawStringArg(true)));
    const int index = int(std::clamp<int64_t>(level.value_or(4), 0, 4));
    // A negative penalty encourages a break: level 2 gives -151 for \linebreak and 151 for
    // \nolinebreak.
    const int value = t.text == u"\\linebreak"_lit ? -penalties[index] : penalties[index];
    return makeNode<BreakNode>(t.span, value, t.text);
}

// The null result means that the command was handled but adds no node.
NodePtr nothing(LatexParser&, const Token&) { return nullptr; }

}  // namespace

void addSpacingCommands(HandlerMap& h)
{
    // These names must match the keys of the width table in fixedSpace, because a name missing
    // there would get a default-constructed Dimension.
    for (const char16_t* n : {u"\\,", u"\\:", u"\\>", u"\\;", u"\\!", u"\\negmedspace", u"\\negthickspace", u"\\quad",
                              u"\\qquad", u"\\enspace", u"\\enskip"})
        h.insert(QString::fromUtf16(n), fixedSpace);
    for (const char16_t* n : {u"\\ ", u"\\space", u"\\nobreakspace", u"\\\u00A0"})
        h.insert(QString::fromUtf16(n), interwordSpace);
    h.insert(QStringLiteral("\\hspace"), hspace);
    h.insert(QStringLiteral("\\vspace"), vspace);
    // LatexParser::_isFill lists these names too; a fill added only here would be trimmed like a
    // blank space at the ends of text.
    for (const char16_t* n : {u"\\hfill", u"\\hfil", u"\\dotfill", u"\\hrulefill", u"\\downbracefill",
                              u"\\upbracefill", u"\\hfilll", u"\\rightarrowfill", u"\\leftarrowfill"})
        h.insert(QString::fromUtf16(n), fill);
    for (const char16_t* n : {u"\\hskip", u"\\kern", u"\\mkern", u"\\mskip"})
        h.insert(QString::fromUtf16(n), kern);
    h.insert(QStringLiteral("\\hss"), zeroFill);
    h.insert(QStringLiteral("\\hfilneg"), zeroFill);
    h.insert(QStringLiteral("\\vskip"), vskip);
    h.insert(QStringLiteral("\\rule"), rule);
    h.insert(QStringLiteral("\\vrule"), texRule);
    h.insert(QStringLiteral("\\hrule"), texRule);
    for (const char16_t* n : {u"\\allowbreak", u"\\nobreak", u"\\*"})
        h.insert(QString::fromUtf16(n), breakHint);
    h.insert(QStringLiteral("\\penalty"), penalty);
    h.insert(QStringLiteral("\\linebreak"), linebreak);
    h.insert(QStringLiteral("\\nolinebreak"), linebreak);
    for (const char16_t* n : {u"\\-", u"\\par", u"\\relax", u"\\nonscript", u"\\/", u"\\@"})
        h.insert(QString::fromUtf16(n), nothing);
}

}  // namespace orin
