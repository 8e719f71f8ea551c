/*
 * Checks how link and footnote definitions are gathered from a text and found again by label, and
 * how character references are decoded. Most tests collect the definitions through a small helper
 * and query the result, with labels normalised on both sides; the footnote test works on lines
 * that are already split. `recording` gives definitions that note each key looked up in a caller's
 * set, and `changedKeys` names differences in the same form, so the two can be compared.
 */
#include "rill_markdown/brindle/definitions.h"
#include "rill_markdown/brindle/entities.h"
#include "parse_helpers.h"

#include <gtest/gtest.h>

using namespace rill;

namespace {
MarkdownDefinitions collect(const char* text) { return MarkdownDefinitions::collect(QString::fromUtf8(text)); }
}

TEST(Definitions, FirstDefinitionWinsAndLabelsNormalise)
{
    // Case and the amount of whitespace do not count in a label, so the first two lines define one
    // label and "/one" stays. Footnotes are numbered in order of first appearance: "[^B]" repeats
    // "b" and uses up no number, which makes "c" the second.
    const auto d = collect("[Foo  Bar]: /one\n[foo bar]: /two\n[^b]: x\n[^B]: y\n[^c]: z\n");
    EXPECT_EQ(d.link(QStringLiteral("FOO\tbar"))->url, u"/one");
    EXPECT_EQ(d.footnote(QStringLiteral("b")), 1);
    EXPECT_EQ(d.footnote(QStringLiteral("c")), 2);
    EXPECT_EQ(MarkdownDefinitions::normalizeLabel(QStringLiteral("  A\u00A0 B ")), u"a b");
}

TEST(Definitions, LinesThatAreNoDefinition)
{
    struct Case { const char* text; bool defined; };
    // Junk after the address or an unescaped "(" inside a bracketed title spoils the whole line,
    // and so does an empty address. Three spaces or a tab in front are accepted, four spaces are
    // not. Fences and formulas hide a definition, a closed comment before it does not. In
    // "x\r\r[a]: /u" the two "\r" make the blank line that ends the paragraph.
    for (const Case& c : {Case{"[a]: /u \"t\"", true}, {"[a]: /u junk", false}, {"[a]:", false}, {"[a]: <>", false},
                          {"    [a]: /u", false}, {"para\n[a]: /u", false}, {"```\n[a]: /u\n```", false},
                          {"\\[\n[a]: /u\n\\]", false}, {"<!-- x -->\n[a]: /u", true}, {"[a]: /u (t(x)", false},
                          {"[^a]: /u", false}, {"[a]: <two words>", true},
                          // Only a "]:" on a line that starts with "[" can begin a definition.
                          {"x [a]: /u", false}, {"   [a]: /u", true}, {"\t[a]: /u", true}, {"x\r\r[a]: /u", true},
                          {"b]: c]: d\n\n[a]: /u", true}, {"[x] [a]: /u", false}}) {
        EXPECT_EQ(bool(collect(c.text).link(QStringLiteral("a"))), c.defined) << c.text;
    }
    EXPECT_EQ(collect("[a]: <two words>").link(QStringLiteral("a"))->url, u"two words");
    EXPECT_EQ(collect("[a]: /u 'T'").link(QStringLiteral("a"))->title, u"T");
}

TEST(Definitions, LinkTargets)
{
    const auto plain = MarkdownDefinitions::parseLinkTarget(QStringLiteral("two words"));
    EXPECT_EQ(plain->url, u"two words");
    // The second argument makes the target strict: an address with a space passes without it and
    // fails with it.
    EXPECT_FALSE(MarkdownDefinitions::parseLinkTarget(QStringLiteral("two words"), true));
    EXPECT_FALSE(MarkdownDefinitions::parseLinkTarget(QStringLiteral("/u (a(b)"), true));
    EXPECT_EQ(MarkdownDefinitions::parseLinkTarget(QStringLiteral("/u\\_x&amp;"))->url, u"/u_x&");
}

TEST(Definitions, Footnotes)
{
    const QString text = QStringLiteral("[^n]:\n- item\n");
    // The views point into `text`, so that string has to live as long as they do.
    const MdLineViews lines = QStringView(text).split(u'\n');
    const auto empty = MarkdownDefinitions::footnoteDefinitionAt(lines, 0);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->lines.isEmpty());
    EXPECT_EQ(empty->next, 1);
    const QString lazyText = QStringLiteral("[^n]: a\nb\n\n    c\n\nd");
    const MdLineViews lazy = QStringView(lazyText).split(u'\n');
    const auto taken = MarkdownDefinitions::footnoteDefinitionAt(lazy, 0);
    // "b" belongs to the note without indentation because no blank line precedes it; "c" does
    // after one thanks to its four spaces, which are removed. The blank line before "d" is not
    // taken, so `next` is its index, 4.
    EXPECT_EQ(taken->lines, (MdLineViews{u"a", u"b", u"", u"c"}));
    EXPECT_EQ(taken->next, 4);
}

TEST(Definitions, RecordingAndChangedKeys)
{
    const auto d = collect("[a]: /u\n[^f]: x\n");
    QSet<QString> keys;
    const auto rec = d.recording(&keys);
    // Keys hold the normalised label, "l:" for links and "f:" for footnotes. A lookup that finds
    // nothing is noted too, since a definition added later would change its result.
    rec.link(QStringLiteral("A"));
    rec.link(QStringLiteral("missing"));
    rec.footnote(QStringLiteral("F"));
    EXPECT_EQ(keys, (QSet<QString>{"l:a", "l:missing", "f:f"}));
    EXPECT_EQ(d.changedKeys(collect("[^f]: x\n")), QStringList{"l:a"});
    // A footnote counts by its label and number, not its text, so turning "x" into "y" changes no
    // key.
    EXPECT_TRUE(d.changedKeys(collect("[a]: /u\n[^f]: y\n")).isEmpty());
    EXPECT_TRUE(d == collect("[a]: /u\n[^f]: other\n"));
    EXPECT_TRUE(collect("no definitions").isEmpty());
}

TEST(Definitions, LabelsThatCanMatchNothingAreNotRecorded)
{
    // Nested brackets: every label but the innermost holds a bracket, which no definition's
    // does, so the keys recorded stay as long as the text, not its square.
    const auto d = collect("[x]: /u\n");
    for (const QString& open : {QStringLiteral("["), QStringLiteral("[^")}) {
        const QString text = open.repeated(3000) + u'x' + QString(3000, u']');
        QSet<QString> keys;
        parseDocument(text, d.recording(&keys));
        qsizetype total = 0;
        for (const QString& key : std::as_const(keys))
            total += key.size();
        // For "[" the text has 6,001 characters, so the limit is 12,002. Recording all 3,000
        // nested labels, of 1, 3, 5 and so on characters, would come to 9,000,000.
        EXPECT_LE(total, 2 * text.size()) << open.toStdString();
    }
    // The innermost reference still resolves, and so does a label with an escaped bracket.
    EXPECT_NE(tree(QStringLiteral("[x]: /u\n\n[[x]]")).find("link url=\"/u\""), std::string::npos);
    EXPECT_NE(tree(QStringLiteral("[a\\[b]: /v\n\n[a\\[b]")).find("link url=\"/v\""), std::string::npos);

    // A link label of more than 999 characters is neither looked up nor recorded, a run of
    // whitespace counting as one; one that collapses to 999 is looked up.
    QSet<QString> keys;
    const auto rec = d.recording(&keys);
    EXPECT_FALSE(rec.link(QString(1000, u'a')));
    EXPECT_TRUE(keys.isEmpty());
    // 1,001 characters as written, but the three spaces count as one: 997 + 1 + 1 = 999, just
    // within the limit.
    rec.link(QString(997, u'a') + QStringLiteral("   b"));
    EXPECT_EQ(keys.size(), 1);
    const QString longest = QString(999, u'b');
    EXPECT_EQ(collect(qPrintable(u'[' + longest + QStringLiteral("]: /w"))).link(longest)->url, u"/w");
}

TEST(Entities, References)
{
    EXPECT_EQ(entityTable().size(), 250u);
    struct Case { const char* in; const char16_t* out; };
    // Zero and the surrogate D800 become U+FFFD, while a number of eight digits stays as written.
    // Names depend on case: "&Agrave;" and "&agrave;" differ, and "&AMP;" is unknown. What cannot
    // be decoded is kept in full.
    for (const Case& c : {Case{"&#0;", u"\uFFFD"}, {"&#12345678;", u"&#12345678;"}, {"&AMP;", u"&AMP;"},
                          {"&amp;", u"&"}, {"&#x1F600;", u"\U0001F600"}, {"&#xD800;", u"\uFFFD"},
                          {"&lang;&rang;&apos;", u"\u27E8\u27E9'"}, {"&alefsym;", u"&alefsym;"},
                          {"&Agrave;&agrave;", u"\u00C0\u00E0"}, {"& x;", u"& x;"}, {"&#;", u"&#;"}}) {
        EXPECT_EQ(decodeEntities(QString::fromUtf8(c.in)), QString::fromUtf16(c.out)) << c.in;
    }
    // The backslash stays before a letter and goes before "&"; the "&amp;" left over is not
    // decoded in this step.
    EXPECT_EQ(MarkdownDefinitions::unescapeBackslashes(QStringLiteral("\\a\\&amp;")), u"\\a&amp;");
}
