// Handlers of stretchy and fixed-size delimiters and of negation: \left ... \middle ...
// \right, \big \Big \bigg \Bigg with the suffixes l r m, and \not.
#include "orin_latex/src/parser/command_table.h"
#include "orin_latex/src/parser/latex_parser.h"

namespace orin {
namespace {

// Reads the opening delimiter, then rows up to \right, with each \middle turned into a node
// between them, and wraps the lot in one LeftRightNode. Input without a closing \right still
// yields a node, marked incomplete, whose right delimiter is ".".
NodePtr left(LatexParser& p, const Token& t)
{
    const QString leftDelim = p._delimiter(t);
    // The group opens after the left delimiter is read and stays open until return, so definitions
    // made in the body still hold while the delimiter after \right is read, and end with the
    // construct.
    p.macros.beginGroup();
    // Closing in a destructor keeps the groups balanced on each way out, including a LimitExceeded
    // thrown from a nested row.
    struct EndGroup {
        MacroTable& table;
        ~EndGroup() { table.endGroup(); }
    } endGroup{p.macros};
    const LatexParser::Stops stops = p._stops.withRight();
    NodeList body;
    Token stop;
    for (;;) {
        auto [row, end] = p._parseRow(stops);
        body += row->nodes();
        stop = end;
        // Only \middle continues the loop. Whatever else ended the row is left unread and judged
        // after the loop.
        if (!(stop.isControl() && stop.text == u"\\middle"_lit))
            break;
        const Token middle = p._pop();
        body.append(makeNode<MiddleNode>(middle.span, p._delimiter(middle)));
    }
    QString rightDelim = QStringLiteral(".");
    bool incomplete = true;
    int64_t end;
    // End of input is reported as incomplete and the span runs to the end of the text. Any other
    // stop is an error placed at \left; the span then ends where that token starts, and the token
    // stays for the caller to handle.
    if (!(stop.isControl() && stop.text == u"\\right"_lit)) {
        if (stop.isEof()) {
            p._incomplete(QStringLiteral("\\right"), stop.span);
            end = p.textLength();
        } else {
            p._error(DiagnosticCode::missingRight, QStringLiteral("Missing \\right"), t.span);
            end = stop.span.start;
        }
    } else {
        const Token right = p._pop();
        // Set before the delimiter is read, so that the maximum below starts from the end of
        // \right itself and not from a value an earlier delimiter left behind.
        p._delimiterEnd = right.span.end;
        rightDelim = p._delimiter(right);
        end = std::max(right.span.end, p._delimiterEnd);
        incomplete = false;
    }
    const SourceSpan span = SourceSpan::between(t.span.start, end);
    return makeNode<LeftRightNode>(span, leftDelim, rightDelim, makeNode<RowNode>(span, std::move(body)), incomplete);
}

// Size and atom type come from the command's own name. \Biggr, for example, loses its backslash,
// its final r selects AtomType::close and is cut off, and the remaining "Bigg" gives size 4.
NodePtr bigDelimiter(LatexParser& p, const Token& t)
{
    QString name = t.text.mid(1);
    AtomType atom = AtomType::ord;
    // The bare names all end in g, so a final l, r or m can only be a suffix.
    const QChar last = name.back();
    if (last == u'l' || last == u'r' || last == u'm') {
        atom = last == u'l' ? AtomType::open : last == u'r' ? AtomType::close : AtomType::rel;
        name.chop(1);
    }
    const int size = name == u"big"_lit ? 1 : name == u"Big"_lit ? 2 : name == u"bigg"_lit ? 3 : 4;
    return makeNode<DelimSizeNode>(t.span, p._delimiter(t), size, atom);
}

// Keyed by the symbol's text, not by its command, so different commands yielding the same
// character share a row. The two rows whose value ends in U+0338 give the same text as the
// fallback in notCommand.
const QHash<QString, QString>& negations()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> h;
        const char16_t* pairs[][2] = {
            {u"=", u"\u2260"},      {u"<", u"\u226E"},      {u">", u"\u226F"},      {u"\u2264", u"\u2270"},
            {u"\u2265", u"\u2271"}, {u"\u2208", u"\u2209"}, {u"\u220B", u"\u220C"}, {u"\u2282", u"\u2284"},
            {u"\u2283", u"\u2285"}, {u"\u2286", u"\u2288"}, {u"\u2287", u"\u2289"}, {u"\u223C", u"\u2241"},
            {u"\u2243", u"\u2244"}, {u"\u2248", u"\u2249"}, {u"\u2245", u"\u2247"}, {u"\u2261", u"\u2262"},
            {u"\u2223", u"\u2224"}, {u"\u2225", u"\u2226"}, {u"\u227A", u"\u2280"}, {u"\u227B", u"\u2281"},
            {u"\u22A2", u"\u22AC"}, {u"\u2AAF", u"\u2AAF\u0338"}, {u"\u22A8", u"\u22AD"}, {u"\u22A9", u"\u22AE"},
            {u"\u22AB", u"\u22AF"}, {u"\u2192", u"\u219B"}, {u"\u2190", u"\u219A"}, {u"\u2194", u"\u21AE"},
            {u"\u21D2", u"\u21CF"}, {u"\u21D0", u"\u21CD"}, {u"\u21D4", u"\u21CE"}, {u"\u2203", u"\u2204"},
            {u"\u224D", u"\u226D"}, {u"\u2291", u"\u22E2"}, {u"\u2292", u"\u22E3"}, {u"\u22B2", u"\u22EA"},
            {u"\u22B3", u"\u22EB"}, {u"\u22B4", u"\u22EC"}, {u"\u22B5", u"\u22ED"}, {u"\u2272", u"\u2274"},
            {u"\u2273", u"\u2275"}, {u"\u2276", u"\u2278"}, {u"\u2277", u"\u2279"}, {u"\u2AB0", u"\u2AB0\u0338"},
        };
        for (const auto& pair : pairs)
            h.insert(QString::fromUtf16(pair[0]), QString::fromUtf16(pair[1]));
        return h;
    }();
    return table;
}

bool startsWithAsciiLetter(const QString& text)
{
    if (text.isEmpty())
        return false;
    const char16_t c = text[0].unicode();
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// Negates the symbol that follows: "=" becomes U+2260 through the table, while a symbol without a
// row, such as "a", gets U+0338 appended. The symbol's own atom type is kept.
NodePtr notCommand(LatexParser& p, const Token& t)
{
    const NodePtr plain = makeNode<SymbolNode>(t.span, QStringLiteral("\u0338"), AtomType::rel, QStringLiteral("\\not"));
    p._skipSpaces();
    const Token next = p._peek();
    if (next.isEof()) {
        p._incomplete(QStringLiteral("a relation after \\not"), next.span);
        return plain;
    }
    // A token that cannot begin an argument is left in the input, and \not stands alone.
    if (LatexParser::_stopsArgument(next))
        return plain;
    const NodePtr argument = p._mathArgument(t);
    if (const SymbolNode* s = argument->as<SymbolNode>()) {
        const QString text = negations().value(s->text(), s->text() + QChar(0x0338));
        // The stored command must read back as source. A symbol with a command gives \not\in, but
        // a bare letter needs a space: \nota would be a different command from \not a.
        QString cmd = QStringLiteral("\\not");
        if (s->cmd())
            cmd += *s->cmd();
        else
            cmd += (startsWithAsciiLetter(s->text()) ? QStringLiteral(" ") : QString()) + s->text();
        return makeNode<SymbolNode>(through(t, argument), text, s->atom(), cmd);
    }
    // A group or other compound argument has no single character to replace, so the slash is put
    // in front of it in a row.
    return makeNode<RowNode>(t.span.cover(argument->span()), NodeList{plain, argument});
}

}  // namespace

void addDelimiterCommands(HandlerMap& h)
{
    h.insert(QStringLiteral("\\left"), left);
    // Four sizes with four suffixes, the empty one included, make 16 names for one handler.
    // \middle and \right get no handler here because left() consumes them itself.
    for (const char* size : {"big", "Big", "bigg", "Bigg"}) {
        for (const char* suffix : {"", "l", "r", "m"})
            h.insert(u'\\' + QString::fromLatin1(size) + QString::fromLatin1(suffix), bigDelimiter);
    }
    h.insert(QStringLiteral("\\not"), notCommand);
}

// The 44 rows of the negation table, for its count test.
qsizetype negationCount() { return negations().size(); }

}  // namespace orin
