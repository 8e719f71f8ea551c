// `RegexWorkCounter`: the work of PCRE2's searches, counted, not timed, and the same
// answers while it counts.
#include "support/regex.h"

#include <gtest/gtest.h>

using support::Regex;
using support::RegexMatch;
using support::RegexWorkCounter;

namespace {

int64_t workOf(const Regex& re, const QString& subject)
{
    const RegexWorkCounter counter;
    (void)re.match(subject);
    return counter.count();
}

std::string answer(const RegexMatch& m)
{
    if (!m.hasMatch())
        return "none";
    std::string s;
    for (int g = 0; g <= m.groupCount(); ++g)
        s += m.matched(g) ? std::to_string(m.start(g)) + "," + std::to_string(m.end(g)) + " " : std::string("- ");
    return s;
}

} // namespace

TEST(RegexWork, ASearchThatReadsOnFromEveryLineStartCostsTheSquareOfItsLines)
{
    // Space runs on across lines from every line start and no "/" follows: each start
    // reads the rest of the text. One item reading a long run counts the run.
    const Regex quadratic(QStringLiteral(R"((?<=^)\s*/)"), {.multiline = true});
    const Regex linear(QStringLiteral(R"((?<=^)[ \t]*/)"), {.multiline = true});
    const QString small = QStringLiteral(" \n").repeated(1000), large = QStringLiteral(" \n").repeated(4000);
    EXPECT_GT(workOf(quadratic, large), 12 * workOf(quadratic, small));
    EXPECT_LT(workOf(linear, large), 5 * workOf(linear, small));
    EXPECT_LT(workOf(linear, large), 20 * large.size());
    // A pattern that backtracks over a line from every start.
    const Regex backtracking(QStringLiteral(R"(a[^\n]*b)"));
    EXPECT_GT(workOf(backtracking, QString(4000, u'a')), 12 * workOf(backtracking, QString(1000, u'a')));
}

TEST(RegexWork, MatchesAnswerTheSameWhileCounted)
{
    struct Row {
        const char* pattern;
        const char* subject;
    };
    const Row rows[] = {{"(a+)(b)?c", "xxaaac"},
                        {"(?:|a)*b", "aab"},     // copies of a quantified group, with their callouts
                        {"(?:(a)|b)*", "ab"},    // captures reset at each iteration
                        {"(?<=^|=)\\s*(/x/)", "y =\n  /x/"},
                        {"^\\w+$", "one\ntwo"},
                        {"(\\d+)-\\1", "12-12"},
                        {"[^\\n]*z", "abc"}};
    for (const Row& row : rows) {
        const Regex re(QString::fromUtf8(row.pattern), {.multiline = true});
        ASSERT_TRUE(re.isValid()) << row.pattern;
        const QString subject = QString::fromUtf8(row.subject);
        const std::string plain = answer(re.match(subject)), plainAt = answer(re.matchAt(subject, 1));
        const RegexWorkCounter counter;
        EXPECT_EQ(answer(re.match(subject)), plain) << row.pattern;
        EXPECT_EQ(answer(re.matchAt(subject, 1)), plainAt) << row.pattern;
        EXPECT_GT(counter.count(), 0) << row.pattern;
    }
}

TEST(RegexWork, CountersNestAndCountOnlyWhileTheyLive)
{
    const Regex re(QStringLiteral("a+b"));
    const QString subject = QStringLiteral("aaaaaaaab");
    const RegexWorkCounter outer;
    (void)re.match(subject);
    const int64_t before = outer.count();
    {
        const RegexWorkCounter inner;
        (void)re.match(subject);
        EXPECT_EQ(inner.count(), before); // the same search, the same work
    }
    EXPECT_EQ(outer.count(), 2 * before);
}
