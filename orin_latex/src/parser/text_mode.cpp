// LatexParser: text mode (the text-mode step, ligatures, merged text runs, composed text
// accents), the declaration switches that wrap the rest of a row, and math islands.
#include "orin_latex/src/parser/latex_parser.h"

#include "orin_latex/src/parser/command_table.h"
#include "orin_latex/src/parser/switch_tables.h"
#include "orin_latex/src/source/nfc.h"
#include "orin_latex/src/symbols/text_symbols.h"

#include "support/es_text.h"

#include <QtCore/QTextBoundaryFinder>

#include <algorithm>

namespace orin {
namespace {

// Unicode noncharacters, which ordinary text does not contain. They stand for quotes that must
// stay straight while ligatures are applied, and _finishText turns them back.
constexpr char16_t kProtectedApostrophe = 0xFDD0;
constexpr char16_t kProtectedGrave = 0xFDD1;

// Text accent command to its combining mark.
const QHash<QString, char16_t>& textAccentMarks()
{
    // Membership also decides what counts as a text accent: _composeTextAccent gives up on a name
    // that has no row here.
    static const QHash<QString, char16_t> table = {
        {QStringLiteral("\\'"), 0x0301},
        {QStringLiteral("\\`"), 0x0300},
        {QStringLiteral("\\^"), 0x0302},
        {QStringLiteral("\\~"), 0x0303},
        {QStringLiteral("\\="), 0x0304},
        {QStringLiteral("\\u"), 0x0306},
        {QStringLiteral("\\."), 0x0307},
        {QStringLiteral("\\\""), 0x0308},
        {QStringLiteral("\\r"), 0x030A},
        {QStringLiteral("\\H"), 0x030B},
        {QStringLiteral("\\v"), 0x030C},
        {QStringLiteral("\\c"), 0x0327},
        {QStringLiteral("\\k"), 0x0328},
        {QStringLiteral("\\d"), 0x0323},
        {QStringLiteral("\\t"), 0x0361},
        {QStringLiteral("\\newtie"), 0x0361},
        {QStringLiteral("\\capitalacute"), 0x0301},
        {QStringLiteral("\\capitalgrave"), 0x0300},
        {QStringLiteral("\\capitalcircumflex"), 0x0302},
        {QStringLiteral("\\capitaltilde"), 0x0303},
        {QStringLiteral("\\capitalmacron"), 0x0304},
        {QStringLiteral("\\capitalbreve"), 0x0306},
        {QStringLiteral("\\capitaldotaccent"), 0x0307},
        {QStringLiteral("\\capitaldieresis"), 0x0308},
        {QStringLiteral("\\capitalring"), 0x030A},
        {QStringLiteral("\\capitalhungarumlaut"), 0x030B},
        {QStringLiteral("\\capitalcaron"), 0x030C},
        {QStringLiteral("\\capitalcedilla"), 0x0327},
        {QStringLiteral("\\capitalogonek"), 0x0328},
        {QStringLiteral("\\capitaltie"), 0x0361},
        {QStringLiteral("\\capitalnewtie"), 0x0361},
        {QStringLiteral("\\b"), 0x0331},
    };
    return table;
}

}  // namespace

// The parser and _x each hold a mode. Change it through this method, since setting one alone would
// leave the two disagreeing.
void LatexParser::_setMode(Mode newMode)
{
    mode = newMode;
    _x->mode = newMode;
}

// Handles one token as plain text. True means that the token was consumed; false means that it is
// still unread and the caller must deal with it, so each refusal comes before the pop.
bool LatexParser::_textModeStep(const Token& token, detail::TextBuffer& buffer)
{
    switch (token.kind) {
    case TokenKind::space:
        _pop();
        buffer.add(QStringLiteral(" "), token.span);
        return true;
    case TokenKind::verb:
    case TokenKind::eof:
        return false;
    case TokenKind::character: {
        const QString& c = token.text;
        // These characters carry structure even in text, so they are left to the caller.
        if (c == u"{"_lit || c == u"}"_lit || c == u"&"_lit || c == u"$"_lit || c == u"#"_lit)
            return false;
        _pop();
        // A script character outside math is reported but still kept as literal text.
        if (c == u"^"_lit || c == u"_"_lit) {
            _nonstrict(DiagnosticCode::scriptInText, c + QStringLiteral(" is only meaningful in math mode"),
                       token.span);
        }
        buffer.add(c, token.span);
        return true;
    }
    case TokenKind::controlWord:
    case TokenKind::controlSymbol:
        break;
    }
    const QString& n = token.text;
    QString piece;
    if (const QString* text = textSymbols().find(n)) {
        // Protects quotes in the symbol's text so that the ligature rules do not curl them later.
        piece = protectQuotes(*text);
    } else if (n == u"\\th"_lit) {
        piece = QStringLiteral("\u00FE");
    } else if (n == u"\\ "_lit || n == u"\\space"_lit || n == u"\\\u00A0"_lit) {
        piece = QStringLiteral(" ");
    } else if (n == u"\\nobreakspace"_lit) {
        piece = QStringLiteral("\u00A0");
    } else if (n == u"\\/"_lit || n == u"\\@"_lit || n == u"\\relax"_lit || n == u"\\-"_lit) {
        // Consumed without adding any text.
        _pop();
        // Inside a vbox \par is refused here and left to the caller; elsewhere it is just a space.
        return true;
    } else if (n == u"\\par"_lit && _vboxDepth == 0) {
        piece = QStringLiteral(" ");
    } else {
        return false;
    }
    _pop();
    buffer.add(piece, token.span);
    return true;
}

// Applies the rules one after another over the whole text, so their order matters and longer
// patterns come before their own parts. With -- ahead of ---, the text a---b would end up with an
// en dash and a hyphen instead of one em dash.
QString LatexParser::_applyLigatures(QString text)
{
    static const std::pair<const char16_t*, const char16_t*> rules[] = {
        {u"?`", u"\u00BF"}, {u"!`", u"\u00A1"}, {u"---", u"\u2014"}, {u"--", u"\u2013"},
        {u"``", u"\u201C"}, {u"''", u"\u201D"}, {u"`", u"\u2018"},   {u"'", u"\u2019"},
    };
    // Every rule starts from a quote or a dash; most texts hold none and are left as they are.
    const bool any = std::any_of(text.cbegin(), text.cend(),
                                 [](QChar c) { return c == u'`' || c == u'\'' || c == u'-'; });
    if (!any)
        return text;
    for (const auto& [from, to] : rules) {
        const QStringView f(from), t(to);
        text.replace(f.data(), f.size(), t.data(), t.size());
    }
    return text;
}

// The placeholders are restored after the ligatures, otherwise a protected apostrophe would turn
// into a curly one. They are restored even when ligatures are off.
QString LatexParser::_finishText(const QString& text) const
{
    QString out = _ligatures ? _applyLigatures(text) : text;
    return out.replace(QChar(kProtectedApostrophe), u'\'').replace(QChar(kProtectedGrave), u'`');
}

// Joins neighbouring text nodes first and finishes the text afterwards, because a ligature can
// span nodes: two nodes holding one hyphen each become one en dash. Finished text should not pass
// through again with ligatures on, since restored straight quotes would then be curled.
NodeList LatexParser::_mergeText(const NodeList& nodes) const
{
    const bool anyText = std::any_of(nodes.cbegin(), nodes.cend(), [](const NodePtr& n) { return n->as<TextNode>(); });
    if (!anyText)
        return nodes;
    NodeList merged;
    for (const NodePtr& n : nodes) {
        const TextNode* text = n->as<TextNode>();
        const TextNode* last = merged.isEmpty() ? nullptr : merged.last()->as<TextNode>();
        if (text && last) {
            // Replaces the last node with a new one whose span covers both pieces.
            merged.last() = makeNode<TextNode>(last->span().cover(text->span()), last->text() + text->text());
        } else {
            merged.append(n);
        }
    }
    for (NodePtr& n : merged) {
        if (const TextNode* text = n->as<TextNode>())
            n = makeNode<TextNode>(text->span(), _finishText(text->text()));
    }
    return merged;
}

// Builds accented text from an argument that is plain text, an empty row or a row with a single
// text node. Null means that the name is no text accent or that the argument is more complex, and
// the caller must handle it otherwise.
NodePtr LatexParser::_composeTextAccent(const Token& token, const NodePtr& node) const
{
    const auto mark = textAccentMarks().constFind(token.text);
    if (mark == textAccentMarks().constEnd())
        return nullptr;
    QString base;
    if (const TextNode* text = node->as<TextNode>()) {
        base = text->text();
    } else if (const RowNode* row = node->as<RowNode>()) {
        if (row->nodes().isEmpty()) {
            base.clear();
        } else if (row->nodes().size() == 1 && row->nodes().first()->as<TextNode>()) {
            base = row->nodes().first()->as<TextNode>()->text();
        } else {
            return nullptr;
        }
    } else {
        return nullptr;
    }
    const SourceSpan span = token.span.cover(node->span());
    // With nothing to put the mark on, the accent's own text from the accent table is shown, or an
    // empty text when the table has no entry.
    if (base.isEmpty()) {
        const AccentInfo* info = accents().find(token.text);
        return makeNode<TextNode>(span, info ? info->text : QString());
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, base);
    // The mark goes after the first whole grapheme, so a surrogate pair or a letter with marks is
    // not split. For \' on ea it lands after e, and NFC joins the two into é before a is appended.
    // For \t on oo the tie lands between the two letters.
    const qsizetype first = std::max<qsizetype>(1, finder.toNextBoundary());
    const QString composed = toNfc(base.left(first) + QChar(*mark)).text + base.mid(first);
    return makeNode<TextNode>(span, composed);
}

// Returns a function that wraps the rest of the row once that has been parsed. The closures
// capture copies, since they run after this call has returned and the token may be gone. Mode is
// tested now, not when the wrapper runs.
LatexParser::RowWrapper LatexParser::_beginSwitch(const Token& token)
{
    const QString& n = token.text;
    const SourceSpan from = token.span;
    if (const MathStyle* style = styleSwitches().find(n)) {
        const MathStyle s = *style;
        return [s, from](const RowPtr& rest) { return makeNode<StyleNode>(from.cover(rest->span()), s, rest); };
    }
    if (const int* size = sizeSwitches().find(n)) {
        const int s = *size;
        return [s, from](const RowPtr& rest) { return makeNode<SizeNode>(from.cover(rest->span()), s, rest); };
    }
    if (mode == Mode::text) {
        if (const QString* font = textFontSwitches().find(n)) {
            const QString f = *font;
            return [f, from](const RowPtr& rest) -> NodePtr {
                const SourceSpan span = from.cover(rest->span());
                // A text font switch replaces the current font instead of adding to it, so it is
                // wrapped in textnormal: \bf gives textbf inside textnormal. For \rm the reset
                // alone is enough.
                if (f == u"textrm"_lit)
                    return makeNode<FontNode>(span, QStringLiteral("textnormal"), rest);
                return makeNode<FontNode>(span, QStringLiteral("textnormal"), makeNode<FontNode>(span, f, rest));
            };
        }
    }
    if (const QString* font = fontSwitches().find(n)) {
        // The report does not stop the switch, which still wraps the rest of the row.
        if (*font == u"boldsymbol"_lit && mode == Mode::math) {
            _nonstrict(DiagnosticCode::boldmathInMath,
                       n + QStringLiteral(" is for text (it changes the math that follows)"), token.span);
        }
        const QString f = *font;
        return [f, from](const RowPtr& rest) { return makeNode<FontNode>(from.cover(rest->span()), f, rest); };
    }
    // Any name found in none of the tables is taken as a colour switch. Its argument is read here,
    // ahead of the row that it colours; without a usable colour the row is returned unchanged.
    const std::optional<LatexColor> color = _colorArg(token);
    return [color, from](const RowPtr& rest) -> NodePtr {
        if (!color)
            return rest;
        return makeNode<ColorNode>(from.cover(rest->span()), *color, rest);
    };
}

// Parses a math row inside text, up to the closer that matches the opening token, then returns to
// the earlier mode.
NodePtr LatexParser::_mathIsland(const Token& token)
{
    const QString closer = token.text == u"$"_lit ? QStringLiteral("$") : QStringLiteral("\\)");
    return _nestedOrNull(token, [&]() -> NodePtr {
        const Mode saved = mode;
        std::pair<RowPtr, Token> read;
        {
            // The destructor restores the mode even when _parseRow throws. The block ends before
            // the closer is popped, so whatever follows the island is read in the outer mode.
            struct Restore {
                LatexParser& parser;
                Mode mode;
                ~Restore() { parser._setMode(mode); }
            } restore{*this, saved};
            _setMode(Mode::math);
            Stops stops;
            stops.mathShift = closer;
            read = _parseRow(stops);
        }
        const auto& [row, stop] = read;
        // An unclosed island keeps the nodes read so far, and its span runs to the end of the
        // text.
        if (stop.isEof()) {
            _incomplete(closer, stop.span);
            return makeNode<RowNode>(SourceSpan(token.span.start, textLength()), row->nodes(), false, true);
        }
        const Token close = _pop();
        return makeNode<RowNode>(token.span.cover(close.span), row->nodes());
    });
}

NodePtr LatexParser::_textBody(const Token& token, const OptText& command)
{
    // Taken before the argument is parsed, so the choice below rests on the surrounding mode. Only
    // text inside math needs a group node; within text the argument is returned as it is and the
    // command is not recorded.
    const Mode outer = mode;
    const NodePtr argument = _textArgument(token);
    if (outer == Mode::text)
        return argument;
    return makeNode<TextGroupNode>(argument->span(), asRow(argument), command);
}

// Decides by command name, not by width. \hfilneg is not listed, so it counts as blank space
// although its handler is the same as that of \hss.
bool LatexParser::_isFill(const SpaceNode& space)
{
    static const QSet<QString> fills = {
        QStringLiteral("\\hfill"),      QStringLiteral("\\hfil"),          QStringLiteral("\\hfilll"),
        QStringLiteral("\\hss"),        QStringLiteral("\\rightarrowfill"), QStringLiteral("\\leftarrowfill"),
        QStringLiteral("\\dotfill"),    QStringLiteral("\\hrulefill"),     QStringLiteral("\\downbracefill"),
        QStringLiteral("\\upbracefill"),
    };
    return space.cmd() && fills.contains(*space.cmd());
}

// Strips blank space from both ends of a row but keeps fills, which position the content. The
// given row is left untouched and a new one is returned.
RowPtr LatexParser::_trimText(const RowPtr& row)
{
    NodeList nodes = row->nodes();
    auto blankSpace = [](const NodePtr& n) {
        const SpaceNode* space = n->as<SpaceNode>();
        return space && !_isFill(*space);
    };
    while (!nodes.isEmpty() && blankSpace(nodes.first()))
        nodes.removeFirst();
    while (!nodes.isEmpty() && blankSpace(nodes.last()))
        nodes.removeLast();
    if (!nodes.isEmpty()) {
        if (const TextNode* first = nodes.first()->as<TextNode>()) {
            const QString text = support::esTrimStart(first->text());
            // The span shrinks with the text: two blanks removed from a node spanning 10 to 14
            // leave 12 to 14.
            const SourceSpan span(first->span().start + (first->text().size() - text.size()), first->span().end);
            nodes.first() = makeNode<TextNode>(span, text);
        }
        // Reads the list again after the first node was replaced, so a lone text node is trimmed
        // at both ends.
        if (const TextNode* last = nodes.last()->as<TextNode>()) {
            const QString text = support::esTrimEnd(last->text());
            const SourceSpan span(last->span().start, last->span().end - (last->text().size() - text.size()));
            nodes.last() = makeNode<TextNode>(span, text);
        }
    }
    // Drops empty text nodes throughout the row, including those that trimming has just emptied.
    nodes.removeIf([](const NodePtr& n) {
        const TextNode* text = n->as<TextNode>();
        return text && text->text().isEmpty();
    });
    // When a single font or colour node holds the whole row, the blanks sit inside its body, so
    // trimming recurses there. The check that the body is a RowNode is what makes the static cast
    // valid.
    if (nodes.size() == 1) {
        const NodePtr& only = nodes.first();
        if (const FontNode* font = only->as<FontNode>(); font && font->body()->as<RowNode>()) {
            const RowPtr body = std::static_pointer_cast<const RowNode>(font->body());
            nodes.first() = makeNode<FontNode>(font->span(), font->font(), _trimText(body));
        } else if (const ColorNode* color = only->as<ColorNode>(); color && color->body()->as<RowNode>()) {
            const RowPtr body = std::static_pointer_cast<const RowNode>(color->body());
            nodes.first() = makeNode<ColorNode>(color->span(), color->color(), _trimText(body));
        }
    }
    return makeNode<RowNode>(row->span(), std::move(nodes), row->braced());
}

}  // namespace orin
