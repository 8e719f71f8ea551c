/*
 * Pins down which patterns FastPattern::compile() accepts and what the compiled matcher returns,
 * without needing another engine. A pattern outside the subset yields an empty result instead of
 * an error. One that compiles is run by matchAt() at a fixed offset, which returns the end of the
 * match or -1 and leaves the group offsets in a FastRun supplied by the caller. The same FastRun
 * can serve several runs and several patterns, since old group values must not show through.
 */
#include "orin_highlight/src/engine/fast_match.h"

#include <gtest/gtest.h>

using namespace orin::highlight;

namespace {

// `needsCaptures` is part of the question, because a pattern can be accepted when its groups are
// not asked for and refused when they are.
struct CompileCase {
    const char* pattern;
    bool ignoreCase;
    bool needsCaptures;
    bool compiles;
};

// End of the anchored match of `pattern` on `text` at `at`; -2 when it does not compile.
int endOf(const QString& pattern, const QString& text, int at = 0, bool ignoreCase = false)
{
    auto fp = FastPattern::compile(pattern, ignoreCase, true);
    FastRun run;
    // -2 keeps a refused pattern apart from -1, a compiled one that does not match.
    return fp ? fp->matchAt(text, at, run) : -2;
}

} // namespace

TEST(FastPattern, CompilesOnlyTheSubset)
{
    // Among the refused are invalid patterns, such as "[b-a]" and "x{3,2}", and valid ones beyond
    // the subset, such as "\\1" and "\\p{L}". "(?=(a))" appears twice and compiles only without
    // captures. A non-ASCII letter is refused only when case is ignored.
    const CompileCase cases[] = {
        {"", false, true, false},           {"\\1", false, true, false},
        {"\\k<n>", false, true, false},     {"\\p{L}", false, true, false},
        {"\\u{41}", false, true, false},    {"(?i)a", false, true, false},
        {"(a|ab)+", false, false, false},   {"(?<=a+)b", false, true, false},
        {"(?=(a))", false, true, false},    {"(?=(a))", false, false, true},
        {"(ab|cd)+", false, false, true},   {"(?:x)?", false, true, true},
        {"(?:a*|b)?", false, true, true},   {"(?<=ab|c)d", false, true, true},
        {"^*", false, true, false},         {"\\b+", false, true, false},
        {"(?:)+", false, true, false},      {"a)", false, true, false},
        {"[b-a]", false, true, false},      {"[a", false, true, false},
        {"(?<n", false, true, false},       {"a\\", false, true, false},
        {"\\xZZ", false, true, false},      {"\\u12", false, true, false},
        {"\\01", false, true, false},       {"\u00e9", true, true, false},
        {"\u00e9", false, true, true},      {"[\u00e0-\u00ff]", true, true, false},
        {"\\s+", true, true, true},         {"{2}", false, true, false},
        {"x{3,2}", false, true, false},     {"\\c1", false, true, false},
        {"^{0,1}a", false, true, true},     {"(?:[ab]c|d)*", false, true, true},
    };
    for (const CompileCase& c : cases)
        EXPECT_EQ(bool(FastPattern::compile(QString::fromUtf8(c.pattern), c.ignoreCase, c.needsCaptures)), c.compiles)
            << c.pattern;
}

TEST(FastPattern, MatchesAtOnePosition)
{
    struct MatchCase {
        const char* pattern;
        const char* text;
        int at;
        bool ignoreCase;
        int end;
    };
    // "(?:ab|cd)+" on "abcdabx" takes three rounds of two characters and ends at 6. "x{2,}?" is
    // lazy and stops at its minimum of 2. In "[a-\\d]+" the "-" is literal beside a class escape,
    // so "a-5" matches up to 3.
    const MatchCase cases[] = {
        {"a|", "a", 0, false, 1},         {"a|", "b", 0, false, 0},
        {"x(?:)", "x", 0, false, 1},      {"(?:ab|cd)+", "abcdabx", 0, false, 6},
        {"k", "K", 0, true, 1},           {"[^a]", "A", 0, true, -1},
        {"[^a]", "b", 0, true, 1},        {"a{,3}", "a{,3}", 0, false, 5},
        {"x{2}", "xxx", 0, false, 2},     {"x{2,}?", "xxxx", 0, false, 2},
        {"x{2,}", "xxxx", 0, false, 4},   {"[a-\\d]+", "a-5b", 0, false, 3},
        {"[\\b]", "\b", 0, false, 1},     {"^", "a\nb", 2, false, 2},
        {"^", "a\rb", 2, false, 2},       {"^", "ab", 1, false, -1},
        {"$", "a\rb", 1, false, 1},       {"$", "ab", 2, false, 2},
        {"\\w+?b", "aab", 0, false, 3},   {"(?<=ab|c)d", "abd", 2, false, 3},
        {"(?<=ab|c)d", "cd", 1, false, 2}, {"(?<!a)b", "ab", 1, false, -1},
        {"(?:ab)*?c", "ababc", 0, false, 5}, {"\\bfoo\\b", "foo.", 0, false, 3},
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(endOf(QString::fromUtf8(c.pattern), QString::fromUtf8(c.text), c.at, c.ignoreCase), c.end)
            << c.pattern << " on " << c.text;
    // The Unicode line and paragraph separators count as line breaks too: "^" holds after them and
    // "$" before them.
    for (const QChar sep : {QChar(0x2028), QChar(0x2029)}) {
        EXPECT_EQ(endOf("^b", QString(u'a') + sep + u'b', 2), 3);
        EXPECT_EQ(endOf("a$", QString(u'a') + sep, 0), 1);
    }
}

TEST(FastPattern, GroupsAreResetOnEveryRun)
{
    auto fp = FastPattern::compile("(a)?b", false, true);
    ASSERT_TRUE(fp);
    // Shared by all runs of this test on purpose: after "ab" has set group 1, the run on "b" must
    // report -1 and not the old 0.
    FastRun run;
    EXPECT_EQ(fp->matchAt(u"ab", 0, run), 2);
    EXPECT_EQ(run.groupStart(1), 0);
    EXPECT_EQ(fp->matchAt(u"b", 0, run), 1);
    EXPECT_EQ(run.groupStart(1), -1);
    EXPECT_EQ(run.groupEnd(1), -1);

    // A pass of an optional group that consumes nothing leaves its group unset.
    auto empty = FastPattern::compile("(?:(a*))?b", false, true);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->matchAt(u"b", 0, run), 1);
    EXPECT_EQ(run.groupStart(1), -1);
}

TEST(FastPattern, NamedGroupsCountByOpeningParenthesis)
{
    // The parentheses open in the order "x", "(b(c))", "(c)", so a named group takes a number like
    // the others and the inner group is number 3.
    auto fp = FastPattern::compile("(?<x>a)(b(c))", false, true);
    ASSERT_TRUE(fp);
    EXPECT_EQ(fp->captureCount(), 3);
    FastRun run;
    EXPECT_EQ(fp->matchAt(u"abc", 0, run), 3);
    EXPECT_EQ(run.groupStart(2), 1);
    EXPECT_EQ(run.groupStart(3), 2);
    // With captures not requested the groups are not counted at all.
    EXPECT_EQ(FastPattern::compile("(a)(b)", false, false)->captureCount(), 0);
}
