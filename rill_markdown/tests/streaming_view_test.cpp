// A growing markdown view on simulated time: completion, hold-back with its release, the
// reveal with its frames, restarts and reduce motion.
#include "rill_markdown/incremental_md_view.h"
#include "rill_markdown/streaming/reveal_spans.h"
#include "rill_markdown/tests/render_fixtures.h"

#include <gtest/gtest.h>

using namespace rill;
using namespace rill::rendertest;

namespace {

// Timers that fire only when the test moves the time on.
class SimulatedClock final : public StreamClock {
public:
    // Each timer lists itself with the clock by raw pointer and takes itself off in its
    // destructor, so the clock must outlive every timer made from it.
    struct Timer final : StreamTimer {
        Timer(SimulatedClock& clock, int interval, bool once, std::function<void(qint64)> fire)
            : clock(clock), interval(interval), once(once), fire(std::move(fire))
        {
            clock.timers.push_back(this);
        }
        ~Timer() override { std::erase(clock.timers, this); }
        // Starting an active timer again restarts it: both the elapsed time it reports and its
        // next due time count from now.
        void start() override
        {
            active = true;
            startedAt = clock.now;
            next = clock.now + interval;
        }
        void stop() override { active = false; }
        bool isActive() const override { return active; }

        SimulatedClock& clock;
        int interval;
        bool once;
        std::function<void(qint64)> fire;
        bool active = false;
        qint64 startedAt = 0, next = 0;
    };

    std::unique_ptr<StreamTimer> singleShot(int ms, std::function<void()> fire) override
    {
        // The one-shot callback takes no argument, so this wrapper drops the elapsed time that
        // `advance` passes to every timer.
        return std::make_unique<Timer>(*this, ms, true, [fire = std::move(fire)](qint64) { fire(); });
    }
    std::unique_ptr<StreamTimer> ticker(std::function<void(qint64)> tick) override
    {
        return std::make_unique<Timer>(*this, kFrameMilliseconds, false, std::move(tick));
    }

    // Moves the time on by `ms` milliseconds, one millisecond at a time.
    void advance(int ms)
    {
        for (int i = 0; i < ms; ++i) {
            ++now;
            // Runs over a copy, because a callback may create or destroy timers and so change the
            // list. A timer destroyed by an earlier callback in the same millisecond is still in
            // the copy, so its pointer is looked up in the live list before anything is read
            // through it.
            for (Timer* t : std::vector<Timer*>(timers)) {
                if (std::find(timers.begin(), timers.end(), t) == timers.end() || !t->active || t->next > now)
                    continue;
                // The next due time and the active flag are set before the callback runs, so a
                // callback that starts its own timer again is not overruled. Nothing reads the
                // timer after the call, which may have destroyed it.
                t->next = now + t->interval;
                if (t->once)
                    t->active = false;
                // Elapsed time is passed in microseconds since the start: a tick 16 ms after it
                // gets 16000.
                t->fire((now - t->startedAt) * 1000);
            }
        }
    }

    qint64 now = 0;
    std::vector<Timer*> timers;
};

struct GrowingView {
    explicit GrowingView(const QString& source, bool reveal = true)
        : view(source, baseConfig(), reveal, clock)
    {
        // The callback only counts the requests. The view is built again when a test calls
        // `build`, directly or through `set`, `shown` or `frames`.
        view.onRebuild = [this] { ++rebuilds; };
        build();
    }
    void build() { root = view.build(context); }
    void set(const QString& source, bool reveal = true)
    {
        view.update(source, baseConfig(), reveal);
        build();
    }
    // The text the view shows now.
    QString shown()
    {
        // Builds first, so that the text read below belongs to the state after the last update or
        // frame. Paragraphs are joined with "|", which makes the borders between them visible in
        // the expected strings.
        build();
        root->layout(BoxConstraints::maxWidthOnly(600), context);
        QStringList out;
        for (ParagraphBox* p : boxesOf<ParagraphBox>(*root))
            out << plainText(*p->text()).remove(kPlaceholderChar);
        return out.join(u'|');
    }
    void frames(int ms)
    {
        clock.advance(ms);
        build();
    }

    // Declared before the view, whose constructor takes it by reference. Members are destroyed in
    // reverse order, so timers the view holds can still take themselves off the clock's list.
    SimulatedClock clock;
    LayoutContext context = contextFor();
    detail::IncrementalMdView view;
    BoxPtr root;
    int rebuilds = 0;
};

} // namespace

TEST(StreamingView, AFormulaLeftOpenShowsClosedOnceTheSourceHasGrown)
{
    GrowingView v("x", false);
    v.set("x \\(a+\\fr", false);
    // The half-typed command at the tail is cut before the closer is added.
    EXPECT_EQ(v.view.segments().last(), "x \\(a+ \\)");
    v.set("\\(a+\\begin{ma", false); // a rewrite: completion stays on once the source grew
    EXPECT_EQ(v.view.segments().last(), "\\(a+ \\)");
    EXPECT_FALSE(v.view.ticking());

    GrowingView fresh("x \\(a+\\fr", false); // never grown: shown as typed
    EXPECT_EQ(fresh.view.segments().last(), "x \\(a+\\fr");
}

TEST(StreamingView, AnOpenDisplayFormulaIsHeldUntilTheReleaseFires)
{
    GrowingView v("\\[x^2");
    EXPECT_TRUE(v.view.segments().isEmpty());
    // The clock has stood at 0 since the view was made, so the release is due at 1500: nothing at
    // 1499, one request a millisecond later. The segment then appears with the explicit build.
    v.clock.advance(1499);
    EXPECT_EQ(v.rebuilds, 0);
    v.clock.advance(1);
    EXPECT_EQ(v.rebuilds, 1);
    v.build();
    EXPECT_EQ(v.view.segments(), QStringList{"\\[x^2"});
    // A change of the source holds again.
    v.set("\\[x^2 +");
    EXPECT_EQ(v.view.segments().last(), "\\[x^2 + \\]"); // grown: completed instead
}

TEST(StreamingView, TextAtCreationShowsAtOnceAndNewTextIsRevealed)
{
    GrowingView v("First paragraph.");
    EXPECT_EQ(v.shown(), "First paragraph.");
    EXPECT_FALSE(v.view.ticking());

    const QString more = QString(1200, u'a');
    v.set("First paragraph.\n\n" + more);
    EXPECT_TRUE(v.view.ticking());
    EXPECT_EQ(v.shown(), "First paragraph.");
    // The 16 characters of the first paragraph count as shown already, so one frame at 3,000 a
    // second adds about 48 and brings the position to about 64.
    v.frames(16);
    const int first = v.view.revealEngine().shown();
    EXPECT_NEAR(first - 16, 3000 * 0.016, 2); // 1,200 behind: 3,000 a second
    EXPECT_GT(v.view.segmentCounters().value(1), 0);
    // The blank line between the segments is not counted: the position less 16 is exactly the
    // number of characters shown from the second one.
    EXPECT_EQ(v.shown(), "First paragraph.|" + more.left(first - 16));

    int ms = 16;
    // The limit of 3000 ms ends the loop if the reveal stalls; the range check below then fails.
    while (v.view.revealEngine().shown() < v.view.revealEngine().target() && ms < 3000) {
        v.frames(16);
        ms += 16;
    }
    // At a steady 3,000 a second the 1,200 characters would take 0.4 s. The longer time comes from
    // the speed falling as the backlog shrinks.
    EXPECT_GE(ms, 1250);
    EXPECT_LE(ms, 1350);
    EXPECT_EQ(v.shown(), "First paragraph.|" + more);
    EXPECT_TRUE(v.view.ticking()); // a quarter second more
    // 272 ms is 17 frames of 16 ms, just past the quarter second.
    v.frames(272);
    EXPECT_FALSE(v.view.ticking());
}

TEST(StreamingView, ReduceMotionShowsNewTextAtOnce)
{
    GrowingView v("a");
    // Set before the update, because `set` builds with this context.
    v.context.reduceMotion = true;
    v.set("a\n\nb c");
    EXPECT_EQ(v.shown(), "a|b c");
    EXPECT_FALSE(v.view.ticking());
}

TEST(StreamingView, RestartsFollowWhereTheSourceFirstDiffers)
{
    const QString body = QString(300, u'x');
    struct Case {
        const char* name;
        QString from, to;
        bool restarts;
    };
    // The distance to the end does not decide alone: "a $" to "a \" differs at index 2 with 300
    // characters after it, and still keeps its position.
    const Case cases[] = {
        {"first character", "a" + body, "b" + body, true},
        {"far from the end", body + "$a$", "y" + body.mid(1) + "$a$", true},
        {"near the end", body + "abc", body + "abd", false},
        {"dollar to backslash", "$" + body, "\\" + body, true}, // at the first character still
        {"dollar to backslash further on", "a $" + body, "a \\" + body, false},
        {"shrink near the end", body + "abc", body, false},
    };
    for (const Case& c : cases) {
        GrowingView v(c.from);
        v.set(c.to);
        // No frame has run since the change, so a position of 0 can only come from a restart; the
        // text at creation had already moved it past 0.
        EXPECT_EQ(v.view.revealEngine().shown() == 0, c.restarts) << c.name;
    }
    // A shrink below the position shows whole at once and needs no frames.
    GrowingView shrink(body + "abc");
    shrink.set(body);
    shrink.frames(16);
    EXPECT_EQ(shrink.shown(), body);
    shrink.frames(32);
    EXPECT_FALSE(shrink.view.ticking());
}

TEST(StreamingView, ACutListIsRebuiltFromItsContentAndAFormulaShowsWhole)
{
    const InlineSpans list = render("- one\n- two");
    ASSERT_EQ(countRevealCharacters(list), 7); // "one", the line feed, "two"
    // Five characters cover "one", the line feed and the "t" of "two", so the cut falls inside the
    // second item.
    const InlineSpans cut = applyReveal(5, list);
    ASSERT_EQ(cut.size(), 3u);
    ASSERT_TRUE(std::dynamic_pointer_cast<const RevealableSpan>(cut.last())); // the second item, rebuilt
    const BoxPtr root = layOut(cut);
    QStringList texts;
    for (ParagraphBox* p : boxesOf<ParagraphBox>(*root))
        texts << plainText(*p->text()).remove(kPlaceholderChar);
    EXPECT_EQ(texts, (QStringList{"\n", "one", "t"})); // the root paragraph holds the line feed

    // A formula counts as one character, so a cut falls before or after it and not inside. At 3 it
    // is just included, and the cut text holds as many placeholders as the full one.
    const InlineSpans formula = render("a \\(x^2\\) b");
    const int upToFormula = 3; // "a " and the formula's one character
    const InlineSpans shown = applyReveal(upToFormula, formula);
    EXPECT_EQ(spansOf<PlaceholderSpan>(shown).size(), spansOf<PlaceholderSpan>(formula).size());
}
