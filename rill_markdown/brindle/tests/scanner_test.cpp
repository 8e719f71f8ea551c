/*
 * Pins down the line and character rules of the scanner with small literal inputs. The block
 * checks take a line, or the lines seen so far, and answer with an optional result or a flag; the
 * inline checks take a text and an index in UTF-16 units. Many cases sit in pairs, one just inside
 * a rule and one just outside it, so a changed limit fails here by name.
 */
#include "rill_markdown/brindle/scanner.h"

#include <gtest/gtest.h>

using namespace rill;

TEST(Scanner, IndentationCountsATabAsFour)
{
    // This check does not go by width: one tab passes although it measures 4, while four spaces
    // are refused.
    EXPECT_TRUE(startsAfterIndent(u"\t[x]"));
    EXPECT_FALSE(startsAfterIndent(u"    [x]"));
    EXPECT_EQ(indentWidth(u"\tx"), 4);
    // A tab adds a flat four and does not advance to the next tab stop: 2 + 4 = 6.
    EXPECT_EQ(indentWidth(u"  \tx"), 6);
    // A tab is removed whole even when only 2 of its 4 columns are asked for; no spaces are put
    // back.
    EXPECT_EQ(stripIndent(u"\tab", 2), u"ab");
    EXPECT_EQ(stripIndent(u"   ab", 2), u" ab");
}

TEST(Scanner, ListMarkers)
{
    EXPECT_FALSE(unorderedMarker(u"-\tx"));
    EXPECT_FALSE(unorderedMarker(u"-"));
    // Just one space after the marker is consumed, so the second stays in the rest.
    EXPECT_EQ(*unorderedMarker(u"*  x"), u" x");
    const auto ten = orderedMarker(u"10) text");
    ASSERT_TRUE(ten);
    EXPECT_EQ(ten->number, 10);
    EXPECT_EQ(ten->rest, u"text");
    // Twenty digits exceed a signed 64-bit integer; the marker still counts and its number becomes
    // 1.
    EXPECT_EQ(orderedMarker(u"12345678901234567890. x")->number, 1);
    EXPECT_FALSE(orderedMarker(u"1."));
    EXPECT_TRUE(checkboxMarker(u"[X] a")->state);
    EXPECT_FALSE(checkboxMarker(u"[ ] a")->state);
    EXPECT_FALSE(checkboxMarker(u"[y] a"));
    EXPECT_TRUE(radioMarker(u"(x) a")->state);
}

TEST(Scanner, ThematicBreaks)
{
    struct Case { const char16_t* line; bool hr; };
    // Spaces may stand between the marks but tabs may not, and a lone U+2E3B dash is a rule by
    // itself.
    for (const Case& c : {Case{u"* * *", true}, {u"___", true}, {u"*\t*\t*", false}, {u"--", false},
                          {u"  \u2E3B  ", true}, {u"-*-", false}, {u"- - - -", true}}) {
        EXPECT_EQ(isHr(c.line), c.hr) << QString::fromUtf16(c.line).toStdString();
    }
}

TEST(Scanner, Headings)
{
    EXPECT_FALSE(isHeading(u"####### x"));
    EXPECT_FALSE(isHeading(u"#x"));
    EXPECT_FALSE(isHeading(u"#\tx"));
    EXPECT_EQ(isHeading(u"## Title ##")->text, u"Title");
    EXPECT_EQ(isHeading(u"## Title ##")->level, 2);
    // Closing hashes need white space before them, so the one in "C#" is text.
    EXPECT_EQ(isHeading(u"# C#")->text, u"C#");
    EXPECT_EQ(isHeading(u"# ###")->text, u"");
    EXPECT_EQ(stripClosingHashes(u"a\t#"), u"a");
}

TEST(Scanner, Fences)
{
    EXPECT_FALSE(fenceOpen(u"``` a`b"));
    const auto tilde = fenceOpen(u"~~~~ a`b ");
    ASSERT_TRUE(tilde);
    EXPECT_EQ(tilde->info, u"a`b");
    EXPECT_EQ(tilde->runLength, 4);
    EXPECT_FALSE(fenceOpen(u"``"));
    // A closer may be indented by eight spaces and be longer than the opener, here 5 against 4.
    EXPECT_TRUE(tilde->closedBy(u"        ~~~~~"));
    EXPECT_FALSE(tilde->closedBy(u"~~~"));
    EXPECT_FALSE(tilde->closedBy(u"~~~~ x"));
}

TEST(Scanner, CodeSpans)
{
    const auto end = codeSpanAt(u"``a`b``", 0);
    ASSERT_TRUE(end);
    // The position is where the closing run starts; the single backtick at 3 differs in length
    // from the opener and is passed over.
    EXPECT_EQ(end->position, 5);
    EXPECT_EQ(end->runLength, 2);
    EXPECT_FALSE(codeSpanAt(u"``a`", 0));
    EXPECT_EQ(codeSpanContent(u" a "), u"a");
    // One space is taken from both ends only if both have one and the content is not all spaces.
    EXPECT_EQ(codeSpanContent(u"  "), u"  ");
    EXPECT_EQ(codeSpanContent(u" a"), u" a");
    EXPECT_EQ(codeSpanContent(u"a\nb"), u"a b");
}

TEST(Scanner, SetextUnderlines)
{
    EXPECT_EQ(setextUnderlineLevel(u"   ==="), 1);
    EXPECT_FALSE(setextUnderlineLevel(u"    ==="));
    EXPECT_FALSE(setextUnderlineLevel(u"= ="));
    EXPECT_EQ(setextUnderlineLevel(u"-"), 2);
}

TEST(Scanner, CodePointsAndPunctuation)
{
    const QString s = QStringLiteral("a\U0001F600");
    EXPECT_EQ(codePointAt(s, 1), 0x1F600);
    // The emoji is a surrogate pair at 1 and 2, so reading back from 3 must join two units.
    EXPECT_EQ(codePointBefore(s, 3), 0x1F600);
    EXPECT_EQ(codePointBefore(s, 0), -1);
    EXPECT_EQ(codePointAt(s, 3), -1);
    EXPECT_TRUE(isUnicodePunctuation('!'));
    EXPECT_TRUE(isUnicodePunctuation(0x00AB)); // «
    EXPECT_TRUE(isUnicodePunctuation(0x20AC)); // €
    EXPECT_FALSE(isUnicodePunctuation('a'));
    EXPECT_FALSE(isUnicodePunctuation(0x00E9));
    EXPECT_FALSE(isUnicodePunctuation(-1));
}

TEST(Scanner, OpenFenceAfterQuotedLines)
{
    EXPECT_TRUE(openFenceAfter({QStringLiteral("```"), QStringLiteral("code")}));
    EXPECT_FALSE(openFenceAfter({QStringLiteral("```"), QStringLiteral("```")}));
    // The unquoted line ends the quote, and the fence opened inside it ends too.
    EXPECT_FALSE(openFenceAfter({QStringLiteral("> ```"), QStringLiteral("text")}));
    EXPECT_TRUE(openFenceAfter({QStringLiteral("> ```"), QStringLiteral("> text")}));
}

TEST(Scanner, ContinuesAfterBlank)
{
    EXPECT_TRUE(continuesAfterBlank({QStringLiteral("- item"), QString()}, u"  more"));
    EXPECT_FALSE(continuesAfterBlank({QStringLiteral("para"), QString()}, u"  more"));
    EXPECT_TRUE(continuesAfterBlank({QStringLiteral("[^1]: note"), QString()}, u"    more"));
    // A footnote needs four spaces to continue, where the list item above needs only two.
    EXPECT_FALSE(continuesAfterBlank({QStringLiteral("[^1]: note"), QString()}, u"  more"));
    EXPECT_FALSE(continuesAfterBlank({QStringLiteral("- item")}, u"more"));
}

TEST(Scanner, LineFeedsAreCountedAcrossTheVectorStepsAndNoOtherUnitCounts)
{
    EXPECT_EQ(countLineFeeds(u""), 0);
    EXPECT_EQ(countLineFeeds(u"\n"), 1);
    // Line feeds at the ends of eight-unit steps and in the tail; U+010A shares the low byte.
    QString text = QString(19, u'a');
    for (int at : {0, 7, 8, 15, 18})
        text[at] = u'\n';
    text[3] = QChar(0x010A);
    text[16] = u'\r';
    EXPECT_EQ(countLineFeeds(text), 5);
    // Dropping the first unit removes one line feed and shifts the others to 6, 7, 14 and 17, off
    // their former step borders.
    EXPECT_EQ(countLineFeeds(QStringView(text).sliced(1)), 4);
    // Every unit a line feed, across the run of steps each lane counts before it is summed.
    const QString feeds(8 * 32767 * 2 + 11, u'\n');
    // 32767 is the largest signed 16-bit value; the extra 11 units leave one more step of eight
    // and a tail of three.
    EXPECT_EQ(countLineFeeds(feeds), feeds.size());
}
