// The component renderer: lists and scopes, the search and the anchored check, the caches,
// the snippet element and the component kinds.
#include "rill_markdown/custom_views/decorations.h"
#include "rill_markdown/custom_views/frames.h"
#include "rill_markdown/custom_views/hanging_item.h"
#include "rill_markdown/custom_views/image_view.h"
#include "rill_markdown/custom_views/table.h"
#include "rill_markdown/markdown_component/component_kinds.h"
#include "rill_markdown/markdown_component/md_snippet.h"
#include "rill_markdown/shared_render.h"

#include "rill_markdown/tests/render_fixtures.h"

#include <gtest/gtest.h>

using namespace rill;
using namespace rill::rendertest;

namespace {

InlineSpans inlineSpans(const QString& text, const RillMarkdownConfig& config = baseConfig())
{
    // The last argument picks inline rendering here and block rendering in the helper below.
    return MarkdownComponent::generate(contextFor(), text, config, false);
}

InlineSpans blockSpans(const QString& text)
{
    return MarkdownComponent::generate(contextFor(), text, baseConfig(), true);
}

// The text of every span with text, depth first, and the spans that carry it.
QList<std::shared_ptr<const TextSpan>> textPieces(const InlineSpans& spans)
{
    QList<std::shared_ptr<const TextSpan>> out;
    for (const auto& span : spansOf<TextSpan>(spans))
        if (span->text && !span->text->isEmpty())
            out << span;
    return out;
}

QString joined(const InlineSpans& spans)
{
    // Styles and boxes are dropped, so a test can compare the visible characters alone, whatever
    // spans they were split into.
    QString out;
    for (const auto& span : textPieces(spans))
        out += *span->text;
    return out;
}

// A component with a pattern of its own, for the caches and the mixed alternation.
class PatternComponent final : public InlineMd {
public:
    explicit PatternComponent(QString pattern, bool unicode = false) : _pattern(std::move(pattern)), _unicode(unicode) {}
    ComponentPattern exp() const override
    {
        ComponentPattern p = componentPattern(_pattern, false, false, true);
        // Set after the pattern is built, so that two components can differ in this flag alone and
        // land in separate groups of a mixed search.
        p.options.unicode = _unicode;
        return p;
    }
    InlineSpanPtr span(const LayoutContext&, const QString& text, const RillMarkdownConfig& config) const override
    {
        // The angle brackets would mark text that went through this component.
        return textSpan(u'<' + text + u'>', config.style());
    }

private:
    QString _pattern;
    bool _unicode;
};

int keptIn(const ComponentList& list, MarkdownScope scope)
{
    // Counts the components of a list that take part in the given scope.
    return int(std::count_if(list.begin(), list.end(), [&](const MarkdownComponent* c) { return c->scopes().contains(scope); }));
}

} // namespace

TEST(MarkdownComponents, ListsKeepTheirKindsPerScope)
{
    EXPECT_EQ(inlineComponents().size(), 13);
    EXPECT_EQ(globalComponents().size(), 12);
    // Link labels drop one component from each list, 13 to 12 and 12 to 11; the other three scopes
    // keep them all.
    EXPECT_EQ(keptIn(inlineComponents(), MarkdownScope::linkLabel), 12);
    EXPECT_EQ(keptIn(globalComponents(), MarkdownScope::linkLabel), 11);
    for (const MarkdownScope scope : {MarkdownScope::content, MarkdownScope::tableCell, MarkdownScope::heading}) {
        EXPECT_EQ(keptIn(inlineComponents(), scope), 13);
        EXPECT_EQ(keptIn(globalComponents(), scope), 12);
    }
    // One instance per kind serves both lists.
    EXPECT_EQ(inlineComponents()[4], globalComponents()[4]);
    // The same instance can stand at a different index in each list, so a position in one list
    // says nothing about the other.
    EXPECT_EQ(inlineComponents()[10], globalComponents()[1]);
}

TEST(MarkdownComponents, UnmatchedTextIsPlainInlineAndRenderedInlineAtBlockLevel)
{
    EXPECT_TRUE(inlineSpans("").isEmpty());
    EXPECT_TRUE(blockSpans("").isEmpty());
    const InlineSpans plain = inlineSpans("just words");
    ASSERT_EQ(plain.size(), 1);
    EXPECT_EQ(joined(plain), "just words");

    const InlineSpans block = blockSpans("a **b** c");
    EXPECT_EQ(joined(block), "a b c");
    const auto pieces = textPieces(block);
    // The pieces are "a ", "b" and " c". The fourth span counted below is the bold one, which has
    // no text of its own and only wraps "b".
    ASSERT_EQ(pieces.size(), 3);
    EXPECT_EQ(spansOf<TextSpan>(block).size(), 4); // the bold span holds its text
}

TEST(MarkdownComponents, AMatchOnlyTheDotAllSearchFindsStaysPlain)
{
    // Strike has no dot-all: the search matches across the line break, the check does not.
    const InlineSpans spans = inlineSpans("~~a\nb~~");
    // The tildes are still there, so the refused match was put back whole as text and not just
    // stripped of its style.
    EXPECT_EQ(joined(spans), "~~a\nb~~");
    for (const auto& piece : textPieces(spans))
        EXPECT_FALSE(piece->style && piece->style->decoration == TextDecoration::lineThrough);
    // Bold has it.
    const auto bold = textPieces(inlineSpans("**a\nb**"));
    ASSERT_EQ(bold.size(), 1);
    EXPECT_EQ(*bold[0]->text, "a\nb");
}

TEST(MarkdownComponents, SearchIgnoresCaseWhileTheCheckKeepsEachKindsCase)
{
    // The inline list searches without case (autolinks); `<U>` is found, underline refuses it.
    const auto pieces = textPieces(inlineSpans("x <U>y</U>"));
    EXPECT_EQ(joined(inlineSpans("x <U>y</U>")), "x <U>y</U>");
    for (const auto& piece : pieces)
        EXPECT_FALSE(piece->style && piece->style->decoration == TextDecoration::underline);
}

TEST(MarkdownComponents, TheSixtyFifthKeyEmptiesTheCache)
{
    std::vector<std::unique_ptr<PatternComponent>> made;
    auto addKey = [&] {
        // Numbering by the count of components made so far gives each call a pattern not used
        // before in this test, and so a new key.
        made.push_back(std::make_unique<PatternComponent>(QStringLiteral("k%1").arg(made.size())));
        MarkdownComponent::_combinedRegexFor({made.back().get()});
    };
    // Keys until the cache empties, then until it is full: it holds this round's keys alone,
    // so the next one is new, whatever an earlier test or round left.
    do
        addKey();
    while (MarkdownComponent::combinedCacheSize() != 1);
    // Traced from one entry: 63 more keys bring the size to 64, and the next one empties the cache
    // and is stored alone, leaving 1. The loop above tests after adding, because a size of 1 left
    // by an earlier test would otherwise pass for a fresh round.
    while (MarkdownComponent::combinedCacheSize() < 64)
        addKey();
    addKey();
    EXPECT_EQ(MarkdownComponent::combinedCacheSize(), 1);
    // The same key again is a hit.
    const auto first = MarkdownComponent::_combinedRegexFor({made.back().get()});
    EXPECT_EQ(MarkdownComponent::_combinedRegexFor({made.back().get()}), first);
    EXPECT_EQ(MarkdownComponent::combinedCacheSize(), 1);

    int i = 0;
    auto addAnchored = [&] {
        // This cache is filled from a pattern directly, so no component has to be made or kept
        // alive for it.
        MarkdownComponent::_anchoredRegexFor(componentPattern(QStringLiteral("a%1").arg(i++), false, false, true));
    };
    do
        addAnchored();
    while (MarkdownComponent::anchoredCacheSize() != 1);
    while (MarkdownComponent::anchoredCacheSize() < 64)
        addAnchored();
    addAnchored();
    EXPECT_EQ(MarkdownComponent::anchoredCacheSize(), 1);
}

TEST(MarkdownComponents, MixedUnicodeFlagsSearchPerFlagAndSettlePerComponent)
{
    const PatternComponent letters(QStringLiteral("a+"));
    const PatternComponent emoji(QStringLiteral("\\u{1F600}"), true);
    const auto search = MarkdownComponent::_combinedRegexFor({&letters, &emoji});
    const auto* mixed = dynamic_cast<const MixedFlagAlternation*>(search.get());
    ASSERT_TRUE(mixed);
    // One group for each value of the unicode flag, since one regular expression can't have the
    // flag both on and off.
    EXPECT_EQ(mixed->groupCount(), 2);
    QStringList found;
    const QString text = QStringLiteral("xa\U0001F600aa-");
    const auto matches = mixed->allMatches(text);
    while (auto m = matches->next())
        found << m->captured();
    // Matches of both groups come out merged in text order, not group by group.
    EXPECT_EQ(found, (QStringList{"a", QStringLiteral("\U0001F600"), "aa"}));
    EXPECT_FALSE(mixed->matchAsPrefix(text, 0));
    // Offsets count UTF-16 units: x is 0, a is 1, the emoji takes 2 and 3, so "aa" starts at 4. At
    // 0 there is no match, although a search from there would find the "a" at 1.
    EXPECT_EQ(mixed->matchAsPrefix(text, 4)->captured(), "aa");
}

TEST(MarkdownComponents, ASnippetRebuiltWithTheSameTextAndConfigKeepsItsSpans)
{
    auto snippet = std::make_shared<MdSnippet>("**a** b", false, baseConfig());
    // Spans are made by the first layout, not by the constructor, so they can't be read before it.
    EXPECT_TRUE(snippet->spans().isEmpty());
    snippet->layout(BoxConstraints::maxWidthOnly(300), contextFor());
    EXPECT_EQ(snippet->renders(), 1);
    EXPECT_EQ(joined(snippet->spans()), "a b");

    // Equal text and config hand back the same object, which keeps the spans already rendered; a
    // change in either one, as in the next checks, gives a new snippet.
    EXPECT_EQ(MdSnippet::rebuilt(snippet, "**a** b", false, baseConfig()), snippet);
    EXPECT_NE(MdSnippet::rebuilt(snippet, "**a** c", false, baseConfig()), snippet);
    TextStyle other = baseConfig().style();
    other.fontSize = 20;
    EXPECT_NE(MdSnippet::rebuilt(snippet, "**a** b", false, RillMarkdownConfig(other, true)), snippet);

    snippet->layout(BoxConstraints::maxWidthOnly(200), contextFor());
    EXPECT_EQ(snippet->renders(), 1); // a new width renders nothing again
    snippet->layout(BoxConstraints::maxWidthOnly(200), contextFor(Brightness::dark));
    EXPECT_EQ(snippet->renders(), 1); // nor new colours
    LayoutContext scaled = contextFor(Brightness::dark);
    scaled.textScale = 1.5;
    snippet->layout(BoxConstraints::maxWidthOnly(200), scaled);
    EXPECT_EQ(snippet->renders(), 2); // a new text scale does
}

TEST(ComponentKinds, ImageSizes)
{
    struct Case {
        QString text;
        // Empty when the alt text gives no such dimension: "x50" sets the height alone, and "ab"
        // sets neither.
        std::optional<double> width, height;
    };
    for (const Case& c : {Case{"![300x200](u)", 300, 200}, Case{"![x50](u)", std::nullopt, 50},
                          Case{"![ab](u)", std::nullopt, std::nullopt}}) {
        const InlineSpans spans = inlineSpans(c.text);
        const auto images = boxesOf<ImageViewBox>(spans);
        ASSERT_EQ(images.size(), 1) << c.text.toStdString();
        EXPECT_EQ(images[0]->width(), c.width) << c.text.toStdString();
        EXPECT_EQ(images[0]->height(), c.height) << c.text.toStdString();
        EXPECT_EQ(joined(spans), "") << c.text.toStdString(); // the size text is not shown
    }
}

TEST(ComponentKinds, Links)
{
    const InlineSpans link = inlineSpans("see [a **b**](https://x.test/v) now");
    const auto links = spansOf<LinkTextSpan>(link);
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links[0]->url, "https://x.test/v");
    // The label goes through the component renderer: its bold is bold.
    const auto label = textPieces(links[0]->children);
    // The pieces are "a " and "b", so index 1 is the bold one.
    ASSERT_EQ(label.size(), 2);
    EXPECT_EQ(label[1]->style->fontWeight, 700);

    // An extra opening bracket in the label or an empty target makes no link, and the source must
    // come back character for character.
    for (const QString text : {"[a[b](u)", "[a]()"}) {
        EXPECT_TRUE(spansOf<LinkTextSpan>(inlineSpans(text)).isEmpty()) << text.toStdString();
        EXPECT_EQ(joined(inlineSpans(text)), text);
    }
    // The match runs to the last ")" of the run; what follows the target's ")" is rendered.
    const InlineSpans after = inlineSpans("[a](u)**b**)");
    ASSERT_EQ(spansOf<LinkTextSpan>(after).size(), 1);
    EXPECT_EQ(spansOf<LinkTextSpan>(after)[0]->url, "u");
    const auto pieces = textPieces(after);
    // The walk goes into the link first, so the pieces are its label "a", then "b", then the
    // leftover ")".
    ASSERT_EQ(pieces.size(), 3);
    EXPECT_EQ(*pieces[1]->text, "b");
    EXPECT_EQ(pieces[1]->style->fontWeight, 700);
    EXPECT_EQ(*pieces[2]->text, ")");
}

TEST(ComponentKinds, BuildLinkSpanParsesALabelWithoutABuilder)
{
    const auto link = buildLinkSpan(contextFor(), baseConfig(), "**b**", "u");
    const auto pieces = textPieces(link->children);
    ASSERT_EQ(pieces.size(), 1);
    EXPECT_EQ(*pieces[0]->text, "b");
    EXPECT_EQ(pieces[0]->style->fontWeight, 700);
}

TEST(ComponentKinds, Tables)
{
    auto tableOf = [](const QString& text) -> TableBox* {
        // The statics keep the spans and the laid-out tree alive after the lambda returns, since
        // the caller gets a raw pointer into them. The next call replaces both, so finish with one
        // table before asking for another.
        static InlineSpans keep;
        keep = blockSpans(text);
        static BoxPtr root;
        root = layOut(keep);
        const auto tables = boxesOf<TableBox>(*root);
        return tables.isEmpty() ? nullptr : tables[0];
    };
    TableBox* two = tableOf("|a|b|\n|-|-|");
    ASSERT_TRUE(two);
    // The dash row only separates and is not counted, which leaves the header as the single row.
    EXPECT_EQ(two->rows().size(), 1);
    EXPECT_EQ(two->columnCount(), 2);

    TableBox* dashes = tableOf("|a|b|\n|:-:|-|\n|--|x|");
    ASSERT_TRUE(dashes);
    ASSERT_EQ(dashes->rows().size(), 2);
    // A body cell holding only dashes becomes an empty SizedBox, while the "x" beside it is a
    // normal cell.
    EXPECT_TRUE(std::dynamic_pointer_cast<SizedBox>(dashes->rows()[1][0]));
    EXPECT_FALSE(std::dynamic_pointer_cast<SizedBox>(dashes->rows()[1][1]));
    EXPECT_TRUE(std::dynamic_pointer_cast<AlignBox>(dashes->rows()[0][0])); // centred column
    EXPECT_TRUE(dashes->backgrounds()[0].has_value());
}

TEST(ComponentKinds, QuotesAndAlerts)
{
    auto paragraphTexts = [](const QString& text) {
        // The tree must be laid out before it is searched, as snippets have no spans until then;
        // holding the root here keeps the paragraph pointers valid during the loop.
        const BoxPtr root = layOut(blockSpans(text));
        QStringList out;
        for (ParagraphBox* p : boxesOf<ParagraphBox>(*root))
            if (const QString t = plainText(*p->text()).remove(kPlaceholderChar).trimmed(); !t.isEmpty())
                out << t;
        return out;
    };
    // Both quoted lines end up in one paragraph, with the markers gone and the line break kept.
    EXPECT_EQ(paragraphTexts("> a\n> **b**"), QStringList{"a\nb"});
    // The title (its icon and "Note") and an empty body; with a second line the body shows it.
    const QStringList alert = paragraphTexts("> [!NOTE]");
    EXPECT_TRUE(alert.contains("Note"));
    // The empty body is skipped by the helper, so only the title's two texts count; a body line
    // makes it three.
    EXPECT_EQ(alert.size(), 2);
    const QStringList withBody = paragraphTexts("> [!NOTE]\n> body");
    EXPECT_EQ(withBody.size(), 3);
    EXPECT_TRUE(withBody.contains("body"));
}

TEST(ComponentKinds, ListsCheckBoxesAndUnderline)
{
    const BoxPtr root = layOut(blockSpans("- [x] a"));
    EXPECT_EQ(boxesOf<HangingItemBox>(*root).size(), 1);
    EXPECT_EQ(boxesOf<MarkerBox>(*root).size(), 1); // the snippet's check box line

    const auto pieces = textPieces(inlineSpans("a <u>b c\nd"));
    // An unclosed tag underlines up to the end of its line: the pieces are "a ", "b c" and "\nd",
    // the last one outside the underline.
    ASSERT_EQ(pieces.size(), 3);
    EXPECT_EQ(*pieces[1]->text, "b c");
    EXPECT_EQ(pieces[1]->style->decoration, TextDecoration::underline);
    EXPECT_EQ(*pieces[2]->text, "\nd");
}

TEST(ComponentKinds, NestedEmphasisStopsAtTheInlineDepthCap)
{
    QString text;
    for (int i = 0; i < 20000; ++i)
        text += QStringLiteral("<u>");
    // The one letter sits inside all 20000 openings, so finding it at the end shows that reaching
    // the cap loses no text.
    text += u'x';
    const InlineSpans spans = inlineSpans(text);
    EXPECT_TRUE(joined(spans).endsWith(u'x'));
    // One span per level would give at least 20000; a count of 200 or less shows that nesting
    // stopped early, which also bounds the recursion.
    EXPECT_LE(spansOf<TextSpan>(spans).size(), 200u);
}
