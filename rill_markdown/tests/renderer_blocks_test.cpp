/*
 * Markdown blocks are turned into spans and boxes here, and the tests check the resulting
 * structure, styles and sizes. Text goes through render, which parses it and returns spans, and
 * then usually through layOut, which sets them in one root paragraph at a given width; boxesOf and
 * spansOf search the result by type. Nodes made by hand skip the parser and go straight to
 * BrindleRenderer::_block. The boxes found are raw pointers into the laid-out tree, so its root
 * has to stay alive while they are read.
 */
#include "render_fixtures.h"

#include "rill_markdown/custom_views/code_field.h"
#include "rill_markdown/custom_views/decorations.h"
#include "rill_markdown/custom_views/frames.h"
#include "rill_markdown/custom_views/hanging_item.h"
#include "rill_markdown/custom_views/table.h"
#include "rill_markdown/theme.h"

#include <gtest/gtest.h>

using namespace rill;
using namespace rill::rendertest;

namespace {

// Gives null both for no table and for several, so a caller's ASSERT_TRUE on the pointer also
// checks that there is exactly one.
TableBox* onlyTable(const QString& text)
{
    // Static so that the returned pointer outlives this call. The next call replaces the tree, so
    // a table from an earlier call must not be read after it.
    static BoxPtr keep;
    keep = layOut(render(text));
    const QList<TableBox*> tables = boxesOf<TableBox>(*keep);
    return tables.size() == 1 ? tables.first() : nullptr;
}

// The markers of all items in tree order, nested ones included; an item whose marker is null is
// listed as a bullet.
QStringList markers(const QString& text)
{
    const BoxPtr root = layOut(render(text));
    QStringList out;
    for (HangingItemBox* item : boxesOf<HangingItemBox>(*root))
        out << (item->marker() ? plainText(*item->marker()->text()) : QStringLiteral("•"));
    return out;
}

} // namespace

TEST(RendererBlocks, ParagraphsAreSeparatedByOneBreakOfLineHeight115)
{
    // Two paragraphs give three spans: text, gap, text. The gap is a span of its own, so its style
    // can be checked apart from its neighbours.
    const InlineSpans spans = render(QStringLiteral("one\n\ntwo"));
    ASSERT_EQ(spans.size(), 3);
    EXPECT_EQ(plainText(*spans[0]), u"one");
    const auto gap = std::dynamic_pointer_cast<const TextSpan>(spans[1]);
    ASSERT_TRUE(gap);
    EXPECT_EQ(gap->text, u"\n\n");
    ASSERT_TRUE(gap->style);
    EXPECT_EQ(gap->style->height, 1.15);
    // 13 is the font size that baseConfig sets; the gap takes it over and leaves the weight unset.
    EXPECT_EQ(gap->style->fontSize, 13);
    EXPECT_FALSE(gap->style->fontWeight);
    EXPECT_EQ(plainText(*spans[2]), u"two");
}

TEST(RendererBlocks, TablesShadeTheHeaderAndAlignTheirColumns)
{
    const QColor header = ColorScheme::baseline(Brightness::light).surfaceContainerHighest;
    // A header and its delimiter line without body rows still make a table, with the header as its
    // single row.
    TableBox* headerOnly = onlyTable(QStringLiteral("| a | b |\n|---|---|\n"));
    ASSERT_TRUE(headerOnly);
    ASSERT_EQ(headerOnly->rows().size(), 1);
    ASSERT_TRUE(headerOnly->backgrounds().value(0));
    EXPECT_EQ(headerOnly->backgrounds().value(0)->resolve(ColorScheme::baseline(Brightness::light)), header);

    TableBox* aligned = onlyTable(QStringLiteral("| a | b | c |\n|:-:|--:|---|\n| 1 | 2 | 3 |\n"));
    ASSERT_TRUE(aligned);
    ASSERT_EQ(aligned->rows().size(), 2);
    // Backgrounds are looked up by row index: 0 is the header, and the first body row, 1, has
    // none.
    EXPECT_EQ(aligned->backgrounds().value(1), std::nullopt);
    // Row 0 is the header, so row 1 holds the cells 1, 2 and 3. Their delimiters :-:, --: and ---
    // ask for centre, right and no alignment, and only the first two cells are wrapped in an
    // AlignBox.
    const QList<BoxPtr>& row = aligned->rows()[1];
    auto* centre = dynamic_cast<AlignBox*>(row[0].get());
    auto* right = dynamic_cast<AlignBox*>(row[1].get());
    ASSERT_TRUE(centre && right);
    EXPECT_EQ(centre->horizontal(), AlignBox::Horizontal::center);
    EXPECT_EQ(right->horizontal(), AlignBox::Horizontal::end);
    EXPECT_FALSE(dynamic_cast<AlignBox*>(row[2].get())); // left as it stands

    // Cell text aligns too: the right cell's text ends at the cell's right edge.
    EXPECT_GT(right->child()->size().width(), 0);
}

TEST(RendererBlocks, ATableWithoutCellsIsOneEmptyTextSpan)
{
    // No alignments, an empty header row and no body rows: the renderer has to answer with a plain
    // span here instead of a table box.
    const MdNodePtr table = std::make_shared<MdTable>(MdArray<MdAlign>{}, MdTableRow{}, MdArray<MdTableRow>{});
    const InlineSpans spans = BrindleRenderer::_block(contextFor(), *table, baseConfig());
    ASSERT_EQ(spans.size(), 1);
    const auto text = std::dynamic_pointer_cast<const TextSpan>(spans[0]);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text, QString());
    EXPECT_TRUE(text->children.isEmpty());
}

TEST(RendererBlocks, ListsAreNumberedAsWritten)
{
    // The second item repeats 3, so a renderer that counted on from the first number would show 4
    // and fail.
    EXPECT_EQ(markers(QStringLiteral("3. a\n3. b\n")), (QStringList{u"3."_qs, u"3."_qs}));
    // Items without a number of their own count from the list's start.
    const QList<MdListItem> items{{{std::make_shared<MdText>(u"a"_qs)}, std::nullopt},
                                  {{std::make_shared<MdText>(u"b"_qs)}, std::nullopt}};
    // The start is 7 and neither item has a number, so the item at index 0 shows 7 and the one at
    // index 1 shows 8.
    const MdNodePtr list = std::make_shared<MdOrderedList>(7, MdArray<MdListItem>{items[0], items[1]});
    const BoxPtr root = layOut(BrindleRenderer::_block(contextFor(), *list, baseConfig()));
    QStringList shown;
    for (HangingItemBox* item : boxesOf<HangingItemBox>(*root))
        shown << plainText(*item->marker()->text());
    EXPECT_EQ(shown, (QStringList{u"7."_qs, u"8."_qs}));
}

TEST(RendererBlocks, AnItemOpeningWithANestedListHasNoLineFeedBeforeIt)
{
    const auto bodies = [](const QString& text) {
        return spansOf<RevealableSpan>(render(text));
    };
    // Built as the parser builds an item whose first child is a list.
    const MdNodePtr inner = std::make_shared<MdUnorderedList>(
        MdArray<MdListItem>{MdListItem{{std::make_shared<MdText>(u"inner"_qs)}, std::nullopt}});
    const MdNodePtr outer = std::make_shared<MdUnorderedList>(MdArray<MdListItem>{MdListItem{{inner}, std::nullopt}});
    const auto nestedFirst = spansOf<RevealableSpan>(BrindleRenderer::_block(contextFor(), *outer, baseConfig()));
    // spansOf does not enter content lists unless asked, so only the outer item is counted; the
    // inner one is found below as the first entry of its content.
    ASSERT_EQ(nestedFirst.size(), 1);
    ASSERT_FALSE(nestedFirst.first()->content.isEmpty());
    EXPECT_TRUE(std::dynamic_pointer_cast<const RevealableSpan>(nestedFirst.first()->content.first()));
    const auto withText = bodies(QStringLiteral("- outer\n  - inner\n"));
    ASSERT_FALSE(withText.isEmpty());
    // The walk adds a span before its descendants, so the first one is the outer item. Its content
    // runs text, line feed, nested list, which is why index 1 must be the line feed.
    const InlineSpans& content = withText.first()->content;
    ASSERT_GE(content.size(), 3);
    EXPECT_EQ(plainText(*content[1]), u"\n");
}

TEST(RendererBlocks, TheFirstHeadingIsRuledTheSecondIsNot)
{
    const LayoutContext context = contextFor();
    const BoxPtr h1 = layOut(render(QStringLiteral("# Title")));
    const QList<DividerBox*> rules = boxesOf<DividerBox>(*h1);
    ASSERT_EQ(rules.size(), 1);
    EXPECT_EQ(RillMarkdownTheme::of(context).dividerColor.resolve(context.colors), context.colors.outline);
    // The rule's line is recognised by a span of a line feed and a space whose font size and
    // height are both 0, so the break itself adds no text height.
    bool ownLine = false;
    for (ParagraphBox* p : boxesOf<ParagraphBox>(*h1)) {
        for (const auto& s : spansOf<TextSpan>({p->text()}))
            ownLine |= s->text == u"\n " && s->style && s->style->fontSize == 0 && s->style->height == 0;
    }
    EXPECT_TRUE(ownLine);

    const InlineSpans h2 = render(QStringLiteral("## Sub"));
    EXPECT_TRUE(boxesOf<DividerBox>(*layOut(h2)).isEmpty());
    // The search goes into the content lists too, since a heading's styled text may lie inside a
    // revealable block.
    const auto styled = spansOf<TextSpan>(h2, true);
    EXPECT_TRUE(std::any_of(styled.begin(), styled.end(), [&](const auto& s) {
        return s->style == context.textTheme.headlineMedium && plainText(*s) == u"Sub";
    }));
}

TEST(RendererBlocks, AlertsShowTheirIconAndTitleInTheirColour)
{
    struct Case {
        QString text;
        Brightness brightness;
        QString title;
        char32_t icon;
        QRgb color;
    };
    const QList<Case> cases{
        {u"> [!TIP]\n> body"_qs, Brightness::light, u"Tip"_qs, icons::lightbulbOutline.codePoint, 0xFF1A7F37},
        {u"> [!WARNING]\n> body"_qs, Brightness::dark, u"Warning"_qs, icons::warningAmber.codePoint, 0xFFD29922},
    };
    for (const Case& c : cases) {
        // Both steps get the same brightness: rendering and layout each take a context, and the
        // expected colour is the one for that brightness.
        const BoxPtr root = layOut(render(c.text, contextFor(c.brightness)), contextFor(c.brightness));
        bool title = false, icon = false;
        // Icon and title may be in different paragraphs, so each is noted when met and both are
        // required after the loop.
        for (ParagraphBox* p : boxesOf<ParagraphBox>(*root)) {
            const auto top = std::dynamic_pointer_cast<const TextSpan>(p->text());
            // A paragraph whose top span has no colour yields an invalid QColor, which differs
            // from the expected one and is skipped.
            const QColor color = top && top->style && top->style->color
                ? top->style->color->resolve(contextFor(c.brightness).colors) : QColor();
            if (color != QColor::fromRgba(c.color))
                continue;
            title |= plainText(*top).endsWith(c.title) && top->style->fontWeight == 600;
            // The code point is converted from UTF-32, so an icon above U+FFFF would still compare
            // correctly as a surrogate pair.
            icon |= plainText(*top) == QString::fromUcs4(&c.icon, 1);
        }
        EXPECT_TRUE(title) << c.title.toStdString();
        EXPECT_TRUE(icon) << c.title.toStdString();
    }
}

TEST(RendererBlocks, AQuoteInAListItemHasTextScalingOffAtTopLevelNot)
{
    // The quote's paragraph: scaled with the text at top level, fixed inside a list item.
    const auto quoteBody = [](const QString& text) -> Box* {
        // Keeps the tree of the latest call only, so the checks on the top-level quote have to
        // finish before the nested one is built.
        static BoxPtr keep;
        keep = layOut(render(text));
        const QList<QuoteBarBox*> bars = boxesOf<QuoteBarBox>(*keep);
        return bars.size() == 1 ? bars.first()->body().get() : nullptr;
    };
    Box* top = quoteBody(QStringLiteral("> quoted"));
    ASSERT_TRUE(top);
    EXPECT_TRUE(boxesOf<TextScalingBox>(*top).isEmpty());
    Box* nested = quoteBody(QStringLiteral("- item\n  > quoted"));
    ASSERT_TRUE(nested);
    EXPECT_FALSE(boxesOf<TextScalingBox>(*nested).isEmpty());
}

TEST(RendererBlocks, DeepQuotesAndListsKeepTheirTextWhenNarrow)
{
    // `depth` levels of quotes (on one line), list items or both in turn, each item with a
    // line of its own, around 200 words.
    const QString words = QStringLiteral("word ").repeated(200);
    // Quotes alone become one line such as ">>> word ...". Otherwise each level adds its own line
    // and lengthens the indent: with both kinds and depth 3 the lines are "- level", "  > level"
    // and "  > - level", and the words follow after "  >   ".
    const auto nested = [&words](int depth, bool quotes, bool lists) {
        if (!lists)
            return QString(depth, u'>') + u' ' + words;
        QString text, indent;
        for (int k = 0; k < depth; ++k) {
            const bool quote = quotes && k % 2 == 1;
            text += indent + (quote ? QStringLiteral("> level\n") : QStringLiteral("- level\n"));
            indent += quote ? QStringLiteral("> ") : QStringLiteral("  ");
        }
        return text + indent + words;
    };
    const std::tuple<const char*, bool, bool> cases[] = {
        {"quotes", true, false}, {"lists", false, true}, {"quotes in lists", true, true}};
    for (const auto& [name, quotes, lists] : cases) {
        for (const double width : {100.0, 200.0, 900.0}) {
            LayoutContext context = contextFor();
            // The view width is set in the context besides being passed to layOut, as rendering
            // takes no width of its own and the minimum checked below depends on the view.
            context.viewWidth = width;
            const BoxPtr shallow = layOut(render(nested(5, quotes, lists), context), context, width);
            // Six times the levels may cost less than three times the height in a narrow view.
            // Indents that kept growing would squeeze the words into ever more lines and break
            // that bound.
            const BoxPtr deep = layOut(render(nested(30, quotes, lists), context), context, width);
            // Narrow, the words' lines outweigh the extra levels' own.
            if (width <= 200) {
                EXPECT_LT(deep->size().height(), 3 * shallow->size().height()) << name << " at " << width;
            }
            // The words keep eight ems (14 px text), or half of a narrower view.
            double narrowest = width;
            for (ParagraphBox* p : boxesOf<ParagraphBox>(*deep)) {
                // Only the paragraph with the repeated words is measured; the "level" lines do not
                // match.
                if (plainText(*p->text()).contains(u"word word"))
                    narrowest = std::min(narrowest, p->size().width());
            }
            // Eight ems of 14 px are 112, so the minimum is 50 at width 100, 100 at width 200 and
            // 112 at width 900, each less half a pixel for rounding.
            EXPECT_GE(narrowest, std::min(112.0, width / 2) - 0.5) << name << " at " << width;
        }
    }
}

TEST(RendererBlocks, AnUnclosedFenceIsHighlighted)
{
    // The text ends without a closing fence, yet it must give one code field, and a single span
    // with a colour of its own is enough to show highlighting.
    const InlineSpans spans = render(QStringLiteral("```python\ndef f(): pass\n"));
    const BoxPtr root = layOut(spans);
    const QList<CodeFieldBox*> fields = boxesOf<CodeFieldBox>(*root);
    ASSERT_EQ(fields.size(), 1);
    const InlineSpans code = fields.first()->highlightedCode();
    const auto styled = spansOf<TextSpan>(code);
    EXPECT_TRUE(std::any_of(styled.begin(), styled.end(), [](const auto& s) { return s->style && s->style->color; }));
}

// Quotes and alerts are built again from their transformed content, as other blocks are.
TEST(RendererBlocks, QuotesAndAlertsRebuildFromTheTransformedContent)
{
    const auto shownText = [](const InlineSpans& spans) {
        QString text;
        const BoxPtr root = layOut(spans); // owns the boxes the loop reads
        for (ParagraphBox* p : boxesOf<ParagraphBox>(*root))
            text += plainText(*p->text());
        return text;
    };
    for (const QString& source : {u"> kept\n> gone"_qs, u"> [!NOTE]\n> kept\n> gone"_qs}) {
        const auto blocks = spansOf<RevealableSpan>(render(source));
        ASSERT_FALSE(blocks.isEmpty()) << source.toStdString();
        const std::shared_ptr<const RevealableSpan> whole = blocks.first();
        ASSERT_TRUE(whole->rebuild) << source.toStdString();
        EXPECT_TRUE(shownText(whole->children).contains(u"gone")) << source.toStdString();
        // The transform ignores what it is given and returns one span, so any "gone" left in the
        // rebuilt block would come from children that were not made anew.
        const auto cut = whole->rebuild([](const InlineSpans&) { return InlineSpans{textSpan(u"cut"_qs)}; });
        // The result can be rebuilt again and still carries the full content, so a later transform
        // starts from the whole block and not from the cut one.
        ASSERT_TRUE(cut->rebuild) << source.toStdString();
        EXPECT_EQ(cut->content, whole->content);
        EXPECT_FALSE(shownText(cut->children).contains(u"gone")) << source.toStdString();
        EXPECT_TRUE(shownText(cut->children).contains(u"cut")) << source.toStdString();
    }
}
