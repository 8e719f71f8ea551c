// The growing-text treatments: open-formula completion, inline hold-back and the reveal
// engine, on simulated time.
#include "rill_markdown/streaming/inline_hold.h"
#include "rill_markdown/streaming/math_stream.h"
#include "rill_markdown/streaming/reveal_engine.h"

#include <gtest/gtest.h>

using namespace rill;

namespace {

// The last segment as shown once the source has grown: reveal on or off.
QString shown(const QString& last, bool holding, qsizetype& mark, bool completeMath = true)
{
    const LastSegmentShown s = showLastSegment(last, last, {holding, completeMath}, mark);
    switch (s.kind) {
    case LastSegmentShown::Kind::unchanged: return last;
    case LastSegmentShown::Kind::replaced: return s.text;
    case LastSegmentShown::Kind::dropped: return QStringLiteral("<dropped>");
    }
    return {};
}

QString shown(const QString& last, bool holding = false)
{
    qsizetype mark = 0;
    return shown(last, holding, mark);
}

} // namespace

TEST(Streaming, OpenFormulasAreShownClosed)
{
    struct Case {
        QString text, expected;
    };
    const Case cases[] = {
        {"x \\(a+\\fr", "x \\(a+ \\)"},
        {"\\(a+\\begin{ma", "\\(a+ \\)"},
        {"\\[x^2", "\\[x^2 \\]"},
        {"\\(\\fr", "\\(\\fr"},                       // a blank body: no completion
        {"`\\(a` b", "`\\(a` b"},                     // inside a code span
        {"```\n\\(a", "```\n\\(a"},                   // inside an open fence
        {"`x \\(a", "`x \\(a"},                       // an unclosed code span first
        {"\\(a\\) and \\(b", "\\(a\\) and \\(b \\)"}, // the first open one
        {"$x", "$x"},                                 // dollars never
        {"$$x", "$$x"},
        // Escaped brackets that a plain closer pairs, or that stand inside a closed pair, are
        // text as a whole text reads them.
        {"* \\[[`087a7519ce`](https://h/087a)] - **npm**: up", "* \\[[`087a7519ce`](https://h/087a)] - **npm**: up"},
        {"{string\\[]} and \\(see)", "{string\\[]} and \\(see)"},
        {"U+005B (\\[) to U+005E", "U+005B (\\[) to U+005E"},
        {"[a] \\[x] then \\[y^2", "[a] \\[x] then \\[y^2 \\]"}, // the first open one that is no escape
        {"(\\[ f(x) + [a, b]", "(\\[ f(x) + [a, b] \\]"},           // pairs after the opener are its own
    };
    for (const Case& c : cases)
        EXPECT_EQ(shown(c.text), c.expected) << c.text.toStdString();
    EXPECT_EQ(_withoutPartialTail("a\\end{x"), "a");
}

TEST(Streaming, HoldBackKeepsHalfTypedConstructsHidden)
{
    struct Case {
        QString text, expected;
    };
    const QString far = QString(60, u'w');
    const Case cases[] = {
        {"t **b", "t "},
        {"**" + far, "**" + far},                      // opened further back than 48: whole
        {"a\n1.", "a\n"},                              // a marker below other lines is held
        {"1.", "1."},                                  // alone, shown
        {"para\n---", "para\n"},                       // a possible setext underline
        {"para\n    ---", "para\n    ---"},             // indented past three: no underline
        {"text\n| a | b", "text\n"},                   // a table row from its start
        {"| a | b |\n|---|-", "<dropped>"},            // the separator with its header
        {"see [lin", "see "},
        {"see [a](htt", "see "},
        {"x <u>y", "x "},
        {"a $b", "a $b"},                              // "$" is never held
        {"a $$b", "a "},                               // an odd "$$" is
        {"a `co", "a "},
        {"a\n- [x] **bo", "a\n"},                      // the item whose text is held, from its line start
        {"a_b", "a_b"},
        {"x _y", "x "},
        {"c \\", "c "},
        {"* * *", "* * *"},                            // a thematic break is no emphasis
    };
    for (const Case& c : cases)
        EXPECT_EQ(shown(c.text, true), c.expected) << c.text.toStdString();
}

TEST(Streaming, HoldBackNeverShowsLessThanBefore)
{
    qsizetype mark = 0;
    EXPECT_EQ(shown("ab cd", true, mark), "ab cd");
    EXPECT_EQ(mark, 5);
    // A new rule would hold from 3, but 5 characters were shown already.
    EXPECT_EQ(shown("ab **cd", true, mark), "ab **");
    EXPECT_EQ(mark, 5);
}

TEST(Streaming, AnOpenDisplayFormulaWaitsUntilCompletionIsOn)
{
    qsizetype mark = 0;
    const LastSegmentShown held = showLastSegment("\\[x", "\\[x", {true, false}, mark);
    EXPECT_EQ(held.kind, LastSegmentShown::Kind::dropped);
    EXPECT_TRUE(held.armRelease);
    EXPECT_EQ(shown("\\[x", true, mark, true), "\\[x \\]");
    // An open fence is shown as it is.
    EXPECT_EQ(shown("```\n**a", true), "```\n**a");
    EXPECT_EQ(_afterLastFence("```\na\n```\nb"), 10);
    EXPECT_EQ(_afterLastFence("> ```\n> a\nb"), 10); // the fence ends with its quote
}

TEST(RevealEngine, ABacklogIsRevealedFastThenAtTheLeastSpeed)
{
    RevealEngine engine;
    engine.snapToEnd(100);
    EXPECT_TRUE(engine.settled(100));
    const double dt = 0.016;
    EXPECT_TRUE(engine.tick(1300, dt));
    EXPECT_NEAR((engine.position() - 100) / dt, 3000, 1); // 1,200 characters: 3,000 a second
    double t = dt;
    while (engine.position() < 1300 && t < 5) {
        engine.tick(1300, dt);
        t += dt;
    }
    EXPECT_GE(t, 1.25);
    EXPECT_LE(t, 1.35);
    // Busy for another quarter second, then settled.
    double busy = 0;
    while (engine.tick(1300, dt))
        busy += dt;
    EXPECT_NEAR(busy, 0.25, 0.02);
    EXPECT_TRUE(engine.settled(1300));
    EXPECT_DOUBLE_EQ(engine.progressFor(1299), 1);
}

TEST(RevealEngine, AShrinkBelowThePositionNeedsNoFrames)
{
    RevealEngine engine;
    engine.snapToEnd(500);
    EXPECT_FALSE(engine.tick(400, 0.016));
    EXPECT_EQ(engine.settledBefore(), 500);
    EXPECT_TRUE(engine.settled(400));
    engine.reset();
    EXPECT_EQ(engine.shown(), 0);
    EXPECT_TRUE(engine.tick(10, 0.016));
    EXPECT_EQ(engine.shown(), 4); // 300 a second at least
}
