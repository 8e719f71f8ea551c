#include "rill_markdown/prepared_markdown.h"

#include "rill_markdown/incremental_md_view.h"
#include "rill_markdown/rill_markdown.h"

#include <gtest/gtest.h>

using namespace rill;

namespace {

// The view laid out whole at 400 px (a short text lays out at once).
void layOutPrepared(RillMarkdown& view)
{
    view.resize(400, view.heightForWidth(400));
}

} // namespace

// A text prepared on a worker is shown as it was cut there, and a text that grew is cut again
// from the last segment only: the segments before stay the strings the view's caches know.
TEST(PreparedMarkdown, AViewTakesThePreparedSegmentsAsTheyWereCut)
{
    const QString text = QStringLiteral("alpha\r\n\r\nsee [x] here\n\n[x]: http://a.example\n");
    const PreparedMarkdown prepared = prepareMarkdown(text);
    RillMarkdown view(prepared);
    layOutPrepared(view);
    const RillMarkdown plain(text);
    EXPECT_EQ(view.view().segments(), plain.view().segments());
    ASSERT_EQ(view.view().segments().size(), 3);
    EXPECT_EQ(view.view().segments()[0].constData(), prepared.segments.segments()->at(0).constData()); // not cut again
    EXPECT_EQ(view.source(), text);
    const int parses = view.view().parseCount();

    const QString grown = text + QStringLiteral("\nomega\n");
    const PreparedMarkdown next = prepareMarkdown(grown, view.segmentCache());
    EXPECT_EQ(next.segments.segments()->at(0).constData(), view.view().segments()[0].constData());
    view.setSource(next);
    layOutPrepared(view);
    EXPECT_EQ(view.source(), grown);
    ASSERT_EQ(view.view().segments().size(), 4);
    EXPECT_EQ(view.view().segments()[3], QStringLiteral("omega"));
    EXPECT_EQ(view.view().parseCount(), parses + 1); // the new segment alone
}
