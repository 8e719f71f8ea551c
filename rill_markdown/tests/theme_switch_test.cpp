// A theme switch repaints the plan view as it is laid out: the view switched live paints
// exactly what a view opened in the new theme paints, without a box rendered or laid out
// again.
#include "rill_markdown/incremental_md_view.h"
#include "rill_markdown/rill_markdown.h"
#include "rill_markdown/segment_stack_box.h"

#include <gtest/gtest.h>

using namespace rill;

namespace {

// Every place a colour of the theme shows: headings and their rule, links, inline and
// highlighted code, a footnote mark, a source tag, lists and tasks, a quote, an alert, a
// table's header and rules, inline and display formulas.
const char* const kEveryColour = R"(# A heading

Text with a [link](https://example.com), `inline code`, **bold**, a mark[^1] and a tag [3].

- one
- two
  1. nested
- [x] done

> a quote with `code`

> [!WARNING]
> an alert

| a | b |
|---|---|
| 1 | `2` |

```python
def f(x):
    return x + 1  # a comment
```

Inline \(x^2 + y^2 = r^2\) and shown:

\[\int_0^1 f(x)\,dx\]

---

[^1]: The note.
)";

LayoutContext themed(Brightness brightness)
{
    LayoutContext context;
    context.colors = ColorScheme::baseline(brightness);
    context.defaultTextStyle.fontSize = 13;
    context.defaultTextStyle.color = ThemeColor::of(ColorRole::onSurface);
    context.selectionColor = withAlpha(context.colors.primary, 0.3);
    return context;
}

QImage painted(RillMarkdown& view, const LayoutContext& context)
{
    return renderToImage(*view.root(), 600, context, context.colors.surface);
}

} // namespace

TEST(ThemeSwitch, ALiveSwitchPaintsAsAFreshViewOfTheOtherTheme)
{
    const LayoutContext light = themed(Brightness::light), dark = themed(Brightness::dark);
    RillMarkdown live(QString::fromUtf8(kEveryColour), light);
    const QImage lightImage = painted(live, light);
    const BoxPtr root = live.root();
    const SegmentStackBox& stack = *live.view().stack();
    const int builds = stack.buildCount(), layouts = stack.layoutCount(), parses = live.view().parseCount();

    live.setLayoutContext(dark);
    EXPECT_EQ(live.root(), root);
    const QImage switched = painted(live, dark);
    RillMarkdown fresh(QString::fromUtf8(kEveryColour), dark);
    EXPECT_NE(switched, lightImage);
    EXPECT_EQ(switched, painted(fresh, dark));

    live.setLayoutContext(light);
    EXPECT_EQ(painted(live, light), lightImage);
    EXPECT_EQ(stack.buildCount(), builds);
    EXPECT_EQ(stack.layoutCount(), layouts);
    EXPECT_EQ(live.view().parseCount(), parses);

    // Anything but colours renders the segments again.
    LayoutContext larger = light;
    larger.textScale = 1.25;
    live.setLayoutContext(larger);
    painted(live, larger);
    EXPECT_GT(stack.buildCount(), builds);
}
