/*
 * Checks that long markdown segments are built on a worker while the view stays usable, and that
 * the outcome matches a view built synchronously. A view is switched to on-demand building, built,
 * and laid out repeatedly until nothing is pending. Its counters then tell what the worker did and
 * what was done on this thread, and the paragraph texts are compared with the synchronous ones.
 * The last two tests go through the full widget and its selection, where text still being built
 * must not be lost.
 */
#include "rill_markdown/incremental_md_view.h"
#include "rill_markdown/rill_markdown.h"
#include "rill_markdown/tests/render_fixtures.h"

#include "boxes/box_host.h"
#include "boxes/selection_area.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <gtest/gtest.h>

using namespace rill;
using namespace rill::rendertest;

namespace {

// The segment length at which building moves to a worker. Texts made from it are mostly 1000
// characters longer, so trimming cannot bring them below it.
constexpr qsizetype kLong = detail::IncrementalMdView::kBuildElsewhere;

// Runs the event loop until `done` or `ms` milliseconds passed; whether `done`.
bool spinUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    // The condition is tested before the clock, and once more on return, so a result that arrives
    // in the last round still counts.
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

RillMarkdownConfig viewConfig()
{
    TextStyle style;
    style.fontSize = 13;
    return RillMarkdownConfig(style);
}

// Words up to `size` characters, some bold, one link every few hundred.
QString longText(qsizetype size)
{
    QString out;
    // The link test comes first: i = 0 and 97 give links, 13 gives a bold word and 14 gives word4.
    // The number in each link keeps its target distinct.
    for (int i = 0; out.size() < size; ++i)
        out += i % 97 == 0 ? QStringLiteral("[link](https://h/%1) ").arg(i) : i % 13 == 0 ? QStringLiteral("**bold** ") : QStringLiteral("word%1 ").arg(i % 10);
    return out.trimmed();
}

// Lays `root` out at 600 px until nothing is pending, as a tool that paints once does.
void settle(Box& root, const LayoutContext& context)
{
    const BoxConstraints c = BoxConstraints::maxWidthOnly(600);
    root.layout(c, context);
    // A layout can leave new work pending, so both steps repeat. The limit of eight passes keeps a
    // box that never settles from hanging the test.
    for (int pass = 0; pass < 8 && root.hasPendingLayout(); ++pass) {
        root.layoutPending(QDeadlineTimer(QDeadlineTimer::Forever));
        root.layout(c, context);
    }
}

// The texts of the paragraphs shown, in order.
QStringList shownTexts(Box& root)
{
    QStringList out;
    // A box is noted before its children, and the walk goes on below a paragraph too, as boxes can
    // be embedded in its text.
    std::function<void(Box&)> walk = [&](Box& box) {
        if (auto* p = dynamic_cast<ParagraphBox*>(&box))
            out << p->plain();
        box.visitChildren([&](Box& child, QPointF) { walk(child); });
    };
    walk(root);
    return out;
}

// A view built on demand, as the markdown widget builds it.
struct OnDemand {
    explicit OnDemand(const QString& source) : view(source, viewConfig()) { view.setOnDemand(true); }
    BoxPtr build() { return root = view.build(context); }
    // Members are destroyed in reverse order, so the root box goes before the view that built it
    // and the context goes last.
    LayoutContext context = contextFor();
    detail::IncrementalMdView view;
    BoxPtr root;
};

QStringList synchronousTexts(const QString& source)
{
    // On-demand building is left off here, so this text serves as the reference for the worker's
    // result.
    detail::IncrementalMdView view(source, viewConfig());
    const LayoutContext context = contextFor();
    const BoxPtr root = view.build(context);
    settle(*root, context);
    return shownTexts(*root);
}

} // namespace

TEST(SegmentBuilds, ALongSegmentOfEveryKindIsMadeOnAWorkerAndShowsWhatASynchronousViewShows)
{
    const QString words = longText(kLong + 1000);
    QString rows = QStringLiteral("| a | b |\n|---|---|\n");
    while (rows.size() < kLong)
        rows += QStringLiteral("| cell | *x* |\n");
    const struct {
        const char* name;
        QString source;
        bool rendersHere; // its document holds what only the interface thread builds
    } cases[] = {
        {"paragraph", words, false},
        {"list item", QStringLiteral("- ") + words, false},
        {"quote", QStringLiteral("> ") + words, false},
        {"table", rows, false},
        {"code", QStringLiteral("```\n") + words + QStringLiteral("\n```"), true},
        {"formulas", words + QStringLiteral(" \\(x^2\\) \\[\\frac{a}{b}\\]"), false},
        {"a formula shown as its source", words + QStringLiteral(" \\(x^1^2\\)"), false},
    };
    for (const auto& c : cases) {
        // The short first segment is below the limit and is built on this thread, next to the long
        // one that goes to the worker.
        const QString source = QStringLiteral("top\n\n") + c.source;
        OnDemand view(source);
        view.build();
        settle(*view.root, view.context);
        EXPECT_EQ(view.view.workerBuildCount(), 1) << c.name;
        EXPECT_EQ(view.view.parseCount(), 1) << c.name; // "top" only
        // The short segment accounts for one render. Code adds a second, because the worker parses
        // it but its boxes have to be made on this thread.
        EXPECT_EQ(view.view.renderCount(), c.rendersHere ? 2 : 1) << c.name;
        EXPECT_EQ(shownTexts(*view.root), synchronousTexts(source)) << c.name;
    }
}

TEST(SegmentBuilds, AGrownSegmentShowsItsOldBoxUntilItsNewOneArrivesAndAnOutdatedResultIsDropped)
{
    const QString words = longText(kLong + 1000);
    OnDemand view(words);
    view.build();
    settle(*view.root, view.context);
    ASSERT_EQ(view.view.workerBuildCount(), 1);
    const QStringList before = shownTexts(*view.root);

    // Grown twice before the first result is taken: the old box stands meanwhile, and only
    // the last text's result is taken.
    view.view.update(words + QStringLiteral(" one"), viewConfig());
    view.build();
    view.view.update(words + QStringLiteral(" one two"), viewConfig());
    view.build();
    // A single layout does not wait for the worker, unlike settle, so the old box can be observed
    // here.
    view.root->layout(BoxConstraints::maxWidthOnly(600), view.context);
    EXPECT_TRUE(view.root->hasPendingLayout());
    EXPECT_EQ(shownTexts(*view.root), before);

    settle(*view.root, view.context);
    // The first build and the last one make two; a third would mean that the outdated result was
    // taken as well.
    EXPECT_EQ(view.view.workerBuildCount(), 2);
    // The whole source is one long segment, so this thread never parses anything.
    EXPECT_EQ(view.view.parseCount(), 0);
    EXPECT_EQ(shownTexts(*view.root), synchronousTexts(words + QStringLiteral(" one two")));
}

TEST(SegmentBuilds, ANewContextOrDefinitionsMidBuildRenderAgainAndAGoneViewGetsNoAnswer)
{
    const QString source = longText(kLong + 1000) + QStringLiteral(" [r]\n\n[r]: /old");
    {
        OnDemand view(source);
        view.build();
        LayoutContext scaled = view.context;
        scaled.textScale = 1.5;
        // The context changes after the build has started and before its result is taken, and the
        // view must report that this matters to it.
        ASSERT_TRUE(view.view.ambientChanged(view.context, scaled));
        view.context = scaled;
        view.view.update(source + QStringLiteral("\n\n[r]: /other"), viewConfig()); // a definition added
        view.build();
        settle(*view.root, view.context);
        // The worker's result is still taken just once, although both the scale and the
        // definitions changed while it was under way.
        EXPECT_EQ(view.view.workerBuildCount(), 1);
        // The reference view gets the same source and scale from the start, so both must show the
        // same texts.
        LayoutContext fresh = contextFor();
        fresh.textScale = 1.5;
        detail::IncrementalMdView sync(source + QStringLiteral("\n\n[r]: /other"), viewConfig());
        const BoxPtr root = sync.build(fresh);
        settle(*root, fresh);
        EXPECT_EQ(shownTexts(*view.root), shownTexts(*root));
    }
    {
        OnDemand gone(source);
        gone.build(); // the worker starts, the view goes
    }
    // The condition never holds, so events are processed for the full 300 ms. A late result for
    // the destroyed view would arrive in this time, and getting through it is the whole check.
    spinUntil([] { return false; }, 300);
    SUCCEED();
}

TEST(SegmentBuilds, ACopyOfEverythingWhileTheWorkerRunsHasTheWholeText)
{
    const QString words = longText(kLong + 1000);
    auto* view = new RillMarkdown(QStringLiteral("top\n\n") + words + QStringLiteral("\n\nend"));
    boxes::SelectionArea area(view);
    area.resize(600, view->heightForWidth(600));
    // A known text is put there first, so that the arrival of the copy can be told from what the
    // clipboard held before.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    area.selectAll();
    ASSERT_TRUE(area.copy());
    // The copy is accepted at once, but its text arrives only after the event loop has run and the
    // long segment is ready.
    ASSERT_TRUE(spinUntil([] { return QGuiApplication::clipboard()->text() != u"before"; }, 30000));
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(copied.startsWith(u"top")) << copied.left(40).toStdString();
    EXPECT_TRUE(copied.endsWith(u"end")) << copied.right(40).toStdString();
    // Link targets and asterisks are not copied, so the text is shorter than its source. Half the
    // length is enough to show that the middle is there and not just the two ends.
    EXPECT_GT(copied.size(), words.size() / 2);
}

TEST(SegmentBuilds, AToolThatWaitsForTheWorkersAndLaysOutSelectsTheWholeText)
{
    // As mdshot does: laid out once, the workers waited for, the root laid out at its width.
    const QString words = longText(kLong + 1000);
    auto* view = new RillMarkdown(QStringLiteral("top\n\n") + words + QStringLiteral("\n\nend"));
    boxes::SelectionArea area(view);
    area.resize(600, view->heightForWidth(600));
    // The builds must be finished before the layout below, which brings their boxes into the tree.
    // Selecting earlier would miss the long segment.
    view->view().finishBuilds();
    boxes::layOutWhole(*view->root(), BoxConstraints::maxWidthOnly(600), view->effectiveContext(600));
    area.selectAll();
    // The selected text is read directly here, with no event loop in between, so everything has to
    // be in place already.
    const QString selected = area.selectedText();
    EXPECT_TRUE(selected.startsWith(u"top") && selected.endsWith(u"end")) << selected.size();
    EXPECT_GT(selected.size(), words.size() / 2);
}
