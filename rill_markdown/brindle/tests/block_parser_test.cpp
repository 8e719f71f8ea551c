/*
 * Parses markdown texts and compares the printed tree with an expected string, with the small
 * cases grouped by kind of block and run through `expectTrees`. Later tests hold the `MdDocument`
 * itself to check depth, sharing and lifetime: nodes and child lists must stay readable after the
 * input, the document or a shared arena is gone, even when the document is freed on another
 * thread. Trees that must reach the depth cap are parsed on a thread with a chosen stack size,
 * because a small stack stops the nesting earlier. The last test feeds very large inputs, where a
 * search repeated for each line would take far too long.
 */
#include "parse_helpers.h"

#include "rill_markdown/brindle/ast.h"
#include "rill_markdown/brindle/node_arena.h"
#include "rill_markdown/brindle/stream_splitter.h"
#include "testing/base/small_stack.h"

#include <optional>
#include <thread>

using namespace rill;

TEST(BlockParser, FencesCommentsAndDefinitions)
{
    // A fence may stand eight spaces in, and the code keeps its own two spaces. Without a closing
    // fence the block runs over the blank line to the end and says closed=false. A definition
    // leaves no node, but only where it does not continue a paragraph: after "para" the same line
    // is plain text.
    expectTrees({
        {"        ```py\n  a\n   ```", "code_block info=\"py\" closed=true \"  a\"\n"},
        {"```\nx\n\ny", "code_block info=\"\" closed=false \"x\\n\\ny\"\n"},
        {"<!-- hidden -->\nshown", "paragraph\n  text \"shown\"\n"},
        {"<!-- c --> after", "paragraph\n  text \" after\"\n"},
        {"<!-- never closed\nhidden", ""},
        {"[a]: /u\ntext", "paragraph\n  text \"text\"\n"},
        {"para\n[a]: /u", "paragraph\n  text \"para\\n[a]: /u\"\n"},
        {"", ""},
        {"\n  \n\n", ""},
    });
}

TEST(BlockParser, DisplayFormulas)
{
    // What follows the "\]" on its line is parsed like a line of its own, so "# Title" becomes a
    // heading there. An opener at a line start ends a running paragraph, and a second "\[" right
    // after the first is not part of the formula: "\[\[x\]" holds just "x". Inside a list item
    // both the formula and its tail stay in the item.
    expectTrees({
        {"\\[\na\n\nb\n\\]", "block_latex \"a\\n\\nb\"\n"},
        {"\\[x\\] and so on", "block_latex \"x\"\nparagraph\n  text \"and so on\"\n"},
        {"\\[\nx\n\\] # Title", "block_latex \"x\"\nheading level=1\n  text \"Title\"\n"},
        {"\\[\\[x\\]", "block_latex \"x\"\n"},
        {"- \\[\n  x\n  \\] tail", "unordered_list\n  list_item number=none\n    block_latex \"x\"\n    paragraph\n      text \"tail\"\n"},
        {"para\n\\[ a\n\nb\n\nc \\] tail",
         "paragraph\n  text \"para\"\nblock_latex \"a\\n\\nb\\n\\nc\"\nparagraph\n  text \"tail\"\n"},
        {"para\n\\[ x \\]", "paragraph\n  text \"para\"\nblock_latex \"x\"\n"},
    });
}

// The closer has to be in the same block: a "\]" below the quote does not close the "\[" inside
// it, and it keeps its backslash as text. In "\\[x" the first backslash escapes the second, so the
// bracket is an ordinary one. Text after an escaped bracket is still parsed, which is why the
// links in the last case survive.
TEST(BlockParser, UnclosedDisplayFormulasAreText)
{
    // A "\[" with no "\]" after it in its block is the escaped bracket of the text it starts.
    expectTrees({
        {"\\[0, 1) is a half-open range.\n\n# Heading\n\nMore text.",
         "paragraph\n  text \"[0, 1) is a half-open range.\"\nheading level=1\n  text \"Heading\"\nparagraph\n  text \"More text.\"\n"},
        {"\\[\nnever closed\n\nmore", "paragraph\n  text \"[\\nnever closed\"\nparagraph\n  text \"more\"\n"},
        {"text\n\\[ x", "paragraph\n  text \"text\\n[ x\"\n"},
        {"- \\[0, 1) range\n- b", "unordered_list\n  list_item number=none\n    text \"[0, 1) range\"\n  list_item number=none\n    text \"b\"\n"},
        {"> \\[0, 1)\n> more", "block_quote\n  paragraph\n    text \"[0, 1)\\nmore\"\n"},
        {"> \\[ a\n\n\\]", "block_quote\n  paragraph\n    text \"[ a\"\nparagraph\n  text \"\\\\]\"\n"},
        {"\\[a | b\n--|--", "table aligns=[none,none]\n  row\n    cell\n      text \"[a\"\n    cell\n      text \"b\"\n"},
        {"\\\\[x\n\nnext", "paragraph\n  text \"\\\\[x\"\nparagraph\n  text \"next\"\n"},
        {"* \\[[`ab12`](https://h/ab12)] - fix\n* \\[[`cd34`](https://h/cd34)] - add\n\n## Next",
         "unordered_list\n  list_item number=none\n    text \"[\"\n    link url=\"https://h/ab12\"\n      inline_code \"ab12\"\n"
         "    text \"] - fix\"\n  list_item number=none\n    text \"[\"\n    link url=\"https://h/cd34\"\n      inline_code \"cd34\"\n"
         "    text \"] - add\"\nheading level=2\n  text \"Next\"\n"},
    });
}

TEST(BlockParser, HeadingsBreaksAndParagraphs)
{
    // A single "=" is enough to make the paragraph above it a heading. Lists and checkboxes end a
    // paragraph without a blank line between, and an ordered list may do so with any number shown
    // here, even 7.
    expectTrees({
        {"para\n---", "heading level=2\n  text \"para\"\n"},
        {"para\n=", "heading level=1\n  text \"para\"\n"},
        {"a\n- b", "paragraph\n  text \"a\"\nunordered_list\n  list_item number=none\n    text \"b\"\n"},
        {"a\n7. b", "paragraph\n  text \"a\"\nordered_list start=7\n  list_item number=7\n    text \"b\"\n"},
        {"a\n  b", "paragraph\n  text \"a\\nb\"\n"},
        {"a\n[x] b", "paragraph\n  text \"a\"\ncheckbox is_checked=true\n  text \"b\"\n"},
        {"---\n***", "horizontal_rule\nhorizontal_rule\n"},
    });
    // The two rules are written with different characters, and still their entries must compare
    // equal.
    const auto doc = parseDocument(QStringLiteral("---\n\n___"), MarkdownDefinitions());
    ASSERT_EQ(doc.blocks.size(), 2);
    EXPECT_EQ(doc.blocks[0], doc.blocks[1]);
}

TEST(BlockParser, Tables)
{
    // The pipe in the second line makes the difference: "--|--" gives a table, "----" a heading.
    // Rows keep their own cell count, so one header cell, three alignments and a row of two cells
    // can stand together. A "|" inside a code span or after a backslash splits nothing, and a
    // table line such as "> q | r" opens no quote. A table cannot interrupt a paragraph, as the
    // last case shows.
    expectTrees({
        {"a | b\n--|--", "table aligns=[none,none]\n  row\n    cell\n      text \"a\"\n    cell\n      text \"b\"\n"},
        {"a | b\n----", "heading level=2\n  text \"a | b\"\n"},
        {"|a|\n|:-|-:|:-:|\n> q | r",
         "table aligns=[left,right,center]\n  row\n    cell\n      text \"a\"\n  row\n    cell\n      text \"> q\"\n    cell\n      text \"r\"\n"},
        {"|a|\n|-|\n|`x|y` \\| z|", "table aligns=[none]\n  row\n    cell\n      text \"a\"\n  row\n    cell\n      inline_code \"x|y\"\n      text \" | z\"\n"},
        {"p\n|a|\n|-|", "paragraph\n  text \"p\\n|a|\\n|-|\"\n"},
    });
}

TEST(BlockParser, ListsAndBoxes)
{
    // Items keep the numbers they were written with, here 3, 7 and 9, and "." and ")" may mix in
    // one list, as may "-" and "+". Going from bullets to numbers starts a new list. One space of
    // indentation keeps " text" in the item, none ends the list. The first text of an item is held
    // directly as inlines, a later one in a paragraph.
    expectTrees({
        {"3. a\n7. b\n9) c", "ordered_list start=3\n  list_item number=3\n    text \"a\"\n  list_item number=7\n    text \"b\"\n  list_item number=9\n    text \"c\"\n"},
        {"- a\n text", "unordered_list\n  list_item number=none\n    text \"a\"\n    paragraph\n      text \"text\"\n"},
        {"- a\ntext", "unordered_list\n  list_item number=none\n    text \"a\"\nparagraph\n  text \"text\"\n"},
        {"- [x] done\n\n+ ( ) r", "unordered_list\n  list_item number=none\n    checkbox is_checked=true\n      text \"done\"\n  list_item number=none\n    radio is_selected=false\n      text \"r\"\n"},
        {"- a\n1. b", "unordered_list\n  list_item number=none\n    text \"a\"\nordered_list start=1\n  list_item number=1\n    text \"b\"\n"},
        {"- a\n  - b", "unordered_list\n  list_item number=none\n    text \"a\"\n    unordered_list\n      list_item number=none\n        text \"b\"\n"},
        {"(x) pick", "radio is_selected=true\n  text \"pick\"\n"},
        // A blank continuation line is no view into the text: the code is joined anew.
        {"- \n ```\n\n s", "unordered_list\n  list_item number=none\n    code_block info=\"\" closed=false \"\\ns\"\n"},
    });
}

TEST(BlockParser, QuotesAlertsAndFootnotes)
{
    // A quote whose first line is just a known marker prints its content twice: the children with
    // the marker line, then the alert without it. Words after the marker or an unknown type leave
    // a plain quote. A list line without ">" still joins the quote above, while "---" ends it.
    // Footnotes separated by a blank line share one block.
    expectTrees({
        {"> [!note]\n> body", "block_quote\n  paragraph\n    text \"[!note]\\nbody\"\n  alert type=note\n    paragraph\n      text \"body\"\n"},
        {"> [!NOTE] more\n> body", "block_quote\n  paragraph\n    text \"[!NOTE] more\\nbody\"\n"},
        {"> [!INFO]", "block_quote\n  paragraph\n    text \"[!INFO]\"\n"},
        {"> a\n- b", "block_quote\n  paragraph\n    text \"a\"\n  unordered_list\n    list_item number=none\n      text \"b\"\n"},
        {"> a\n---", "block_quote\n  paragraph\n    text \"a\"\nhorizontal_rule\n"},
        {"> > a", "block_quote\n  block_quote\n    paragraph\n      text \"a\"\n"},
        {"[^a]: one\n\n[^b]: two", "footnote_definitions\n  footnote number=1\n    paragraph\n      text \"one\"\n  footnote number=2\n    paragraph\n      text \"two\"\n"},
        {"[^a]: one\n- item", "footnote_definitions\n  footnote number=1\n    paragraph\n      text \"one\"\nunordered_list\n  list_item number=none\n    text \"item\"\n"},
    });
    // Spaces around the marker are ignored, words after it are not.
    EXPECT_EQ(alertTypeFromMarker(QStringLiteral("  [!WARNING]  ")), MarkdownAlertType::warning);
    EXPECT_FALSE(alertTypeFromMarker(QStringLiteral("[!WARNING] words")));
    EXPECT_EQ(toString(MarkdownAlertType::tip), u"MarkdownAlertType.tip");
    EXPECT_EQ(toString(MdAlign::center), u"MdAlign.center");
}

namespace {
// Follows only the first block of each level, which is enough for a text that opens with all its
// quote markers.
int quoteDepth(const MdNodes& blocks)
{
    int depth = 0;
    const MdNodes* level = &blocks;
    while (!level->isEmpty() && level->front()->kind == MdNodeKind::blockQuote) {
        ++depth;
        level = &as<MdBlockQuote>(*level->front()).children;
    }
    return depth;
}
} // namespace

TEST(BlockParser, NestingStopsAtTheDepthCapAsText)
{
    // On a stack that holds the cap (on a smaller one the stack guard stops the nesting
    // sooner); what is past the cap is the innermost paragraph's text.
    const QString deep = QStringLiteral("> ").repeated(100) + u'x';
    // Declared outside the lambda so that the tree outlives the thread that builds it.
    std::optional<MdDocument> doc;
    ASSERT_TRUE(testing_support::runOnThread([&] { doc = parseDocument(deep, MarkdownDefinitions()); },
                                             testing_support::kOneMegabyteStack));
    // This has to stop the test when it fails, because the loop below takes the front of each
    // level without checking.
    ASSERT_EQ(quoteDepth(doc->blocks), kMaxBlockDepth);
    const MdNodes* level = &doc->blocks;
    for (int i = 0; i < kMaxBlockDepth; ++i)
        level = &as<MdBlockQuote>(*level->front()).children;
    ASSERT_FALSE(level->isEmpty());
    ASSERT_EQ(level->front()->kind, MdNodeKind::paragraph);
    const auto& text = as<MdText>(*as<MdParagraph>(*level->front()).children.front());
    // Of the 100 markers the first `kMaxBlockDepth` became quotes; the others must still be there
    // as written, in front of the "x".
    EXPECT_EQ(text.text, QStringLiteral("> ").repeated(100 - kMaxBlockDepth) + u'x');
    // Frees the tree on a thread with the same stack size. `level` and `text` point into it and
    // must not be used after this.
    ASSERT_TRUE(testing_support::runOnThread([&] { doc.reset(); }, testing_support::kOneMegabyteStack));
}

TEST(BlockParser, NestedAlertsShareTheirParse)
{
    // Line d has d markers, so each quote starts with "[!TIP]" and the next quote is its body.
    // Parsing that body once for the children and again for the alert would double the work at
    // each of the 29 nestings: 2 to the power 29, about 537 million parses of the innermost quote.
    QString text;
    for (int d = 1; d <= 30; ++d)
        text += QStringLiteral("> ").repeated(d) + QStringLiteral("[!TIP]\n");
    const MdDocument doc = parseDocument(text, MarkdownDefinitions());
    const auto& outer = as<MdBlockQuote>(*doc.blocks.front());
    ASSERT_TRUE(outer.alert);
    // The quote nested in the children and the one in the alert view are one parse.
    const auto& inChildren = as<MdBlockQuote>(*outer.children.back());
    // The marker paragraph comes first in the children and is absent from the alert, so the same
    // nested quote is the last child there and the first one here.
    const auto& inAlert = as<MdBlockQuote>(*outer.alert->children.front());
    EXPECT_EQ(inChildren.children.front(), inAlert.children.front());
    EXPECT_EQ(outer.alert->type, MarkdownAlertType::tip);
}

TEST(BlockParser, TextsOutliveTheInputAndOwnRawData)
{
    // Node texts share the input's characters; they must stay valid once it is gone, and
    // an input that does not own its characters must be copied, not shared.
    std::u16string raw = u"para *em* and `code`\n\n| a | b |\n|---|---|\n| c | d |\n\n```\nfenced\n```\n";
    // This string owns a copy of `raw` and is destroyed at the end of the statement. The one below
    // is only a view of `raw`, so its document must have taken a copy to survive the fill.
    MdDocument fromTemporary = parseDocument(QString(reinterpret_cast<const QChar*>(raw.data()), raw.size()), {});
    MdDocument fromRaw = parseDocument(QString::fromRawData(reinterpret_cast<const QChar*>(raw.data()), raw.size()), {});
    const std::string expected = treeText(fromTemporary).toStdString();
    // Comes after the expected text is taken: a node that still pointed into `raw` would now print
    // "#" characters.
    std::fill(raw.begin(), raw.end(), u'#');
    EXPECT_EQ(treeText(fromRaw).toStdString(), expected);
    const auto& text = as<MdText>(*childrenOf(*fromTemporary.blocks.front()).front());
    QString appended = text.text;
    appended += u'!'; // a shared text changes only its own copy
    EXPECT_EQ(text.text, u"para ");
    EXPECT_EQ(appended, u"para !");
    EXPECT_EQ(treeText(fromTemporary).toStdString(), expected);
}

TEST(BlockParser, ANodeKeepsItsArenaAfterTheDocumentIsFreedElsewhere)
{
    auto document = std::make_unique<MdDocument>(parseDocument(QStringLiteral("- a **b** c\n").repeated(3000), {}));
    // An item's children are the text "a ", the bold node and the text " c", so index 1 is the
    // bold one.
    const MdNodePtr item = as<MdUnorderedList>(*document->blocks.front()).items.back().children.at(1);
    // The join makes sure the document is gone before the checks below; from then on `item` alone
    // has to keep its node and the text inside it valid.
    std::thread([&document] { document.reset(); }).join();
    ASSERT_EQ(item->kind, MdNodeKind::bold);
    EXPECT_EQ(as<MdText>(*childrenOf(*item).front()).text, u"b");
}

TEST(BlockParser, ParsesInASharedArenaFillOnePageAndOutliveIt)
{
    std::vector<MdDocument> documents;
    {
        // The braces matter: parses made while this object lives share one arena, and the
        // documents must keep that arena alive after the closing brace.
        const SharedNodeArena shared;
        for (int i = 0; i < 200; ++i)
            documents.push_back(parseDocument(QStringLiteral("Paragraph %1 is *short*.\n").arg(i), {}));
    }
    // The arena is found from a node pointer alone and is only compared here. Finding the same one
    // for the first and the last of the 200 documents shows that the parses shared it.
    const NodeArena* arena = NodeArena::of(documents.front().blocks.front().get());
    EXPECT_EQ(NodeArena::of(documents.back().blocks.front().get()), arena);
    const MdDocument alone = parseDocument(QStringLiteral("alone"), {}); // after it closed: an arena of its own
    EXPECT_NE(NodeArena::of(alone.blocks.front().get()), arena);
    // Freed out of order, on another thread: the last one frees the arena.
    const MdNodePtr kept = childrenOf(*documents[100].blocks.front()).at(1);
    // `kept` is the italic node of document 100, between "Paragraph 100 is " and ".". Once the
    // vector is cleared it is the last holder left.
    std::thread([&documents] { documents.clear(); }).join();
    ASSERT_EQ(kept->kind, MdNodeKind::italic);
    EXPECT_EQ(as<MdText>(*childrenOf(*kept).front()).text, u"short");
}

TEST(BlockParser, ChildListsMovedOrCopiedOutOfTheDocumentStayValid)
{
    auto document = std::make_unique<MdDocument>(parseDocument(QStringLiteral("- a **b** c\n").repeated(3000), {}));
    MdNodes blocks = std::move(document->blocks); // still held in the parse's arena
    const MdArray<MdListItem> items = as<MdUnorderedList>(*blocks.front()).items; // a copy of its own
    EXPECT_TRUE(document->blocks.isEmpty());
    std::thread([&document] { document.reset(); }).join();
    ASSERT_EQ(blocks.size(), 1);
    // Drops the list node that `items` was copied from. The copy must still give all 3,000 items,
    // along with the nodes inside them.
    blocks = {};
    ASSERT_EQ(items.size(), 3000);
    EXPECT_EQ(as<MdText>(*childrenOf(*items.back().children.at(1)).front()).text, u"b");
    EXPECT_EQ(as<MdText>(*items.front().children.back()).text, u" c");
}

TEST(BlockParser, HostileBlocksStayBounded)
{
    // A list 2,000 levels deep (4 MB of indentation) nests to the depth cap; the deeper
    // items stay in the innermost one.
    // On a stack that holds the cap (on a smaller one the stack guard stops the nesting sooner).
    QString deep;
    // Level d is indented by 2 * d spaces, which adds up to 2,000 * 1,999 = 3,998,000 spaces, the
    // 4 MB named above.
    for (int d = 0; d < 2000; ++d)
        deep += QString(2 * d, u' ') + QStringLiteral("- item\n");
    int depth = 0;
    ASSERT_TRUE(testing_support::runOnThread([&] {
        const MdDocument doc = parseDocument(deep, MarkdownDefinitions());
        // Goes down through the last child of the last item, because an item holds its own text
        // first and the nested list after it.
        for (const MdNodes* level = &doc.blocks; !level->isEmpty() && level->back()->kind == MdNodeKind::unorderedList;
             ++depth)
            level = &as<MdUnorderedList>(*level->back()).items.back().children;
    }, testing_support::kOneMegabyteStack));
    EXPECT_EQ(depth, kMaxBlockDepth);

    // Literal searches that meet their first character everywhere without a match: an
    // unclosed comment swallows the rest, a display formula closed at the end takes it.
    const QString dashes(2'000'000, u'-');
    EXPECT_EQ(tree(QStringLiteral("<!-- ") + dashes + QStringLiteral("\nnext")), "");
    const QString slashes(2'000'000, u'\\');
    const MdDocument formula = parseDocument(QStringLiteral("\\[ ") + slashes + QStringLiteral("\nnext\\]"), {});
    ASSERT_EQ(formula.blocks.size(), 1);
    // The formula keeps the backslashes as they were written; only the space after the opener is
    // gone.
    EXPECT_EQ(as<MdBlockLatex>(*formula.blocks.front()).tex, slashes + QStringLiteral("\nnext"));

    // Unclosed "\[" lines: each asks once whether a "\]" follows, not by a search of the rest.
    const QString opens = QStringLiteral("\\[0, 1) range\n").repeated(100'000);
    // With no blank line between them the 100,000 lines form one paragraph. In the next check a
    // blank line follows each, and each becomes a block of its own.
    EXPECT_EQ(parseDocument(opens, {}).blocks.size(), 1);
    EXPECT_EQ(parseDocument(QStringLiteral("\\[x\n\n").repeated(100'000), {}).blocks.size(), 100'000);
    const MdDocument items = parseDocument(QStringLiteral("* \\[[`ab`](u)] - x\n").repeated(100'000), {});
    ASSERT_EQ(items.blocks.size(), 1);
    EXPECT_EQ(as<MdUnorderedList>(*items.blocks.front()).items.size(), 100'000);
    // The splitter and the collection of definitions deal with "\[" as well, so they get the same
    // kind of text. `opens` ends with a line end, so the "\n" added below makes a blank line,
    // without which "[a]: /u" would only continue the paragraph.
    EXPECT_EQ(splitStreamSegments(QStringLiteral("\\[x\n\n").repeated(100'000)).size(), 100'000);
    EXPECT_TRUE(MarkdownDefinitions::collect(opens + QStringLiteral("\n[a]: /u")).link(QStringLiteral("a")));

    // A "\r" at the end of a long text: one restart of the split, not one per line.
    const QString lines = QStringLiteral("a\n").repeated(500'000) + u'\r';
    // The "\r" counts as one more line end and adds nothing to the tree, so both print to the same
    // length.
    EXPECT_EQ(tree(lines).size(), tree(QStringLiteral("a\n").repeated(500'000)).size());
}
