/*
 * Checks the parsing of text inside blocks: emphasis, code spans, formulas, links, images and
 * references. The texts go through the whole document parser, so expected trees show the block
 * around the inlines, and a case can bring the definitions its references need. The last two tests
 * leave the small cases behind: one nests links and emphasis past the depth cap, the other parses
 * ten million delimiters that open nothing.
 */
#include "parse_helpers.h"

#include "rill_markdown/brindle/inline_parser.h"
#include "testing/base/small_stack.h"

TEST(InlineParser, Emphasis)
{
    // A closer must fit its opener: "**a***" leaves a star after the bold, "***a**" one before it,
    // and "*a**" stays text. A star followed by a space cannot open and one preceded by a space
    // cannot close. Underscores within a word or an address do nothing, and a single "~" is text.
    // Code spans win over emphasis, as in "*`*`*".
    expectTrees({
        {"snake_case_name", "paragraph\n  text \"snake_case_name\"\n"},
        {"_word_ x", "paragraph\n  italic\n    text \"word\"\n  text \" x\"\n"},
        {"http://e.com/_a_", "paragraph\n  text \"http://e.com/_a_\"\n"},
        {"***a***", "paragraph\n  bold\n    italic\n      text \"a\"\n"},
        {"**a***", "paragraph\n  bold\n    text \"a\"\n  text \"*\"\n"},
        {"***a**", "paragraph\n  text \"*\"\n  bold\n    text \"a\"\n"},
        {"*a**", "paragraph\n  text \"*a**\"\n"},
        {"x * a*", "paragraph\n  text \"x * a*\"\n"},
        {"*a *", "paragraph\n  text \"*a *\"\n"},
        {"~~a~~ ~a~", "paragraph\n  strike\n    text \"a\"\n  text \" ~a~\"\n"},
        {"x ~~~~", "paragraph\n  text \"x \"\n  strike\n"},
        {"<u>a</u>", "paragraph\n  underline\n    text \"a\"\n"},
        {"*`*`*", "paragraph\n  italic\n    inline_code \"*\"\n"},
    });
}

TEST(InlineParser, EscapesCodeFormulasAndComments)
{
    // A backslash disappears before punctuation and before a line end but stays before "a". A
    // comment leaves no node, so the texts around it join to "ab". In a code span one space at
    // each end is dropped. The last case keeps "&amp;" as written inside a bare address and
    // decodes it outside.
    expectTrees({
        {"\\* \\_ \\# \\| \\a", "paragraph\n  text \"* _ # | \\\\a\"\n"},
        {"a\\\nb", "paragraph\n  text \"a\\nb\"\n"},
        {"\\( x^2 \\)", "paragraph\n  inline_latex \"x^2\"\n"},
        {"see \\[ y \\] here", "paragraph\n  text \"see \"\n  block_latex \"y\"\n  text \" here\"\n"},
        {"a<!-- c -->b", "paragraph\n  text \"ab\"\n"},
        {"`` a`b ``", "paragraph\n  inline_code \"a`b\"\n"},
        {"x ```a", "paragraph\n  text \"x ```a\"\n"},
        // A span closes at the first later run of its own length, whatever runs stand between.
        {"``a`b```c``", "paragraph\n  inline_code \"a`b```c\"\n"},
        {"```a``b`c``", "paragraph\n  text \"```a\"\n  inline_code \"b`c\"\n"},
        {"` `` `", "paragraph\n  inline_code \"``\"\n"},
        {"`a ``b", "paragraph\n  text \"`a ``b\"\n"},
        {"*a `*` b*", "paragraph\n  italic\n    text \"a \"\n    inline_code \"*\"\n    text \" b\"\n"},
        {"x \\[x", "paragraph\n  text \"x [x\"\n"},
        {"<b>x</b>", "paragraph\n  text \"<b>x</b>\"\n"},
        {"www.a.com/?a&amp;b &amp;", "paragraph\n  text \"www.a.com/?a&amp;b &\"\n"},
    });
}

TEST(InlineParser, LinksImagesAndReferences)
{
    // A number in brackets becomes a source tag, with or without a definition. "[x][nope]" does
    // not fall back on "[x]", although that label is defined. An image takes its size from the alt
    // text only when that text is nothing but a size with a small "x"; either side may be missing.
    // The alt text itself stays as written, stars included.
    expectTrees({
        {"[a](two words)", "paragraph\n  link url=\"two words\"\n    text \"a\"\n"},
        {"[a](/u \"title\")", "paragraph\n  link url=\"/u\"\n    text \"a\"\n"},
        {"[a [b](/in)](/out)", "paragraph\n  link url=\"/out\"\n    text \"a \"\n    link url=\"/in\"\n      text \"b\"\n"},
        {"[1]\n\n[1]: /src", "paragraph\n  source_tag label=\"1\" url=\"/src\"\n"},
        {"[12]", "paragraph\n  source_tag label=\"12\" url=none\n"},
        {"[x][Y]\n\n[y]: /y", "paragraph\n  link url=\"/y\"\n    text \"x\"\n"},
        {"[x][]\n\n[x]: /x", "paragraph\n  link url=\"/x\"\n    text \"x\"\n"},
        {"[x][nope]\n\n[x]: /x", "paragraph\n  text \"[x][nope]\"\n"},
        {"[^A]\n\n[^a]: n", "paragraph\n  footnote_ref number=1\nfootnote_definitions\n  footnote number=1\n    paragraph\n      text \"n\"\n"},
        {"[^none]", "paragraph\n  text \"[^none]\"\n"},
        {"![300x200](/i.png)", "paragraph\n  image url=\"/i.png\" alt=\"300x200\" width=300 height=200\n"},
        {"![a 300x200](/i.png)", "paragraph\n  image url=\"/i.png\" alt=\"a 300x200\" width=none height=none\n"},
        {"![x50](/i) ![50x](/i) ![50X5](/i)",
         "paragraph\n  image url=\"/i\" alt=\"x50\" width=none height=50\n  text \" \"\n"
         "  image url=\"/i\" alt=\"50x\" width=50 height=none\n  text \" \"\n"
         "  image url=\"/i\" alt=\"50X5\" width=none height=none\n"},
        {"![*a*][r]\n\n[r]: /r", "paragraph\n  image url=\"/r\" alt=\"*a*\" width=none height=none\n"},
        {"!x [a]", "paragraph\n  text \"!x [a]\"\n"},
    });
}

TEST(InlineParser, NestingStopsAtTheDepthCap)
{
    // 70 nested links: 64 levels become links, the innermost stay text. The levels share
    // one scan of the brackets, so 100,000 of them are as cheap to parse. On a stack that
    // holds the cap (on a smaller one the stack guard stops the nesting sooner).
    for (int levels : {70, 100000}) {
        QString text;
        for (int i = 0; i < levels; ++i)
            text += u'[';
        text += u'x';
        for (int i = 0; i < levels; ++i)
            text += QStringLiteral("](u)");
        QString printed;
        // Parsing and printing both happen on the thread; only the finished string comes back.
        ASSERT_TRUE(testing_support::runOnThread([&] { printed = QString::fromStdString(tree(text)); },
                                                 testing_support::kOneMegabyteStack));
        EXPECT_EQ(printed.count(QStringLiteral("link url")), rill::kMaxInlineDepth) << levels;
        // With 70 levels this is 70 - 64 = 6: six "[" before the "x" and six "](u)" after it stay
        // as text in the innermost link.
        const int left = levels - rill::kMaxInlineDepth;
        EXPECT_TRUE(printed.contains(QStringLiteral("text \"") + QString(left, u'[') + u'x'
                                     + QStringLiteral("](u)").repeated(left) + u'"'))
            << levels;
    }

    QString stars;
    for (int i = 0; i < 200; ++i)
        stars += QStringLiteral("**a ");
    stars += u'b';
    for (int i = 0; i < 200; ++i)
        stars += QStringLiteral("** ");
    // Just an upper bound, so it holds however many of the 200 runs find a partner.
    EXPECT_LE(QString::fromStdString(tree(stars)).count(QStringLiteral("bold")), rill::kMaxInlineDepth);
}

TEST(InlineParser, LongDelimiterRunsStayOneTextInLinearWork)
{
    // 10 MB of delimiters that open nothing: a start inside a run is not counted again, so
    // each stays one text node (a quadratic parse would not end within the test's time).
    const QString stars(10'000'000, u'*');
    const QString lows(10'000'000, u'_');
    // The "x" in front keeps the first two texts paragraphs; the stars alone are a horizontal
    // rule, as the last check shows. The third text has 3,333,333 separate openers, none of which
    // finds a closer.
    for (const QString& text : {u'x' + stars, u'x' + lows + QStringLiteral(" y"),
                                QStringLiteral("*a ").repeated(3'333'333)}) {
        const rill::MdDocument doc = rill::parseDocument(text, {});
        ASSERT_EQ(doc.blocks.size(), 1);
        const rill::MdNodes& inlines = rill::childrenOf(*doc.blocks.front());
        // Delimiters that open nothing must merge with the text around them into one node.
        ASSERT_EQ(inlines.size(), 1);
        EXPECT_EQ(rill::as<rill::MdText>(*inlines.front()).text, text);
    }
    EXPECT_EQ(tree(stars), "horizontal_rule\n");
}
