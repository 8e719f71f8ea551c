/*
 * Checks the set of characters that firstCharsOf() says can begin a match, with its flags for
 * non-ASCII characters, the end of the text and line starts. A pattern it cannot narrow down has
 * to give the set that admits everything, since a set too small would lose matches.
 */
#include "orin_highlight/src/engine/first_chars.h"

#include <gtest/gtest.h>

using namespace orin::highlight;

namespace {

QString members(const FirstChars& s)
{
    QString out;
    for (int c = 0; c < 128; ++c)
        if (s.has(c))
            out += QChar(c);
    return out;
}

bool isAny(const FirstChars& s)
{
    // `lineStartOnly` must be false as well, as it would still restrict where a match may begin.
    return s.asciiCount() == 128 && s.nonAscii && s.atEnd && !s.lineStartOnly;
}

} // namespace

TEST(FirstChars, ReadsWhatCanBeginAMatch)
{
    const FirstChars hash = firstCharsOf("^#", false);
    EXPECT_EQ(members(hash), "#");
    EXPECT_TRUE(hash.lineStartOnly);

    const FirstChars foo = firstCharsOf("\\bfoo", false);
    EXPECT_EQ(members(foo), "f");
    EXPECT_FALSE(foo.nonAscii || foo.atEnd || foo.lineStartOnly);

    const FirstChars end = firstCharsOf("$", false);
    // The flags cover the rest of what "$" can stand before: the non-ASCII line separators and the
    // end of the text.
    EXPECT_EQ(members(end), "\n\r");
    EXPECT_TRUE(end.nonAscii && end.atEnd);

    EXPECT_EQ(members(firstCharsOf("(?=[a-c])\\w+", false)), "abc");

    const FirstChars notX = firstCharsOf("[^x]", false);
    EXPECT_EQ(notX.asciiCount(), 127);
    EXPECT_FALSE(notX.has('x'));
    EXPECT_TRUE(notX.nonAscii);

    const FirstChars k = firstCharsOf("k", true);
    EXPECT_EQ(members(k), "Kk");
    EXPECT_TRUE(k.nonAscii);

    EXPECT_EQ(members(firstCharsOf("[\\d-z]", false)), "-0123456789z");
    EXPECT_EQ(members(firstCharsOf("(?:ab|c)d|e?f", false)), "acef");
}

TEST(FirstChars, UnreadablePatternsCanBeginAnywhere)
{
    for (const char* p : {"\\p{L}", "a(", "[ab", "(?i)a", "a)", "a?"})
        EXPECT_TRUE(isAny(firstCharsOf(p, false))) << p;
    // One branch needs a line start and the other does not, so no restriction holds for the whole
    // pattern.
    EXPECT_TRUE(isAny(firstCharsOf("^|foo", false)));
}
