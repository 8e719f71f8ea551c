// LayoutEngine: text runs. Shaped runs become boxes of one TextItem; text-mode nodes are
// laid out left to right without breaks (text groups, tags). For a paragraph being broken,
// a top-level text group becomes words, spaces and hyphenation points (`_textWords`), each
// word with the source span of its own characters.
#include "orin_latex/src/layout/engine.h"
#include "orin_latex/src/layout/engine_guards.h"
#include "orin_latex/src/layout/hyphenation.h"
#include "orin_latex/src/layout/linebreak.h"
#include "support/es_text.h"

#include <numeric>

namespace orin {
namespace text_words {

bool isAsciiLetter(char16_t u) { return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z'); }

// ECMAScript's [\s\w] on one UTF-16 unit.
bool isSpaceOrWord(char16_t u)
{
    return support::isEsSpace(u) || isAsciiLetter(u) || (u >= u'0' && u <= u'9') || u == u'_';
}

// The UTF-16 units of white space (Unicode White_Space and U+FEFF) that end the text; every
// such character is one unit.
qsizetype trailingSpace(QStringView s)
{
    qsizetype n = 0;
    while (n < s.size()) {
        const char16_t u = s[s.size() - 1 - n].unicode();
        if (u != 0x85 && !support::isEsSpace(u))
            break;
        ++n;
    }
    return n;
}

// The first run of ASCII letters as (start, length); length 0 without one.
std::pair<qsizetype, qsizetype> firstLetterRun(QStringView s)
{
    qsizetype start = 0;
    while (start < s.size() && !isAsciiLetter(s[start].unicode()))
        ++start;
    qsizetype end = start;
    while (end < s.size() && isAsciiLetter(s[end].unicode()))
        ++end;
    return {start, end - start};
}

// The end of a command construct that starts with the backslash at `s`: the command's name
// (letters and the blanks after them, or one character), then a short braced argument or a
// one-letter argument that the text does not show as it stands.
qsizetype commandEnd(QStringView source, qsizetype s, char16_t shown)
{
    const qsizetype len = source.size();
    qsizetype p = s + 1;
    if (p < len && isAsciiLetter(source[p].unicode())) {
        while (p < len && isAsciiLetter(source[p].unicode()))
            ++p;
        while (p < len && source[p] == u' ')
            ++p;
    } else if (p < len) {
        ++p;
    }
    if (p < len && source[p] == u'{') {
        const qsizetype close = source.indexOf(u'}', p);
        if (close > p && close - p <= 4)
            return close + 1;
    }
    if (p < len && source[p].unicode() != shown && isAsciiLetter(source[p].unicode()))
        return p + 1;
    return p;
}

}  // namespace text_words

bool isRtlText(QStringView text)
{
    for (const support::CodePoint& cp : support::codePoints(text)) {
        const char32_t c = cp.value;
        if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
            (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF))
            return true;
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= 0x00C0 && c <= 0x024F) ||
            (c >= 0x0370 && c <= 0x058F) || (c >= 0x0900 && c <= 0x1FFF) || (c >= 0x3040 && c <= 0x9FFF) ||
            (c >= 0xAC00 && c <= 0xD7AF))
            return false;
    }
    return false;
}

// The source and the text the parser made of it (ligatures, accents, escapes) are walked side
// by side; a command, a run of dashes or quotes, or a tie maps its first text character to
// where it starts, and the text characters it produced with it to the same place.
std::optional<QList<int>> LayoutEngine::_alignText(QStringView text, QStringView source)
{
    using namespace text_words;
    const qsizetype n = text.size();
    const qsizetype len = source.size();
    QList<int> map(n + 1, 0);
    if (text == source) {
        std::iota(map.begin(), map.end(), 0);
        return map;
    }
    qsizetype s = 0;
    qsizetype i = 0;
    while (i < n) {
        if (s >= len)
            return std::nullopt;
        const char16_t u = source[s].unicode();
        const char16_t t = text[i].unicode();
        if (u == t) {
            map[i++] = int(s++);
            continue;
        }
        const qsizetype start = s;
        if (u == u'\\') {
            s = commandEnd(source, s, t);
        } else if (u == u'-' || u == u'`' || u == u'\'') {
            while (s < len && source[s].unicode() == u)
                ++s;
        } else if (u == u'~') {
            ++s;
        } else if (u == u'{' || u == u'}' || u == u' ') {
            ++s;
            continue;
        } else {
            return std::nullopt;
        }
        map[i++] = int(start);
        while (i < n && !(s < len && text[i] == source[s]) && !isSpaceOrWord(text[i].unicode()))
            map[i++] = int(start);
    }
    map[n] = int(len);
    return map;
}

void LayoutEngine::_textWords(const TextGroupNode& group, const LayoutContext& c, PieceList& out)
{
    if (!group.body())
        return;
    const LayoutContext tc = c.textModeHere();
    const double space = _shaper->shape(QStringLiteral(" "), tc.textFont).width * tc.scale();
    for (const NodePtr& child : group.body()->nodes()) {
        if (!child)
            continue;
        if (const auto* text = child->as<TextNode>()) {
            _textRunWords(*text, c, space, out);
            continue;
        }
        // Nested groups, switches and math islands never break inside.
        AtomPiece atom;
        atom.box = _textNode(*child, tc);
        atom.setContext(c);
        out.push_back(std::move(atom));
    }
}

// One text run cut at its line-break opportunities into words (each word followed by its
// space or a zero-width break), and words of a justified paragraph at their hyphenation
// points.
void LayoutEngine::_textRunWords(const TextNode& node, const LayoutContext& c, double space, PieceList& out)
{
    using namespace text_words;
    const LayoutContext tc = c.textModeHere();
    const QString& t = node.text();
    std::optional<int> run;
    if (isRtlText(t))
        run = ++_rtlRuns;
    std::vector<qsizetype> cuts{0};
    for (const LineBreakOpportunity& o : lineBreaks(t))
        cuts.push_back(o.offset);
    cuts.push_back(t.size());

    const QString& source = _result->source().text();
    const SourceSpan span = node.span();
    QStringView slice;
    if (span.start >= 0 && span.start <= span.end && span.end <= source.size())
        slice = QStringView(source).mid(span.start, span.end - span.start);
    const std::optional<QList<int>> map = _alignText(t, slice);
    const ItemInfo base = info(node);
    const auto partInfo = [&](qsizetype p, qsizetype q) {
        return map ? base.withSpan(SourceSpan(span.start + (*map)[p], span.start + (*map)[q])) : base;
    };

    for (size_t k = 0; k + 1 < cuts.size(); ++k) {
        const qsizetype a = cuts[k];
        const QStringView segment = QStringView(t).mid(a, cuts[k + 1] - a);
        const qsizetype trail = trailingSpace(segment);
        const QStringView word = segment.first(segment.size() - trail);
        if (!word.isEmpty()) {
            std::vector<qsizetype> points{0};
            const auto [letters, count] = firstLetterRun(word);
            if (_justify && !run && count > 0) {
                for (int p : hyphenationPoints(word.mid(letters, count)))
                    points.push_back(letters + p);
            }
            points.push_back(word.size());
            for (size_t j = 0; j + 1 < points.size(); ++j) {
                const ItemInfo part = partInfo(a + points[j], a + points[j + 1]);
                if (j > 0)
                    out.emplace_back(BreakPiece{Box(), 300, _shapeText(QStringLiteral("-"), tc.textFont, tc, part)});
                AtomPiece atom;
                atom.box = _shapeText(word.mid(points[j], points[j + 1] - points[j]).toString(), tc.textFont, tc, part);
                atom.setContext(c);
                atom.rtlRun = run;
                out.push_back(std::move(atom));
            }
        }
        if (trail > 0)
            out.emplace_back(GluePiece{Box(space * double(trail), 0, 0), 100, run, -1});
        else if (k + 2 < cuts.size())
            out.emplace_back(GluePiece{Box(), 50, run, -1});
    }
}

Box LayoutEngine::_shapeText(const QString& text, const TextFont& font, const LayoutContext& c, const ItemInfo& info)
{
    _countItems(1);
    _step(qint64(text.size()));
    return _shapedRun(text, font, c, info, _shaper->shape(text, font));
}

Box LayoutEngine::_shapedRun(const QString& text, const TextFont& font, const LayoutContext& c, const ItemInfo& info,
                             const ShapedText& shaped) const
{
    const double s = c.scale();
    TextItem run;
    run.text = text;
    run.font = font;
    run.size = s;
    run.width = shaped.width * s;
    if (_options.textDirection == TextRunDirection::ltr)
        run.rtl = false;
    else if (_options.textDirection == TextRunDirection::rtl)
        run.rtl = true;
    DisplayItem item{std::move(run), c.color, info};
    return Box(shaped.width * s, shaped.ascent * s, shaped.descent * s, ItemVector{std::move(item)});
}

Box LayoutEngine::_textGroup(const NodeList& nodes, const LayoutContext& c)
{
    std::vector<Box> boxes;
    boxes.reserve(size_t(nodes.size()));
    for (const NodePtr& n : nodes) {
        if (n)
            boxes.push_back(_textNode(*n, c));
    }
    return boxes.empty() ? Box() : Box::hbox(boxes);
}

// The body of a colour or font switch in text: a row as a group, any other node alone.
Box LayoutEngine::_textSwitch(const MathNode& body, const LayoutContext& c)
{
    if (const auto* r = body.as<RowNode>())
        return _textGroup(r->nodes(), c);
    return _textNode(body, c);
}

Box LayoutEngine::_textNode(const MathNode& node, const LayoutContext& c)
{
    DepthGuard depth(*this, node.span());
    TraceScope trace(*this, node);
    _step(1);
    switch (node.nodeKind()) {
    case NodeKind::breakPenalty:
    case NodeKind::lineBreak:
    case NodeKind::cellColor:
        return trace.done(Box());
    case NodeKind::html: {
        const auto& html = *node.as<HtmlNode>();
        const Box body = html.body() ? _textNode(*html.body(), c) : Box();
        const QString name = html.attr() == u"class" ? html.value() : html.attr() + u':' + html.value();
        return trace.done(body.decorate(name));
    }
    case NodeKind::link: {
        const auto& link = *node.as<LinkNode>();
        const Box body = link.body() ? _textNode(*link.body(), c) : Box();
        return trace.done(body.decorate(std::nullopt, std::nullopt, link.url()));
    }
    case NodeKind::textGroup: {
        const RowPtr& body = node.as<TextGroupNode>()->body();
        return trace.done(body ? _textGroup(body->nodes(), c) : Box());
    }
    case NodeKind::color: {
        const auto& color = *node.as<ColorNode>();
        return trace.done(color.body() ? _textSwitch(*color.body(), c.withColor(color.color())) : Box());
    }
    case NodeKind::font: {
        const auto& font = *node.as<FontNode>();
        return trace.done(font.body() ? _textSwitch(*font.body(), _withFont(c, font.font())) : Box());
    }
    case NodeKind::size: {
        const auto& size = *node.as<SizeNode>();
        LayoutContext inner = c;
        inner.sizeMultiplier = sizeFactor(size.size());
        return trace.done(size.body() ? _textGroup(size.body()->nodes(), inner) : Box());
    }
    case NodeKind::style: {
        const RowPtr& body = node.as<StyleNode>()->body();
        return trace.done(body ? _textGroup(body->nodes(), c) : Box());
    }
    case NodeKind::verb:
        return trace.done(_verbBox(*node.as<VerbNode>(), c));
    case NodeKind::space:
        return trace.done(_space(*node.as<SpaceNode>(), c));
    case NodeKind::text:
        return trace.done(_shapeText(node.as<TextNode>()->text(), c.textFont, c, info(node)));
    case NodeKind::symbol:
        return trace.done(_shapeText(node.as<SymbolNode>()->text(), c.textFont, c, info(node)));
    case NodeKind::row: {
        const auto& r = *node.as<RowNode>();
        return trace.done(r.braced() ? _textGroup(r.nodes(), c) : _mathInText(node, c));
    }
    default:
        return trace.done(_mathInText(node, c));
    }
}

[[gnu::noinline]] Box LayoutEngine::_verbBox(const VerbNode& verb, const LayoutContext& c)
{
    QString text = verb.text();
    if (verb.starred())
        text.replace(u' ', QChar(0x2423));
    TextFont mono;
    mono.family = TextFamily::mono;
    return _shapeText(text, mono, c, info(verb));
}

// Math inside text: an unbraced row (a math island) or any other node, in text style.
Box LayoutEngine::_mathInText(const MathNode& node, const LayoutContext& c)
{
    LayoutContext math = c;
    math.textMode = false;
    math.style = MathStyle::text;
    if (const auto* r = node.as<RowNode>())
        return row(r->nodes(), math);
    return nodeBox(node, math);
}

}  // namespace orin
