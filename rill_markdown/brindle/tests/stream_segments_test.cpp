/*
 * Checks how growing markdown is cut into segments at blank lines, and that the cutting can be
 * done piecemeal. splitStreamSegments cuts a whole text and serves as the reference;
 * MarkdownSegmentCache takes successive versions of a text and must give the same list while
 * reusing what has not changed. The cache keeps state between updates, so the order of the calls
 * within a test matters. The last test feeds very long inputs to the whole split.
 */
#include "rill_markdown/brindle/incremental.h"
#include "rill_markdown/brindle/stream_splitter.h"

#include <gtest/gtest.h>

using namespace rill;

namespace {

struct SegmentCase {
    const char* name;
    const char* text;
    QStringList segments;
};

} // namespace

TEST(StreamSegments, SplitsAtBlankLinesOutsideOpenConstructs)
{
    // Blank lines between segments are dropped, while those inside a held construct are kept
    // exactly. A fence holds even if it is never closed, but "\[" and its like hold only if the
    // closer turns up later, so the split has to look ahead. In the carriage return case
    // "b\r\r\nc" has a lone CR and then a CRLF, two breaks, which make the blank line that
    // separates the segments.
    const SegmentCase cases[] = {
        {"two lines, a blank, a third", "a\nb\n\nc", {"a\nb", "c"}},
        {"several blanks count as one", "a\n\n \n\t\n\nc", {"a", "c"}},
        {"heading then a line", "# T\ntext", {"# T\ntext"}},
        {"rule then a line", "---\ntext\n\nnext", {"---\ntext", "next"}},
        {"table then a line", "| a |\n|---|\n| 1 |\ntext", {"| a |\n|---|\n| 1 |\ntext"}},
        {"fence keeps its blanks", "```\na\n\nb\n```\n\nc", {"```\na\n\nb\n```", "c"}},
        {"tilde run does not close backticks", "```\n~~~\n\nx\n```", {"```\n~~~\n\nx\n```"}},
        {"a shorter run does not close", "````\n```\n\nx\n````\n\ny", {"````\n```\n\nx\n````", "y"}},
        {"other characters do not close", "```\n``` x\n\ny\n```", {"```\n``` x\n\ny\n```"}},
        {"a closer may have white space around", "```\nx\n  ```  \n\ny", {"```\nx\n  ```  ", "y"}},
        {"indented opener opens", "   ```\n\nx\n```", {"   ```\n\nx\n```"}},
        {"tab-indented opener opens", "\t\t~~~\n\nx\n~~~", {"\t\t~~~\n\nx\n~~~"}},
        {"opener behind a quote marker does not", "> ```\n\nx", {"> ```", "x"}},
        {"unclosed fence runs to the end", "```\na\n\n\nb\n", {"```\na\n\n\nb\n"}},
        {"lone \\[ holds to \\]", "\\[\na\n\nb \\]\n\nc", {"\\[\na\n\nb \\]", "c"}},
        {"\\[ with a formula start holds", "\\[ x +\n\ny\n\\]", {"\\[ x +\n\ny\n\\]"}},
        {"one-line \\[x\\] does not hold", "\\[x\\]\n\nc", {"\\[x\\]", "c"}},
        {"\\[ never closed does not hold", "\\[0, 1)\n\nc\n\nd", {"\\[0, 1)", "c", "d"}},
        {"\\[ after an item's marker holds", "- \\[ a\n\n\\]\n\nc", {"- \\[ a\n\n\\]", "c"}},
        {"\\[ after a number holds", "1. \\[ a\n\nb \\]\n\nc", {"1. \\[ a\n\nb \\]", "c"}},
        {"item's \\[ never closed does not hold", "- \\[0, 1)\n\nc", {"- \\[0, 1)", "c"}},
        {"comment holds to -->", "<!-- a\n\nb -->\n\nc", {"<!-- a\n\nb -->", "c"}},
        {"one-line comment does not hold", "<!-- a -->\n\nc", {"<!-- a -->", "c"}},
        {"item, blank, two-space line stay one", "- item\n\n  more\n\nnext", {"- item\n\n  more", "next"}},
        {"paragraph, blank, indented line split", "para\n\n  more", {"para", "  more"}},
        {"footnote with a four-space line stays", "[^1]: note\n\n    more", {"[^1]: note\n\n    more"}},
        {"trailing blanks never join an item", "- item\n\n\n", {"- item"}},
        {"CRLF and lone CR read as LF", "a\r\nb\r\r\nc\rd", {"a\nb", "c\nd"}},
        {"empty text", "", {}},
        {"blank text", " \n\t\n", {}},
    };
    // The name is printed on failure because the texts are hard to tell apart once escaped.
    for (const SegmentCase& c : cases)
        EXPECT_EQ(splitStreamSegments(QString::fromUtf8(c.text)), c.segments) << c.name;
}

TEST(StreamSegments, GrowthByExtensionKeepsEarlierSegmentsShared)
{
    MarkdownSegmentCache cache;
    const MarkdownSegments first = cache.update(QStringLiteral("one\n\ntwo"));
    ASSERT_EQ(*first, (QStringList{"one", "two"}));
    // The handles are compared, not the lists they point to, so an equal copy would fail.
    EXPECT_EQ(cache.update(QStringLiteral("one\n\ntwo")), first); // the same list object

    const MarkdownSegments grown = cache.update(QStringLiteral("one\n\ntwo more\n\nthree"));
    EXPECT_EQ(*grown, (QStringList{"one", "two more", "three"}));
    // Equal text is not enough here: the string must share its data with the earlier one, which
    // shows that a finished segment was not built again.
    EXPECT_TRUE(grown->at(0).isSharedWith(first->at(0)));
    EXPECT_EQ(*first, (QStringList{"one", "two"})); // the list handed out earlier is unchanged

    // Not an extension, or with a carriage return: split whole.
    const MarkdownSegments other = cache.update(QStringLiteral("zero\n\none"));
    EXPECT_EQ(*other, (QStringList{"zero", "one"}));
    const MarkdownSegments crlf = cache.update(QStringLiteral("zero\n\none\r\n\r\nx"));
    EXPECT_EQ(*crlf, (QStringList{"zero", "one", "x"}));
    // Both segments read "zero", yet they share no data, since a text with a carriage return is
    // split from the start.
    EXPECT_FALSE(crlf->at(0).isSharedWith(other->at(0)));
    // An empty text gives an empty list and not a null handle, so callers can dereference the
    // result.
    EXPECT_TRUE(cache.update(QString())->isEmpty());
}

// The last segment is not final while its fence is open. The first update ends in "```\nx"; the
// second adds a blank line inside the fence, then the closer and a new paragraph. Only the last
// segment may change, and it yields two: the whole fence and "b".
TEST(StreamSegments, GrowthInsideAnOpenFenceSplitsTheLastSegmentAgain)
{
    MarkdownSegmentCache cache;
    cache.update(QStringLiteral("a\n\n```\nx"));
    EXPECT_EQ(*cache.update(QStringLiteral("a\n\n```\nx\n\ny\n```\n\nb")), (QStringList{"a", "```\nx\n\ny\n```", "b"}));
}

// Text that grows a character at a time is cut as the whole text is at every step, also
// where a "\]" arriving later opens a formula at a "\[" before it.
TEST(StreamSegments, GrowthAgreesWithTheWholeSplitAtEveryStep)
{
    const char* texts[] = {
        "\\[ a\n\nb\n\n\\]\n\nc",
        "p\n\\[ a\n\nb \\] tail\n\nnext",
        "\\[0, 1)\n\none\n\n\\[ x\n\ny \\]\n\nz",
        "- item\n\n  more\n\n```\nx\n\n```\n\n<!-- c\n\n-->\n\nend",
        "- \\[ a\n\nb\n\n\\]\n\nc",
    };
    for (const char* utf8 : texts) {
        const QString text = QString::fromUtf8(utf8);
        MarkdownSegmentCache cache;
        // One cache lives through all prefixes of a text, so an error carried over from an earlier
        // step shows up later. The prefixes also end in the middle of markers, such as a backslash
        // without its bracket.
        for (qsizetype n = 1; n <= text.size(); ++n) {
            const QString prefix = text.left(n);
            ASSERT_EQ(*cache.update(prefix), splitStreamSegments(prefix)) << prefix.toStdString();
        }
    }
}

// Long runs of blank lines and long items of many paragraphs: each line is looked at a
// bounded number of times, not once per blank line after it.
TEST(StreamSegments, HostileTextsStayLinear)
{
    // The first line feed ends the item's line and the other 399,999 are blank lines. The indented
    // "more" after them still belongs to the item, which leaves two segments.
    const QString blanks = QStringLiteral("- item") + QString(400'000, u'\n') + QStringLiteral("  more\n\nnext");
    EXPECT_EQ(splitStreamSegments(blanks).size(), 2);
    const QString paragraphs = QStringLiteral("- item\n") + QStringLiteral("\n  more\n").repeated(200'000) + QStringLiteral("\nnext");
    const QStringList items = splitStreamSegments(paragraphs);
    // Fatal, because the next line indexes the second segment.
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[1], QStringLiteral("next"));
    QString stairs;
    // Item i is indented by i spaces, so the lines after the first start with a space and continue
    // the first item. The final " y" does so with a single space, and the whole text stays one
    // segment.
    for (int i = 0; i < 3'000; ++i)
        stairs += QString(i, u' ') + QStringLiteral("- x\n\n");
    EXPECT_EQ(splitStreamSegments(stairs + QStringLiteral(" y")).size(), 1);
}
