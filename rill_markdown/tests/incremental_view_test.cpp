#include "rill_markdown/incremental_md_view.h"
#include "rill_markdown/custom_views/code_field.h"
#include "rill_markdown/custom_views/decorations.h"
#include "rill_markdown/custom_views/table.h"
#include "rill_markdown/rill_markdown.h"
#include "rill_markdown/tests/render_fixtures.h"

#include "boxes/accessible_node.h"

#include <QElapsedTimer>
#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace rill;
using namespace rill::rendertest;

namespace {

// Runs the event loop for `ms` milliseconds.
void pumpFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

RillMarkdownConfig segmentViewConfig()
{
    TextStyle style;
    style.fontSize = 13;
    return RillMarkdownConfig(style);
}

// A view built once, with its segment boxes at hand.
struct ViewProbe {
    explicit ViewProbe(const QString& source) : view(_normalizeMarkdownSource(source), segmentViewConfig()) { build(); }

    QList<BoxPtr> build()
    {
        root = view.build(context);
        auto* column = dynamic_cast<ColumnBox*>(root.get());
        if (!column) // arriving: the stack inside the accessibility container
            root->visitChildren([&column](Box& child, QPointF) { column = dynamic_cast<ColumnBox*>(&child); });
        children = column ? column->children() : QList<BoxPtr>{};
        return children;
    }
    void setSource(const QString& source)
    {
        view.update(_normalizeMarkdownSource(source), segmentViewConfig());
        build();
    }

    LayoutContext context = contextFor();
    detail::IncrementalMdView view;
    BoxPtr root;
    QList<BoxPtr> children;
};

} // namespace

TEST(IncrementalView, EditingAMiddleParagraphRedoesOnlyThatSegment)
{
    ViewProbe p("alpha\n\nbeta\n\ngamma");
    ASSERT_EQ(p.children.size(), 3);
    EXPECT_EQ(p.view.parseCount(), 3);
    EXPECT_EQ(p.view.renderCount(), 3);
    const QList<BoxPtr> before = p.children;

    p.setSource("alpha\n\nBETA\n\ngamma");
    EXPECT_EQ(p.view.parseCount(), 4);
    EXPECT_EQ(p.view.renderCount(), 4);
    EXPECT_EQ(p.children[0], before[0]);
    EXPECT_NE(p.children[1], before[1]);
    EXPECT_EQ(p.children[2], before[2]);
    EXPECT_EQ(p.build(), p.children); // a build without change gives the same boxes

    // A segment inserted first: only it is parsed, every one after it rendered again.
    p.setSource("zero\n\nalpha\n\nBETA\n\ngamma");
    EXPECT_EQ(p.view.parseCount(), 5);
    EXPECT_EQ(p.view.renderCount(), 8);
    ASSERT_EQ(p.children.size(), 4);

    // New colours render nothing; a new text scale renders all and parses none.
    LayoutContext dark = contextFor(Brightness::dark);
    EXPECT_FALSE(p.view.ambientChanged(p.context, dark));
    p.context = dark;
    EXPECT_EQ(p.build(), p.children);
    EXPECT_EQ(p.view.renderCount(), 8);
    dark.textScale = 1.5;
    EXPECT_TRUE(p.view.ambientChanged(p.context, dark));
    p.context = dark;
    p.build();
    EXPECT_EQ(p.view.parseCount(), 5);
    EXPECT_EQ(p.view.renderCount(), 12);
}

TEST(IncrementalView, AChangedDefinitionReparsesOnlyItsUsers)
{
    ViewProbe p("see [x] here\n\nplain text\n\nand [y] there\n\n[x]: http://a.example");
    const int parses = p.view.parseCount();
    const QList<BoxPtr> before = p.children;
    ASSERT_EQ(before.size(), 3); // the definition renders nothing

    // The target of x changes in another segment: its user and the definition's own
    // segment are parsed again, nothing else.
    p.setSource("see [x] here\n\nplain text\n\nand [y] there\n\n[x]: http://b.example");
    EXPECT_EQ(p.view.parseCount(), parses + 2);
    ASSERT_EQ(p.children.size(), 3) << p.view.segments().join(" / ").toStdString();
    EXPECT_NE(p.children[0], before[0]);
    EXPECT_EQ(p.children[1], before[1]);
    EXPECT_EQ(p.children[2], before[2]);
    const BoxPtr firstUser = p.children[0];

    // A label that had no definition before is parsed again once it gets one.
    p.setSource("see [x] here\n\nplain text\n\nand [y] there\n\n[x]: http://b.example\n[y]: http://c.example");
    EXPECT_EQ(p.view.parseCount(), parses + 4);
    EXPECT_EQ(p.children[0], firstUser);
    EXPECT_EQ(p.children[1], before[1]);
    EXPECT_NE(p.children[2], before[2]);
}

// The parses of texts that left the document go with them, unless the text still stands
// at another place: that copy keeps following its definitions.
TEST(IncrementalView, ATextThatLeftGoesFromTheParsesUnlessItStandsElsewhere)
{
    ViewProbe p("alpha\n\nbeta");
    const int parses = p.view.parseCount();
    p.setSource("beta");
    p.setSource("alpha\n\nbeta");
    EXPECT_EQ(p.view.parseCount(), parses + 1); // alpha was forgotten, beta kept

    ViewProbe q("see [x] here\n\nplain\n\nsee [x] here\n\n[x]: http://a.example");
    q.setSource("plain\n\nsee [x] here\n\n[x]: http://a.example"); // the first user goes
    ASSERT_EQ(q.children.size(), 2);
    const BoxPtr user = q.children[1];
    q.setSource("plain\n\nsee [x] here\n\n[x]: http://b.example");
    ASSERT_EQ(q.children.size(), 2);
    EXPECT_NE(q.children[1], user); // shown again for the new target
}

TEST(IncrementalView, LoneBlocksShowDirectlyAndStackWithoutTheGap)
{
    struct Case {
        const char* source;
        std::function<bool(Box*)> expected;
    };
    const Case cases[] = {
        {"```\ncode\n```", [](Box* b) { return dynamic_cast<CodeFieldBox*>(b) != nullptr; }},
        {"---", [](Box* b) { return dynamic_cast<DividerBox*>(b) != nullptr; }},
        {"\\[x^2\\]", [](Box* b) { return !dynamic_cast<ParagraphBox*>(b) && !dynamic_cast<ColumnBox*>(b); }},
        {"| a |\n|---|\n| 1 |", [](Box* b) { return !boxesOf<TableBox>(*b).isEmpty() && !dynamic_cast<ParagraphBox*>(b); }},
    };
    for (const Case& c : cases) {
        ViewProbe p(c.source);
        ASSERT_EQ(p.children.size(), 1) << c.source;
        EXPECT_TRUE(c.expected(p.children[0].get())) << c.source;
    }

    ViewProbe two("```\na\n```\n```\nb\n```");
    ASSERT_EQ(two.children.size(), 1);
    auto* stack = dynamic_cast<ColumnBox*>(two.children[0].get());
    ASSERT_NE(stack, nullptr);
    ASSERT_EQ(stack->children().size(), 2);
    stack->layout(BoxConstraints::maxWidthOnly(400), two.context);
    double tops = 0;
    stack->visitChildren([&tops](Box&, QPointF offset) { tops = offset.y(); });
    EXPECT_DOUBLE_EQ(tops, stack->children()[0]->size().height());

    // Segments in the view's own stack are apart by the gap.
    ViewProbe paragraphs("one\n\ntwo");
    paragraphs.root->layout(BoxConstraints::maxWidthOnly(400), paragraphs.context);
    QList<double> at;
    paragraphs.root->visitChildren([&at](Box&, QPointF offset) { at << offset.y(); });
    ASSERT_EQ(at.size(), 2);
    EXPECT_NEAR(at[1] - paragraphs.children[0]->size().height(), 13 * 1.15, 0.01);
}

TEST(IncrementalView, SourcesAreNormalisedAndEmptyOnesShowNothing)
{
    ViewProbe crlf("a\r\nb\r\n\r\nc\r");
    ViewProbe lf("a\nb\n\nc");
    EXPECT_EQ(crlf.view.segments(), lf.view.segments());
    EXPECT_EQ(_normalizeMarkdownSource("\n\n    indented\n\n"), "indented");
    ViewProbe indented("    code?\n");
    ASSERT_EQ(indented.children.size(), 1);
    EXPECT_NE(dynamic_cast<ParagraphBox*>(indented.children[0].get()), nullptr); // ordinary text

    for (const char* empty : {"", " \n\t\n", "[x]: http://a.example"})
        EXPECT_TRUE(ViewProbe(empty).children.isEmpty()) << empty;
    // An unclosed fence runs to the end as one code block.
    ViewProbe open("text\n\n```\na\n\nb");
    ASSERT_EQ(open.children.size(), 2);
    EXPECT_NE(dynamic_cast<CodeFieldBox*>(open.children[1].get()), nullptr);
}

TEST(IncrementalView, ASourceIsTrimmedWithoutACopyAndSegmentsAreKeyedByAllTheirText)
{
    const QString plan = QStringLiteral("\n# Plan\n\n") + QStringLiteral("words ").repeated(2000) + QStringLiteral("\n\n");
    const QString taken = _normalizeMarkdownSource(plan);
    EXPECT_EQ(taken, plan.trimmed());
    EXPECT_EQ(taken.constData(), plan.constData() + 1); // the plan's own characters

    // Long segments alike where a sample would look still hash apart.
    QString a = QString(10000, u'x'), b = a;
    a[3000] = u'a';
    b[3000] = u'b';
    EXPECT_NE(detail::qHash(detail::SegmentText{a}), detail::qHash(detail::SegmentText{b}));
}

TEST(IncrementalView, TheLabelHoldsTextRunsOnly)
{
    ViewProbe p("Plain **bold** text\n\n```\nsecret code\n```\n\n| head |\n|---|\n| cell |\n\nlast");
    EXPECT_EQ(p.view._semanticsLabel(), "Plain bold text\nlast");
}

TEST(IncrementalView, AnExtendingSourceArrivesAsOneNodeFor250Milliseconds)
{
    ViewProbe p("first");
    EXPECT_FALSE(p.view.arriving());
    int rebuilt = 0;
    p.view.onRebuild = [&rebuilt] { ++rebuilt; };

    p.setSource("first\n\nsecond");
    EXPECT_TRUE(p.view.arriving());
    p.root->layout(BoxConstraints::maxWidthOnly(400), p.context);
    const std::vector<boxes::AccessibleNode> nodes = p.root->accessibilityNodes();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_TRUE(nodes[0].hidesDescendants);
    EXPECT_TRUE(nodes[0].label.isEmpty()); // no accessible navigation in the tests
    // With accessible navigation the node is labelled with the text runs.
    p.view.setAccessibleNavigation([] { return true; });
    p.build();
    p.view.setAccessibleNavigation(nullptr);
    p.root->layout(BoxConstraints::maxWidthOnly(400), p.context);
    EXPECT_EQ(p.root->accessibilityNodes().at(0).label, "first\nsecond");

    QElapsedTimer waited;
    waited.start();
    while (p.view.arriving() && waited.elapsed() < 5000)
        pumpFor(20);
    EXPECT_FALSE(p.view.arriving());
    EXPECT_GE(waited.elapsed(), 200);
    EXPECT_EQ(rebuilt, 1);

    // A source that does not extend the last one does not arrive.
    p.setSource("other");
    EXPECT_FALSE(p.view.arriving());
    EXPECT_EQ(dynamic_cast<ColumnBox*>(p.root.get()) != nullptr, true);
}

TEST(IncrementalView, AGrownViewShowsWhatAFreshOneShows)
{
    // Escaped brackets in the last block stay text after the source grew; an open formula
    // there is shown closed.
    const QString log = QStringLiteral("# Changes\n\n* \\[[`087a7519ce`](https://h/087a)] - **npm**: upgrade\n"
                                       "* \\[[`a14a6a3a11`](https://h/a14a)] - deps: avoid");
    // The texts of the paragraphs of the laid-out view, in order.
    const auto texts = [](ViewProbe& probe) {
        probe.root->layout(BoxConstraints::maxWidthOnly(600), probe.context);
        QStringList out;
        std::function<void(Box&)> walk = [&](Box& box) {
            if (auto* p = dynamic_cast<ParagraphBox*>(&box))
                out << p->plain();
            box.visitChildren([&](Box& child, QPointF) { walk(child); });
        };
        walk(*probe.root);
        return out;
    };
    ViewProbe fresh(log);
    ViewProbe grown(log.left(10));
    grown.setSource(log);
    EXPECT_TRUE(grown.view.arriving());
    EXPECT_EQ(texts(grown), texts(fresh));
    EXPECT_TRUE(texts(grown).contains(u"[087a7519ce] - npm: upgrade")) << texts(grown).join(u'|').toStdString();

    grown.setSource(log + QStringLiteral("\n\n\\[ x^2"));
    EXPECT_EQ(grown.children.size(), 3);
    EXPECT_TRUE(boxesOf<ParagraphBox>(*grown.children.last()).isEmpty()); // a formula, not text
}

TEST(IncrementalView, ATimerOfAGoneViewDoesNothing)
{
    {
        RillMarkdown view(QStringLiteral("a"));
        view.setSource(QStringLiteral("a b"));
        EXPECT_TRUE(view.view().arriving());
    }
    pumpFor(300); // the arrival timer went with the view: nothing runs
    SUCCEED();
}
