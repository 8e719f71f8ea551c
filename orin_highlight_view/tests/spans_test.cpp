/*
 * Checks style inheritance and caching on hand-built scope tables, then the spans of whole
 * highlighted texts. Expected colours are those of the light theme, so changing that theme can
 * break these tests.
 */
#include "orin_highlight/languages/languages.h"
#include "orin_highlight/src/highlighter.h"
#include "orin_highlight_view/src/spans.h"

#include <gtest/gtest.h>

using namespace orin::highlight;

TEST(CodeStyles, MergesAlongTheStackAndCachesPerTable)
{
    CodeStyles styles(lightTheme());
    ScopeTable table;
    const int string = table.push(0, "string");
    const int doc = table.push(string, "comment.doc");
    const int symbol = table.push(0, "literal.symbol");
    const int unknown = table.push(doc, "nothing.here");
    EXPECT_EQ(styles.of(table, doc), (CodeTextStyle{0xFF55705F, std::nullopt, std::nullopt, true, std::nullopt}));
    EXPECT_EQ(styles.of(table, symbol).color, 0xFF0B61B8u);
    // Neither "nothing.here" nor "nothing" is expected to match in the theme, so the id keeps its
    // parent's merged style.
    EXPECT_EQ(styles.mergedOf(table, unknown), styles.mergedOf(table, doc));
    EXPECT_EQ(styles.of(table, string).color, 0xFF1E7A3Au);

    ScopeTable other; // same ids, other names: the caches start again
    other.push(0, "keyword");
    // Id 1 was "string" in the first table; a stale cache would return 0xFF1E7A3A here.
    EXPECT_EQ(styles.of(other, 1).color, 0xFFB0226Eu);
    // An explicit false gives weight 400, while an unset bold leaves the weight unset to be
    // inherited.
    EXPECT_EQ(textStyleFromStyle(Style{.bold = false}).weight, 400);
    EXPECT_EQ(textStyleFromStyle(Style{.bold = true}).weight, 700);
    EXPECT_FALSE(textStyleFromStyle(Style{}).weight);
}

TEST(Spans, LinesOfAResult)
{
    CodeStyles styles(lightTheme());
    const Highlighter h;
    const auto spans = [&](const QString& text, const GrammarPtr& g) {
        return documentSpans(h.highlight(text, *g), styles);
    };
    const QList<CodeSpan> crlf = spans("a\r\nb", languages::plaintext());
    // The carriage return and line feed count as one break and come out as a single "\n" span.
    ASSERT_EQ(crlf.size(), 3);
    EXPECT_EQ(crlf[0].text, "a");
    EXPECT_EQ(crlf[1].text, "\n");
    EXPECT_EQ(crlf[2].text, "b");
    EXPECT_EQ(spans("\n\n", languages::plaintext()).size(), 2);
    EXPECT_TRUE(spans("", languages::plaintext()).isEmpty());

    // A comment over two lines gives one styled span per line; plain text stays unstyled.
    const QList<CodeSpan> c = spans("x /* a\nb */", languages::c());
    ASSERT_EQ(c.size(), 4);
    EXPECT_EQ(c[0], (CodeSpan{"x ", {}}));
    EXPECT_EQ(c[1].text, "/* a");
    EXPECT_EQ(c[1].style.italic, true);
    EXPECT_EQ(c[3].text, "b */");
    EXPECT_EQ(c[3].style, c[1].style);
}
