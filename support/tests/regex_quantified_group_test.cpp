// Quantified groups answer as ECMAScript: an iteration beyond the minimum that matches
// empty fails, iterations within the minimum may match empty, and each iteration starts
// with its captures unset.
#include "support/regex.h"

#include <gtest/gtest.h>

using support::Regex;
using support::RegexMatch;

namespace {

// "end g1 g2 ..." of the match anchored at `at`, a group as "start,end" or "-"; "none".
std::string answer(const QString& pattern, const QString& subject, int at = 0, bool ignoreCase = false)
{
    const Regex re(pattern, {.ignoreCase = ignoreCase, .multiline = true});
    if (!re.isValid())
        return "error " + re.errorString().toStdString();
    const RegexMatch m = re.matchAt(subject, at);
    if (!m.hasMatch())
        return "none";
    std::string s = std::to_string(m.end());
    for (int g = 1; g <= re.captureCount(); ++g)
        s += m.matched(g) ? " " + std::to_string(m.start(g)) + "," + std::to_string(m.end(g)) : std::string(" -");
    return s;
}

} // namespace

TEST(RegexQuantifiedGroup, AnswersAsEcmaScript)
{
    // Each row's answer is V8's (node), where PCRE2 alone answers otherwise.
    struct Row {
        const char* pattern;
        const char* subject;
        const char* want;
    };
    const Row rows[] = {
        // An empty iteration beyond the minimum fails and the next branch is tried.
        {"(?:|a)*", "a", "1"},
        {"(?:a|\\b)*", "a", "1"},
        {"(?:(?=(a))|b)*", "ab", "0 -"},
        {"()?", "x", "0 -"},
        {"(?:(a*))?b", "b", "1 -"},
        {"(?:(a)|())?x", "x", "1 - -"},
        {"(\\b| ){0,2}", " 1", "1 0,1"},
        // Iterations within the minimum may match empty; only those beyond it are checked.
        {"(a|){2}b", "ab", "2 1,1"},
        {"(?:a|()){2,}", "a", "1 1,1"},
        {"(?:a|()){2,}x", "ax", "2 1,1"},
        {"(a*)+b", "b", "1 0,0"},
        {"(?:a*?){2,3}?x", "aax", "3"},
        // Captures are unset at the start of each iteration of a bounded count.
        {"(?:(a)|b){2}", "ab", "2 -"},
        {"(?:(a)|b){1,3}", "aba", "3 2,3"},
        {"(?:(a)|b){1,3}", "abb", "3 -"},
        {"(?:(a)|b){0,3}?c", "abc", "3 -"},
        {"(?:x|(y)){1,12}", "xyx", "3 -"},
        {"(?:(?:(a)|b){0,2}c){1,2}", "abcc", "4 -"},
        {"(?:(?:(a)|b){2}c){1,2}", "abcbbc", "6 -"},
        // A count of zero matches empty and leaves its captures unset.
        {"(?=(?:a|-){0}c?)", "zz", "0"},
        {"(a|b){0}\\1c", "c", "1 -"},
        // Back-references see the copy of the same iteration, or of the last one that ran.
        {"(?:(a)|b){2}\\1", "baa", "3 1,2"},
        {"(?:(a)|b){2}\\1", "abx", "2 -"},
        {"(?:(a)\\1|b){2}", "aab", "3 -"},
        {"(?:(?<x>a)|b){2}\\k<x>", "bab", "none"},
        {"(?<x>a)(?:\\k<x>|b)*", "aab", "3 0,1"},
        {"(a\\1){2}", "aaa", "2 1,2"},
        {"(a\\1){1,3}", "aaaaaa", "3 2,3"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(answer(QString::fromUtf8(r.pattern), QString::fromUtf8(r.subject)), r.want) << r.pattern << " on " << r.subject;
}

TEST(RegexQuantifiedGroup, GroupNumbersAndNamesStayThePatternsOwn)
{
    const Regex re(QStringLiteral("(?<key>\\w)(?:(?<sep>[,;])|-)*(?<last>\\w)?"));
    ASSERT_TRUE(re.isValid()) << re.errorString().toStdString();
    EXPECT_EQ(re.captureCount(), 3);
    EXPECT_EQ(re.groupNames(), (QStringList{"key", "last", "sep"}));
    const RegexMatch m = re.match(QStringLiteral("a,;b"));
    EXPECT_EQ(m.captured(QStringLiteral("key")), QStringLiteral("a"));
    EXPECT_EQ(m.captured(QStringLiteral("sep")), QStringLiteral(";"));
    EXPECT_EQ(m.captured(3), QStringLiteral("b"));
    EXPECT_EQ(re.replaceAll(QStringLiteral("x;y"), QStringLiteral("$<last>$2$1")), QStringLiteral("y;x"));
}

TEST(RegexQuantifiedGroup, CountsTooLargeToCopyStillMatch)
{
    // A PCRE2 count past the copy budget; past PCRE2's size limit for copies, PCRE2's own
    // repetition (which compiled before copies existed).
    EXPECT_EQ(answer(QStringLiteral("(?:x|(y)){3000}"), QString(3000, u'x')), "3000 -");
    const Regex nested(QStringLiteral("((((a|){0,7}){0,7}){0,7}){0,7}"));
    ASSERT_TRUE(nested.isValid()) << nested.errorString().toStdString();
    EXPECT_EQ(nested.matchAt(QStringLiteral("aaa"), 0).end(), 3);
}

TEST(RegexQuantifiedGroup, PatternsWithoutSuchGroupsTranslateAsBefore)
{
    // Groups that cannot match empty and whose iterations set the same captures are
    // left to PCRE2's own repetition.
    for (const char* p : {"(?<n>a)(?:bc|d)+", "(ab)*", "(?:x(y))+", "(?:a|b){2,}"})
        EXPECT_EQ(Regex::translate(QString::fromUtf8(p), {}), QString::fromUtf8(p)) << p;
    EXPECT_FALSE(Regex(QStringLiteral("(?:a){2,1}")).isValid());
    EXPECT_FALSE(Regex(QStringLiteral("(?:a|)*)")).isValid());
    EXPECT_FALSE(Regex(QStringLiteral("(?:(a)|)*\\2")).isValid());
}
