// The inline component kinds and the lists.
#include "rill_markdown/brindle/ast.h"
#include "rill_markdown/brindle/autolink.h"
#include "rill_markdown/markdown_component/component_kinds.h"
#include "rill_markdown/shared_render.h"

namespace rill {

namespace {

// The capture groups of a kind's own pattern on the trimmed matched text.
support::RegexMatch ownGroups(const MarkdownComponent& kind, const QString& text)
{
    // The kind's own flags apply here, not those of the combined search, and the pattern is not
    // anchored, so the first place in the trimmed text where it fits supplies the groups.
    return compiledPattern(kind.exp()).match(text.trimmed());
}

// A failed match and a group that took no part both give an empty string, which `generate` turns
// into no spans at all.
QString groupOr(const support::RegexMatch& m, int group)
{
    return m.hasMatch() && m.matched(group) ? m.captured(group) : QString();
}

// The index of the bracket that closes the one at `open`, counting nested pairs; -1 if none.
qsizetype closingOf(const QString& text, qsizetype open, QChar opening, QChar closing)
{
    // `open` must be the index of an opening bracket, so that the first step raises the depth to
    // 1. In `[a[b]c]` from 0 the depth goes 1, 2, 1, 0 and the result is 6. Backslashes get no
    // special treatment: an escaped bracket counts like any other.
    int depth = 0;
    for (qsizetype i = open; i < text.size(); ++i) {
        if (text[i] == opening)
            ++depth;
        else if (text[i] == closing && --depth == 0)
            return i;
    }
    return -1;
}

// The emphasis family: the inner text rendered again under a changed text style.
InlineSpanPtr emphasis(const LayoutContext& context, const MarkdownComponent& kind, const QString& text,
                       const RillMarkdownConfig& config, const TextStyle& change)
{
    // The merged style travels in the configuration, so a kind nested in the inner text merges its
    // change on top of this one: italic inside bold keeps the weight of 700.
    const RillMarkdownConfig inner = config.copyWith({.style = config.style().merge(change)});
    return holdingSpans(MarkdownComponent::generate(context, groupOr(ownGroups(kind, text), 1), inner, false),
                        inner.style());
}

// A group that did not match gives no value rather than 0, so the caller can tell a missing size
// from a size of zero.
std::optional<double> number(const support::RegexMatch& m, int group)
{
    return m.matched(group) ? std::optional(m.captured(group).toDouble()) : std::nullopt;
}

} // namespace

ComponentPattern componentPattern(const QString& pattern, bool multiline, bool dotAll, bool caseSensitive)
{
    support::RegexOptions o;
    o.multiline = multiline;
    o.dotAll = dotAll;
    o.ignoreCase = !caseSensitive;
    return {pattern, o};
}

// Takes a run of digits, a colon and a payload between the marks U+E010 and U+E011. The span gives
// the stretch back unchanged as plain text, so once it is matched no other inline kind works on
// the payload.
ComponentPattern InlineDirectiveMd::exp() const
{
    return componentPattern(QStringLiteral("\uE010[0-9]+:[A-Za-z0-9+/=]*\uE011"), false, false, true);
}

InlineSpanPtr InlineDirectiveMd::span(const LayoutContext&, const QString& text, const RillMarkdownConfig& config) const
{
    return plainSpan(text, config);
}

// The lookbehind leaves `![` to the image kind. The target part is greedy and stops only at
// whitespace, so a match can reach past the link's real end, up to the last `)` of the unbroken
// run; `span` finds the true end by counting brackets.
ComponentPattern ATagMd::exp() const
{
    return componentPattern(QStringLiteral("(?<!\\!)\\[.*?\\]\\([^\\s]*\\)"), false, false, true);
}

InlineSpanPtr ATagMd::span(const LayoutContext& context, const QString& text, const RillMarkdownConfig& config) const
{
    const qsizetype open = text.indexOf(u'[');
    const qsizetype close = open < 0 ? -1 : closingOf(text, open, u'[', u']');
    // The label's bracket is found by nesting, while the pattern took the first `](`. In `[a
    // [b](c)` the outer bracket never closes, so the whole stretch stays plain, the inner link
    // included.
    if (close < 0 || close + 1 >= text.size() || text[close + 1] != u'(')
        return plainSpan(text, config);
    const QString label = text.mid(open + 1, close - open - 1);
    const qsizetype end = closingOf(text, close + 1, u'(', u')');
    // `end == close + 2` is the empty target: in `[a]()` the label closes at 2 and the parenthesis
    // at 4. Such a link is shown as its source text.
    if (end < 0 || end == close + 2)
        return plainSpan(text, config);
    const QString target = text.mid(close + 2, end - close - 2).trimmed();
    InlineSpans out{buildLinkSpan(context, config, label, target)};
    // Whatever the greedy pattern took beyond the link is rendered as inline markdown of its own.
    // `[a](b)c)` is one match: the target is `b`, and `c)` goes through `generate` again, so a
    // second link glued to the first is still found.
    out << generate(context, text.mid(end + 1), config, false);
    return holdingSpans(out);
}

// The alternative text may hold no square brackets, unlike a link's label; the target is greedy up
// to whitespace in the same way, so `span` again looks for the closing parenthesis by depth.
ComponentPattern ImageMd::exp() const
{
    return componentPattern(QStringLiteral("\\!\\[[^\\[\\]]*\\]\\([^\\s]*\\)"), false, false, true);
}

InlineSpanPtr ImageMd::span(const LayoutContext& context, const QString& text, const RillMarkdownConfig& config) const
{
    static const support::Regex head(QStringLiteral("\\!\\[([^\\[\\]]*)\\]\\("));
    // Each part is optional, so this matches any text: `100x50` gives width 100 and height 50,
    // `100` only a width, `x50` only a height, and `photo` an empty match with neither.
    static const support::Regex size(QStringLiteral("^([0-9]+)?x?([0-9]+)?"));
    const QString trimmed = text.trimmed();
    const support::RegexMatch m = head.match(trimmed);
    if (!m.hasMatch())
        return holdingSpans({});
    // `head` ends with the opening parenthesis, so `m.end() - 1` is its index and the target
    // starts at `m.end()`.
    const qsizetype end = closingOf(trimmed, m.end() - 1, u'(', u')');
    const QString target = end < 0 ? QString() : trimmed.mid(m.end(), end - m.end()).trimmed();
    // An image without a target, or with an unclosed one, leaves an empty span; its source text is
    // not shown, in contrast to a link.
    if (target.isEmpty())
        return holdingSpans({});
    std::optional<double> width, height;
    const QString sizeText = m.captured(1);
    if (!sizeText.isEmpty()) {
        const support::RegexMatch s = size.match(sizeText.trimmed());
        width = number(s, 1);
        height = number(s, 2);
    }
    // The height goes before the target and the width after it; both are optional numbers, so
    // swapping them would still compile.
    return imageSpan(context, config, height, target, width);
}

ComponentPattern AutolinkMdComponent::exp() const
{
    static const QString pattern = QStringList{
        QStringLiteral("<[A-Za-z][A-Za-z0-9+.\\-]{1,31}:[^<>\\x00-\\x20]*>"),
        QStringLiteral("<[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
                       "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*>"),
        QStringLiteral("(?<![A-Za-z0-9@.+/-])[A-Za-z][A-Za-z0-9+.\\-]*://[^\\s<]+"),
        QStringLiteral("(?<![A-Za-z0-9@.+/-])(?:mailto|xmpp):[^\\s<]+"),
        QStringLiteral("(?<![A-Za-z0-9@.+/-])www\\.[^\\s<]+"),
        QStringLiteral("(?<![A-Za-z0-9@.+/-])[A-Za-z0-9._+-]+@[A-Za-z0-9][A-Za-z0-9._-]*\\.[A-Za-z0-9-]+"),
    }.join(u'|');
    return componentPattern(pattern, false, false, false);
}

InlineSpanPtr AutolinkMdComponent::span(const LayoutContext& context, const QString& text,
                                        const RillMarkdownConfig& config) const
{
    // The pattern only proposes a stretch. The parser for the angle or the bare form has the last
    // word, and what it refuses stays plain text.
    const std::optional<detail::Autolink> link =
        text.startsWith(u'<') ? AutolinkMd::parseAngle(text) : AutolinkMd::parseBare(text);
    if (!link)
        return plainSpan(text, config);
    // The label is the address itself, so it must not be parsed as markdown: a `*` or `_` in a URL
    // is part of the text.
    InlineSpans out{buildLinkSpan(context, config, link->label, link->url, {.parseLabel = false})};
    // Text the parser split off from the end of the match is put back after the link, so no
    // character is lost.
    if (!link->trailing.isEmpty())
        out << plainSpan(link->trailing, config);
    return holdingSpans(out);
}

// The closing marks may not follow whitespace, and neither end may touch a `*`. Because `.` stops
// at a newline under this kind's own flags, `~~a` and `b~~` on two lines are found by the combined
// search, then refused by the anchored pattern and shown plain.
ComponentPattern StrikeMd::exp() const
{
    return componentPattern(QStringLiteral("(?<!\\*)\\~\\~(?<!\\s)(.+?)(?<!\\s)\\~\\~(?!\\*)"), false, false, true);
}

InlineSpanPtr StrikeMd::span(const LayoutContext& context, const QString& text, const RillMarkdownConfig& config) const
{
    TextStyle change;
    change.decoration = TextDecoration::lineThrough;
    // The line takes the colour of the surrounding text, so it follows any colour set further out.
    change.decorationColor = config.style().color;
    return emphasis(context, *this, text, config, change);
}

// May run over line ends. The closing `**` must not be followed by another `*`, which is how
// `***a***` works: the group grows to `*a*` before the last two stars can close it, and that inner
// text then renders as italic within bold.
ComponentPattern BoldMd::exp() const
{
    return componentPattern(QStringLiteral("(?<!\\*)\\*\\*(?<!\\s)(.+?)(?<!\\s)\\*\\*(?!\\*)"), false, true, true);
}

InlineSpanPtr BoldMd::span(const LayoutContext& context, const QString& text, const RillMarkdownConfig& config) const
{
    TextStyle change;
    change.fontWeight = 700;
    return emphasis(context, *this, text, config, change);
}

// One star on each side, neither next to another star on its outer side; the text may run over
// line ends.
ComponentPattern ItalicMd::exp() const
{
    return componentPattern(QStringLiteral("(?:(?<!\\*)\\*(?<!\\s)(.+?)(?<!\\s)\\*(?!\\*))"), false, true, true);
}

InlineSpanPtr ItalicMd::span(const LayoutContext& context, const QString& text, const RillMarkdownConfig& config) const
{
    TextStyle change;
    change.italic = true;
    return emphasis(context, *this, text, config, change);
}

// A missing `</u>` is allowed: with `$` matching at each line end, the lazy group stops at the
// closing tag or at the end of the line, whichever comes first. In `<u>a`, newline, `b</u>`, only
// `a` is underlined.
ComponentPattern UnderLineMd::exp() const
{
    return componentPattern(QStringLiteral("<u>(.*?)(?:</u>|$)"), true, true, true);
}

InlineSpanPtr UnderLineMd::span(const LayoutContext& context, const QString& text, const RillMarkdownConfig& config) const
{
    TextStyle change;
    change.decoration = TextDecoration::underline;
    change.decorationColor = config.style().color;
    return emphasis(context, *this, text, config, change);
}

// The group between `\(` and `\)` is lazy, so two formulas in one line stay apart, and it may run
// over line ends.
ComponentPattern LatexMath::exp() const
{
    return componentPattern(QStringLiteral("\\\\\\((.*?)\\\\\\)"), false, true, true);
}

InlineSpanPtr LatexMath::span(const LayoutContext& context, const QString& text, const RillMarkdownConfig& config) const
{
    // The formula goes on without its delimiters; the callback sets how the finished view is
    // embedded in the line.
    return _latexSpan(context, config, [](BoxPtr view) { return scaledViewSpan(std::move(view)); },
                      groupOr(ownGroups(*this, text), 1));
}

// Only single backticks delimit code: an opening one may not be followed by another, and a closing
// one may not touch another on either side, so text in double backticks is not matched. The
// content does not pass through `generate`, so stars inside it are not read as emphasis.
ComponentPattern HighlightedText::exp() const
{
    return componentPattern(QStringLiteral("`(?!`)(.+?)(?<!`)`(?!`)"), false, false, true);
}

InlineSpanPtr HighlightedText::span(const LayoutContext& context, const QString& text,
                                    const RillMarkdownConfig& config) const
{
    return inlineCodeSpan(context, groupOr(ownGroups(*this, text), 1), config);
}

// Takes a number in brackets, along with anything from a preceding `【` on the same line; only the
// number reaches the span. `[1](u)` is still a link, since the link kind comes earlier in the
// list.
ComponentPattern SourceTag::exp() const
{
    return componentPattern(QStringLiteral("(?:【.*?)?\\[(\\d+?)\\]"), false, false, true);
}

InlineSpanPtr SourceTag::span(const LayoutContext& context, const QString& text, const RillMarkdownConfig& config) const
{
    const support::RegexMatch m = ownGroups(*this, text);
    if (!m.hasMatch() || !m.matched(1))
        return holdingSpans({});
    return sourceTagSpan(context, m.captured(1), config, std::nullopt);
}

ComponentPattern NewLines::exp() const
{
    return componentPattern(QStringLiteral("\\n\\n+"), false, false, true);
}

// The length of the run does not matter: two newlines and five give the same single break. One
// lone newline is not matched and stays in the text.
InlineSpanPtr NewLines::span(const LayoutContext&, const QString&, const RillMarkdownConfig& config) const
{
    return paragraphBreakSpan(config);
}

// A quote is a run of neighbouring lines that each start with optional spaces, `>` and at least
// one more character. A line with nothing after its `>` does not fit and ends the run.
ComponentPattern BlockQuote::exp() const
{
    return componentPattern(QStringLiteral("(?:(?:^)\\ *>[^\\n]+)(?:(?:\\n)\\ *>[^\\n]+)*"), true, true, true);
}

InlineSpanPtr BlockQuote::span(const LayoutContext& context, const QString& text, const RillMarkdownConfig& config) const
{
    static const support::Regex marker(QStringLiteral("^\\ *>"));
    const support::RegexMatch whole = compiledPattern(exp()).match(text);
    QString content;
    for (QString line : (whole.hasMatch() ? whole.captured() : text).split(u'\n')) {
        if (marker.test(line)) {
            // One level of marker and at most one space after it are taken off. `>> a` becomes `>
            // a`, which the block-level rendering below can match as a quote inside this one.
            line = line.mid(line.indexOf(u'>') + 1);
            if (line.startsWith(u' '))
                line.remove(0, 1);
        }
        content += line + u'\n';
    }
    content = content.trimmed();
    // The returned function holds copies of the context and the body, so it can run after `span`
    // has returned. It renders with the configuration it is handed, not with the one given to
    // `span`.
    auto render = [context](const QString& body) {
        return [context, body](const RillMarkdownConfig& c) {
            return c.getRich(holdingSpans(generate(context, body, c, true)), {.ambientScaling = c.blocksRenderDirectly()});
        };
    };
    // The first line decides between alert and quote. With a marker line the body is what follows
    // it, empty if nothing does; the alert gets a renderer for that body and one for the full
    // content, marker included.
    const qsizetype lineEnd = content.indexOf(u'\n');
    const std::optional<MarkdownAlertType> alert = alertTypeFromMarker(content.left(lineEnd < 0 ? content.size() : lineEnd));
    if (!alert)
        return blockQuoteSpan(context, config, render(content));
    const QString body = lineEnd < 0 ? QString() : content.mid(lineEnd + 1).trimmed();
    return alertSpan(context, config, render(body), render(content), *alert);
}

const ComponentList& inlineComponents()
{
    static const InlineDirectiveMd directive;
    static const ATagMd link;
    static const ImageMd image;
    static const AutolinkMdComponent autolink;
    static const TableMd table;
    static const StrikeMd strike;
    static const BoldMd bold;
    static const ItalicMd italic;
    static const UnderLineMd underline;
    static const LatexMath latex;
    static const LatexMathMultiLine latexBlock;
    static const HighlightedText code;
    static const SourceTag source;
    // Among kinds that match at the same position the earlier one wins. Bold must stay before
    // italic, whose pattern also fits the whole of `**a**`. `globalComponents` picks the table and
    // the block formula by their positions 4 and 10, so an insertion before them has to change
    // those indexes too.
    static const ComponentList list{&directive, &link,      &image,     &autolink,   &table, &strike, &bold,
                                    &italic,    &underline, &latex,     &latexBlock, &code,  &source};
    return list;
}

const ComponentList& globalComponents()
{
    static const CodeBlockMd codeBlock;
    static const NewLines newLines;
    static const BlockQuote quote;
    static const HTag heading;
    static const UnOrderedList bullets;
    static const OrderedList numbers;
    static const RadioButtonMd radio;
    static const CheckBoxMd checkbox;
    static const HrLine rule;
    static const IndentMd indent;
    const ComponentList& inl = inlineComponents();
    const MarkdownComponent* table = inl[4];
    const MarkdownComponent* latexBlock = inl[10];
    // The table and block formula are the inline list's own objects. No link or emphasis kind is
    // needed here, because `generate` renders the text between block matches with the inline list.
    static const ComponentList list{&codeBlock, latexBlock, &newLines, &quote,     table,  &heading,
                                    &bullets,   &numbers,   &radio,    &checkbox, &rule, &indent};
    return list;
}

} // namespace rill
